#pragma once

#include <memory>
#include <string>

#include "disk/sector_device.h"

namespace tarvik {

// A block device or a disk image file, opened read-only and read with pread.
class FileDevice final : public SectorDevice {
 public:
  ~FileDevice() override;
  FileDevice(const FileDevice&) = delete;
  FileDevice& operator=(const FileDevice&) = delete;

  bool read_at(std::uint64_t byte_offset, std::span<std::uint8_t> out) override;
  std::uint64_t size_bytes() const override;
  std::uint32_t logical_sector_size() const override;
  std::optional<FileIdentity> identity() const override { return identity_of_fd(fd_); }

 private:
  friend struct FileDeviceOpener;
  explicit FileDevice(int fd) : fd_(fd) {}
  int fd_;
};

struct OpenedDevice {
  std::unique_ptr<FileDevice> device;  // null when the open failed
  std::string error;                   // the reason, when it failed
};

// Opens path with O_RDONLY | O_CLOEXEC. Folders and other files that hold no sectors are refused.
OpenedDevice open_file_device(const std::string& path);

}  // namespace tarvik
