#pragma once

#include <cstdint>
#include <span>

#include "disk/read_sectors.h"
#include "port/progress.h"

namespace tarvik {

// Whether the volume at sector start, length sectors long (0 when not known), whose primary
// superblock holds the 1024 bytes of superblock, has a group descriptor table that validates and
// a root folder (inode 2) whose first block opens with "." and ".." both naming inode 2. A volume
// of one group keeps no second superblock copy, so this is what is left to tell it from a stray
// superblock. Reads at most the descriptor table, one inode and one block; false once stop is set.
bool root_folder_confirms(SectorReader& reader, std::uint64_t start, std::uint64_t length,
                          std::span<const std::uint8_t> superblock, const StopFlag& stop);

}  // namespace tarvik
