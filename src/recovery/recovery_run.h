#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "port/outcome.h"
#include "recovery/recovery_context.h"
#include "recovery/save_file.h"

namespace tarvik {

// One file or folder of a run's summary; path is where it was (or would have been) written.
struct IncompleteFile {
  std::string path;
  std::uint64_t unreadable_sectors = 0;
  std::vector<ByteRange> unreadable;
};
struct FailedEntry {
  std::string path;
  std::string reason;  // the system's reason, as a person reads it
  int error = 0;       // its error number, 0 when the reason is not the system's
};
struct SkippedFile {
  std::string path;
  std::string reason;  // "empty", "passes no filter", "already there", "skipped", "stopped"
};
struct RenamedFile {
  std::string path;  // the name it would have had
  std::string as;    // the name it was saved under
};
struct LostFolder {
  std::string path;
  std::string reason;
  std::uint64_t entries = 0;  // the folders and files below it that were not recovered
};

// What a recovery run did, file by file where something was not plain.
struct RecoverySummary {
  std::uint32_t saved = 0;                       // files saved whole
  std::vector<IncompleteFile> saved_incomplete;  // saved to full size, with unreadable parts
  std::vector<FailedEntry> failed;               // files that could not be created or written
  std::vector<SkippedFile> skipped;              // empty, filtered out, already there, skip, stop
  std::vector<RenamedFile> renamed;              // saved under another name (duplicates)
  std::vector<LostFolder> folders_lost;          // folders that could not be created or read
  std::uint64_t bytes = 0;                       // the sizes of the files saved
  bool stopped = false;                          // the user stopped the run
  bool out_of_space = false;                     // the destination filled up; the run ended there
  bool out_of_memory = false;                    // memory ran out during a file; the run ended there

  // Every file saved, whole or not.
  std::uint64_t files_saved() const { return saved + saved_incomplete.size(); }
  // Ok only when everything asked for was saved whole.
  Outcome outcome() const {
    if (out_of_memory) {
      return Outcome::OutOfMemory;
    }
    if (stopped) {
      return Outcome::Stopped;
    }
    if (out_of_space) {
      return Outcome::IoFailed;
    }
    return saved_incomplete.empty() && failed.empty() && folders_lost.empty() ? Outcome::Ok
                                                                              : Outcome::Damaged;
  }
};

// What "Recover Selected" copies: folder and file records by their index in their lists.
struct RecoverySelection {
  std::vector<std::uint32_t> folders;
  std::vector<std::uint32_t> files;
};

// Copies every folder and file of the folder tree into destination, re-creating the tree below
// it; a folder's files come before its subfolders. Honours the flags between blocks.
RecoverySummary recover_all(RecoveryContext& context, const std::string& destination,
                            SaveFlags& flags, SaveProgress* progress);

// Copies the selected files into destination and re-creates each selected folder, with all it
// holds in the tree, below it.
RecoverySummary recover_selected(RecoveryContext& context, const RecoverySelection& selection,
                                 const std::string& destination, SaveFlags& flags,
                                 SaveProgress* progress);

// Copies one file as it is opened from the list: no filters, no duplicate handling, no progress.
// The name used comes back in name. False when nothing was written (an empty file included).
bool save_file_quietly(RecoveryContext& context, std::uint32_t file, const std::string& folder,
                       std::string& name);

}  // namespace tarvik
