#pragma once

#include <string_view>

#include "recovery/mount_and_scan.h"
#include "volumes/partition_search.h"

namespace tarvik {

// The instruction texts under the window, one per situation. Every line starts on a new line
// indented by sixteen blanks, as the texts have always been laid out.
inline constexpr std::string_view kChooseDiskHelp =
    "\r\n                1. Select the disk to recover from left pane."
    "\r\n                2. Select the Volume Identify Option."
    "\r\n                3. Click Next Button.";
inline constexpr std::string_view kBackToDiskHelp =
    "\r\n                1. Select the disk to scan from left pane."
    "\r\n                2. Select the scan type."
    "\r\n                3. Click Next Button.";
inline constexpr std::string_view kChooseVolumeHelp =
    "\r\n                1. Select the Partition to recover from left pane."
    "\r\n                2. Click Next Button.";
inline constexpr std::string_view kBackToVolumeHelp =
    "\r\n                1. Select the volume to recover from left pane or use Search Partitions "
    "for a quick search of missing partitions."
    "\r\n                2. Click Next Button";
inline constexpr std::string_view kSearchingHelp = kSearchingInstruction;
inline constexpr std::string_view kMountingHelp = kMountingInstruction;
inline constexpr std::string_view kBrowseHelp = kBrowseInstruction;

}  // namespace tarvik
