#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "disk/sector_device.h"

namespace tarvik::testing {

// A disk held in memory whose chosen sectors cannot be read, recording every request made.
class FaultyDevice final : public SectorDevice {
 public:
  struct Request {
    std::uint64_t first_sector;
    std::uint64_t sector_count;
    bool ok;
  };

  explicit FaultyDevice(std::vector<std::uint8_t> bytes, std::set<std::uint64_t> bad_sectors = {})
      : bytes_(std::move(bytes)), bad_sectors_(std::move(bad_sectors)) {}

  bool read_at(std::uint64_t byte_offset, std::span<std::uint8_t> out) override;
  std::uint64_t size_bytes() const override { return bytes_.size(); }

  const std::vector<Request>& requests() const { return requests_; }
  // How many requests asked for the single sector n alone.
  std::size_t single_reads_of(std::uint64_t sector) const;

 private:
  std::vector<std::uint8_t> bytes_;
  std::set<std::uint64_t> bad_sectors_;
  std::vector<Request> requests_;
};

}  // namespace tarvik::testing
