#include "recovery/save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace tarvik {

namespace {

// A NUL byte is damage (no file system stores one in a name), but it would end the path the
// system sees there: the file would be made under the name cut short, "..\0x" naming the parent.
constexpr std::string_view kUnsafeCharacters{":*?\"<>|/\\\0", 10};
// Consecutive blocks read with one request, at most.
constexpr std::size_t kRunBlocks = 64;

// Anything at path, a dangling link included, counts as existing.
bool path_exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Writes all of data at offset; 0, or the system's error number.
int write_all_at(int fd, const std::uint8_t* data, std::size_t length, std::uint64_t offset) {
  while (length > 0) {
    const ssize_t put = ::pwrite(fd, data, length, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put < 0) {
      return errno;
    }
    if (put == 0) {
      return EIO;  // a write that makes no progress would never end
    }
    data += put;
    offset += static_cast<std::uint64_t>(put);
    length -= static_cast<std::size_t>(put);
  }
  return 0;
}

// Adds bytes [first, first + length) to the ranges, merging with the last one when they touch.
void add_range(std::vector<ByteRange>& ranges, std::uint64_t first, std::uint64_t length) {
  if (length == 0) {
    return;
  }
  if (!ranges.empty() && ranges.back().first + ranges.back().length == first) {
    ranges.back().length += length;
    return;
  }
  ranges.push_back({first, length});
}

enum class CopyEnd { Whole, Stopped, Skipped, WriteFailed };

struct CopyResult {
  CopyEnd end = CopyEnd::Whole;
  int error = 0;
};

// Copies the blocks into fd up to size bytes, at most kRunBlocks blocks per read or write. Holes
// are not written: the file is sized at the end, so they read as zeros and take no space where
// the destination allows. Unreadable sectors and lost blocks come out as zeros too, and are
// recorded in outcome.
CopyResult copy_blocks(SaveContext& context, const BlockList& blocks, int fd, std::uint64_t size,
                       SaveMode mode, SaveOutcome& outcome) {
  const std::size_t block_size = context.geometry.block_size();
  const std::uint32_t sectors_per_block = context.geometry.sectors_per_block;
  std::vector<std::uint8_t>& buffer = context.buffer;
  buffer.resize(kRunBlocks * block_size);
  UnreadableSectors unreadable;
  std::uint64_t written = 0;  // bytes of the file accounted for, holes included
  for (std::size_t r = 0; r < blocks.runs().size() && written < size; ++r) {
    const std::uint64_t first = blocks.runs()[r].first;
    const std::uint64_t length = blocks.run_length(r);
    for (std::uint64_t done = 0; done < length && written < size;) {
      if (context.flags.stop_saving.is_set()) {
        return {CopyEnd::Stopped, 0};
      }
      if (context.flags.skip_file.is_set()) {
        return {CopyEnd::Skipped, 0};
      }
      const std::uint64_t count = std::min<std::uint64_t>(kRunBlocks, length - done);
      const std::uint64_t put = std::min<std::uint64_t>(count * block_size, size - written);
      if (first == kLostBlock) {
        // Where these blocks lay could not be read: their bytes are missing, not zeros.
        outcome.unreadable_sectors += (put + kSectorSize - 1) / kSectorSize;
        add_range(outcome.unreadable, written, put);
      } else if (first != 0) {
        const auto bytes = std::span<std::uint8_t>(buffer).first(count * block_size);
        unreadable.clear();
        context.reader.read_sectors_or_zeros(context.geometry.block_sector(first + done),
                                             static_cast<std::uint32_t>(count * sectors_per_block),
                                             bytes, &unreadable);
        for (const std::uint32_t sector : unreadable) {
          const std::uint64_t at = std::uint64_t{sector} * kSectorSize;
          if (at < put) {
            ++outcome.unreadable_sectors;
            add_range(outcome.unreadable, written + at,
                      std::min<std::uint64_t>(kSectorSize, put - at));
          }
        }
        if (const int error = write_all_at(fd, bytes.data(), put, written)) {
          return {CopyEnd::WriteFailed, error};
        }
      }
      written += put;
      done += count;
      if (written < size && mode == SaveMode::Recovery && context.progress) {
        context.progress->set_file_progress(static_cast<int>(written * 100 / size));
      }
    }
  }
  // Holes after the last block, a file of holes only, and the runs of holes above: the size
  // makes them zeros.
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    return {CopyEnd::WriteFailed, errno};
  }
  return {};
}

// "Copy (N ) of " + name, cut so that it stays a name the host can create: the end of the name
// before its extension gives way, at a character boundary.
std::string copy_name(std::uint64_t n, const std::string& name) {
  const std::string prefix = "Copy (" + std::to_string(n) + " ) of ";
  if (prefix.size() + name.size() <= kMaxNameBytes) {
    return prefix + name;
  }
  const std::size_t dot = name.rfind('.');
  const bool has_extension = dot != std::string::npos && dot > 0 && name.size() - dot <= 32;
  const std::string extension = has_extension ? name.substr(dot) : std::string();
  std::size_t keep = kMaxNameBytes - prefix.size() - extension.size();
  // Never cut inside a UTF-8 sequence: back up over continuation bytes.
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
    --keep;
  }
  return prefix + name.substr(0, keep) + extension;
}

}  // namespace

std::string join_path(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') {
    return folder + name;
  }
  return folder + "/" + name;
}

std::string byte_ranges_text(const std::vector<ByteRange>& ranges, std::size_t shown) {
  std::string text;
  for (std::size_t i = 0; i < ranges.size() && i < shown; ++i) {
    text += (i == 0 ? " at bytes " : ", ") + std::to_string(ranges[i].first) + "-" +
            std::to_string(ranges[i].first + ranges[i].length - 1);
  }
  if (ranges.size() > shown) {
    text += " and " + std::to_string(ranges.size() - shown) + " more range(s)";
  }
  return text;
}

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

