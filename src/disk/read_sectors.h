#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "disk/sector_device.h"

namespace tarvik {

// Reads count sectors from first_sector on into buffer: first in one request, and when that fails,
// sector by sector with up to retry_count attempts each. True when the last request made succeeded.
// A sector that stays unreadable keeps what the buffer held there, except for the bytes a device
// did read (the part of a last sector that an image file cut short still has); callers that must
// not see stale bytes clear the buffer first. A null device, or a buffer smaller than count
// sectors, reads nothing and gives false.
bool read_sectors(SectorDevice* device, std::uint64_t first_sector, std::uint32_t count,
                  std::span<std::uint8_t> buffer, std::uint16_t retry_count);

// Sectors of one request that stayed unreadable, as offsets from its first sector, ascending.
using UnreadableSectors = std::vector<std::uint32_t>;

// As read_sectors, except that a sector that stays unreadable comes back as zeros, and the result
// says how many of the count sectors stayed unreadable (which ones are appended to `which` when
// given): a caller that copies them out can tell a whole copy from one with holes punched by bad
// sectors. Every sector counts as unreadable when nothing could be read.
std::uint32_t read_sectors_counting(SectorDevice* device, std::uint64_t first_sector,
                                    std::uint32_t count, std::span<std::uint8_t> buffer,
                                    std::uint16_t retry_count, UnreadableSectors* which = nullptr);

// What engine code reads the chosen disk through.
class SectorReader {
 public:
  virtual ~SectorReader() = default;
  virtual bool read_sectors(std::uint64_t first_sector, std::uint32_t count,
                            std::span<std::uint8_t> buffer) = 0;

  // Whole sectors on the disk read; 0 when that cannot be told. Searches that would otherwise
  // walk a volume the partition table makes longer than the disk stop at the disk's end.
  virtual std::uint64_t sector_count() const { return 0; }

  // Bytes per logical sector as the kernel gives them for a block device; 0 when the disk does
  // not say (image files), and its partition table has to show it. Reads still count 512-byte
  // sectors: only the LBAs of a partition table are in this unit.
  virtual std::uint32_t logical_sector_size() const { return 0; }

  // The same, except that a sector that cannot be read comes back as zeros rather than as
  // whatever the buffer held, so that no caller takes an older sector's bytes for this one's.
  // Returns how many of the count sectors stayed unreadable; 0 means all were read. A reader
  // that cannot tell which sectors failed counts the whole request when it fails.
  virtual std::uint32_t read_sectors_or_zeros(std::uint64_t first_sector, std::uint32_t count,
                                              std::span<std::uint8_t> buffer,
                                              UnreadableSectors* which = nullptr) {
    const std::size_t length =
        std::min<std::size_t>(buffer.size(), std::size_t{count} * kSectorSize);
    std::fill_n(buffer.begin(), length, std::uint8_t{0});
    if (read_sectors(first_sector, count, buffer)) {
      return 0;
    }
    for (std::uint32_t i = 0; which != nullptr && i < count; ++i) {
      which->push_back(i);
    }
    return count;
  }
};

}  // namespace tarvik
