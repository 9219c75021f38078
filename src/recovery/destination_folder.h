#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "disk/file_identity.h"

namespace tarvik {

// An open folder of a destination, with the path it is shown by. Every file and folder a run
// makes is made below one of these with the *at calls, so nothing is looked up by path once the
// run has started: a folder swapped for a link during the run is refused, never followed.
class DestinationFolder {
 public:
  DestinationFolder() = default;
  ~DestinationFolder();
  DestinationFolder(DestinationFolder&& other) noexcept;
  DestinationFolder& operator=(DestinationFolder&& other) noexcept;
  DestinationFolder(const DestinationFolder&) = delete;
  DestinationFolder& operator=(const DestinationFolder&) = delete;

  // The folder at path, made with the folders above it when missing. The folder itself is never
  // reached through a link. On failure the result is closed and error holds the system's reason.
  static DestinationFolder open(const std::string& path, int& error);

  // The folder name below this one, made when missing (mode 0755). What is there under that name
  // and is not a folder (a link, a file) is not used: error is then ENOTDIR or ELOOP.
  DestinationFolder make_child(const std::string& name, int& error) const;

  // A second handle of the same folder; closed when the system has no descriptor to spare.
  DestinationFolder duplicate() const;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // The path of name inside this folder, for messages and summaries.
  std::string child_path(const std::string& name) const;
  std::optional<FileIdentity> identity() const { return identity_; }

  // What is at name in this folder, not following a link; nothing when there is nothing.
  std::optional<struct stat> entry(const std::string& name) const;

 private:
  DestinationFolder(int fd, std::string path);
  int fd_ = -1;
  std::string path_;
  std::optional<FileIdentity> identity_;
};

// Gives a made file or folder the volume's modification time and permission bits (without
// setuid, setgid and sticky; the owner is never changed). Failures are ignored: the data is what
// a recovery must not lose, and some destinations keep neither.
// mode_already_set says the file was created with those bits and nothing cleared any, so only the
// time is set.
void apply_volume_attributes(int fd, std::uint16_t mode, std::int64_t mtime,
                             bool mode_already_set = false);

// The permission bits the process's umask clears from a file it creates, read from
// /proc/self/status (reading them with umask() would change them for a moment, for every thread);
// all of them when that cannot be read.
mode_t creation_mask();

}  // namespace tarvik
