#include "ext2/inode.h"

#include <algorithm>

#include "disk/byte_reader.h"
#include "ext2/extent_tree.h"

namespace tarvik {

namespace {

constexpr std::size_t kModeField = 0;
constexpr std::size_t kSizeField = 4;
constexpr std::size_t kCtimeField = 12;
constexpr std::size_t kMtimeField = 16;
constexpr std::size_t kLinksField = 26;
constexpr std::size_t kFlagsField = 32;
constexpr std::size_t kBlockField = 40;
constexpr std::size_t kSizeHighField = 108;
constexpr std::size_t kExtraSizeField = 128;
constexpr std::size_t kCtimeExtraField = 132;
constexpr std::size_t kMtimeExtraField = 136;

// A time field: its 32 bits are signed; on inodes whose extra fields reach its extra word, that
// word's two low bits extend it past 2038.
std::int64_t inode_time(const ByteReader& fields, std::size_t field, std::size_t extra_field) {
  std::int64_t seconds = static_cast<std::int32_t>(fields.u32(field));
  const std::size_t extra_end = kOldestInodeBytes + fields.u16(kExtraSizeField);
  if (fields.size() > kOldestInodeBytes && extra_field + 4 <= extra_end &&
      fields.fits(extra_field, 4)) {
    seconds += static_cast<std::int64_t>(fields.u32(extra_field) & 3) << 32;
  }
  return seconds;
}

}  // namespace

Inode decode_inode(std::span<const std::uint8_t> bytes) {
  const ByteReader fields(bytes);
  Inode inode;
  inode.mode = fields.u16(kModeField);
  inode.size = fields.u32(kSizeField);
  inode.ctime = inode_time(fields, kCtimeField, kCtimeExtraField);
  inode.mtime = inode_time(fields, kMtimeField, kMtimeExtraField);
  inode.links_count = fields.u16(kLinksField);
  inode.flags = fields.u32(kFlagsField);
  for (std::size_t i = 0; i < kBlockPointers; ++i) {
    inode.block[i] = fields.u32(kBlockField + 4 * i);
  }
  const auto block = fields.bytes(kBlockField, kInodeBlockBytes);
  std::copy(block.begin(), block.end(), inode.block_bytes.begin());
  inode.size_high = fields.u32(kSizeHighField);
  return inode;
}

std::optional<InodePosition> locate_inode(const VolumeGeometry& geometry,
                                          const InodeTableList& inode_tables, std::uint32_t n) {
  if (n == 0 || geometry.inodes_per_group == 0 || geometry.sectors_per_block == 0) {
    return std::nullopt;
  }
  const std::uint32_t group = (n - 1) / geometry.inodes_per_group;
  if (group >= geometry.group_count || group >= inode_tables.size()) {
    return std::nullopt;
  }
  const std::uint64_t byte =
      std::uint64_t{(n - 1) % geometry.inodes_per_group} * geometry.inode_size;
  // The inode table comes from the disk: it must lie inside the file system. A group left
  // without a sound table has 0 there.
  const std::uint64_t block = inode_tables[group] + byte / geometry.block_size();
  if (!geometry.holds_block(inode_tables[group]) || !geometry.holds_block(block)) {
    return std::nullopt;
  }
  const std::uint64_t table_first = geometry.block_sector(inode_tables[group]);
  const std::uint64_t table_bytes = std::uint64_t{geometry.inodes_per_group} * geometry.inode_size;
  return InodePosition{table_first + byte / kSectorSize,
                       static_cast<std::uint32_t>(byte % kSectorSize), table_first,
                       table_first + (table_bytes + kSectorSize - 1) / kSectorSize};
}

std::span<const std::uint8_t> InodeReader::read_inode_bytes(std::uint32_t n) {
  const auto position = locate_inode(session_.geometry, session_.inode_tables, n);
  if (!position) {
    return {};
  }
  bool unreadable = false;
  const auto sector = cache_.sector(reader_, position->sector, position->table_first,
                                    position->table_end, &unreadable);
  if (unreadable) {
    ++unreadable_inode_reads_;
    return {};
  }
  // Inodes larger than a sector are read as far as their sector goes: every field the engine
  // uses lies in the first 256 bytes.
  const std::size_t length =
      std::min<std::size_t>(session_.geometry.inode_size, sector.size() - position->offset);
  return sector.subspan(position->offset, length);
}

std::optional<Inode> InodeReader::read_inode(std::uint32_t n) {
  const auto bytes = read_inode_bytes(n);
  if (bytes.empty()) {
    return std::nullopt;
  }
  return decode_inode(bytes);
}

void InodeReader::read_inode_info(std::uint32_t n, std::int64_t& time, std::uint64_t& size) {
  if (const auto inode = read_inode(n)) {
    time = inode->mtime;
    size = inode->full_size(session_.geometry.large_files);
  }
}

std::uint64_t InodeReader::first_data_block(std::uint32_t n) {
  const auto inode = read_inode(n);
  if (!inode || inode->has_inline_data()) {
    return 0;
  }
  if (!inode->has_extents()) {
    return session_.geometry.holds_block(inode->block[0]) ? inode->block[0] : 0;
  }
  std::vector<ExtentPiece> pieces;
  walk_tree(*inode, 1, pieces);
  const bool first_is_data =
      !pieces.empty() && pieces[0].logical == 0 && pieces[0].kind == ExtentPiece::Kind::Data;
  return first_is_data ? pieces[0].physical : 0;
}

bool InodeReader::is_directory_block(std::uint64_t block) {
  if (!session_.geometry.holds_block(block)) {
    return false;
  }
  std::array<std::uint8_t, kSectorSize> sector{};
  reader_.read_sectors(session_.geometry.block_sector(block), 1, sector);
  // Byte 7 is the entry's type on volumes with file types, the name length's upper byte on others.
  const std::uint8_t type = session_.geometry.has_incompat(kIncompatFiletype) ? 2 : 0;
  return sector[6] == 1 && sector[7] == type && sector[8] == '.';
}

InodeReader::Prepared InodeReader::prepare_block_list(std::uint32_t n, ListEnd end) {
  session_.blocks.clear();
  end_at_hole_ = end == ListEnd::AtFirstHole;
  session_.prepared_size = 0;
  unreadable_map_sectors_ = 0;
  const std::uint64_t unreadable_before = unreadable_inode_reads_;
  const auto inode = read_inode(n);
  if (!inode) {
    return {false, unreadable_inode_reads_ != unreadable_before, 0};
  }
  session_.prepared_size = inode->full_size(session_.geometry.large_files);
  limit_list(session_.prepared_size);
  Prepared prepared{true, false, 0};
  if (inode->has_inline_data()) {
    prepared.inline_data = true;
  } else if (inode->has_extents()) {
    prepared.map_damaged = !list_extents(*inode);
  } else {
    list_blocks(*inode);
  }
  prepared.unreadable_map_sectors = unreadable_map_sectors_;
  return prepared;
}

void InodeReader::limit_list(std::uint64_t size) {
  // No file has more data blocks than the volume holds, and holes past the end of the file carry
  // nothing: a map that would list more comes from damaged or hostile block pointers.
  const std::uint64_t block_size = session_.geometry.block_size();
  // A file's holes are listed too, and a recovery writes them out as zeros, so a huge sparse size
  // is believed only up to a bound: a damaged size must not make a copy of terabytes of zeros.
  constexpr std::uint64_t kMostListedBlocks = std::uint64_t{1} << 25;
  const std::uint64_t file_blocks = (size + block_size - 1) / block_size;
  // Nor is a damaged block count believed past the disk's end (when its size is known): a volume
  // claiming 2^31 blocks on a small disk let one damaged map list a billion holes.
  std::uint64_t volume_blocks = session_.geometry.blocks_count;
  // The disk's size is asked once per reader: it costs a system call, and a recovery prepares
  // every file's list.
  if (!disk_sectors_) {
    disk_sectors_ = reader_.sector_count();
  }
  if (const std::uint64_t disk_sectors = *disk_sectors_; disk_sectors != 0) {
    const std::uint64_t start = session_.geometry.volume_start;
    const std::uint64_t on_disk =
        disk_sectors > start ? (disk_sectors - start) / session_.geometry.sectors_per_block : 0;
    volume_blocks = std::min(volume_blocks, on_disk);
  }
  // A folder's list holds only data blocks, so no more than the volume has: a damaged map that
  // names one block millions of times behind a huge size must not cost an entry each.
  list_limit_ = end_at_hole_ ? volume_blocks
                             : std::max(volume_blocks, std::min(file_blocks, kMostListedBlocks));
}

void InodeReader::walk_tree(const Inode& inode, std::uint64_t max_pieces,
                            std::vector<ExtentPiece>& pieces, ExtentWalk* walk) {
  const VolumeGeometry& geometry = session_.geometry;
  const ExtentTreeLimits limits{geometry.blocks_count, geometry.block_size(), max_pieces};
  const auto read_tree_block = [&](std::uint64_t block, std::span<std::uint8_t> out) {
    return reader_.read_sectors_or_zeros(geometry.block_sector(block),
                                         static_cast<std::uint32_t>(out.size() / kSectorSize), out);
  };
  const ExtentWalk result = walk_extent_tree(inode.block_bytes, limits, read_tree_block, pieces);
  if (walk != nullptr) {
    *walk = result;
  }
}

bool InodeReader::list_extents(const Inode& inode) {
  std::vector<ExtentPiece> pieces;
  ExtentWalk walk;
  walk_tree(inode, list_limit_, pieces, &walk);
  unreadable_map_sectors_ += walk.unreadable_sectors;
  // Nothing past the file's size is read, and a lost range runs at most to it.
  const std::uint64_t block_size = session_.geometry.block_size();
  const std::uint64_t file_blocks = (session_.prepared_size + block_size - 1) / block_size;
  std::uint64_t next = 0;  // the first logical block not listed yet
  for (const ExtentPiece& piece : pieces) {
    if (piece.logical >= file_blocks) {
      break;
    }
    // Gaps between extents are holes; a folder stops at its first, as with block maps.
    if (piece.logical > next && !append_holes(piece.logical - next)) {
      return !walk.damaged;
    }
    const std::uint64_t room = list_limit_ - std::min(list_limit_, session_.blocks.size());
    const std::uint64_t length = std::min({piece.length, room, file_blocks - piece.logical});
    bool more = true;
    switch (piece.kind) {
      case ExtentPiece::Kind::Data:
        session_.append_blocks(piece.physical, length);
        break;
      case ExtentPiece::Kind::Unwritten:
        // Allocated but never written: it reads as zeros, and a folder has no entries there.
        more = append_holes(length);
        break;
      case ExtentPiece::Kind::Lost:
        more = append_lost(length);
        break;
    }
    next = piece.logical + length;
    if (!more || length == room) {
      return !walk.damaged;
    }
  }
  if (walk.piece_limit_reached && !end_at_hole_ && file_blocks > next) {
    // The rest of the map was not read: its blocks are missing, not zeros.
    append_lost(file_blocks - next);
  }
  return !walk.damaged;
}

void InodeReader::list_blocks(const Inode& inode) {
  // Every block keeps its place in the file: a missing or impossible pointer stands for holes as
  // long as the map goes on after it, so that a sparse file's data is never moved up. Only the
  // empty pointers at the end of the map are left out.
  const auto usable = [&](std::uint32_t block) { return session_.geometry.holds_block(block); };
  const auto followed = [&](std::size_t pointer) { return usable(inode.block[pointer]); };
  int last_depth = 0;
  for (int depth = 1; depth <= 3; ++depth) {
    if (followed(kSingleIndirect + static_cast<std::size_t>(depth - 1))) {
      last_depth = depth;
    }
  }
  std::size_t direct_count = 0;
  for (std::size_t i = 0; i < kDirectPointers; ++i) {
    if (usable(inode.block[i])) {
      direct_count = i + 1;
    }
  }
  if (last_depth > 0) {
    direct_count = kDirectPointers;
  }
  for (std::size_t i = 0; i < direct_count; ++i) {
    if (!append(usable(inode.block[i]) ? inode.block[i] : 0)) {
      return;
    }
  }
  // Single, double and triple indirect maps, one level deeper each.
  for (int depth = 1; depth <= last_depth; ++depth) {
    const std::size_t pointer = kSingleIndirect + static_cast<std::size_t>(depth - 1);
    const bool whole = depth < last_depth;
    const bool more = followed(pointer) ? expand(inode.block[pointer], depth, whole)
                                        : append_holes(span_of(depth));
    if (!more) {
      return;
    }
  }
}

bool InodeReader::append(std::uint64_t block) {
  if (block == 0) {
    return append_holes(1);
  }
  if (session_.blocks.size() >= list_limit_) {
    return false;
  }
  session_.append_block(block);
  return true;
}

std::span<const std::uint8_t> InodeReader::read_block(std::uint64_t block, BlockBuffer& buffer,
                                                      UnreadableSectors& unreadable) {
  const std::size_t length = session_.geometry.block_size();
  buffer.resize(length);
  unreadable_map_sectors_ += reader_.read_sectors_or_zeros(
      session_.geometry.block_sector(block), static_cast<std::uint32_t>(length / kSectorSize),
      std::span<std::uint8_t>(buffer).first(length), &unreadable);
  return std::span<const std::uint8_t>(buffer).first(length);
}

std::uint64_t InodeReader::span_of(int depth) const {
  const std::uint64_t entries = session_.geometry.block_size() / 4;
  std::uint64_t span = 1;
  for (int level = 0; level < depth; ++level) {
    span *= entries;
  }
  return span;
}

bool InodeReader::append_holes(std::uint64_t count) {
  if (count == 0) {
    return true;
  }
  if (end_at_hole_ || session_.blocks.size() >= list_limit_) {
    return false;
  }
  // A missing map stands for millions of holes: they go in at once, up to the list's limit.
  const std::uint64_t room = list_limit_ - session_.blocks.size();
  session_.append_holes(std::min(count, room));
  return count <= room;
}

bool InodeReader::append_lost(std::uint64_t count) {
  if (session_.blocks.size() >= list_limit_) {
    return false;
  }
  const std::uint64_t room = list_limit_ - session_.blocks.size();
  session_.append_lost(std::min(count, room));
  return count <= room;
}

bool InodeReader::expand(std::uint32_t block, int depth, bool whole) {
  const std::uint64_t start = session_.blocks.size();
  BlockBuffer buffer;
  UnreadableSectors unreadable;
  const ByteReader entries(read_block(block, buffer, unreadable));
  constexpr std::size_t kEntriesPerSector = kSectorSize / 4;
  const auto lost = [&](std::size_t k) {
    return std::binary_search(unreadable.begin(), unreadable.end(),
                              static_cast<std::uint32_t>(k / kEntriesPerSector));
  };
  std::size_t count = entries.size() / 4;
  if (depth > 1) {
    // The zero entries at the end of a map above the indirect blocks end it; entries that could
    // not be read are not known to be zero.
    while (count > 0 && entries.u32((count - 1) * 4) == 0 && !lost(count - 1)) {
      --count;
    }
  }
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint32_t entry = entries.u32(k * 4);
    if (lost(k)) {
      // What this entry mapped is unknown: its blocks are missing, not holes.
      if (!append_lost(span_of(depth - 1))) {
        return false;
      }
      continue;
    }
    if (depth == 1) {
      // The entries of an indirect block are data blocks; zero entries are holes and stay.
      if (!append(entry)) {
        return false;
      }
      continue;
    }
    const bool usable = session_.geometry.holds_block(entry);
    const bool more =
        usable ? expand(entry, depth - 1, k + 1 < count) : append_holes(span_of(depth - 1));
    if (!more) {
      return false;
    }
  }
  // A map followed by more of the file covers its whole range, holes included.
  const std::uint64_t covered = session_.blocks.size() - start;
  return !whole || covered >= span_of(depth) || append_holes(span_of(depth) - covered);
}

}  // namespace tarvik