bool SaveOutcome::is_out_of_space_error(int error) {
  return error == ENOSPC || error == EDQUOT;
}

std::string save_reason(const SaveOutcome& outcome) {
  switch (outcome.result) {
    case SaveResult::Saved:
      return "saved";
    case SaveResult::SavedIncomplete:
      return std::to_string(outcome.unreadable_sectors) +
             " unreadable sector(s): zeros stand in their place";
    case SaveResult::Empty:
      return "empty (0 bytes)";
    case SaveResult::Stopped:
      return "stopped";
    case SaveResult::Skipped:
      return "skipped";
    case SaveResult::Filtered:
      return "passes no filter";
    case SaveResult::SkippedExisting:
      return "a file of that name is already there";
    case SaveResult::CreateFailed:
      return std::string("cannot be created: ") + std::strerror(outcome.error);
    case SaveResult::WriteFailed:
      return std::string("cannot be written: ") + std::strerror(outcome.error);
  }
  return {};
}

namespace {

// Creates the destination of a recovery-mode save as the duplicate setting says, leaving name and
// path as used. -1 with errno set when it cannot be created; with result set when it is not to be.
int create_for_recovery(SaveContext& context, const std::string& folder, std::string& name,
                        std::string& path, std::optional<SaveResult>& result) {
  // Never through a link: a name from the volume must not reach a file elsewhere.
  constexpr int kCreate = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  if (context.duplicate_mode == DuplicateMode::Overwrite) {
    return ::open(path.c_str(), kCreate | O_TRUNC, 0644);
  }
  // Made only when nothing of that name is there, which is also how a duplicate shows; a
  // dangling link counts as there too.
  const int fd = ::open(path.c_str(), kCreate | O_EXCL, 0644);
  if (fd >= 0 || errno != EEXIST) {
    return fd;
  }
  if (context.duplicate_mode == DuplicateMode::Skip) {
    result = SaveResult::SkippedExisting;
    return -1;
  }
  for (std::uint64_t n = 1;; ++n) {
    std::string candidate = copy_name(n, name);
    std::string candidate_path = join_path(folder, candidate);
    if (path_exists(candidate_path)) {
      continue;
    }
    const int made = ::open(candidate_path.c_str(), kCreate | O_EXCL, 0644);
    if (made >= 0 || errno != EEXIST) {
      name = std::move(candidate);
      path = std::move(candidate_path);
      return made;
    }
  }
}

}  // namespace

SaveOutcome save_file(SaveContext& context, const BlockList& blocks, const std::string& folder,
                      std::string& name, std::uint64_t size, SaveMode mode) {
  SaveOutcome outcome;
  outcome.path = join_path(folder, safe_file_name(name));
  if (size == 0) {
    return outcome;  // Empty
  }
  if (context.flags.stop_saving.is_set()) {
    outcome.result = SaveResult::Stopped;
    return outcome;
  }
  context.flags.skip_file.clear();
  name = safe_file_name(name);
  int fd = -1;
  if (mode == SaveMode::Recovery) {
    if (!passes_filters(context.filters, name)) {
      outcome.result = SaveResult::Filtered;
      return outcome;
    }
    std::optional<SaveResult> not_created;
    fd = create_for_recovery(context, folder, name, outcome.path, not_created);
    if (not_created) {
      outcome.result = *not_created;
      return outcome;
    }
    if (context.progress) {
      context.progress->begin_file(outcome.path, name, std::to_string(context.saved_file_counter));
      context.progress->set_file_progress(0);
    }
    ++context.saved_file_counter;
  } else {
    fd = ::open(outcome.path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_TRUNC, 0644);
  }
  if (fd < 0) {
    outcome.result = SaveResult::CreateFailed;
    outcome.error = errno;
    if (mode == SaveMode::Recovery) {
      if (outcome.out_of_space()) {
        // No later file can be created either: the run ends here, with one message from the
        // front-end rather than a question per remaining file.
        context.flags.stop_saving.request();
      } else if (context.messages.ask_yes_no(MessageKind::Error,
                                             "Error creating file : " + outcome.path +
                                                 ".  Continue Recovery ? ") == Answer::No) {
        context.flags.stop_saving.request();
      }
    }
    return outcome;
  }
  CopyResult copied;
  try {
    copied = copy_blocks(context, blocks, fd, size, mode, outcome);
  } catch (const std::bad_alloc&) {
    // The file is cut short like any failed write, and removed; later files would meet the same
    // shortage, so the run ends here and reports what it saved.
    copied = {CopyEnd::WriteFailed, ENOMEM};
    context.flags.stop_saving.request();
  }
  const int closed = ::close(fd) == 0 ? 0 : errno;
  if (copied.end == CopyEnd::Whole && closed == 0) {
    context.bytes_written += size;
    outcome.result =
        outcome.unreadable_sectors == 0 ? SaveResult::Saved : SaveResult::SavedIncomplete;
    return outcome;
  }
  // A file cut short must not stay behind looking whole.
  outcome.removed = ::unlink(outcome.path.c_str()) == 0;
  switch (copied.end) {
    case CopyEnd::Stopped:
      outcome.result = SaveResult::Stopped;
      break;
    case CopyEnd::Skipped:
      outcome.result = SaveResult::Skipped;
      break;
    default:
      outcome.result = SaveResult::WriteFailed;
      outcome.error = copied.error != 0 ? copied.error : closed;
      if (mode == SaveMode::Recovery && outcome.out_of_space()) {
        context.flags.stop_saving.request();
      }
  }
  return outcome;
}

}  // namespace tarvik
