/*
 * Helpers that read, compare and list the files of a folder tree for tests. same_contents finds
 * the data ranges of two files with lseek SEEK_DATA and SEEK_HOLE and merges them. It compares
 * only those ranges, in 1 MiB chunks read with pread, so large sparse files are checked without
 * reading their holes. copy_differences builds on file_sizes_below and same_contents to describe,
 * line by line, how a copied tree departs from its source.
 */
#include "support/file_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

namespace tarvik::testing {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A path that cannot be opened leaves the stream failed, and the iterator range is then empty.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string hole_free_bytes(std::size_t length, int seed) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) {
    // Each byte is the remainder plus one, so it lies in 1..251 and is never zero; for seed 3,
    // byte 0 is (0 + 51) % 251 + 1 = 52.
    bytes[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(seed) * 17) % 251 + 1);
  }
  return bytes;
}

namespace {

using Range = std::pair<off_t, off_t>;  // first byte, one past the last

// The ranges of the open file that hold data, as SEEK_DATA and SEEK_HOLE give them; the whole
// file where its file system cannot tell.
std::vector<Range> data_ranges(int fd, off_t size) {
  std::vector<Range> ranges;
  for (off_t at = 0; at < size;) {
    const off_t data = ::lseek(fd, at, SEEK_DATA);
    // ENXIO means no data lies at or after at, so the ranges found so far are complete; any other
    // error, as where the file system does not support SEEK_DATA, falls back to the whole file as
    // data.
    if (data < 0) {
      if (errno != ENXIO) {
        return {{0, size}};
      }
      break;
    }
    const off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < 0) {
      return {{0, size}};
    }
    // The hole offset is clamped to size; for a 3 MiB file with a hole from 1 MiB to 2 MiB the
    // ranges are {0, 1 MiB} and {2 MiB, 3 MiB}.
    ranges.emplace_back(data, std::min(hole, size));
    at = hole;
  }
  return ranges;
}

bool read_at(int fd, char* out, std::size_t length, off_t at) {
  while (length > 0) {
    const ssize_t got = ::pread(fd, out, length, at);
    // pread may return fewer bytes than asked, so the loop continues; a return of 0 (end of file
    // before length bytes) or an error makes the whole read fail.
    if (got <= 0) {
      return false;
    }
    out += got;
    length -= static_cast<std::size_t>(got);
    at += got;
  }
  return true;
}

// Closes the descriptor on every return path of same_contents; copying is deleted so one
// descriptor is never closed twice.
struct Fd {
  int fd;
  explicit Fd(const std::filesystem::path& path) : fd(::open(path.c_str(), O_RDONLY)) {}
  ~Fd() {
    if (fd >= 0) {
      ::close(fd);
    }
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

}  // namespace

bool same_contents(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Different sizes settle the answer without opening either file.
  if (std::filesystem::file_size(a) != std::filesystem::file_size(b)) {
    return false;
  }
  const auto size = static_cast<off_t>(std::filesystem::file_size(a));
  const Fd fd_a(a);
  const Fd fd_b(b);
  if (fd_a.fd < 0 || fd_b.fd < 0) {
    return false;
  }
  std::vector<Range> ranges = data_ranges(fd_a.fd, size);
  const std::vector<Range> more = data_ranges(fd_b.fd, size);
  ranges.insert(ranges.end(), more.begin(), more.end());
  // After sorting, ranges of the two files may overlap. With a's {0,4} and {8,12} and b's {2,10},
  // the loop compares 0..4, then 4..10 (starting at done), then 10..12, and reads no byte twice.
  std::sort(ranges.begin(), ranges.end());
  std::vector<char> chunk_a(1 << 20);
  std::vector<char> chunk_b(1 << 20);
  off_t done = 0;  // bytes before this were compared, or lie in holes of both
  for (const auto& [first, end] : ranges) {
    for (off_t at = std::max(first, done); at < end;) {
      const auto length =
          static_cast<std::size_t>(std::min<off_t>(end - at, static_cast<off_t>(chunk_a.size())));
      if (!read_at(fd_a.fd, chunk_a.data(), length, at) ||
          !read_at(fd_b.fd, chunk_b.data(), length, at) ||
          !std::equal(chunk_a.begin(), chunk_a.begin() + static_cast<std::ptrdiff_t>(length),
                      chunk_b.begin())) {
        // A failed or short read counts as a difference, like unequal bytes.
        return false;
      }
      at += static_cast<off_t>(length);
    }
    done = std::max(done, end);
  }
  return true;
}

std::uint64_t allocated_bytes(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return 0;
  }
  // st_blocks counts 512-byte units whatever the file system's block size; a failed stat gives 0.
  return static_cast<std::uint64_t>(info.st_blocks) * 512;
}

std::map<std::string, std::string> files_below(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    // is_regular_file follows links, so a link to a regular file is listed here with its target's
    // bytes.
    if (entry.is_regular_file()) {
      files[std::filesystem::relative(entry.path(), root).string()] = read_file(entry.path());
    }
  }
  return files;
}

std::map<std::string, std::uint64_t> file_sizes_below(const std::filesystem::path& root) {
  std::map<std::string, std::uint64_t> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    // is_regular_file follows links, so the is_symlink test is what keeps links to files out.
    if (entry.is_regular_file() && !entry.is_symlink()) {
      files[std::filesystem::relative(entry.path(), root).generic_string()] = entry.file_size();
    }
  }
  return files;
}

std::set<std::string> folders_below(const std::filesystem::path& root) {
  std::set<std::string> folders;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_directory() && !entry.is_symlink()) {
      folders.insert(std::filesystem::relative(entry.path(), root).generic_string());
    }
  }
  return folders;
}

std::string copy_differences(const std::filesystem::path& destination,
                             const std::filesystem::path& source) {
  const std::map<std::string, std::uint64_t> expected = file_sizes_below(source);
  // A missing destination counts as empty, so every source file is then reported as not copied.
  const std::map<std::string, std::uint64_t> copied = std::filesystem::exists(destination)
                                                          ? file_sizes_below(destination)
                                                          : std::map<std::string, std::uint64_t>{};
  std::string differences;
  for (const auto& [file, size] : expected) {
    if (!copied.contains(file)) {
      differences += file + ": not copied\n";
    } else if (copied.at(file) != size) {
      differences += file + ": " + std::to_string(copied.at(file)) + " bytes instead of " +
                     std::to_string(size) + "\n";
    } else if (!same_contents(destination / file, source / file)) {
      differences += file + ": other bytes\n";
    }
  }
  // A second pass reports files that exist only in the destination.
  for (const auto& [file, size] : copied) {
    if (!expected.contains(file)) {
      differences += file + ": not a file of the source\n";
    }
  }
  return differences;
}

}  // namespace tarvik::testing
