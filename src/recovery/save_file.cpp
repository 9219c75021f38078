#include "recovery/save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace tarvik {

namespace {

// A NUL byte is damage (no file system stores one in a name), but it would end the path the
// system sees there: the file would be made under the name cut short, "..\0x" naming the parent.
constexpr std::string_view kUnsafeCharacters{":*?\"<>|/\\\0", 10};
// Consecutive blocks read with one request, at most.
constexpr std::size_t kRunBlocks = 64;

std::string join_path(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') {
    return folder + name;
  }
  return folder + "/" + name;
}

// Anything at path, a dangling link included, counts as existing.
bool path_exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool write_all(int fd, const std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    const ssize_t put = ::write(fd, data, length);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return false;
    }
    data += put;
    length -= static_cast<std::size_t>(put);
  }
  return true;
}

// Copies the blocks into fd up to size bytes, at most kRunBlocks blocks per read or write; holes
// and unreadable sectors come out as zeros.
void copy_blocks(SaveContext& context, const BlockList& blocks, int fd, std::uint64_t size,
                 SaveMode mode) {
  const std::size_t block_size = context.geometry.block_size();
  std::vector<std::uint8_t>& buffer = context.buffer;
  buffer.resize(kRunBlocks * block_size);
  std::uint64_t written = 0;
  for (std::size_t r = 0; r < blocks.runs().size(); ++r) {
    const std::uint64_t first = blocks.runs()[r].first;
    const std::uint64_t length = blocks.run_length(r);
    // A hole is a block of zeros. The buffer is cleared once per run of holes: nothing is read
    // into it until the run ends.
    if (first == 0) {
      const auto zeros = std::min<std::uint64_t>(kRunBlocks, length) * block_size;
      std::fill_n(buffer.begin(), zeros, 0);
    }
    for (std::uint64_t done = 0; done < length;) {
      if (context.flags.stop_saving.is_set() || context.flags.skip_file.is_set()) {
        return;
      }
      const std::uint64_t count = std::min<std::uint64_t>(kRunBlocks, length - done);
      const auto bytes = std::span<std::uint8_t>(buffer).first(count * block_size);
      // A sector that cannot be read comes out as zeros too, rather than the data of the block
      // read before it.
      if (first != 0) {
        context.reader.read_sectors_or_zeros(
            context.geometry.block_sector(first + done),
            static_cast<std::uint32_t>(count * context.geometry.sectors_per_block), bytes);
      }
      const std::uint64_t put = std::min<std::uint64_t>(bytes.size(), size - written);
      if (!write_all(fd, bytes.data(), put)) {
        return;
      }
      written += put;
      context.bytes_written += put;
      done += count;
      if (written >= size) {
        return;
      }
      if (mode == SaveMode::Recovery && context.progress) {
        context.progress->set_file_progress(static_cast<int>(written * 100 / size));
      }
    }
  }
}

}  // namespace

std::string safe_file_name(std::string_view name) {
  std::string safe(name);
  for (char& c : safe) {
    if (kUnsafeCharacters.find(c) != std::string_view::npos) {
      c = '_';
    }
  }
  if (safe.find_first_not_of('.') == std::string::npos) {
    std::fill(safe.begin(), safe.end(), '_');
  }
  return safe;
}

SaveResult save_file(SaveContext& context, const BlockList& blocks, const std::string& folder,
                     std::string& name, std::uint64_t size, SaveMode mode) {
  if (size == 0) {
    return SaveResult::Empty;
  }
  if (context.flags.stop_saving.is_set()) {
    return SaveResult::Stopped;
  }
  context.flags.skip_file.clear();
  name = safe_file_name(name);
  std::string path = join_path(folder, name);
  // Never through a link: a name from the volume must not reach a file elsewhere.
  constexpr int kCreate = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  int fd = -1;
  if (mode == SaveMode::Recovery) {
    if (!passes_filters(context.filters, name)) {
      return SaveResult::Filtered;
    }
    // Made only when nothing of that name is there, which is also how a duplicate shows; a
    // dangling link counts as there too.
    fd = context.duplicate_mode == DuplicateMode::Overwrite
             ? -1
             : ::open(path.c_str(), kCreate | O_EXCL, 0644);
    if (fd < 0 && (errno == EEXIST || context.duplicate_mode == DuplicateMode::Overwrite)) {
      if (context.duplicate_mode == DuplicateMode::Skip) {
        return SaveResult::SkippedExisting;
      }
      if (context.duplicate_mode == DuplicateMode::Rename) {
        for (std::uint64_t n = 1;; ++n) {
          std::string candidate = "Copy (" + std::to_string(n) + " ) of " + name;
          if (!path_exists(join_path(folder, candidate))) {
            name = std::move(candidate);
            path = join_path(folder, name);
            break;
          }
        }
      }
      fd = ::open(path.c_str(), kCreate | O_TRUNC, 0644);
    }
    if (context.progress) {
      context.progress->begin_file(path, name, std::to_string(context.saved_file_counter));
      context.progress->set_file_progress(0);
    }
    ++context.saved_file_counter;
  } else {
    fd = ::open(path.c_str(), kCreate | O_TRUNC, 0644);
  }
  if (fd < 0) {
    if (mode == SaveMode::Recovery &&
        context.messages.ask_yes_no(MessageKind::Error,
                                    "Error creating file : " + path + ".  Continue Recovery ? ") ==
            Answer::No) {
      context.flags.stop_saving.request();
    }
    return SaveResult::CreateFailed;
  }
  copy_blocks(context, blocks, fd, size, mode);
  ::close(fd);
  return SaveResult::Saved;
}

}  // namespace tarvik
