/*
 * Keeps a destination folder as an open descriptor and makes every folder below it relative to its
 * parent's descriptor with mkdirat and openat, so a path is resolved only once, in open(). Each
 * object owns its descriptor: a move hands it over and leaves -1 behind, and the destructor or a
 * move assignment closes it. Beside the class, apply_volume_attributes gives a made file the
 * volume's permission bits and modification time, and creation_mask reads the umask from /proc
 * without changing it.
 */
#include "recovery/destination_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "recovery/save_file.h"

namespace tarvik {

namespace {

// O_NOFOLLOW fails with ELOOP when the last name is a link, O_DIRECTORY fails with ENOTDIR when it
// is not a folder, and O_CLOEXEC keeps the descriptor out of started programs.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

DestinationFolder::DestinationFolder(int fd, std::string path)
    : fd_(fd), path_(std::move(path)), identity_(identity_of_fd(fd)) {}

DestinationFolder::~DestinationFolder() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

DestinationFolder::DestinationFolder(DestinationFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      identity_(other.identity_) {}

// Without the self check, assigning an object to itself would close its descriptor and then keep
// the closed number.
DestinationFolder& DestinationFolder::operator=(DestinationFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    identity_ = other.identity_;
  }
  return *this;
}

DestinationFolder DestinationFolder::open(const std::string& path, int& error) {
  // The folders above the destination are the user's choice and made by path, once, before
  // anything is written.
  std::error_code made;
  // The error_code form reports a failure instead of throwing; open is still tried, because the
  // folder may already exist.
  std::filesystem::create_directories(path, made);
  const int fd = ::open(path.c_str(), kFolderFlags);
  if (fd < 0) {
    // The reason create_directories gave comes first, since it says why the folder is missing (a
    // parent it may not write, say), where open would only report ENOENT.
    error = made ? made.value() : errno;
    return {};
  }
  error = 0;
  return DestinationFolder(fd, path);
}

DestinationFolder DestinationFolder::make_child(const std::string& name, int& error) const {
  // EEXIST is accepted so an existing folder is reused; what stands under the name is judged by
  // the openat that follows. The 0755 is further narrowed by the umask.
  if (::mkdirat(fd_, name.c_str(), 0755) != 0 && errno != EEXIST) {
    error = errno;
    return {};
  }
  // O_NOFOLLOW and O_DIRECTORY refuse a link or a file put there, before or after mkdirat.
  const int fd = ::openat(fd_, name.c_str(), kFolderFlags);
  if (fd < 0) {
    error = errno;
    return {};
  }
  error = 0;
  return DestinationFolder(fd, child_path(name));
}

DestinationFolder DestinationFolder::duplicate() const {
  // F_DUPFD_CLOEXEC takes the lowest free number and sets close-on-exec in one step; on failure,
  // such as EMFILE, a closed object comes back.
  const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  return fd < 0 ? DestinationFolder() : DestinationFolder(fd, path_);
}

std::string DestinationFolder::child_path(const std::string& name) const {
  return join_path(path_, name);
}

std::optional<struct stat> DestinationFolder::entry(const std::string& name) const {
  struct stat info {};
  // AT_SYMLINK_NOFOLLOW describes a link itself; any failure, not only ENOENT, gives nothing.
  if (::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  return info;
}

void apply_volume_attributes(int fd, std::uint16_t mode, std::int64_t mtime,
                             bool mode_already_set) {
  if (!mode_already_set) {
    (void)::fchmod(fd, static_cast<mode_t>(mode & 0777));
  }
  // Access time is left as it is; the modification time is set in whole seconds. With mode 04755,
  // the mask above leaves 0755.
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(mtime), 0}};
  (void)::futimens(fd, times);
}

mode_t creation_mask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    constexpr std::string_view kField = "Umask:";
    // A status line looks like "Umask:\t0022": the tab is skipped and "0022" is read in base 8,
    // giving 022.
    if (line.rfind(kField, 0) != 0) {
      continue;
    }
    const auto digits = line.find_first_not_of(" \t", kField.size());
    unsigned mask = 0;
    if (digits != std::string::npos &&
        std::from_chars(line.data() + digits, line.data() + line.size(), mask, 8).ec ==
            std::errc{}) {
      return static_cast<mode_t>(mask & 0777);
    }
    // The field was there but unreadable: no later line is tried.
    break;
  }
  return 0777;
}

}  // namespace tarvik
