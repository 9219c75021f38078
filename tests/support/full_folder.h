#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <utility>

#include "support/file_tree.h"

namespace tarvik::testing {

// A tmpfs mounted on a new folder (options such as "size=64k"), unmounted at the end. Mounting
// needs CAP_SYS_ADMIN: when it fails, error() says why and the test skips or fails that case.
class MountedTmpfs {
 public:
  explicit MountedTmpfs(std::filesystem::path at, const std::string& options = "")
      : path_(std::move(at)) {
    std::filesystem::create_directories(path_);
    if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      error_ = std::string("tmpfs cannot be mounted here: ") + std::strerror(errno);
    }
  }
  ~MountedTmpfs() {
    if (error_.empty()) {
      ::umount2(path_.c_str(), MNT_DETACH);
    }
  }
  MountedTmpfs(const MountedTmpfs&) = delete;
  MountedTmpfs& operator=(const MountedTmpfs&) = delete;

  const std::filesystem::path& path() const { return path_; }
  bool mounted() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path path_;
  std::string error_;
};

// A small tmpfs the test can fill to its last byte, so that any further write fails with ENOSPC,
// as on a full disk.
class FullFolder : public MountedTmpfs {
 public:
  explicit FullFolder(std::filesystem::path at) : MountedTmpfs(std::move(at), "size=64k") {}

  // Takes every byte still free with a file named "filler"; returns whether the file system is
  // full afterwards (the last write failed with ENOSPC).
  bool fill() const {
    const int fd =
        ::open((path() / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
      return false;
    }
    const std::string chunk(4096, 'f');
    int last_error = 0;
    // A short write takes what is left of a page; the next one reports the file system full.
    while (last_error == 0) {
      if (::write(fd, chunk.data(), chunk.size()) < 0) {
        last_error = errno;
      }
    }
    ::close(fd);
    return last_error == ENOSPC;
  }
};

// What a folder holds, as a test compares it before and after a command that must leave it
// alone: each entry below root (links not followed) by its relative path, with its kind and, for
// a link, where it points, for a regular file, its bytes' digest.
inline std::map<std::string, std::string> folder_listing(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> listing;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const fs::file_status status = entry.symlink_status();
    std::string what;
    switch (status.type()) {
      case fs::file_type::symlink:
        what = "link to " + fs::read_symlink(entry.path()).string();
        break;
      case fs::file_type::directory:
        what = "folder";
        break;
      case fs::file_type::regular:
        what = "file of " + std::to_string(entry.file_size()) + " bytes, digest " +
               std::to_string(std::hash<std::string>{}(read_file(entry.path())));
        break;
      case fs::file_type::fifo:
        what = "FIFO";
        break;
      default:
        what = "other";
        break;
    }
    listing.emplace(fs::relative(entry.path(), root).string(), what);
  }
  return listing;
}

}  // namespace tarvik::testing
