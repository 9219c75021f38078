#include "disk/read_sectors.h"

#include <algorithm>

namespace tarvik {

bool read_sectors(SectorDevice* device, std::uint64_t first_sector, std::uint32_t count,
                  std::span<std::uint8_t> buffer, std::uint16_t retry_count, bool zero_unreadable) {
  const std::uint64_t length = std::uint64_t{count} * kSectorSize;
  if (device == nullptr || buffer.size() < length) {
    if (zero_unreadable) {
      std::fill_n(buffer.begin(), std::min<std::uint64_t>(buffer.size(), length), 0);
    }
    return false;
  }
  bool last_ok = device->read_at(first_sector * kSectorSize, buffer.first(length));
  if (last_ok) {
    return true;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto sector = buffer.subspan(std::uint64_t{i} * kSectorSize, kSectorSize);
    if (zero_unreadable) {
      std::fill(sector.begin(), sector.end(), 0);
    }
    for (std::uint16_t attempt = 0; attempt < retry_count; ++attempt) {
      last_ok = device->read_at((first_sector + i) * kSectorSize, sector);
      if (last_ok) {
        break;
      }
    }
  }
  return last_ok;
}

}  // namespace tarvik
