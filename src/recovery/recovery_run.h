#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recovery/recovery_context.h"
#include "recovery/save_file.h"

namespace tarvik {

struct RecoverySummary {
  std::uint32_t saved = 0;    // files created
  std::uint32_t skipped = 0;  // empty, filtered out, or already there with Skip
  std::uint32_t failed = 0;   // files or folders that could not be created
  std::uint64_t bytes = 0;    // written
  bool stopped = false;       // the user stopped the run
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
