#include "ext2/volume_geometry.h"

#include <array>

#include "ext2/backup_superblock.h"
#include "ext2/group_descriptors.h"
#include "ext2/superblock.h"

namespace tarvik {

bool read_volume_geometry(SectorReader& reader, const VolumeEntry& volume, ScanSession& session,
                          Progress& progress, Messages& messages) {
  VolumeGeometry& geometry = session.geometry;
  geometry.volume_length = volume.size;
  geometry.volume_start = volume.start;

  const std::uint32_t primary = volume.start + kSuperblockSectorOffset;
  std::array<std::uint8_t, kSectorSize> sector{};
  reader.read_sectors(primary, 1, sector);
  if (!validate_superblock(primary, sector, geometry) &&
      !search_backup_superblock(reader, volume.start, volume.size, geometry, progress,
                                session.stop_flag)) {
    messages.show_message(MessageKind::Error, kNoValidSuperblock);
    return false;
  }
  if (!find_group_descriptor_table(reader, geometry, session.inode_tables)) {
    messages.show_message(MessageKind::Error, kNoValidDescriptorTable);
    return false;
  }
  return true;
}

}  // namespace tarvik
