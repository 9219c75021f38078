#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ext2/folder_tree.h"
#include "ext2/scan_session.h"
#include "port/progress.h"

namespace tarvik {

struct FoundFile {
  std::uint32_t record = 0;  // index in the file list
  std::string name;          // upper-cased
  std::string path;          // the folder holding it: separator, then the folder's tree path
  std::uint32_t size = 0;
};

// Every file whose upper-cased name matches the upper-cased search text, in list order. The
// filters do not apply. Stops early, keeping what it found, when stop is set.
std::vector<FoundFile> find_files(const ScanSession& session, const FolderTree& tree,
                                  std::string_view text, const StopFlag& stop,
                                  char separator = '/');

}  // namespace tarvik
