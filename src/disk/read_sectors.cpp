#include "disk/read_sectors.h"

#include <algorithm>

namespace tarvik {

namespace {

// Whether every byte of the request has a 64-bit offset: one past that would wrap to the start of
// the disk and read the wrong sectors.
bool addressable(std::uint64_t first_sector, std::uint32_t count) {
  return first_sector <= UINT64_MAX / kSectorSize - count;
}

}  // namespace

bool read_sectors(SectorDevice* device, std::uint64_t first_sector, std::uint32_t count,
                  std::span<std::uint8_t> buffer, std::uint16_t retry_count) {
  const std::uint64_t length = std::uint64_t{count} * kSectorSize;
  if (device == nullptr || buffer.size() < length || !addressable(first_sector, count)) {
    return false;
  }
  bool last_ok = device->read_at(first_sector * kSectorSize, buffer.first(length));
  if (last_ok) {
    return true;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto sector = buffer.subspan(std::uint64_t{i} * kSectorSize, kSectorSize);
    for (std::uint16_t attempt = 0; attempt < retry_count; ++attempt) {
      last_ok = device->read_at((first_sector + i) * kSectorSize, sector);
      if (last_ok) {
        break;
      }
    }
  }
  return last_ok;
}

std::uint32_t read_sectors_counting(SectorDevice* device, std::uint64_t first_sector,
                                    std::uint32_t count, std::span<std::uint8_t> buffer,
                                    std::uint16_t retry_count, UnreadableSectors* which) {
  const std::uint64_t length = std::uint64_t{count} * kSectorSize;
  if (device == nullptr || buffer.size() < length || !addressable(first_sector, count)) {
    std::fill_n(buffer.begin(), std::min<std::uint64_t>(buffer.size(), length), 0);
    for (std::uint32_t i = 0; which != nullptr && i < count; ++i) {
      which->push_back(i);
    }
    return count;
  }
  if (device->read_at(first_sector * kSectorSize, buffer.first(length))) {
    return 0;
  }
  // Cleared only now: a whole read, the common case, overwrites every byte.
  std::fill_n(buffer.begin(), length, 0);
  std::uint32_t unreadable = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto sector = buffer.subspan(std::uint64_t{i} * kSectorSize, kSectorSize);
    bool read = false;
    for (std::uint16_t attempt = 0; attempt < retry_count && !read; ++attempt) {
      read = device->read_at((first_sector + i) * kSectorSize, sector);
    }
    if (!read) {
      // The part of a last sector that an image cut short still has is kept; the rest is zeros.
      ++unreadable;
      if (which != nullptr) {
        which->push_back(i);
      }
    }
  }
  return unreadable;
}

}  // namespace tarvik
