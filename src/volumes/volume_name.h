#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "disk/read_sectors.h"
#include "volumes/superblock_fields.h"

namespace tarvik {

// The volume name field of a superblock's first sector, up to its first NUL; "Can't Find" when
// that is empty.
std::string volume_name_of_superblock(std::span<const std::uint8_t> superblock);

// The member of the ext2 family a superblock's first sector describes; nothing without the magic.
std::optional<FilesystemKind> filesystem_of_superblock(std::span<const std::uint8_t> superblock);

struct VolumeIdentity {
  std::string name;
  std::optional<FilesystemKind> filesystem;
};

// The name and kind of the volume starting at start_sector: the name is the 16 bytes at offset 120
// of its superblock, up to the first NUL, "Can't Find" when that is empty or the sector cannot be
// read.
VolumeIdentity read_volume_identity(SectorReader& reader, std::uint64_t start_sector);

}  // namespace tarvik
