#include "ext2/group_descriptors.h"

#include <algorithm>
#include <vector>

#include "disk/byte_reader.h"

namespace tarvik {

namespace {

constexpr std::uint32_t kDescriptorSize = 32;
constexpr std::uint32_t kDescriptorsPerSector = kSectorSize / kDescriptorSize;
constexpr std::size_t kInodeTableField = 8;
// Descriptor sectors read per request; a copy is usually accepted whole or rejected early.
constexpr std::uint64_t kChunkSectors = 64;

// First sector of the copy kept in group c: the block after the superblock's block, which is
// block 2 of the group with 1 KiB blocks and block 1 otherwise.
std::uint64_t copy_sector(const VolumeGeometry& geometry, std::uint64_t copy) {
  const std::uint64_t boot_block = geometry.sectors_per_block == 2 ? 2 : 0;
  return geometry.volume_start + copy * geometry.group_sectors() + geometry.sectors_per_block +
         boot_block;
}

// Reads one copy at first_sector; true when all group_count inode-table blocks strictly increase.
bool read_copy(SectorReader& reader, std::uint64_t first_sector, std::uint32_t group_count,
               InodeTableList& inode_tables) {
  inode_tables.clear();
  const std::uint64_t table_sectors =
      (std::uint64_t{group_count} + kDescriptorsPerSector - 1) / kDescriptorsPerSector;
  std::vector<std::uint8_t> chunk;
  std::uint64_t previous = 0;
  for (std::uint64_t done = 0; done < table_sectors;) {
    const auto sectors = static_cast<std::uint32_t>(std::min(kChunkSectors, table_sectors - done));
    chunk.resize(std::size_t{sectors} * kSectorSize);
    reader.read_sectors_or_zeros(first_sector + done, sectors, chunk);
    const ByteReader bytes(chunk);
    for (std::uint32_t i = 0; i < sectors * kDescriptorsPerSector; ++i) {
      const std::uint32_t block = bytes.u32(i * kDescriptorSize + kInodeTableField);
      if (block <= previous) {
        return false;
      }
      inode_tables.push_back(block);
      previous = block;
      if (inode_tables.size() == group_count) {
        return true;
      }
    }
    done += sectors;
  }
  return false;
}

}  // namespace

bool find_group_descriptor_table(SectorReader& reader, VolumeGeometry& geometry,
                                 InodeTableList& inode_tables) {
  const std::uint64_t table_sectors =
      (std::uint64_t{geometry.group_count} + kDescriptorsPerSector - 1) / kDescriptorsPerSector;
  const std::uint64_t volume_end = std::uint64_t{geometry.volume_start} + geometry.volume_length;
  const std::uint64_t disk_sectors = reader.sector_count();
  for (std::uint32_t copy = 0; copy < geometry.group_count; ++copy) {
    const std::uint64_t first = copy_sector(geometry, copy);
    // A copy that does not fit inside the volume cannot be its table, nor can any later one,
    // which lie further out; this also bounds the work a damaged superblock can cause.
    if (geometry.volume_length != 0 && first + table_sectors > volume_end) {
      break;
    }
    // Nor can a copy that runs past the end of the disk (when its size is known).
    if (disk_sectors != 0 && first + table_sectors > disk_sectors) {
      break;
    }
    if (read_copy(reader, first, geometry.group_count, inode_tables)) {
      geometry.gdt_sector = static_cast<std::uint32_t>(first);
      return true;
    }
  }
  inode_tables.clear();
  return false;
}

}  // namespace tarvik
