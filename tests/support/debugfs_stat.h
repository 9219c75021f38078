#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/image_file.h"

namespace tarvik::testing {

// An inode as debugfs's "stat" shows it.
struct DebugfsInode {
  std::uint32_t number = 0;
  std::string type;               // "regular", "directory", ...
  std::uint32_t permissions = 0;  // the "Mode:" field, without the type bits
  std::uint64_t size = 0;         // all 64 bits
  std::uint32_t ctime = 0;
  std::uint32_t mtime = 0;
  // Logical block -> physical block, for mapped blocks only: holes are absent.
  std::map<std::uint64_t, std::uint64_t> data_blocks;
  // The (IND), (DIND) and (TIND) blocks, in the order listed.
  std::vector<std::uint64_t> map_blocks;
  // An extent-mapped file's tree blocks below its inode, the (ETBn) entries, in the order listed.
  std::vector<std::uint64_t> extent_blocks;
};

// Parses the output of one "stat <N>" or "stat /path"; throws when a field is missing or the
// BLOCKS (or, for an extent-mapped file, EXTENTS) section holds an entry it cannot read.
DebugfsInode parse_debugfs_stat(std::string_view text);

// Where debugfs's "imap" says an inode lies.
struct DebugfsInodeLocation {
  std::uint32_t group = 0;
  std::uint64_t block = 0;
  std::uint32_t offset = 0;  // bytes into the block
};

// Parses the output of one "imap <N>"; throws when it is not there.
DebugfsInodeLocation parse_debugfs_imap(std::string_view text);

// What debugfs's "stats" says of the whole file system.
struct DebugfsStats {
  std::uint64_t block_count = 0;
  std::uint32_t block_size = 0;
  std::uint32_t inode_size = 0;
  std::uint64_t inode_count = 0;
  std::uint32_t inodes_per_group = 0;
  std::vector<std::uint64_t> inode_tables;  // first block of each group's inode table
};

// Parses the output of "stats"; throws when a field is missing.
DebugfsStats parse_debugfs_stats(std::string_view text);

// Runs all requests in one debugfs (read-only) through a command file written at command_file,
// and returns what each request printed, in order. A request that fails prints nothing.
std::vector<std::string> run_debugfs_batch(const ImageFile& image, std::uint64_t offset_bytes,
                                           const std::vector<std::string>& requests,
                                           const std::string& command_file);

}  // namespace tarvik::testing
