#include "volumes/volume_table.h"

#include <algorithm>

#include "disk/size_text.h"

namespace tarvik {

bool VolumeTable::append(VolumeEntry entry) {
  if (full()) {
    return false;
  }
  entries_.push_back(std::move(entry));
  return true;
}

void VolumeTable::restore_count(std::size_t count) {
  entries_.resize(std::min(count, kVolumeTableCapacity));
}

std::string volume_tree_label(std::size_t index, const VolumeEntry& entry) {
  std::string label = "Linux Partition " + std::to_string(index + 1);
  if (entry.name != kUnnamedVolume) {
    label += " ( " + entry.name + " ) ";
  }
  return label;
}

std::vector<DetailLine> volume_details(const VolumeEntry& entry) {
  return {
      {"Volume Type  ", "Linux Volume"},
      {"Volume Name    ", entry.name},
      {"Volume Start      ", std::to_string(entry.start)},
      {"Volume Size     ", approx_megabytes_text(entry.size)},
      {"File System     ", entry.filesystem ? filesystem_kind_name(*entry.filesystem) : "Unknown"},
  };
}

}  // namespace tarvik
