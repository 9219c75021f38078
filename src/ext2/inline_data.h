#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "disk/byte_reader.h"
#include "ext2/directory_entries.h"
#include "ext2/inode.h"
#include "port/progress.h"

namespace tarvik {

// i_block: the first bytes of an inline file or folder.
inline constexpr std::size_t kInlineHeadOffset = 40;
inline constexpr std::size_t kInlineHeadLength = 60;

// Where an inline inode keeps its bytes; the spans point into the inode's bytes.
struct InlineData {
  std::span<const std::uint8_t> head;  // i_block: the first 60 bytes
  std::span<const std::uint8_t> tail;  // the value of the system.data attribute (may be empty)
  // The inode's attribute area holds no intact system.data attribute (too short an inode, a bad
  // i_extra_isize, no magic, an entry or value outside the inode, no end marker, or no such
  // attribute at all); tail is then empty. head is still read whenever the inode holds it.
  bool damaged = false;
};

// True when i_flags of the inode (its on-disk bytes) has the inline-data bit.
bool has_inline_data(std::span<const std::uint8_t> inode);

// The inline data of an inode, given its whole on-disk bytes (the volume's inode size, 128 or
// more). Every field is checked against the span: nothing outside it is read.
InlineData read_inline_data(std::span<const std::uint8_t> inode);

// Replaces out with a file's bytes: head then tail, cut to size (a file of at most 60 bytes lies
// wholly in head). Returns how many bytes were known, out.size(); when size claims more than
// head and tail hold, the rest is missing and the caller counts it as damage.
std::uint64_t copy_inline_file(const InlineData& data, std::uint64_t size,
                               std::vector<std::uint8_t>& out);

// Walks an inline folder: head starts with the parent's inode number (".." has no entry of its
// own, "." none at all), its entries follow in head[4, 60) and go on in tail. Each of the two
// areas is walked on its own, as one directory block whose record lengths end at the area's end,
// so a damaged record in head does not hide the entries in tail. Calls visit for each live entry
// and returns the parent's inode number (0 when head is missing).
template <typename Visit>
std::uint32_t walk_inline_folder(const InlineData& data, const StopFlag& stop, Visit&& visit) {
  constexpr std::size_t kParentLength = 4;
  if (data.head.size() < kParentLength) {
    return 0;
  }
  const std::uint32_t parent = ByteReader(data.head).u32(0);
  walk_directory_block(data.head.subspan(kParentLength), stop, visit);
  walk_directory_block(data.tail, stop, visit);
  return parent;
}

}  // namespace tarvik
