/*
 * Keeps at most one sector device open. Each read is tried first against the read-ahead cache,
 * then falls back to a direct read with the retry count current at that moment.
 */
#include "disk/disk.h"

namespace tarvik {

std::string Disk::open(const std::string& path) {
  close();
  OpenedDevice opened = open_file_device(path);
  if (!opened.device) {
    return opened.error;
  }
  attach(std::move(opened.device), path);
  return {};
}

void Disk::attach(std::unique_ptr<SectorDevice> device, std::string path) {
  device_ = std::move(device);
  path_ = std::move(path);
  // The division drops a partial last sector. The read-ahead is reset because its data belonged to
  // the previous device.
  device_sectors_ = device_ ? device_->size_bytes() / kSectorSize : 0;
  read_ahead_.reset();
}

void Disk::close() {
  device_.reset();
  device_sectors_ = 0;
  read_ahead_.reset();
  path_.clear();
}

bool Disk::read_sectors(std::uint64_t first_sector, std::uint32_t count,
                        std::span<std::uint8_t> buffer) {
  // A read the read-ahead serves skips the device. Every other case, including when no disk is
  // open, goes to the direct read.
  if (device_ && read_ahead_.serve(*device_, device_sectors_, first_sector, count, buffer)) {
    return true;
  }
  return tarvik::read_sectors(device_.get(), first_sector, count, buffer, retry_count_());
}

std::uint32_t Disk::read_sectors_or_zeros(std::uint64_t first_sector, std::uint32_t count,
                                          std::span<std::uint8_t> buffer,
                                          UnreadableSectors* which) {
  if (device_ && read_ahead_.serve(*device_, device_sectors_, first_sector, count, buffer)) {
    return 0;
  }
  return read_sectors_counting(device_.get(), first_sector, count, buffer, retry_count_(), which);
}

}  // namespace tarvik
