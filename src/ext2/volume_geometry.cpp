#include "ext2/volume_geometry.h"

#include <algorithm>
#include <array>
#include <string>

#include "ext2/backup_superblock.h"
#include "ext2/group_descriptors.h"
#include "ext2/metadata_checksum.h"
#include "ext2/superblock.h"

namespace tarvik {

Outcome read_volume_geometry(SectorReader& reader, const VolumeEntry& volume, ScanSession& session,
                             Progress& progress, Messages& messages) {
  VolumeGeometry& geometry = session.geometry;
  geometry.volume_length = volume.size;
  geometry.volume_start = volume.start;

  const std::uint64_t primary = volume.start + kSuperblockSectorOffset;
  std::array<std::uint8_t, kSuperblockSectors * kSectorSize> superblock{};
  reader.read_sectors(primary, kSuperblockSectors, superblock);
  if (validate_superblock(primary, superblock, geometry)) {
    // A primary whose checksum fails gives way to a backup whose checksum holds, when there is
    // one; otherwise it is read as it stands.
    // The search looks as far as the first backups (groups 1, 3, 5, 7 and 9), not through the
    // whole volume, since the primary can still be read.
    VolumeGeometry backup = geometry;
    const std::uint64_t nearby =
        std::min<std::uint64_t>(volume.size, 10 * geometry.group_sectors());
    if (check_superblock_checksum(superblock) == ChecksumVerdict::Fails &&
        search_backup_superblock(reader, volume.start, nearby, backup, progress, session.stop_flag,
                                 true)) {
      geometry = backup;
    }
  } else if (!search_backup_superblock(reader, volume.start, volume.size, geometry, progress,
                                       session.stop_flag)) {
    messages.show_message(MessageKind::Error, kNoValidSuperblock);
    return Outcome::NotFound;
  }
  if (geometry.superblock_sector != primary) {
    reader.read_sectors_or_zeros(geometry.superblock_sector, kSuperblockSectors, superblock);
  }
  // A feature that changes the layout in a way this program does not know would make everything
  // read from the volume garbage: it is named instead.
  if (const std::uint32_t unreadable = geometry.superblock.unreadable_features()) {
    messages.show_message(MessageKind::Error, std::string(kUnreadableFeaturesPrefix) +
                                                  incompat_feature_names(unreadable));
    return Outcome::Unsupported;
  }
  GroupTable groups;
  if (!find_group_descriptor_table(reader, geometry, superblock, groups)) {
    messages.show_message(MessageKind::Error, kNoValidDescriptorTable);
    return Outcome::NotFound;
  }
  session.inode_tables = std::move(groups.inode_tables);
  session.inodes_in_use = std::move(groups.inodes_in_use);
  session.report.damaged_groups = std::move(groups.damaged_groups);
  session.report.undescribed_groups = groups.undescribed_groups;
  return session.report.outcome();
}

}  // namespace tarvik
