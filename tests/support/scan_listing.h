#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>

#include "recovery/recovery_context.h"
#include "support/image_file.h"

namespace tarvik::testing {

// A folder or file as a scan lists it.
struct ListedEntry {
  std::uint32_t inode = 0;
  std::uint64_t size = 0;
  bool operator==(const ListedEntry&) const = default;
};

inline void PrintTo(const ListedEntry& e, std::ostream* out) {
  *out << "{inode " << e.inode << ", size " << e.size << "}";
}

// What a finished scan lists, by path from the root ("/a/b"): folders with their inodes, files
// with inodes and sizes. A folder left out of the folder tree shows as "?" and its inode, and so
// do the paths of the files in it. A path listed twice is listed once, with "#2" added the second
// time, so that a listing that doubles an entry cannot equal one that does not.
struct ScanListing {
  std::map<std::string, std::uint32_t> folders;
  std::map<std::string, ListedEntry> files;
};

ScanListing scan_listing(const RecoveryContext& context);

// What a volume filled from source must list: every folder and regular file of source (links are
// left out), by path, with the inode debugfs finds at that path and the size the source file has.
// command_file is where the batch of debugfs requests is written. Throws when debugfs does not
// find a path or gives a file another size than the source's.
ScanListing expected_listing(const ImageFile& image, std::uint64_t offset_bytes,
                             const std::filesystem::path& source,
                             const std::filesystem::path& command_file);

}  // namespace tarvik::testing
