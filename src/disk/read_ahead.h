#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "disk/sector_device.h"

namespace tarvik {

// Small reads that follow one another on the disk (the data of files saved one after the other,
// the blocks of folders made together) are served from one larger read made ahead of them, once
// a read starts where the one before it ended: a system call per file or per folder block was
// most of the cost of a recovery of small files.
// Only whole reads are kept; anything the window cannot serve is read by the caller as before,
// with its retries and its account of unreadable sectors.
class ReadAhead {
 public:
  // Copies sectors [first, first + count) into out (which holds at least that many) when a
  // window holds them or one is read that does; false when the caller must read them itself.
  bool serve(SectorDevice& device, std::uint64_t disk_sectors, std::uint64_t first,
             std::uint32_t count, std::span<std::uint8_t> out);
  // Forgets the window, as when another disk is opened.
  void reset();

 private:
  static constexpr std::uint64_t kWindowSectors = 256;  // 128 KiB

  std::mutex mutex_;  // a window read by one thread is not copied by another while it changes
  std::vector<std::uint8_t> window_;
  std::uint64_t window_first_ = 0;
  std::uint64_t window_count_ = 0;
  std::uint64_t window_cursor_ = 0;  // the end of the last read the window served
  std::uint64_t next_expected_ = 0;
  bool has_last_ = false;
};

}  // namespace tarvik
