#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "disk/byte_reader.h"

namespace tarvik {

// The superblock begins 1024 bytes into its volume (two sectors), in every group's copy as well:
// with 1 KiB blocks a group's copy is its first block, which starts a block after the volume's
// first, and with larger blocks it is the first 1024 bytes of block 0 only.
inline constexpr std::uint32_t kSuperblockSectorOffset = 2;
// The superblock is 1024 bytes long; the fields the mount needs lie in its first sector, its
// checksum in the last bytes of the second.
inline constexpr std::uint32_t kSuperblockSectors = 2;

// Feature bits the engine reads or names.
inline constexpr std::uint32_t kCompatHasJournal = 0x0004;
inline constexpr std::uint32_t kIncompatCompression = 0x0001;
inline constexpr std::uint32_t kIncompatFiletype = 0x0002;
inline constexpr std::uint32_t kIncompatRecover = 0x0004;
inline constexpr std::uint32_t kIncompatJournalDev = 0x0008;
inline constexpr std::uint32_t kIncompatMetaBg = 0x0010;
inline constexpr std::uint32_t kIncompatExtents = 0x0040;
inline constexpr std::uint32_t kIncompat64Bit = 0x0080;
inline constexpr std::uint32_t kIncompatMmp = 0x0100;
inline constexpr std::uint32_t kIncompatFlexBg = 0x0200;
inline constexpr std::uint32_t kIncompatEaInode = 0x0400;
inline constexpr std::uint32_t kIncompatDirData = 0x1000;
inline constexpr std::uint32_t kIncompatCsumSeed = 0x2000;
inline constexpr std::uint32_t kIncompatLargeDir = 0x4000;
inline constexpr std::uint32_t kIncompatInlineData = 0x8000;
inline constexpr std::uint32_t kIncompatEncrypt = 0x10000;
inline constexpr std::uint32_t kIncompatCasefold = 0x20000;
inline constexpr std::uint32_t kRoCompatSparseSuper = 0x0001;
inline constexpr std::uint32_t kRoCompatLargeFile = 0x0002;
inline constexpr std::uint32_t kRoCompatBtreeDir = 0x0004;
inline constexpr std::uint32_t kRoCompatHugeFile = 0x0008;
inline constexpr std::uint32_t kRoCompatGdtCsum = 0x0010;
inline constexpr std::uint32_t kRoCompatMetadataCsum = 0x0400;

// The incompatible features whose volumes the engine reads; any other incompat bit changes the
// layout in a way it does not know, so such a volume is refused by name.
inline constexpr std::uint32_t kIncompatReadable =
    kIncompatFiletype | kIncompatRecover | kIncompatJournalDev | kIncompatMetaBg |
    kIncompatExtents | kIncompat64Bit | kIncompatMmp | kIncompatFlexBg | kIncompatEaInode |
    kIncompatCsumSeed | kIncompatLargeDir | kIncompatInlineData | kIncompatEncrypt |
    kIncompatCasefold;

// Which member of the family a volume is, as its features say.
enum class FilesystemKind : std::uint8_t { Ext2, Ext3, Ext4 };

// The fields of an ext2/ext3/ext4 superblock that the mount and the partition search read,
// decoded once, little-endian, bounds-checked. The buffer is the superblock's first sector or
// more.
struct SuperblockFields {
  std::uint32_t inodes_count = 0;
  std::uint32_t free_inodes_count = 0;  // as last written: a hint, never a bound
  std::uint64_t blocks_count = 0;       // with 64bit, both halves
  std::uint32_t first_data_block = 0;
  std::uint32_t log_block_size = 0;
  std::uint32_t blocks_per_group = 0;
  std::uint32_t inodes_per_group = 0;
  bool magic = false;  // bytes 56 and 57 are 0x53 and 0xEF
  std::uint32_t rev_level = 0;
  std::uint16_t inode_size = 0;
  std::uint16_t block_group_nr = 0;  // the group whose backup copy this is; 0 for the primary
  std::uint32_t feature_compat = 0;
  std::uint32_t feature_incompat = 0;
  std::uint32_t feature_ro_compat = 0;
  std::uint16_t desc_size = 0;  // bytes per group descriptor with 64bit
  std::uint32_t first_meta_bg = 0;
  std::uint8_t log_groups_per_flex = 0;
  bool complete = false;  // the buffer held every field

