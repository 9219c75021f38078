#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "disk/read_sectors.h"
#include "ext2/scan_session.h"

namespace tarvik {

inline constexpr std::string_view kNoValidDescriptorTable =
    "      Unable to find a valid Group Descriptor Block for the Partition!!";

// Group flags: with gdt_csum or metadata_csum, an INODE_UNINIT group has never held an inode.
inline constexpr std::uint16_t kGroupInodeUninit = 0x0001;

// One group descriptor, 32 bytes, or the recorded descriptor size on 64-bit volumes, whose second
// half holds the upper halves of the block numbers and counts.
struct GroupDescriptor {
  std::uint64_t block_bitmap = 0;
  std::uint64_t inode_bitmap = 0;
  std::uint64_t inode_table = 0;
  std::uint16_t flags = 0;
  std::uint32_t itable_unused = 0;  // inodes at the end of the group's table never used
  std::uint16_t checksum = 0;
};

// Decodes the descriptor in bytes, which hold size bytes of it (32, or 64 and more).
GroupDescriptor decode_group_descriptor(std::span<const std::uint8_t> bytes, std::uint32_t size);

// Whether group g keeps a copy of the superblock (and of the descriptors, without meta_bg): every
// group, or with sparse_super only groups 0, 1 and the powers of 3, 5 and 7.
bool group_has_superblock(const VolumeGeometry& geometry, std::uint64_t group);

// What the mount took from the descriptors, group by group.
struct GroupTable {
  InodeTableList inode_tables;  // 0 for a group whose entry no copy gave soundly
  // Inodes each group may hold: all of them, or fewer where the checksummed flags say the rest of
  // the table was never used. Empty means all, for every group.
  std::vector<std::uint32_t> inodes_in_use;
  std::vector<std::uint32_t> damaged_groups;  // groups left without an inode table
  std::uint64_t undescribed_groups = 0;       // groups after the last descriptor the copy held
};

// Tries the copies of the group descriptor table, group by group, and takes the first whose
// inode tables all lie on the volume and strictly increase from group to group (and, with
// metadata_csum, whose checksums hold; failing that, the first sound one). When no copy is sound
// as a whole, takes the one with the most sound entries and lists the others as damaged.
// superblock is the chosen superblock's 1024 bytes, for the checksums' seed. On success
// geometry.gdt_sector names the copy's first block.
bool find_group_descriptor_table(SectorReader& reader, VolumeGeometry& geometry,
                                 std::span<const std::uint8_t> superblock, GroupTable& table);

}  // namespace tarvik
