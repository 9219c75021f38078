#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

#include "disk/byte_reader.h"
#include "port/progress.h"

namespace tarvik {

inline constexpr std::uint8_t kEntryTypeDirectory = 2;
inline constexpr std::uint8_t kEntryTypeSymlink = 7;

// One entry of a directory block; name points into the block.
struct DirectoryEntry {
  std::uint32_t inode = 0;
  std::uint8_t file_type = 0;
  std::string_view name;
};

bool is_dot_or_dot_dot(std::string_view name);

// Walks the entries of one directory block by their record lengths from the start of the block,
// calling visit for each. The walk ends at the first entry that is empty or implausible, and
// before any entry once stop is set. Entries hidden in the slack of a longer record are not seen.
template <typename Visit>
void walk_directory_block(std::span<const std::uint8_t> block, const StopFlag& stop,
                          Visit&& visit) {
  const ByteReader bytes(block);
  const std::size_t block_size = block.size();
  const std::size_t last = block_size - 1;
  for (std::size_t pos = 0; !stop.is_set();) {
    if (block_size == 0 || pos >= last) {
      return;
    }
    const std::uint32_t inode = bytes.u32(pos);
    if (inode == 0 || inode == 0xFFFFFFFF || pos + 4 >= last) {
      return;
    }
    const std::uint16_t record_length = bytes.u16(pos + 4);
    if (record_length == 0 || record_length > block_size || pos + 7 >= last) {
      return;
    }
    const std::uint8_t name_length = bytes.u8(pos + 6);
    if (name_length == 0 || pos + 8 >= last) {
      return;
    }
    // The whole name when it lies inside the block; a name running past the block is cut there.
    const std::size_t name_end = std::min(pos + 8 + name_length, block_size);
    const auto name = block.subspan(pos + 8, name_end - (pos + 8));
    const DirectoryEntry entry{
        inode, bytes.u8(pos + 7), {reinterpret_cast<const char*>(name.data()), name.size()}};
    pos += record_length;
    visit(entry);
  }
}

}  // namespace tarvik
