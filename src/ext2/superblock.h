#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "ext2/scan_session.h"
#include "volumes/superblock_fields.h"

namespace tarvik {

inline constexpr std::string_view kNoValidSuperblock =
    "      Unable to find a valid superblock informaion for the Partition!!";

// The superblock begins 1024 bytes into the volume; only its first sector is read.
inline constexpr std::uint32_t kSuperblockSectorOffset = 2;

// Judges the 512 bytes read at sector. When they pass, the geometry the superblock gives is stored
// and the result is true; otherwise geometry is left as it was.
bool validate_superblock(std::uint32_t sector, std::span<const std::uint8_t> bytes,
                         VolumeGeometry& geometry);

}  // namespace tarvik
