/*
 * Opens a block device or an image file read-only and wraps its descriptor in a FileDevice. Only
 * FileDeviceOpener can reach FileDevice's private constructor, so every FileDevice here comes from
 * open_file_device after its file type was checked. The device answers whole reads with pread, and
 * gives its size and sector size through fstat and block-device ioctls. The descriptor is closed
 * when the device is destroyed.
 */
#include "disk/file_device.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvik {

// The friend that reaches FileDevice's private constructor, which std::make_unique could not call.
struct FileDeviceOpener {
  static std::unique_ptr<FileDevice> make(int fd) {
    return std::unique_ptr<FileDevice>(new FileDevice(fd));
  }
};

std::optional<FileIdentity> identity_of_fd(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    return std::nullopt;
  }
  return identity_of(info);
}

FileDevice::~FileDevice() {
  ::close(fd_);
}

bool FileDevice::read_at(std::uint64_t byte_offset, std::span<std::uint8_t> out) {
  // pread may return fewer bytes than asked (signals, device limits); keep going until the request
  // is whole. Running into the end of the device counts as a failed request, so callers never take
  // bytes that were not read for data.
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got =
        ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(byte_offset + done));
    // An interrupted call read nothing, so the same request is made again.
    if (got < 0 && errno == EINTR) {
      continue;
    }
    // A zero return means the end of the file or device was reached, so a read past a short image
    // fails.
    if (got <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

std::uint64_t FileDevice::size_bytes() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    return 0;
  }
  // st_size does not give a block device's size, so the kernel is asked for it instead.
  if (S_ISBLK(info.st_mode)) {
    std::uint64_t bytes = 0;
    return ::ioctl(fd_, BLKGETSIZE64, &bytes) == 0 ? bytes : 0;
  }
  return static_cast<std::uint64_t>(info.st_size);
}

std::uint32_t FileDevice::logical_sector_size() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISBLK(info.st_mode)) {
    return 0;
  }
  int bytes = 0;
  return ::ioctl(fd_, BLKSSZGET, &bytes) == 0 && bytes > 0 ? static_cast<std::uint32_t>(bytes) : 0;
}

OpenedDevice open_file_device(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    std::string reason = std::strerror(error);
    if (error == EACCES || error == EPERM) {
      reason += " (run as root or join the disk group)";
    }
    return {nullptr, reason};
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // The descriptor is closed here because no device takes ownership of it on this path.
    const std::string reason = std::strerror(errno);
    ::close(fd);
    return {nullptr, reason};
  }
  if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) {
    ::close(fd);
    return {nullptr, S_ISDIR(info.st_mode) ? "Is a directory" : "Not a disk or a disk image file"};
  }
  return {FileDeviceOpener::make(fd), {}};
}

}  // namespace tarvik
