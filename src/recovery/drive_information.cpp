#include "recovery/drive_information.h"

namespace tarvik {

DriveInformation drive_information(const RecoveryContext& context) {
  const ScanSession& session = context.session;
  const VolumeGeometry& geometry = session.geometry;
  DriveInformation info;
  if (session.volume_index < context.volumes.count()) {
    info.volume_name = context.volumes[session.volume_index].name;
  }
  info.volume_start = geometry.volume_start;
  info.volume_size = geometry.volume_length;
  info.sectors_per_block = geometry.sectors_per_block;
  info.superblock_sector = geometry.superblock_sector;
  info.total_files = session.file_count;
  info.total_folders = session.folder_count;
  info.recovery_type = session.scan_mode == ScanMode::Extensive ? "Extensive" : "Normal";
  return info;
}

std::vector<DetailLine> drive_information_lines(const DriveInformation& info) {
  return {{"Volume Name", info.volume_name},
          {"Volume Start", std::to_string(info.volume_start)},
          {"Volume Size", std::to_string(info.volume_size)},
          {"Block Size", std::to_string(info.sectors_per_block)},
          {"Super Block Start", std::to_string(info.superblock_sector)},
          {"Total Files", std::to_string(info.total_files)},
          {"Total Folders", std::to_string(info.total_folders)},
          {"Recovery Type", info.recovery_type}};
}

}  // namespace tarvik
