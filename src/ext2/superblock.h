#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "ext2/scan_session.h"
#include "volumes/superblock_fields.h"

namespace tarvik {

inline constexpr std::string_view kNoValidSuperblock =
    "      Unable to find a valid superblock informaion for the Partition!!";

inline constexpr std::string_view kUnreadableFeaturesPrefix =
    "This volume uses features this program cannot read: ";

// Bytes per group descriptor: 32, or the recorded size on 64-bit volumes.
std::uint32_t descriptor_size(const SuperblockFields& fields);

// Judges the superblock read at sector (its first sector or more). When they pass, the geometry the
// superblock gives is stored and the result is true; otherwise geometry is left as it was.
bool validate_superblock(std::uint64_t sector, std::span<const std::uint8_t> bytes,
                         VolumeGeometry& geometry);

}  // namespace tarvik
