#pragma once

#include "disk/read_sectors.h"
#include "ext2/scan_session.h"
#include "port/messages.h"
#include "port/progress.h"
#include "volumes/volume_table.h"

namespace tarvik {

// Mounts the volume: a trusted superblock (the primary, or a backup found by searching the
// volume) and a trusted copy of the group descriptor table. On success the session holds the
// geometry and one inode-table block per group. On failure the user is told why and the result
// is false.
bool read_volume_geometry(SectorReader& reader, const VolumeEntry& volume, ScanSession& session,
                          Progress& progress, Messages& messages);

}  // namespace tarvik
