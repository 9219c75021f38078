#pragma once

#include <string_view>

#include "ext2/scan_session.h"
#include "port/progress.h"

namespace tarvik {

inline constexpr std::string_view kSearchingLostData = "Searching Lost Data ...";

// Gives every folder whose parent is missing a placeholder parent under the root, named "Dir"
// and a counter: one placeholder per missing parent inode, in the order the folders are listed.
// A Stop ends the pass; the stop flag is clear when it returns.
void place_lost_folders(ScanSession& session, Progress& progress);

}  // namespace tarvik
