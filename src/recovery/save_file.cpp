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

#include "recovery/destination_folder.h"

namespace tarvik {

namespace {

// "/" and NUL are the only bytes a Linux name cannot hold; a damaged entry may still hold them,
// and NUL would end the path the system sees there ("..\0x" naming the parent).
constexpr std::string_view kUnsafeCharacters{"/\0", 2};
// What vfat and similar destinations refuse besides: replaced only when the destination says so.
constexpr std::string_view kHostRefusedCharacters{":*?\"<>|\\", 8};
// Consecutive blocks read with one request, at most.
constexpr std::size_t kRunBlocks = 64;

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
  std::uint64_t written = 0;      // bytes of the file accounted for, holes included
  std::uint64_t written_end = 0;  // one past the last byte written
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
        written_end = written + put;
      }
      written += put;
      done += count;
      if (written < size && mode == SaveMode::Recovery && context.progress) {
        context.progress->set_file_progress(static_cast<int>(written * 100 / size));
      }
    }
  }
  // Holes after the last block, a file of holes only, and the runs of holes above: the size
  // makes them zeros. A file whose last write reached its size is sized already.
  if (written_end != size && ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    return {CopyEnd::WriteFailed, errno};
  }
  return {};
}

// Writes a file kept in its inode: the bytes the inode holds, and zeros for whatever its size
// claims past them, which are missing rather than known to be zeros.
CopyResult copy_inline(std::span<const std::uint8_t> bytes, int fd, std::uint64_t size,
                       SaveOutcome& outcome) {
  const std::uint64_t known = std::min<std::uint64_t>(bytes.size(), size);
  if (const int error = write_all_at(fd, bytes.data(), known, 0)) {
    return {CopyEnd::WriteFailed, error};
  }
  if (size > known) {
    outcome.unreadable_sectors += (size - known + kSectorSize - 1) / kSectorSize;
    add_range(outcome.unreadable, known, size - known);
  }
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
      return std::string("cannot be created: ") +
             (outcome.refusal.empty() ? std::strerror(outcome.error) : outcome.refusal);
    case SaveResult::WriteFailed:
      return std::string("cannot be written: ") + std::strerror(outcome.error);
  }
  return {};
}

