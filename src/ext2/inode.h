#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "disk/read_sectors.h"
#include "ext2/extent_tree.h"
#include "ext2/inode_cache.h"
#include "ext2/scan_session.h"

namespace tarvik {

inline constexpr std::size_t kBlockPointers = 15;
inline constexpr std::size_t kDirectPointers = 12;
inline constexpr std::size_t kSingleIndirect = 12;
inline constexpr std::size_t kDoubleIndirect = 13;
inline constexpr std::size_t kTripleIndirect = 14;
// i_block's bytes: a block map, the root of an extent tree, or the first bytes of inline data.
inline constexpr std::size_t kInodeBlockBytes = 60;
// The smallest inode, and the fields every inode has.
inline constexpr std::size_t kOldestInodeBytes = 128;

inline constexpr std::uint32_t kInodeFlagEncrypted = 0x00000800;
inline constexpr std::uint32_t kInodeFlagExtents = 0x00080000;
inline constexpr std::uint32_t kInodeFlagInlineData = 0x10000000;

inline constexpr std::uint16_t kModeTypeMask = 0xF000;
inline constexpr std::uint16_t kModeDirectory = 0x4000;
inline constexpr std::uint16_t kModeRegular = 0x8000;
inline constexpr std::uint16_t kModeSymlink = 0xA000;

// The fields of an inode the engine uses.
struct Inode {
  std::uint16_t mode = 0;
  std::uint32_t size = 0;  // low 32 bits of the size in bytes
  std::int64_t ctime =
      0;  // seconds since 1970: signed, with the epoch bits where the inode has them
  std::int64_t mtime = 0;
  std::uint16_t links_count = 0;
  std::uint32_t flags = 0;
  std::array<std::uint32_t, kBlockPointers> block{};         // i_block read as a block map
  std::array<std::uint8_t, kInodeBlockBytes> block_bytes{};  // i_block as stored
  std::uint32_t size_high = 0;  // upper 32 bits of a regular file's size on large-file volumes

  bool is_regular_file() const { return (mode & kModeTypeMask) == kModeRegular; }
  bool is_directory() const { return (mode & kModeTypeMask) == kModeDirectory; }
  bool has_extents() const { return (flags & kInodeFlagExtents) != 0; }
  bool has_inline_data() const { return (flags & kInodeFlagInlineData) != 0; }
  bool is_encrypted() const { return (flags & kInodeFlagEncrypted) != 0; }
  // The whole size in bytes: for a regular file on a volume with large files the two halves,
  // otherwise the low 32 bits.
  std::uint64_t full_size(bool large_files) const {
    return large_files && is_regular_file() ? (std::uint64_t{size_high} << 32) | size : size;
  }
};

// The one decoder of an on-disk inode; bytes holds at least its first 128 bytes (fewer read as 0).
Inode decode_inode(std::span<const std::uint8_t> bytes);

// Where inode n lies: the sector holding its first byte and the byte offset in that sector.
struct InodePosition {
  std::uint64_t sector = 0;
  std::uint32_t offset = 0;
  std::uint64_t table_first = 0;  // the sectors of the inode table that holds it
  std::uint64_t table_end = 0;
};

// Nothing when n is 0, lies beyond the last group, or its inode table lies outside the volume.
std::optional<InodePosition> locate_inode(const VolumeGeometry& geometry,
                                          const InodeTableList& inode_tables, std::uint32_t n);

// Reads inodes and block maps of the mounted volume described by the session. Inode tables are
// cached for the reader's lifetime, which must not outlast the mount it reads.
class InodeReader {
 public:
  InodeReader(SectorReader& reader, ScanSession& session) : reader_(reader), session_(session) {}

  // Nothing when n is outside the volume or its inode-table sector cannot be read.
  std::optional<Inode> read_inode(std::uint32_t n);
  // The bytes of inode n as stored (at most the sector that holds it), valid until the next read
  // of an inode; empty when read_inode would give nothing.
  std::span<const std::uint8_t> read_inode_bytes(std::uint32_t n);

  // Stores i_mtime and the whole size (Inode::full_size) of inode n; leaves both as they were when
  // n is outside the volume.
  void read_inode_info(std::uint32_t n, std::int64_t& time, std::uint64_t& size);
  // The block holding the first bytes of inode n's data when it has one on the volume; otherwise 0
  // (inline data, a hole, or a map that points off the volume).
  std::uint64_t first_data_block(std::uint32_t n);
  // True when block b begins with the "." entry of a folder.
  bool is_directory_block(std::uint64_t block);
  // Fills the session's block list with the data blocks of inode n, each at its place in the
  // file with holes as 0 (empty pointers at the end left out), and sets the
  // session's prepared_size to the inode's whole size. The list holds at
  // most as many entries as the volume has blocks or the file has blocks, whichever is more.
  // For a folder the list ends at its first hole, where reading a folder stops, and holds at most
  // as many entries as the volume has blocks: a damaged folder size must not make every folder
  // walk list millions of holes, or of one block named again and again, first.
  // Blocks whose map sector could not be read are listed as kLostBlock, so the data they held is
  // known to be missing rather than taken for a hole.
  enum class ListEnd { AtFileSize, AtFirstHole };
  struct Prepared {
    bool inode_read = false;  // false when n is outside the volume or its sector is unreadable
    bool inode_unreadable = false;             // its inode-table sector could not be read
    std::uint64_t unreadable_map_sectors = 0;  // of its indirect blocks or extent-tree blocks
    bool map_damaged = false;  // its extent tree failed its checks: what followed is lost
    bool inline_data = false;  // its data lives in the inode: the block list is empty
  };
  Prepared prepare_block_list(std::uint32_t n, ListEnd end = ListEnd::AtFileSize);

  // read_inode calls that met an unreadable inode-table sector, so far.
  std::uint64_t unreadable_inode_reads() const { return unreadable_inode_reads_; }

 private:
  using BlockBuffer = std::vector<std::uint8_t>;
  // Sets the list's limit for an inode of this size.
  void limit_list(std::uint64_t size);
  void list_blocks(const Inode& inode);
  // Lists the blocks an extent tree maps; false when the tree was damaged.
  bool list_extents(const Inode& inode);
  // Walks inode's extent tree for up to max_pieces pieces.
  void walk_tree(const Inode& inode, std::uint64_t max_pieces, std::vector<ExtentPiece>& pieces,
                 ExtentWalk* walk = nullptr);
  // Each returns false once the block list is full, which ends the whole expansion.
  bool append(std::uint64_t block);
  // Expands a map block: depth 1 is an indirect block, 2 double, 3 triple indirect. With whole,
  // the map's whole range is listed, holes at its end included.
  bool expand(std::uint32_t block, int depth, bool whole);
  bool append_holes(std::uint64_t count);
  bool append_lost(std::uint64_t count);
  // The data blocks a map of this depth covers.
  std::uint64_t span_of(int depth) const;
  // The block's bytes; the offsets of its sectors that could not be read go into unreadable.
  std::span<const std::uint8_t> read_block(std::uint64_t block, BlockBuffer& buffer,
                                           UnreadableSectors& unreadable);

  SectorReader& reader_;
  ScanSession& session_;
  InodeTableCache cache_;
  std::optional<std::uint64_t> disk_sectors_;  // the disk's size, once asked
  std::uint64_t list_limit_ = 0;               // entries the block list being prepared may hold
  std::uint64_t unreadable_map_sectors_ = 0;   // of the list being prepared
  std::uint64_t unreadable_inode_reads_ = 0;
  bool end_at_hole_ = false;
};

}  // namespace tarvik
