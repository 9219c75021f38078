#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "disk/read_sectors.h"

namespace tarvik {

// Pieces of inode tables kept in memory, so that a scan that looks at one inode per directory
// entry reads each piece of a table once instead of one sector per entry.
class InodeTableCache {
 public:
  // The sector at `sector`, read as part of the piece of the table [table_first, table_end) that
  // holds it. The span stays valid until the next call. A sector that could not be read shows
  // zeros, and unreadable (when given) is set to whether it is one.
  std::span<const std::uint8_t> sector(SectorReader& reader, std::uint64_t sector,
                                       std::uint64_t table_first, std::uint64_t table_end,
                                       bool* unreadable = nullptr);

 private:
  static constexpr std::uint64_t kPieceSectors = 64;
  // 1 MiB at most. A scan looks its entries' inodes up in inode order, folder by folder, so it
  // reads a table front to back or jumps far; a cache eight times as big was measured to save no
  // read on a 220 000-entry volume.
  static constexpr std::size_t kSlots = 32;

  struct Piece {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    std::vector<std::uint8_t> bytes;
    UnreadableSectors unreadable;  // offsets from first, ascending
  };

  std::array<Piece, kSlots> slots_;
};

}  // namespace tarvik
