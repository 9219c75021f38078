#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "disk/file_device.h"
#include "disk/read_ahead.h"
#include "disk/read_sectors.h"

namespace tarvik {

// The one open handle of the chosen disk. Reads take the retry count at the moment of each read,
// so a change of the recovery settings applies to the next read.
class Disk final : public SectorReader {
 public:
  using RetryCountSource = std::function<std::uint16_t()>;

  explicit Disk(RetryCountSource retry_count) : retry_count_(std::move(retry_count)) {}

  // Closes the disk that is open, then opens path read-only. On failure no disk is open and the
  // reason is returned; on success the result is empty.
  std::string open(const std::string& path);
  // Puts any device in place of the open disk (images held in memory, devices that fail on cue).
  void attach(std::unique_ptr<SectorDevice> device, std::string path);
  void close();

  bool is_open() const { return device_ != nullptr; }
  const std::string& path() const { return path_; }
  // Whole sectors on the open disk; 0 when no disk is open or its size cannot be told.
  std::uint64_t sector_count() const override { return device_ ? device_sectors_ : 0; }

  std::uint32_t logical_sector_size() const override {
    return device_ ? device_->logical_sector_size() : 0;
  }

  // The host file the open disk is read from; nothing when none is open or it is no host file.
  std::optional<FileIdentity> identity() const {
    return device_ ? device_->identity() : std::nullopt;
  }

  bool read_sectors(std::uint64_t first_sector, std::uint32_t count,
                    std::span<std::uint8_t> buffer) override;
  std::uint32_t read_sectors_or_zeros(std::uint64_t first_sector, std::uint32_t count,
                                      std::span<std::uint8_t> buffer,
                                      UnreadableSectors* which = nullptr) override;

 private:
  RetryCountSource retry_count_;
  std::unique_ptr<SectorDevice> device_;
  std::uint64_t device_sectors_ = 0;  // asked once, when the device is put in place
  ReadAhead read_ahead_;
  std::string path_;
};

}  // namespace tarvik
