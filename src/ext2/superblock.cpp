#include "ext2/superblock.h"

#include "disk/sector_device.h"

namespace tarvik {

namespace {

constexpr std::uint32_t kOldestInodeSize = 128;
constexpr std::uint64_t kLargestSectorsPerBlock = 65536 / kSectorSize;
constexpr std::uint32_t kSmallestDescriptorSize64 = 64;
constexpr std::uint32_t kLargestDescriptorSize = 1024;
constexpr std::uint32_t kDescriptorSize32 = 32;

bool is_power_of_two(std::uint64_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

// The inode size the volume records, when it is one an ext2 volume can have; 128 otherwise, which
// is what volumes of the first revision always use.
std::uint32_t recorded_inode_size(const SuperblockFields& fields, std::uint64_t block_size) {
  const std::uint32_t size = fields.inode_size;
  if (fields.rev_level >= 1 && is_power_of_two(size) && size >= kOldestInodeSize &&
      size <= block_size) {
    return size;
  }
  return kOldestInodeSize;
}

// The cross-checks e2fsprogs makes before it opens a volume, on the fields beyond the counts:
// where the groups start, that the groups the blocks make hold exactly the inodes counted, and
// that a 64-bit volume's descriptors and a meta_bg volume's first meta group can be.
bool layout_agrees(const SuperblockFields& fields, std::uint64_t sectors_per_block) {
  const std::uint64_t block_size = sectors_per_block * kSectorSize;
  // With 1 KiB blocks the first 1 KiB is the boot block and the groups begin at block 1.
  if (fields.first_data_block != (block_size == 1024 ? 1U : 0U) ||
      fields.first_data_block >= fields.blocks_count) {
    return false;
  }
  const std::uint64_t groups =
      (fields.blocks_count - fields.first_data_block + fields.blocks_per_group - 1) /
      fields.blocks_per_group;
  if (groups * fields.inodes_per_group != fields.inodes_count) {
    return false;
  }
  std::uint64_t descriptor_size = kDescriptorSize32;
  if (fields.has_incompat(kIncompat64Bit)) {
    descriptor_size = fields.desc_size;
    if (descriptor_size < kSmallestDescriptorSize64 || descriptor_size > kLargestDescriptorSize ||
        !is_power_of_two(descriptor_size)) {
      return false;
    }
  }
  const std::uint64_t descriptor_blocks =
      (groups + block_size / descriptor_size - 1) / (block_size / descriptor_size);
  return !fields.has_incompat(kIncompatMetaBg) || fields.first_meta_bg <= descriptor_blocks;
}

}  // namespace

std::uint32_t descriptor_size(const SuperblockFields& fields) {
  return fields.has_incompat(kIncompat64Bit) ? fields.desc_size : kDescriptorSize32;
}

bool validate_superblock(std::uint64_t sector, std::span<const std::uint8_t> bytes,
                         VolumeGeometry& geometry) {
  const SuperblockFields fields = read_superblock_fields(bytes);
  if (!fields.complete || !fields.magic) {
    return false;
  }
  const std::uint64_t sectors_per_block = fields.sectors_per_block();
  if (sectors_per_block < 2 || sectors_per_block > kLargestSectorsPerBlock) {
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
  if (!layout_agrees(fields, sectors_per_block)) {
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
  geometry.large_files = fields.has_ro_compat(kRoCompatLargeFile);
  geometry.superblock = fields;
  return true;
}

}  // namespace tarvik
