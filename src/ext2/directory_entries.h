#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "disk/byte_reader.h"
#include "port/progress.h"

namespace tarvik {

inline constexpr std::uint8_t kEntryTypeDirectory = 2;
inline constexpr std::uint8_t kEntryTypeSymlink = 7;

// The entry type that goes with an inode's mode (its upper four bits), as volumes with the
// filetype feature store it; 0 for a mode of no known type.
std::uint8_t entry_type_of_mode(std::uint16_t mode);

// One entry of a directory block; name points into the block.
struct DirectoryEntry {
  std::uint32_t inode = 0;
  std::uint8_t file_type = 0;
  std::string_view name;
};

bool is_dot_or_dot_dot(std::string_view name);

// Walks the entries of one directory block by their record lengths from the start of the block,
// calling visit for each live one. An entry with inode 0 (or with no name) is a cleared one: the
// kernel leaves the first entry of a block so when it deletes it, and the live entries after it
// are still there, so the walk steps over it. The walk ends at the first record whose length is
// impossible (shorter than 8 bytes or than its name, not a multiple of 4, or past the block),
// and before any entry once stop is set. Entries hidden in the slack of a longer record are not
// seen.
template <typename Visit>
void walk_directory_block(std::span<const std::uint8_t> block, const StopFlag& stop,
                          Visit&& visit) {
  constexpr std::size_t kHeaderLength = 8;
  const ByteReader bytes(block);
  const std::size_t block_size = block.size();
  for (std::size_t pos = 0; !stop.is_set();) {
    if (block_size - pos < kHeaderLength || pos >= block_size) {
      return;
    }
    const std::uint32_t inode = bytes.u32(pos);
    const std::uint16_t record_length = bytes.u16(pos + 4);
    const std::uint8_t name_length = bytes.u8(pos + 6);
    if (record_length < kHeaderLength || record_length % 4 != 0 ||
        record_length > block_size - pos || kHeaderLength + name_length > record_length) {
      return;
    }
    const auto name = block.subspan(pos + kHeaderLength, name_length);
    const std::uint8_t file_type = bytes.u8(pos + 7);
    pos += record_length;
    if (inode == 0 || inode == 0xFFFFFFFF || name_length == 0) {
      continue;
    }
    visit(DirectoryEntry{
        inode, file_type, {reinterpret_cast<const char*>(name.data()), name.size()}});
  }
}

}  // namespace tarvik