namespace {

// Never through a link, and never into something that is there: a name from the volume must not
// reach a file elsewhere, a device or a FIFO.
constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// Made private while written; the volume's permission bits are given once the data is in.
constexpr mode_t kNewFileMode = 0600;

std::uint64_t run_key(const DestinationFolder& folder, const std::string& name) {
  // The folder is known by its identity while it is open, else by its path.
  const auto identity = folder.identity();
  std::uint64_t key = identity ? identity->device * 0x9E3779B97F4A7C15ULL ^ identity->inode
                               : std::hash<std::string>{}(folder.path());
  key ^= std::hash<std::string>{}(name) + 0x9E3779B97F4A7C15ULL + (key << 6) + (key >> 2);
  return key;
}

int create_new(const DestinationFolder& folder, const std::string& name, mode_t mode) {
  return ::openat(folder.fd(), name.c_str(), kCreate, mode);
}

// Why something already at the name is not written into or replaced; empty when it may be
// replaced (a regular file that is not the disk being read).
std::string refusal_of(const struct stat& there, const std::optional<FileIdentity>& source) {
  if (S_ISLNK(there.st_mode)) {
    return "a link is there, and it is not followed";
  }
  if (S_ISDIR(there.st_mode)) {
    return "a folder is there";
  }
  if (!S_ISREG(there.st_mode)) {
    return S_ISFIFO(there.st_mode)                            ? "a FIFO is there"
           : S_ISCHR(there.st_mode) || S_ISBLK(there.st_mode) ? "a device is there"
                                                              : "a special file is there";
  }
  if (source && identity_of(there) == *source) {
    return "it is the disk or image being read";
  }
  return {};
}

// A new file beside name, to be renamed over it once written whole: the old file stays as it was
// until then, and a hard link to it elsewhere never sees the new data.
int create_replacement(const DestinationFolder& folder, std::string& temporary, mode_t mode) {
  for (unsigned n = 0; n < 1000; ++n) {
    temporary = ".tarvik-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".part";
    const int fd = create_new(folder, temporary, mode);
    if (fd >= 0 || errno != EEXIST) {
      return fd;
    }
  }
  errno = EEXIST;
  return -1;
}

// The first "Copy (N ) of" name free in the folder, created.
int create_copy(const DestinationFolder& folder, std::string& name, mode_t mode) {
  for (std::uint64_t n = 1;; ++n) {
    std::string candidate = copy_name(n, name);
    if (folder.entry(candidate)) {
      continue;
    }
    const int fd = create_new(folder, candidate, mode);
    if (fd >= 0 || errno != EEXIST) {
      name = std::move(candidate);
      return fd;
    }
  }
}

// Where a save writes: the file made, and the name it gets when the data is in.
struct Created {
  int fd = -1;
  std::string written;     // the name the data goes to
  std::string final_name;  // the name it ends under; differs from written when replacing
};

// Creates the file of a save as the duplicate setting says. The setting applies to what was in
// the destination before the run: a name this run has already used is never replaced, so two
// recovered files that come to one name are both kept. name comes back as the name used.
Created create_destination(SaveContext& context, const DestinationFolder& folder, std::string& name,
                           DuplicateMode duplicates, mode_t mode, SaveOutcome& outcome) {
  Created created;
  // The name is tried first and looked at only when taken: most names of a recovery are new.
  created.fd = create_new(folder, name, mode);
  // A name refused by the destination's file system (vfat and exFAT refuse some characters;
  // they say so with EINVAL, EILSEQ, or ENOENT for a name in a folder that is there): only
  // those characters give way, and the file is listed as renamed.
  if (created.fd < 0 && (errno == EINVAL || errno == EILSEQ || errno == ENOENT)) {
    std::string host_name = host_safe_name(name);
    if (host_name != name) {
      name = std::move(host_name);
      created.fd = create_new(folder, name, mode);
    }
  }
  if (created.fd >= 0) {
    created.written = created.final_name = name;
    return created;
  }
  if (errno != EEXIST) {
    return created;
  }
  const std::optional<struct stat> there = folder.entry(name);
  if (!there) {
    // Gone again since: one more try, and its error is the file's.
    created.fd = create_new(folder, name, mode);
    created.written = created.final_name = name;
    return created;
  }
  const bool ours = context.made_this_run.contains(run_key(folder, name));
  if (ours || duplicates == DuplicateMode::Rename) {
    created.fd = create_copy(folder, name, mode);
    created.written = created.final_name = name;
    return created;
  }
  if (duplicates == DuplicateMode::Skip) {
    outcome.result = SaveResult::SkippedExisting;
    return created;
  }
  outcome.refusal = refusal_of(*there, context.source);
  if (!outcome.refusal.empty()) {
    errno = EEXIST;
    return created;
  }
  created.fd = create_replacement(folder, created.written, mode);
  created.final_name = name;
  return created;
}

}  // namespace

std::string host_safe_name(std::string_view name) {
  std::string safe = safe_file_name(name);
  for (char& c : safe) {
    if (kHostRefusedCharacters.find(c) != std::string_view::npos) {
      c = '_';
    }
  }
  return safe;
}

