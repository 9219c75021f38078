#pragma once

#include <cstdint>
#include <string>

#include "ext2/folder_tree.h"
#include "ext2/scan_session.h"

namespace tarvik {

// What the properties of a file or folder of the file list show.
struct EntryProperties {
  std::string name;
  std::string size;  // "12 KB" for a file, "3 MB" or "Less than 1 MB" for a folder
  std::string creation_date;
  std::string creation_time;
  std::string contains;  // "4 File(s) and 2 Folder(s)" for a folder; empty for a file
};

// Totals over a folder and every folder below it.
struct FolderContents {
  std::uint64_t files = 0;
  std::uint64_t folders = 0;  // the folder itself included
  std::uint64_t bytes = 0;    // of the files
};

// A file's size as whole kilobytes, always rounded up by one: 0 bytes is "1 KB", 1024 is "2 KB".
std::string file_size_text(std::uint64_t bytes);
// A folder's size as whole megabytes, rounded down; under one megabyte it is "Less than 1 MB".
std::string folder_size_text(std::uint64_t bytes);

// Walks the folder tree from item (depth first, the item itself first) and adds up the files
// directly inside each folder visited. Visits every item at most once, so it ends on any tree.
FolderContents folder_contents(const ScanSession& session, const FolderTree& tree,
                               std::uint32_t item);

// The properties of one row of the file list.
EntryProperties entry_properties(const ScanSession& session, const FolderTree& tree,
                                 const EntryRow& row);

}  // namespace tarvik
