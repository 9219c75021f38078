#include "ext2/backup_superblock.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "ext2/metadata_checksum.h"
#include "ext2/superblock.h"

namespace tarvik {

namespace {

// The search moves 8 sectors at a time, but reads the disk in larger pieces so that a long search
// makes few requests.
constexpr std::uint32_t kStepSectors = 8;
constexpr std::uint32_t kChunkSectors = 2048;

// A sector that passes as a backup copy of group n, n groups past a volume that starts at start.
// Volumes of the first revision record 0 as every copy's group, so there the group comes from
// where the copy lies.
bool is_backup_for(std::span<const std::uint8_t> bytes, std::uint64_t sector, std::uint64_t start,
                   VolumeGeometry& candidate) {
  if (!has_superblock_magic(bytes) || !validate_superblock(sector, bytes, candidate)) {
    return false;
  }
  const std::uint64_t group_zero =
      start + candidate.first_data_block() * candidate.sectors_per_block;
  if (sector <= group_zero) {
    return false;
  }
  std::uint64_t group = read_superblock_fields(bytes).block_group_nr;
  if (candidate.superblock.rev_level == 0 && group == 0) {
    group = (sector - group_zero) / candidate.group_sectors();
  }
  return group != 0 && sector == group_zero + group * candidate.group_sectors();
}

}  // namespace

// Whether the copy at sector holds its metadata checksum (or has none to hold).
bool checksum_holds(SectorReader& reader, std::uint64_t sector) {
  std::array<std::uint8_t, kSuperblockSectors * kSectorSize> bytes{};
  // A copy that cannot be read whole gives no evidence that it is the better one.
  if (reader.read_sectors_or_zeros(sector, kSuperblockSectors, bytes) != 0) {
    return false;
  }
  return check_superblock_checksum(bytes) != ChecksumVerdict::Fails;
}

bool search_backup_superblock(SectorReader& reader, std::uint64_t start, std::uint64_t length,
                              VolumeGeometry& geometry, Progress& progress, StopFlag& stop,
                              bool require_checksum) {
  // Nothing past the disk's end can be read, so the search stops there: a volume the table makes
  // longer than the disk would otherwise be walked to its end through reads that all fail.
  const std::uint64_t disk_sectors = reader.sector_count();
  const std::uint64_t end =
      disk_sectors == 0 ? start + length : std::min(start + length, disk_sectors);
  std::vector<std::uint8_t> chunk;
  std::uint64_t chunk_first = 0;
  std::uint64_t reads = 0;
  for (std::uint64_t off = start; off < end; off += kStepSectors, ++reads) {
    if (stop.take()) {
      return false;
    }
    progress.set_progress(static_cast<int>(std::min<std::uint64_t>(99, 800 * reads / length)));
    if (reads >= 5 && reads % 5 == 0) {
      progress.set_status("Searching superblock at " + std::to_string(off));
    }
    if (chunk.empty() || off >= chunk_first + chunk.size() / kSectorSize) {
      const std::uint64_t steps_left = (end - off + kStepSectors - 1) / kStepSectors;
      const auto sectors =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunkSectors, steps_left * 8));
      chunk.resize(std::size_t{sectors} * kSectorSize);
      chunk_first = off;
      // An unreadable sector must not show the copy read before it.
      reader.read_sectors_or_zeros(off, sectors, chunk);
    }
    for (std::uint32_t j = 0; j < kStepSectors; ++j) {
      const std::uint64_t sector = off + j;
      const auto bytes = std::span<const std::uint8_t>(chunk).subspan(
          (sector - chunk_first) * kSectorSize, kSectorSize);
      VolumeGeometry candidate = geometry;
      if (is_backup_for(bytes, sector, start, candidate) &&
          (!require_checksum || checksum_holds(reader, sector))) {
        geometry = candidate;
        return true;
      }
    }
  }
  return false;
}

}  // namespace tarvik