namespace {

// Creates the file and fills it through copy(fd, outcome); the rest of save_file.
template <typename Copy>
SaveOutcome save_with(SaveContext& context, const DestinationFolder& folder, std::string& name,
                      std::uint64_t size, SaveMode mode, const FileAttributes& attributes,
                      Copy&& copy) {
  SaveOutcome outcome;
  outcome.path = folder.child_path(safe_file_name(name));
  if (size == 0 && mode == SaveMode::Quiet) {
    return outcome;  // Empty: nothing to open
  }
  if (context.flags.stop_saving.is_set()) {
    outcome.result = SaveResult::Stopped;
    return outcome;
  }
  context.flags.skip_file.clear();
  name = safe_file_name(name);
  if (mode == SaveMode::Recovery && !passes_filters(context.filters, name)) {
    outcome.result = SaveResult::Filtered;
    return outcome;
  }
  // Opening a file copies it over the last copy in the private folder.
  const DuplicateMode duplicates =
      mode == SaveMode::Recovery ? context.duplicate_mode : DuplicateMode::Overwrite;
  // Made with the volume's permission bits when they are known, so that a umask that clears none
  // of them leaves nothing to change once the data is in.
  const mode_t create_mode =
      attributes.known ? static_cast<mode_t>(attributes.mode & 0777) : kNewFileMode;
  const Created created =
      create_destination(context, folder, name, duplicates, create_mode, outcome);
  outcome.path = folder.child_path(name);
  if (outcome.result == SaveResult::SkippedExisting) {
    return outcome;
  }
  const int create_error = errno;
  // Every file that reached the create step is shown and counted, made or not.
  if (mode == SaveMode::Recovery) {
    if (context.progress) {
      context.progress->begin_file(outcome.path, name, std::to_string(context.saved_file_counter));
      context.progress->set_file_progress(0);
    }
    ++context.saved_file_counter;
  }
  if (created.fd < 0) {
    outcome.result = SaveResult::CreateFailed;
    outcome.error = create_error;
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
  context.made_this_run.insert(run_key(folder, name));
  CopyResult copied;
  try {
    copied = copy(created.fd, outcome);
  } catch (const std::bad_alloc&) {
    // The file is cut short like any failed write, and removed; later files would meet the same
    // shortage, so the run ends here and reports what it saved.
    copied = {CopyEnd::WriteFailed, ENOMEM};
    context.flags.stop_saving.request();
  }
  if (copied.end == CopyEnd::Whole && attributes.known) {
    apply_volume_attributes(created.fd, attributes.mode, attributes.mtime,
                            (create_mode & context.creation_mask) == 0);
  }
  const int closed = ::close(created.fd) == 0 ? 0 : errno;
  int renamed = 0;
  if (copied.end == CopyEnd::Whole && closed == 0 && created.written != created.final_name &&
      ::renameat(folder.fd(), created.written.c_str(), folder.fd(), created.final_name.c_str()) !=
          0) {
    renamed = errno;
  }
  if (copied.end == CopyEnd::Whole && closed == 0 && renamed == 0) {
    context.bytes_written += size;
    outcome.result =
        outcome.unreadable_sectors == 0 ? SaveResult::Saved : SaveResult::SavedIncomplete;
    return outcome;
  }
  // A file cut short must not stay behind looking whole.
  outcome.removed = ::unlinkat(folder.fd(), created.written.c_str(), 0) == 0;
  switch (copied.end) {
    case CopyEnd::Stopped:
      outcome.result = SaveResult::Stopped;
      break;
    case CopyEnd::Skipped:
      outcome.result = SaveResult::Skipped;
      break;
    default:
      outcome.result = SaveResult::WriteFailed;
      outcome.error = copied.error != 0 ? copied.error : closed != 0 ? closed : renamed;
      if (mode == SaveMode::Recovery && outcome.out_of_space()) {
        context.flags.stop_saving.request();
      }
  }
  return outcome;
}

}  // namespace

SaveOutcome save_file(SaveContext& context, const BlockList& blocks,
                      const DestinationFolder& folder, std::string& name, std::uint64_t size,
                      SaveMode mode, const FileAttributes& attributes) {
  return save_with(context, folder, name, size, mode, attributes,
                   [&](int fd, SaveOutcome& outcome) {
                     return copy_blocks(context, blocks, fd, size, mode, outcome);
                   });
}

SaveOutcome save_inline_file(SaveContext& context, std::span<const std::uint8_t> bytes,
                             const DestinationFolder& folder, std::string& name, std::uint64_t size,
                             SaveMode mode, const FileAttributes& attributes) {
  return save_with(
      context, folder, name, size, mode, attributes,
      [&](int fd, SaveOutcome& outcome) { return copy_inline(bytes, fd, size, outcome); });
}

}  // namespace tarvik
