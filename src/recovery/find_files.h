#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ext2/folder_tree.h"
#include "ext2/scan_session.h"
#include "port/progress.h"

namespace tarvik {

struct FoundFile {
  std::uint32_t record = 0;  // index in the file list
  std::string name;          // upper-cased
  std::string path;          // the folder holding it: separator, then the folder's tree path
  std::uint64_t size = 0;
};

// Where a search running on another thread waits while the user is asked whether to end it. The
// window thread pauses and resumes it; the searching thread passes it before every file and is held
// there while it is paused.
class PauseGate {
 public:
  // The searcher holds at its next file until resume().
  void pause();
  // Lets a held searcher go on; a searcher that is to stop must have its stop flag set first, so it
  // sees the flag as soon as it wakes.
  void resume();
  bool paused() const;
  // Lets `files` more files pass, then pauses as pause() does. Steps a search to a known point.
  void pause_after(std::size_t files);

  // Called by the searcher before each file: returns at once when open, else waits for resume().
  void pass();

 private:
  mutable std::mutex mutex_;
  std::condition_variable opened_;
  bool paused_ = false;
  std::optional<std::size_t> passes_left_;
};

// Every file whose upper-cased name matches the upper-cased search text, in list order. The
// filters do not apply. Stops early, keeping what it found, when stop is set.
std::vector<FoundFile> find_files(const ScanSession& session, const FolderTree& tree,
                                  std::string_view text, const StopFlag& stop,
                                  char separator = '/');

using FoundFileSink = std::function<void(FoundFile&& found)>;

// The same search, handing each match to on_found as soon as it is made (on the searching thread)
// and passing the gate before each file, so a search of a large volume can be watched and paused.
// Returns the number of matches. Once stop is set no further match is handed on.
std::size_t find_files(const ScanSession& session, const FolderTree& tree, std::string_view text,
                       const StopFlag& stop, PauseGate& gate, const FoundFileSink& on_found,
                       char separator = '/');

}  // namespace tarvik
