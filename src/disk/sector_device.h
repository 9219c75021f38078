#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "disk/file_identity.h"

namespace tarvik {

// Sectors are 512 bytes everywhere; the size is never taken from the disk.
inline constexpr std::uint32_t kSectorSize = 512;

// A storage device read in whole requests: a block device, a disk image file, or a test double.
// Implementations never write to what they read.
class SectorDevice {
 public:
  virtual ~SectorDevice() = default;

  // One read request of out.size() bytes at the byte offset. True only when every byte was read;
  // on false the bytes of out that were not read are left as they were.
  virtual bool read_at(std::uint64_t byte_offset, std::span<std::uint8_t> out) = 0;

  // The device's size in bytes, or 0 when it cannot be told.
  virtual std::uint64_t size_bytes() const { return 0; }

  // The bytes per logical sector the kernel gives a block device (512, or 4096 on 4Kn disks); 0
  // when the device does not say, as an image file does not.
  virtual std::uint32_t logical_sector_size() const { return 0; }

  // The host file being read, so that nothing is ever written to it; nothing for a device that
  // is no host file (an image held in memory).
  virtual std::optional<FileIdentity> identity() const { return std::nullopt; }
};

}  // namespace tarvik
