#include "ext2/superblock.h"

#include "disk/byte_reader.h"
#include "disk/sector_device.h"

namespace tarvik {

namespace {

constexpr std::size_t kInodesCount = 0;
constexpr std::size_t kBlocksCount = 4;
constexpr std::size_t kLogBlockSize = 24;
constexpr std::size_t kBlocksPerGroup = 32;
constexpr std::size_t kInodesPerGroup = 40;
constexpr std::size_t kMagic = 56;
constexpr std::size_t kRevLevel = 76;
constexpr std::size_t kInodeSize = 88;
constexpr std::size_t kBlockGroupNr = 90;
constexpr std::size_t kFeatureRoCompat = 100;
constexpr std::uint32_t kRoCompatLargeFile = 0x0002;
constexpr std::uint32_t kOldestInodeSize = 128;

// The inode size the volume records, when it is one an ext2 volume can have; 128 otherwise, which
// is what volumes of the first revision always use.
std::uint32_t recorded_inode_size(const ByteReader& bytes, std::uint32_t block_size) {
  const std::uint32_t size = bytes.u16(kInodeSize);
  const bool power_of_two = size != 0 && (size & (size - 1)) == 0;
  if (bytes.u32(kRevLevel) >= 1 && power_of_two && size >= kOldestInodeSize && size <= block_size) {
    return size;
  }
  return kOldestInodeSize;
}

}  // namespace

bool has_superblock_magic(std::span<const std::uint8_t> bytes) {
  const ByteReader reader(bytes);
  return reader.u8(kMagic) == 0x53 && reader.u8(kMagic + 1) == 0xEF;
}

std::uint16_t superblock_group_number(std::span<const std::uint8_t> bytes) {
  return ByteReader(bytes).u16(kBlockGroupNr);
}

bool validate_superblock(std::uint32_t sector, std::span<const std::uint8_t> bytes,
                         VolumeGeometry& geometry) {
  const ByteReader reader(bytes);
  if (!has_superblock_magic(bytes)) {
    return false;
  }
  const std::uint64_t block_size = std::uint64_t{1024} << (reader.u32(kLogBlockSize) % 32);
  const std::uint64_t sectors_per_block = block_size / kSectorSize;
  if (sectors_per_block != 2 && sectors_per_block != 4 && sectors_per_block != 8) {
    return false;
  }
  const std::uint32_t blocks_count = reader.u32(kBlocksCount);
  const std::uint32_t inodes_count = reader.u32(kInodesCount);
  if (blocks_count == 0 || inodes_count == 0) {
    return false;
  }
  const std::uint32_t blocks_per_group = reader.u32(kBlocksPerGroup);
  const std::uint32_t inodes_per_group = reader.u32(kInodesPerGroup);
  if (blocks_per_group == 0 || inodes_per_group == 0 || inodes_per_group > inodes_count) {
    return false;
  }
  // A group cannot be larger than the volume, except the one group of a volume smaller than a
  // full group, which mke2fs makes for every small volume; its bitmap still bounds it.
  const bool one_partial_group =
      inodes_per_group == inodes_count && blocks_per_group <= 8 * block_size;
  if (blocks_per_group > blocks_count && !one_partial_group) {
    return false;
  }
  if (!reader.ok()) {
    return false;
  }
  geometry.sectors_per_block = static_cast<std::uint32_t>(sectors_per_block);
  geometry.blocks_count = blocks_count;
  geometry.inodes_count = inodes_count;
  geometry.blocks_per_group = blocks_per_group;
  geometry.inodes_per_group = inodes_per_group;
  geometry.sectors_per_group = blocks_per_group * geometry.sectors_per_block;
  geometry.group_count = inodes_count / inodes_per_group;
  geometry.superblock_sector = sector;
  geometry.inode_size = recorded_inode_size(reader, static_cast<std::uint32_t>(block_size));
  geometry.large_files =
      reader.u32(kRevLevel) >= 1 && (reader.u32(kFeatureRoCompat) & kRoCompatLargeFile) != 0;
  return true;
}

}  // namespace tarvik
