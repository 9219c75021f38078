#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace tarvik::demo {

// Writes a folder tree for mke2fs -d to copy. mke2fs takes each entry's mode and times from the
// source, so the builder gives them fixed values instead of whatever the umask and the clock say:
// files get spread-out modification times, folders the time of their newest entry.
class TreeBuilder {
 public:
  TreeBuilder(std::filesystem::path root, std::int64_t first_time);

  void file(const std::string& relative, const std::string& contents, mode_t mode = 0644);
  void folder(const std::string& relative);
  void symlink(const std::string& relative, const std::string& target);

  // Applies the modes and times; call once everything is written.
  void finish() const;

 private:
  struct Stamp {
    mode_t mode = 0755;
    std::int64_t time = 0;
    bool is_link = false;
  };

  std::int64_t next_time();
  void record(const std::filesystem::path& relative, Stamp stamp);

  std::filesystem::path root_;
  std::int64_t clock_;
  int count_ = 0;
  std::map<std::filesystem::path, Stamp> stamps_;
};

}  // namespace tarvik::demo
