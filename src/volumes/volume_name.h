#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "disk/read_sectors.h"

namespace tarvik {

// The volume name field of a superblock's first sector, up to its first NUL; "Can't Find" when
// that is empty.
std::string volume_name_of_superblock(std::span<const std::uint8_t> superblock);

// The ext2 volume name of the volume starting at start_sector: the 16 bytes at offset 120 of its
// superblock, up to the first NUL; "Can't Find" when that is empty or the sector cannot be read.
std::string read_volume_name(SectorReader& reader, std::uint32_t start_sector);

}  // namespace tarvik
