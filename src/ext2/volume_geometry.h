#pragma once

#include "disk/read_sectors.h"
#include "ext2/scan_session.h"
#include "port/messages.h"
#include "port/outcome.h"
#include "port/progress.h"
#include "volumes/volume_table.h"

namespace tarvik {

// Mounts the volume: a trusted superblock (the primary, or a backup found by searching the
// volume), features this program can read, and the soundest copy of the group descriptor table.
// On success (Ok, or Damaged when some groups were left without an inode table) the session holds
// the geometry and one inode-table block per group. Otherwise the user is told why: NotFound when
// no superblock or descriptor table was found, Unsupported when the volume uses features that
// cannot be read.
Outcome read_volume_geometry(SectorReader& reader, const VolumeEntry& volume, ScanSession& session,
                             Progress& progress, Messages& messages);

}  // namespace tarvik
