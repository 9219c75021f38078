#pragma once

#include <string_view>

#include "port/outcome.h"
#include "port/progress.h"
#include "recovery/recovery_context.h"

namespace tarvik {

inline constexpr std::string_view kMountingInstruction =
    "\r\n                Please Wait, Tarvik is mounting the selected file system. Once this "
    "process is completed, it will show you the                       data.";
inline constexpr std::string_view kBrowseInstruction =
    "\r\n                Please select the file(s) and folder(s) to recover from right pane and "
    "copy using   Recover Selected      or                             Recover All options from "
    "the Recovery Menu.\r\n                You can open a file by Double Clicking it.";
inline constexpr std::string_view kMountingStatus = "Mounting volume, please wait...";
inline constexpr std::string_view kCreatingTree = "Creating Tree Structure, Please wait";

// Mounts the volume at session.volume_index of the context's volume table and scans it in the
// session's mode, then builds the folder tree. NotFound when the volume could not be mounted (the
// user has been told why). A Stop ends the scan early (Stopped), and so does memory running out
// (OutOfMemory): what was found is kept and shown. Damaged when folders or inodes could not be
// read; session.report says which.
Outcome mount_and_scan(RecoveryContext& context, Progress& progress);

}  // namespace tarvik
