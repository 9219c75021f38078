#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recovery/recovery_context.h"
#include "volumes/volume_table.h"

namespace tarvik {

// What the drive information shows of the mounted volume and its scan.
struct DriveInformation {
  std::string volume_name;
  std::uint32_t volume_start = 0;
  std::uint32_t volume_size = 0;        // sectors
  std::uint32_t sectors_per_block = 0;  // not bytes
  std::uint32_t superblock_sector = 0;
  std::uint32_t total_files = 0;
  std::uint32_t total_folders = 0;
  std::string recovery_type;  // "Normal" or "Extensive"
};

DriveInformation drive_information(const RecoveryContext& context);

// The values under their captions, in the order the dialog shows them.
std::vector<DetailLine> drive_information_lines(const DriveInformation& info);

}  // namespace tarvik
