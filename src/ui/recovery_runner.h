#pragma once

#include <functional>
#include <string>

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

// The line shown when a run has ended, always with all three counts:
//   "Recovery finished: 12 file(s) saved, 3 skipped, 1 failed."
//   "Recovery stopped: 2 file(s) saved, 0 skipped, 0 failed."   (the user stopped the run)
// "skipped" counts empty files, files no filter lets through and existing files left alone;
// "failed" counts files and folders that could not be created.
std::string recovery_summary_text(const RecoverySummary& summary);

}  // namespace tarvik
