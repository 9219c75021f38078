#include "ext2/group_descriptors.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "disk/byte_reader.h"
#include "ext2/metadata_checksum.h"
#include "ext2/superblock.h"

namespace tarvik {

namespace {

// Descriptor blocks read per request, when a copy's blocks follow each other.
constexpr std::uint64_t kChunkSectors = 64;

bool is_power_of(std::uint64_t value, std::uint64_t base) {
  while (value > 1 && value % base == 0) {
    value /= base;
  }
  return value == 1;
}

struct TableShape {
  std::uint32_t descriptor_size = 32;
  std::uint64_t per_block = 0;     // descriptors per block
  std::uint64_t blocks = 0;        // descriptor blocks
  std::uint64_t table_blocks = 0;  // blocks of one group's inode table
};

TableShape table_shape(const VolumeGeometry& geometry) {
  TableShape shape;
  shape.descriptor_size = descriptor_size(geometry.superblock);
  shape.per_block = geometry.block_size() / shape.descriptor_size;
  shape.blocks = (std::uint64_t{geometry.group_count} + shape.per_block - 1) / shape.per_block;
  shape.table_blocks =
      (std::uint64_t{geometry.inodes_per_group} * geometry.inode_size + geometry.block_size() - 1) /
      geometry.block_size();
  return shape;
}

// Where descriptor block k of copy c lies. Without meta_bg, copy c is the table kept after group
// c's superblock. With meta_bg, the blocks from first_meta_bg on each describe one meta group and
// lie in its first group, with copies in its second and last: copy 0 is the first, copy 1 the
// second and every later copy the last.
std::uint64_t descriptor_block(const VolumeGeometry& geometry, const TableShape& shape,
                               std::uint64_t copy, std::uint64_t k) {
  const bool meta =
      geometry.has_incompat(kIncompatMetaBg) && k >= geometry.superblock.first_meta_bg;
  if (!meta) {
    return geometry.group_first_block(copy) + 1 + k;
  }
  const std::uint64_t first = k * shape.per_block;
  // mke2fs writes the third copy only in a meta group that is full; a later copy of a shorter one
  // is read from its second group again.
  const std::uint64_t second = std::min<std::uint64_t>(first + 1, geometry.group_count - 1);
  const std::uint64_t last = first + shape.per_block - 1;
  const std::uint64_t group = copy == 0                     ? first
                              : copy == 1                   ? second
                              : last < geometry.group_count ? last
                                                            : second;
  return geometry.group_first_block(group) + (group_has_superblock(geometry, group) ? 1 : 0);
}

// One copy as read: its descriptors, and whether each sector could be read.
struct CopyRead {
  std::vector<GroupDescriptor> descriptors;
  std::uint64_t first_sector = 0;
  std::uint64_t checksum_failures = 0;  // descriptors whose metadata checksum does not hold
  bool placed = false;  // every block of the copy lies on the volume and the disk, and was read
};

CopyRead read_copy(SectorReader& reader, const VolumeGeometry& geometry, const TableShape& shape,
                   const std::optional<DescriptorChecksumParameters>& checksums,
                   std::uint64_t copy) {
  CopyRead result;
  const std::uint64_t disk_sectors = reader.sector_count();
  const std::uint64_t volume_end = geometry.volume_start + geometry.volume_length;
  std::vector<std::uint8_t> chunk;
  const std::uint64_t spb = geometry.sectors_per_block;
  for (std::uint64_t k = 0; k < shape.blocks;) {
    const std::uint64_t block = descriptor_block(geometry, shape, copy, k);
    // Following blocks of the same copy are read with this one.
    std::uint64_t run = 1;
    while (k + run < shape.blocks && run * spb < kChunkSectors &&
           descriptor_block(geometry, shape, copy, k + run) == block + run) {
      ++run;
    }
    const std::uint64_t sector = geometry.block_sector(block);
    // A copy outside the volume or the disk cannot be its table; this also bounds the work a
    // damaged superblock can cause.
    if (!geometry.holds_blocks(block, run) ||
        (geometry.volume_length != 0 && sector + run * spb > volume_end) ||
        (disk_sectors != 0 && sector + run * spb > disk_sectors)) {
      return result;
    }
    if (k == 0) {
      result.first_sector = sector;
    }
    chunk.assign(run * geometry.block_size(), 0);
    reader.read_sectors_or_zeros(sector, static_cast<std::uint32_t>(run * spb), chunk);
    for (std::uint64_t i = 0; i < run * shape.per_block; ++i) {
      if (result.descriptors.size() == geometry.group_count) {
        break;
      }
      const auto bytes = std::span<const std::uint8_t>(chunk).subspan(i * shape.descriptor_size,
                                                                      shape.descriptor_size);
      if (checksums && check_group_descriptor_checksum(
                           *checksums, static_cast<std::uint32_t>(result.descriptors.size()),
                           bytes) == ChecksumVerdict::Fails) {
        ++result.checksum_failures;
      }
      result.descriptors.push_back(decode_group_descriptor(bytes, shape.descriptor_size));
    }
    k += run;
  }
  result.placed = true;
  return result;
}

// Which entries of a copy are sound: the group's inode table lies on the volume and after the
// table of the last sound group before it, as every layout mke2fs and resize2fs make has them. An
// entry that repeats or goes back to an earlier table would read another group's inodes.
std::vector<bool> sound_entries(const VolumeGeometry& geometry, const TableShape& shape,
                                const CopyRead& copy) {
  std::vector<bool> sound;
  sound.reserve(copy.descriptors.size());
  std::uint64_t previous = 0;
  for (const GroupDescriptor& descriptor : copy.descriptors) {
    const bool good = geometry.holds_blocks(descriptor.inode_table, shape.table_blocks) &&
                      descriptor.inode_table > previous;
    if (good) {
      previous = descriptor.inode_table;
    }
    sound.push_back(good);
  }
  return sound;
}

bool strictly_increasing(const CopyRead& copy) {
  std::uint64_t previous = 0;
  for (const GroupDescriptor& descriptor : copy.descriptors) {
    if (descriptor.inode_table <= previous) {
      return false;
    }
    previous = descriptor.inode_table;
  }
  return true;
}

void take_copy(const VolumeGeometry& geometry, const CopyRead& copy, const std::vector<bool>& sound,
               GroupTable& table) {
  table = {};
  const bool flags_checked =
      geometry.has_ro_compat(kRoCompatGdtCsum) || geometry.has_ro_compat(kRoCompatMetadataCsum);
  for (std::uint32_t group = 0; group < copy.descriptors.size(); ++group) {
    const GroupDescriptor& descriptor = copy.descriptors[group];
    table.inode_tables.push_back(sound[group] ? descriptor.inode_table : 0);
    if (!sound[group]) {
      table.damaged_groups.push_back(group);
    }
    if (flags_checked) {
      std::uint32_t in_use = geometry.inodes_per_group;
      if ((descriptor.flags & kGroupInodeUninit) != 0) {
        in_use = 0;
      } else if (descriptor.itable_unused <= in_use) {
        in_use -= descriptor.itable_unused;
      }
      table.inodes_in_use.push_back(in_use);
    }
  }
  // Groups past the copy's end (cut short by the end of the volume) have no table either; they
  // are counted, not listed, as a damaged count may claim billions of them.
  table.undescribed_groups = geometry.group_count - copy.descriptors.size();
}

}  // namespace

GroupDescriptor decode_group_descriptor(std::span<const std::uint8_t> bytes, std::uint32_t size) {
  const ByteReader reader(bytes);
  GroupDescriptor descriptor;
  const bool wide = size >= 64;
  const auto joined = [&](std::size_t low, std::size_t high) {
    return std::uint64_t{reader.u32(low)} | (wide ? std::uint64_t{reader.u32(high)} << 32 : 0);
  };
  descriptor.block_bitmap = joined(0x00, 0x20);
  descriptor.inode_bitmap = joined(0x04, 0x24);
  descriptor.inode_table = joined(0x08, 0x28);
  descriptor.flags = reader.u16(0x12);
  descriptor.itable_unused = reader.u16(0x1C) | (wide ? std::uint32_t{reader.u16(0x32)} << 16 : 0);
  descriptor.checksum = reader.u16(0x1E);
  return descriptor;
}

bool group_has_superblock(const VolumeGeometry& geometry, std::uint64_t group) {
  if (group <= 1 || !geometry.has_ro_compat(kRoCompatSparseSuper)) {
    return true;
  }
  return is_power_of(group, 3) || is_power_of(group, 5) || is_power_of(group, 7);
}

bool find_group_descriptor_table(SectorReader& reader, VolumeGeometry& geometry,
                                 std::span<const std::uint8_t> superblock, GroupTable& table) {
  table = {};
  const TableShape shape = table_shape(geometry);
  const std::optional<DescriptorChecksumParameters> checksums =
      descriptor_checksum_parameters(superblock);
  // A copy sound as a whole whose checksums do not all hold is kept in case no copy does better:
  // a checksum is evidence for choosing between copies, never a reason to hide data.
  std::optional<CopyRead> unchecked_whole;
  std::optional<CopyRead> best;
  std::uint64_t best_sound = 0;
  // A copy read whole whose tables strictly increase but lie off the volume: no group is sound,
  // yet it is a table rather than noise, and mounting it tells that the root cannot be read.
  std::optional<CopyRead> increasing;
  for (std::uint64_t copy = 0; copy < geometry.group_count; ++copy) {
    const bool meta = geometry.has_incompat(kIncompatMetaBg);
    // Copies lie only in groups that keep a superblock. With meta_bg each meta group's block has
    // three copies; later groups add copies of the blocks before first_meta_bg only.
    if (meta && copy >= 3 && geometry.superblock.first_meta_bg == 0) {
      break;
    }
    if (!group_has_superblock(geometry, copy) && !(meta && copy < 3)) {
      continue;
    }
    CopyRead read = read_copy(reader, geometry, shape, checksums, copy);
    // A copy cut short by the end of the volume or disk still describes the groups it holds.
    const std::vector<bool> sound = sound_entries(geometry, shape, read);
    const auto sound_count =
        static_cast<std::uint64_t>(std::count(sound.begin(), sound.end(), true));
    if (read.placed && sound_count == geometry.group_count) {
      if (read.checksum_failures == 0) {
        take_copy(geometry, read, sound, table);
        geometry.gdt_sector = read.first_sector;
        return true;
      }
      if (!unchecked_whole) {
        unchecked_whole = std::move(read);
      }
      continue;
    }
    const bool placed = read.placed;
    if (!increasing && placed && strictly_increasing(read)) {
      increasing = read;
    }
    if (sound_count > best_sound) {
      best_sound = sound_count;
      best = std::move(read);
    }
    if (!placed) {
      // Later copies lie further out, so none of them fits either.
      break;
    }
  }
  if (unchecked_whole) {
    best = std::move(unchecked_whole);
  }
  if (!best) {
    best = std::move(increasing);
  }
  if (!best) {
    return false;
  }
  // No copy is sound as a whole: the one sound for the most groups is taken, and the groups it
  // leaves without a table are reported rather than hiding every file of the volume.
  take_copy(geometry, *best, sound_entries(geometry, shape, *best), table);
  geometry.gdt_sector = best->first_sector;
  return true;
}

}  // namespace tarvik
