#include "ext2/superblock.h"

#include "disk/sector_device.h"

namespace tarvik {

namespace {

constexpr std::uint32_t kRoCompatLargeFile = 0x0002;
constexpr std::uint32_t kOldestInodeSize = 128;

// The inode size the volume records, when it is one an ext2 volume can have; 128 otherwise, which
// is what volumes of the first revision always use.
std::uint32_t recorded_inode_size(const SuperblockFields& fields, std::uint64_t block_size) {
  const std::uint32_t size = fields.inode_size;
  const bool power_of_two = size != 0 && (size & (size - 1)) == 0;
  if (fields.rev_level >= 1 && power_of_two && size >= kOldestInodeSize && size <= block_size) {
    return size;
  }
  return kOldestInodeSize;
}

}  // namespace

bool validate_superblock(std::uint32_t sector, std::span<const std::uint8_t> bytes,
                         VolumeGeometry& geometry) {
  const SuperblockFields fields = read_superblock_fields(bytes);
  if (!fields.complete || !fields.magic) {
    return false;
  }
  const std::uint64_t sectors_per_block = fields.sectors_per_block();
  if (sectors_per_block != 2 && sectors_per_block != 4 && sectors_per_block != 8) {
    return false;
  }
  const std::uint64_t block_size = sectors_per_block * kSectorSize;
  if (fields.blocks_count == 0 || fields.inodes_count == 0) {
    return false;
  }
  if (fields.blocks_per_group == 0 || fields.inodes_per_group == 0 ||
      fields.inodes_per_group > fields.inodes_count) {
    return false;
  }
  // Each group's block and inode bitmaps are one block each, so neither count can pass the bits
  // of a block. A larger claim is damage, and believing it would make a scan walk billions of
  // inodes that cannot exist.
  if (fields.blocks_per_group > 8 * block_size || fields.inodes_per_group > 8 * block_size) {
    return false;
  }
  // A group cannot be larger than the volume, except the one group of a volume smaller than a
  // full group, which mke2fs makes for every small volume; its bitmap still bounds it.
  const bool one_partial_group =
      fields.inodes_per_group == fields.inodes_count && fields.blocks_per_group <= 8 * block_size;
  if (fields.blocks_per_group > fields.blocks_count && !one_partial_group) {
    return false;
  }
  geometry.sectors_per_block = static_cast<std::uint32_t>(sectors_per_block);
  geometry.blocks_count = fields.blocks_count;
  geometry.inodes_count = fields.inodes_count;
  geometry.blocks_per_group = fields.blocks_per_group;
  geometry.inodes_per_group = fields.inodes_per_group;
  geometry.sectors_per_group = fields.blocks_per_group * geometry.sectors_per_block;
  geometry.group_count = fields.inodes_count / fields.inodes_per_group;
  geometry.superblock_sector = sector;
  geometry.inode_size = recorded_inode_size(fields, block_size);
  geometry.large_files =
      fields.rev_level >= 1 && (fields.feature_ro_compat & kRoCompatLargeFile) != 0;
  return true;
}

}  // namespace tarvik
