#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disk/file_identity.h"
#include "disk/read_sectors.h"
#include "ext2/scan_session.h"
#include "port/messages.h"
#include "port/progress.h"
#include "recovery/destination_folder.h"
#include "recovery/filter_table.h"
#include "recovery/hash_set.h"
#include "recovery/settings.h"

namespace tarvik {

// The two buttons of a recovery run: stop the whole run, or skip the file being copied. Both take
// effect between blocks.
struct SaveFlags {
  StopFlag stop_saving;
  StopFlag skip_file;
};

// What the saving progress shows of the file being copied.
class SaveProgress {
 public:
  virtual ~SaveProgress() = default;
  virtual void begin_file(std::string_view path, std::string_view name,
                          std::string_view total_files) = 0;
  virtual void set_file_progress(int percent) = 0;
  // A folder of the recovered tree was made (or found) and opened; its files follow.
  virtual void folder_made(std::string_view /*path*/) {}
};

enum class SaveMode {
  Recovery,  // filters, duplicate handling, progress and the create-error question
  Quiet,     // a copy to open: none of those
};

// Everything save_file works with besides the file itself.
struct SaveContext {
  SectorReader& reader;
  const VolumeGeometry& geometry;
  const FilterTable& filters;
  DuplicateMode duplicate_mode;
  Messages& messages;
  SaveFlags& flags;
  SaveProgress* progress = nullptr;         // recovery mode only
  std::uint32_t saved_file_counter = 1;     // shown as "Total Files", counted per file created
  std::uint64_t bytes_written = 0;          // the sizes of the files saved so far
  std::vector<std::uint8_t> buffer = {};    // kept from file to file, so it is allocated once
  std::optional<FileIdentity> source = {};  // the disk or image being read: never replaced
  // The files this run created, as hashes of their folder and name: a name this run made is never
  // replaced. Two names sharing a hash (about one chance in 2^64 for each pair) would make a file
  // that was there before look like one of this run's, so the new file is saved under a free name
  // and the old one left as it is: nothing is lost either way.
  HashSet made_this_run = {};
  // What the umask clears from new files: a file created with the volume's bits needs no chmod
  // when it clears none of them.
  mode_t creation_mask = tarvik::creation_mask();
};

// What a recovered file gets from its inode besides its data.
struct FileAttributes {
  bool known = false;  // false when the inode could not be read: the defaults stay
  std::uint16_t mode = 0;
  std::int64_t mtime = 0;
  bool encrypted = false;  // its data is ciphertext
};

enum class SaveResult {
  Saved,            // created and written whole, to its full size
  SavedIncomplete,  // written to its full size, but some of it could not be read: zeros stand there
  Empty,            // size 0 and only to be opened: not created
  Stopped,          // the run was stopped before or during this file; nothing of it is kept
  Skipped,          // Skip File was pressed during this file; nothing of it is kept
  Filtered,         // its name passes no filter
  SkippedExisting,  // a file of its name is there and duplicates are skipped
  CreateFailed,     // the file could not be created (error holds why)
  WriteFailed,      // writing, sizing or closing it failed (error holds why); nothing of it is kept
};

// Bytes of a saved file that hold zeros because the disk could not give them.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t length = 0;
  bool operator==(const ByteRange&) const = default;
};

// The ranges as " at bytes 0-1023, 4096-5119", the first `shown` of them, then how many more.
std::string byte_ranges_text(const std::vector<ByteRange>& ranges, std::size_t shown);

// The path of name inside folder, with one slash between them.
std::string join_path(const std::string& folder, const std::string& name);

// What became of one file.
struct SaveOutcome {
  SaveResult result = SaveResult::Empty;
  int error = 0;     // the system's error number of a failed create, write, size or close
  std::string path;  // where it was (or would have been) written
  std::uint64_t unreadable_sectors = 0;  // sectors of its data that could not be read
  std::vector<ByteRange> unreadable;     // the byte ranges of the file they stand for, in order
  bool removed = false;  // it was created, but cut short (stop, skip, failure) and removed again
  std::string refusal;   // why what was at its name was not replaced, when that made it fail

  bool saved() const {
    return result == SaveResult::Saved || result == SaveResult::SavedIncomplete;
  }
  bool failed() const {
    return result == SaveResult::CreateFailed || result == SaveResult::WriteFailed;
  }
  // Failures that no later file can escape: the destination is full or over its quota.
  bool out_of_space() const { return failed() && is_out_of_space_error(error); }
  static bool is_out_of_space_error(int error);
};

// Why a file failed or was skipped, as a person reads it: "No space left on device",
// "the name is longer than the destination allows", "passes no filter", "stopped"...
std::string save_reason(const SaveOutcome& outcome);

// The name as the volume has it, where a Linux host can create it: only "/" and NUL become
// underscores, and a name of only dots ("." or "..") has its dots replaced too, so it can never
// name a folder.
std::string safe_file_name(std::string_view name);

// The name with what vfat-like destinations refuse (: * ? " < > | \) replaced too; used only when
// the destination refuses the name as the volume has it.
std::string host_safe_name(std::string_view name);

// Copies the file whose block list is `blocks` (holes as 0, blocks lost to an unreadable map as
// kLostBlock) and whose size is `size` bytes into folder, always to its full size: holes past the
// last block are zeros (sparse where the destination allows). name is the file's name on the
// volume and comes back as the name used. Everything is made below the open folder, never through
// a link and never into what is there: an existing file is replaced only in Overwrite mode, by a
// new file renamed over it, and only when it is a regular file and not the disk being read. A file
// that could not be written whole, or was skipped or stopped midway, is removed: nothing stays
// behind looking whole. In a recovery an empty file is created too; a file to open is not.
SaveOutcome save_file(SaveContext& context, const BlockList& blocks,
                      const DestinationFolder& folder, std::string& name, std::uint64_t size,
                      SaveMode mode, const FileAttributes& attributes = {});

// The same for a file whose bytes are kept in its inode: bytes are its first bytes, and whatever
// size claims past them is missing (the file is saved incomplete).
SaveOutcome save_inline_file(SaveContext& context, std::span<const std::uint8_t> bytes,
                             const DestinationFolder& folder, std::string& name, std::uint64_t size,
                             SaveMode mode, const FileAttributes& attributes = {});

}  // namespace tarvik
