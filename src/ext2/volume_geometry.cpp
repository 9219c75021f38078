#include "ext2/volume_geometry.h"

#include <array>
#include <string>

#include "ext2/backup_superblock.h"
#include "ext2/group_descriptors.h"
#include "ext2/superblock.h"

namespace tarvik {

Outcome read_volume_geometry(SectorReader& reader, const VolumeEntry& volume, ScanSession& session,
                             Progress& progress, Messages& messages) {
  VolumeGeometry& geometry = session.geometry;
  geometry.volume_length = volume.size;
  geometry.volume_start = volume.start;

  const std::uint32_t primary = volume.start + kSuperblockSectorOffset;
  std::array<std::uint8_t, kSuperblockSectors * kSectorSize> superblock{};
  reader.read_sectors(primary, kSuperblockSectors, superblock);
  if (!validate_superblock(primary, superblock, geometry) &&
      !search_backup_superblock(reader, volume.start, volume.size, geometry, progress,
                                session.stop_flag)) {
    messages.show_message(MessageKind::Error, kNoValidSuperblock);
    return Outcome::NotFound;
  }
  // A feature that changes the layout in a way this program does not know would make everything
  // read from the volume garbage: it is named instead.
  if (const std::uint32_t unreadable = geometry.superblock.unreadable_features()) {
    messages.show_message(MessageKind::Error, std::string(kUnreadableFeaturesPrefix) +
                                                  incompat_feature_names(unreadable));
    return Outcome::Unsupported;
  }
  GroupTable groups;
  if (!find_group_descriptor_table(reader, geometry, groups)) {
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
