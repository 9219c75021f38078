#pragma once

#include <cstdint>

#include "disk/read_sectors.h"
#include "ext2/scan_session.h"
#include "port/progress.h"

namespace tarvik {

// Looks through sectors [start, start + length) for a backup superblock that puts its volume
// exactly at start. On success the geometry comes from that copy. Polls stop before every step;
// a stop ends the search as a failure and is used up. With require_checksum, a copy whose
// metadata checksum fails is passed over.
bool search_backup_superblock(SectorReader& reader, std::uint64_t start, std::uint64_t length,
                              VolumeGeometry& geometry, Progress& progress, StopFlag& stop,
                              bool require_checksum = false);

}  // namespace tarvik
