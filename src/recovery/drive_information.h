#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "recovery/recovery_context.h"
#include "volumes/volume_table.h"

namespace tarvik {

// What the drive information shows of the mounted volume and its scan.
struct DriveInformation {
  std::string volume_name;
  std::uint64_t volume_start = 0;
  std::uint64_t volume_size = 0;        // sectors
  std::uint32_t sectors_per_block = 0;  // not bytes
  std::uint64_t superblock_sector = 0;
  std::uint32_t total_files = 0;
  std::uint32_t total_folders = 0;
  std::string recovery_type;  // "Normal" or "Extensive"
  // ext2, ext3 or ext4 as the mounted superblock's features say; nothing when none was read.
  std::optional<FilesystemKind> filesystem;
  // The superblock's features by e2fsprogs' names, in the order dumpe2fs lists them.
  std::vector<std::string> features;
  // The journal was left with work in it (needs_recovery): the volume was not cleanly unmounted
  // and is read as it stands, without replaying the journal.
  bool needs_recovery = false;
};

DriveInformation drive_information(const RecoveryContext& context);

// The values under their captions, in the order the dialog shows them; the last line, about an
// unclean unmount, only when needs_recovery is set.
std::vector<DetailLine> drive_information_lines(const DriveInformation& info);

}  // namespace tarvik
