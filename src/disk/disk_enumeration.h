#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "disk/detail_line.h"

namespace tarvik {

inline constexpr std::string_view kUsbModel = "USB Device";
inline constexpr std::string_view kNoMediaModel = "Media missing or not inserted";

// One disk the user can choose: its device path, its model text and its geometry.
struct DiskSlot {
  std::string path;
  std::string model;
  std::uint32_t cylinders = 0;
  std::uint32_t heads = 0;
  std::uint32_t sectors_per_track = 0;
  std::uint32_t capacity = 0;  // cylinders x heads x sectors per track, wrapping at 2^32
  std::uint64_t sectors = 0;   // every whole sector of the disk, as its size gives them

  // The disk's last sector, where a search of the whole disk ends; 0 when its size is unknown.
  std::uint64_t last_sector() const { return sectors == 0 ? 0 : sectors - 1; }
};

// Where the host describes its disks: /sys/block and /dev, or a fake tree in tests.
struct HostPaths {
  std::filesystem::path sys_block = "/sys/block";
  std::filesystem::path dev = "/dev";
};

// The host's disks: sd*, hd*, vd*, xvd*, nvme*n*, mmcblk* and loop devices that have a backing
// file, in name order, then device-mapper devices (dm-*, by their /dev/mapper name) and md arrays
// (md*, their RAID level in the model), in name order. Disks are listed whether or not the user
// may read them.
std::vector<DiskSlot> enumerate_disks(const HostPaths& host = {});

// A disk image file as a slot, modelled by its file name.
DiskSlot image_file_slot(const std::filesystem::path& image);

// The caption/value pairs of the details panel for a selected disk.
std::vector<DetailLine> disk_details(const DiskSlot& slot);

}  // namespace tarvik
