#pragma once

#include <functional>
#include <string>

#include "port/messages.h"
#include "recovery/recovery_run.h"
#include "recovery/save_file.h"

class QWidget;

namespace tarvik {

// One recovery run: recover_all or recover_selected bound to its context and destination.
using RecoveryJob = std::function<RecoverySummary(SaveFlags& flags, SaveProgress* progress)>;

// Runs job on a worker thread while a modal SavingDialog over parent shows its progress and
// offers Stop Saving and Skip File; returns the job's summary once the worker has been joined.
// The window thread keeps running its event loop meanwhile, so a question the job asks through
// WindowThreadMessages is shown and answered while the run waits. Call it on the window thread.
RecoverySummary run_recovery(QWidget* parent, const RecoveryJob& job);

// The first line of the box shown when a run has ended, always with all three counts:
//   "Recovery finished: 12 file(s) saved, 3 skipped, 1 failed."
//   "Recovery stopped: 2 file(s) saved, 0 skipped, 0 failed."   (the user stopped the run)
// "saved" counts files saved whole and files saved with unreadable parts; "skipped" counts empty
// files, files no filter lets through, existing files left alone and files cut short by Skip File
// or Stop; "failed" counts files that could not be created or written.
std::string recovery_summary_text(const RecoverySummary& summary);

// The box shown when a run has ended. Someone may wipe the source disk once it says "saved", so
// nothing that went wrong may hide: the box is an error box whenever a file was saved with
// unreadable parts, failed, or a folder was lost.
struct RecoverySummaryBox {
  MessageKind kind = MessageKind::Information;
  // The first line, how the run ended, then every count with the first few entries of each list.
  std::string text;
  // Every list in full, for the box's details; empty when no list has an entry.
  std::string details;
};

// How many entries of one list the box's text shows; the details hold them all.
inline constexpr std::size_t kSummaryEntriesShown = 5;

RecoverySummaryBox recovery_summary_box(const RecoverySummary& summary);

}  // namespace tarvik
