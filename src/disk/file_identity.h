#pragma once

#include <sys/stat.h>

#include <optional>

namespace tarvik {

// Which file of the host something is: the file system it lives on and its inode there. Two names
// with the same identity are one file, so a write to one is a write to the other.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

inline FileIdentity identity_of(const struct stat& info) {
  return {info.st_dev, info.st_ino};
}

// The identity of what fd has open; nothing when fstat fails.
std::optional<FileIdentity> identity_of_fd(int fd);

}  // namespace tarvik
