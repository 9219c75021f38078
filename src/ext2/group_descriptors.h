#pragma once

#include <string_view>

#include "disk/read_sectors.h"
#include "ext2/scan_session.h"

namespace tarvik {

inline constexpr std::string_view kNoValidDescriptorTable =
    "      Unable to find a valid Group Descriptor Block for the Partition!!";

// Tries the copies of the group descriptor table, group by group, and takes the first whose
// inode-table blocks strictly increase from group to group. On success inode_tables holds one
// block number per group and geometry.gdt_sector names the copy.
bool find_group_descriptor_table(SectorReader& reader, VolumeGeometry& geometry,
                                 InodeTableList& inode_tables);

}  // namespace tarvik
