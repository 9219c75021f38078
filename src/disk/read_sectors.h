#pragma once

#include <cstdint>
#include <span>

#include "disk/sector_device.h"

namespace tarvik {

// Reads count sectors from first_sector on into buffer: first in one request, and when that fails,
// sector by sector with up to retry_count attempts each. True when the last request made succeeded.
// A sector that stays unreadable keeps what the buffer held there; callers that must not see stale
// bytes clear the buffer first. A null device, or a buffer smaller than count sectors, reads
// nothing and gives false.
bool read_sectors(SectorDevice* device, std::uint64_t first_sector, std::uint32_t count,
                  std::span<std::uint8_t> buffer, std::uint16_t retry_count);

// What engine code reads the chosen disk through.
class SectorReader {
 public:
  virtual ~SectorReader() = default;
  virtual bool read_sectors(std::uint64_t first_sector, std::uint32_t count,
                            std::span<std::uint8_t> buffer) = 0;
};

}  // namespace tarvik
