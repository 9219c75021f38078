/*
 * Builds a folder tree on disk and records a mode and a time for each entry in stamps_, then
 * applies them all in finish(). file, folder and symlink write their entry at once and take a time
 * from a clock that moves forward by one to two days on each call. record() also raises every
 * enclosing folder's time to that of its newest entry. finish() has to run after all writing,
 * because writing into a folder changes that folder's times on disk. Links get only their times
 * set, and the link itself is changed, not its target.
 */
#include "tree_builder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "support/ext_filesystem.h"

namespace tarvik::demo {

namespace {

// Both the access time and the modification time are set to the same whole second. With
// AT_SYMLINK_NOFOLLOW a link's own times change instead of its target's. A failure throws with
// errno.
void set_times(const std::filesystem::path& path, std::int64_t time, bool is_link) {
  const timespec times[2] = {{static_cast<time_t>(time), 0}, {static_cast<time_t>(time), 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, is_link ? AT_SYMLINK_NOFOLLOW : 0) != 0) {
    throw std::system_error(errno, std::generic_category(),
                            "cannot set the times of " + path.string());
  }
}

void set_mode(const std::filesystem::path& path, mode_t mode) {
  if (::chmod(path.c_str(), mode) != 0) {
    throw std::system_error(errno, std::generic_category(),
                            "cannot set the mode of " + path.string());
  }
}

}  // namespace

TreeBuilder::TreeBuilder(std::filesystem::path root, std::int64_t first_time)
    : root_(std::move(root)), clock_(first_time) {
  std::filesystem::create_directories(root_);
  // The root is stored under the empty path, and finish() maps that path back to root_.
  record({}, Stamp{0755, first_time});
}

void TreeBuilder::file(const std::string& relative, const std::string& contents, mode_t mode) {
  testing::write_source_file(root_, relative, contents);
  record(relative, Stamp{mode, next_time()});
}

void TreeBuilder::folder(const std::string& relative) {
  std::filesystem::create_directories(root_ / relative);
  record(relative, Stamp{0755, next_time()});
}

void TreeBuilder::symlink(const std::string& relative, const std::string& target) {
  const auto path = root_ / relative;
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::create_symlink(target, path);
  // The 0777 mode is recorded but never applied, because finish() skips chmod for links and chmod
  // would follow the link.
  record(relative, Stamp{0777, next_time(), true});
}

void TreeBuilder::finish() const {
  for (const auto& [relative, stamp] : stamps_) {
    const auto path = relative.empty() ? root_ : root_ / relative;
    if (!stamp.is_link) {
      set_mode(path, stamp.mode);
    }
    set_times(path, stamp.time, stamp.is_link);
  }
}

std::int64_t TreeBuilder::next_time() {
  // A little under two days apart, at uneven times of day, like files saved now and then.
  constexpr std::int64_t kDay = 86400;
  // Each step is one day plus a growing remainder below a day. For example, count_ 0 adds 86400,
  // count_ 1 adds 94319, and count_ 11 adds 86400 + 87109 % 86400 = 87109.
  clock_ += kDay + (static_cast<std::int64_t>(count_) * 7919) % kDay;
  ++count_;
  return clock_;
}

void TreeBuilder::record(const std::filesystem::path& relative, Stamp stamp) {
  // A later call for the same path replaces the earlier stamp.
  stamps_[relative] = stamp;
  // Writing an entry touches the folder holding it, and so on up to the root.
  auto folder = relative;
  // Climbs one level per pass until the empty root path. A folder that has not been recorded yet
  // is created with the default Stamp (0755, time 0), so it simply takes the child's time. For
  // example, "a/b.txt" raises "a" and then "".
  while (!folder.empty()) {
    folder = folder.parent_path();
    Stamp& parent = stamps_[folder];
    parent.time = std::max(parent.time, stamp.time);
  }
}

}  // namespace tarvik::demo
