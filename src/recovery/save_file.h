#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "disk/read_sectors.h"
#include "ext2/scan_session.h"
#include "port/messages.h"
#include "port/progress.h"
#include "recovery/filter_table.h"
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
  SaveProgress* progress = nullptr;       // recovery mode only
  std::uint32_t saved_file_counter = 1;   // shown as "Total Files", counted per file created
  std::uint64_t bytes_written = 0;        // by every save so far
  std::vector<std::uint8_t> buffer = {};  // kept from file to file, so it is allocated once
};

enum class SaveResult {
  Saved,     // created and written (wholly, or up to a skip, a stop or the end of its blocks)
  Empty,     // size 0: never created
  Stopped,   // the run was stopped before this file
  Filtered,  // its name passes no filter
  SkippedExisting,
  CreateFailed,
};

// The name made safe to create: the characters : * ? " < > | / \ and NUL become underscores, and a name
// of only dots ("." or "..") has its dots replaced too, so it can never name a folder.
std::string safe_file_name(std::string_view name);

// Copies the file whose block list is `blocks` (holes as 0) and whose size is `size` bytes into
// folder. name is the file's name on the volume and comes back as the name used.
SaveResult save_file(SaveContext& context, const BlockList& blocks, const std::string& folder,
                     std::string& name, std::uint64_t size, SaveMode mode);

}  // namespace tarvik
