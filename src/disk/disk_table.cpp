/*
 * Keeps device paths in the order they were added, each path once, so a slot index stays fixed
 * once it has been given out.
 */
#include "disk/disk_table.h"

#include <algorithm>

namespace tarvik {

std::size_t DiskTable::add(const std::string& path) {
  // A linear search, so a path added again returns its earlier slot.
  const auto found = std::find(paths_.begin(), paths_.end(), path);
  if (found != paths_.end()) {
    return static_cast<std::size_t>(found - paths_.begin());
  }
  paths_.push_back(path);
  return paths_.size() - 1;
}

std::optional<std::string> DiskTable::path(std::size_t index) const {
  if (index >= paths_.size()) {
    return std::nullopt;
  }
  return paths_[index];
}

}  // namespace tarvik
