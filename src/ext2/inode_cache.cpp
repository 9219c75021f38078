/*
 * Serves single sectors of inode tables from 32 slots, each holding up to 64 sectors aligned to a
 * multiple of 64. A miss reloads the slot that the sector's 64-sector window maps to, clipped to
 * the table, so the next entries in the same window are answered from memory.
 */
#include "ext2/inode_cache.h"

#include <algorithm>

namespace tarvik {

std::span<const std::uint8_t> InodeTableCache::sector(SectorReader& reader, std::uint64_t sector,
                                                      std::uint64_t table_first,
                                                      std::uint64_t table_end, bool* unreadable) {
  // Example: sector 130 gives aligned 128 and slot (128 / 64) % 32 = 2. Sector 2178 also lands in
  // slot 2 and evicts it.
  const std::uint64_t aligned = sector - sector % kPieceSectors;
  Piece& piece = slots_[(aligned / kPieceSectors) % kSlots];
  if (piece.bytes.empty() || sector < piece.first || sector >= piece.first + piece.count) {
    // The piece is the window clipped to [table_first, table_end) but always holds the sector
    // itself. With table [100, 300), sector 130 gives first 128 and count 64, while sector 110
    // gives first 100 and count 28.
    piece.first = std::max(aligned, std::min(table_first, sector));
    piece.count = std::min(aligned + kPieceSectors, std::max(table_end, sector + 1)) - piece.first;
    piece.bytes.resize(piece.count * kSectorSize);
    // A sector that cannot be read shows zeros, never an older piece.
    piece.unreadable.clear();
    reader.read_sectors_or_zeros(piece.first, static_cast<std::uint32_t>(piece.count), piece.bytes,
                                 &piece.unreadable);
  }
  // The binary search relies on the offsets in piece.unreadable being ascending.
  if (unreadable != nullptr) {
    *unreadable = std::binary_search(piece.unreadable.begin(), piece.unreadable.end(),
                                     static_cast<std::uint32_t>(sector - piece.first));
  }
  // The span points into piece.bytes, which the next miss on this slot resizes and overwrites.
  return std::span<const std::uint8_t>(piece.bytes)
      .subspan((sector - piece.first) * kSectorSize, kSectorSize);
}

}  // namespace tarvik
