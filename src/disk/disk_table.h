#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tarvik {

// Linux has no fixed device names: direct access is the only way a disk is read.
enum class AccessMode : char { Direct = 'N', Bios = 'F' };
inline constexpr AccessMode kAccessMode = AccessMode::Direct;

// One device path per disk slot; the slot number is what the scan state calls disk_index.
class DiskTable {
 public:
  // Adds a slot for path and returns its index; a path already listed keeps its slot.
  std::size_t add(const std::string& path);
  std::optional<std::string> path(std::size_t index) const;
  std::size_t size() const { return paths_.size(); }

 private:
  std::vector<std::string> paths_;
};

}  // namespace tarvik