  // Sectors per block as the block-size field gives them (1024 shifted by the field mod 32).
  std::uint64_t sectors_per_block() const {
    return (std::uint64_t{1024} << (log_block_size % 32)) / 512;
  }
  // Features are read only from revision 1 on: the oldest volumes have none.
  bool has_compat(std::uint32_t bit) const { return rev_level >= 1 && (feature_compat & bit); }
  bool has_incompat(std::uint32_t bit) const { return rev_level >= 1 && (feature_incompat & bit); }
  bool has_ro_compat(std::uint32_t bit) const {
    return rev_level >= 1 && (feature_ro_compat & bit);
  }
  // The incompat bits this program cannot read.
  std::uint32_t unreadable_features() const {
    return rev_level >= 1 ? feature_incompat & ~kIncompatReadable : 0;
  }
  // ext3 is ext2 with a journal; anything past what ext3 knows makes it ext4.
  FilesystemKind kind() const {
    constexpr std::uint32_t kExt3Incompat = kIncompatFiletype | kIncompatRecover | kIncompatMetaBg;
    constexpr std::uint32_t kExt3RoCompat =
        kRoCompatSparseSuper | kRoCompatLargeFile | kRoCompatBtreeDir;
    if (rev_level >= 1 &&
        ((feature_incompat & ~kExt3Incompat) != 0 || (feature_ro_compat & ~kExt3RoCompat) != 0)) {
      return FilesystemKind::Ext4;
    }
    return has_compat(kCompatHasJournal) ? FilesystemKind::Ext3 : FilesystemKind::Ext2;
  }
};

inline bool has_superblock_magic(std::span<const std::uint8_t> bytes) {
  const ByteReader reader(bytes);
  return reader.u8(56) == 0x53 && reader.u8(57) == 0xEF;
}

inline SuperblockFields read_superblock_fields(std::span<const std::uint8_t> bytes) {
  const ByteReader reader(bytes);
  SuperblockFields fields;
  fields.inodes_count = reader.u32(0);
  fields.free_inodes_count = reader.u32(16);
  fields.first_data_block = reader.u32(20);
  fields.log_block_size = reader.u32(24);
  fields.blocks_per_group = reader.u32(32);
  fields.inodes_per_group = reader.u32(40);
  fields.magic = has_superblock_magic(bytes);
  fields.rev_level = reader.u32(76);
  fields.inode_size = reader.u16(88);
  fields.block_group_nr = reader.u16(90);
  fields.feature_compat = reader.u32(92);
  fields.feature_incompat = reader.u32(96);
  fields.feature_ro_compat = reader.u32(100);
  fields.desc_size = reader.u16(254);
  fields.first_meta_bg = reader.u32(260);
  fields.log_groups_per_flex = reader.u8(372);
  const std::uint64_t blocks_high = fields.has_incompat(kIncompat64Bit) ? reader.u32(0x150) : 0;
  fields.blocks_count = (blocks_high << 32) | reader.u32(4);
  fields.complete = reader.ok();
  return fields;
}

// The names of the features a volume has, for the drive information: "has_journal extents ...".
std::string feature_names(const SuperblockFields& fields);
// The names of the given incompat bits, unknown ones as their hexadecimal value.
std::string incompat_feature_names(std::uint32_t bits);
// "ext2", "ext3" or "ext4".
const char* filesystem_kind_name(FilesystemKind kind);

}  // namespace tarvik
