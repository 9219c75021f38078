#include "disk/read_ahead.h"

#include <algorithm>
#include <cstring>

namespace tarvik {

bool ReadAhead::serve(SectorDevice& device, std::uint64_t disk_sectors, std::uint64_t first,
                      std::uint32_t count, std::span<std::uint8_t> out) {
  const std::lock_guard lock(mutex_);
  const std::uint64_t length = std::uint64_t{count} * kSectorSize;
  const bool following = has_last_ && first == next_expected_;
  has_last_ = true;
  next_expected_ = first + count;
  if (count == 0 || out.size() < length || count > kWindowSectors / 4) {
    return false;
  }
  // Only reads that move forward through the window are served from it: a sector asked for
  // again is read again, as it would be without the window.
  if (first >= window_cursor_ && first - window_first_ + count <= window_count_) {
    std::memcpy(out.data(), window_.data() + (first - window_first_) * kSectorSize, length);
    window_cursor_ = first + count;
    return true;
  }
  if (!following || disk_sectors <= first) {
    return false;
  }
  const std::uint64_t window_count = std::min(kWindowSectors, disk_sectors - first);
  if (window_count < count) {
    return false;
  }
  window_.resize(window_count * kSectorSize);
  window_count_ = 0;
  if (!device.read_at(first * kSectorSize, window_)) {
    return false;
  }
  window_first_ = first;
  window_count_ = window_count;
  window_cursor_ = first + count;
  std::memcpy(out.data(), window_.data(), length);
  return true;
}

void ReadAhead::reset() {
  const std::lock_guard lock(mutex_);
  window_count_ = 0;
  has_last_ = false;
}

}  // namespace tarvik
