/*
 * Searches the scanned file list by name, usually on a worker thread, while PauseGate lets the
 * window thread hold that worker between files. Each change of the gate's state is made under its
 * mutex, and pass() is its only call that waits. The streaming find_files upper-cases the search
 * text once and each name as it goes, then hands every match to the sink; the vector form runs
 * that search with a gate that is never paused and collects the matches.
 */
#include "recovery/find_files.h"

#include <utility>

#include "recovery/filter_table.h"

namespace tarvik {

void PauseGate::pause() {
  const std::lock_guard lock(mutex_);
  paused_ = true;
  // Clears any countdown left by pause_after, so it cannot release or re-pause later.
  passes_left_.reset();
}

void PauseGate::resume() {
  {
    const std::lock_guard lock(mutex_);
    paused_ = false;
    passes_left_.reset();
  }
  // Notified after the lock is released; woken searchers see paused_ already false.
  opened_.notify_all();
}

bool PauseGate::paused() const {
  const std::lock_guard lock(mutex_);
  return paused_;
}

void PauseGate::pause_after(std::size_t files) {
  const std::lock_guard lock(mutex_);
  paused_ = false;
  passes_left_ = files;
}

void PauseGate::pass() {
  std::unique_lock lock(mutex_);
  // With pause_after(2), the first pass counts 2 to 1 and the second 1 to 0, and the third finds
  // 0, pauses and waits: two files go through, the third is held before it is read.
  if (passes_left_) {
    if (*passes_left_ == 0) {
      paused_ = true;
      passes_left_.reset();
    } else {
      --*passes_left_;
    }
  }
  // The predicate covers spurious wake-ups and returns at once when the gate is open.
  opened_.wait(lock, [this] { return !paused_; });
}

std::size_t find_files(const ScanSession& session, const FolderTree& tree, std::string_view text,
                       const StopFlag& stop, PauseGate& gate, const FoundFileSink& on_found,
                       char separator) {
  const std::string pattern = to_upper_ascii(text);
  std::size_t count = 0;
  const auto& files = session.files();
  std::string name;  // reused: most names match nothing and are dropped
  for (std::uint32_t i = 0; i < files.size(); ++i) {
    gate.pass();
    // Taken after the gate: the user may have ended the search while it was held.
    if (stop.is_set()) {
      break;
    }
    name.assign(files[i].name);
    upper_case_ascii(name);
    if (!match_pattern(name, pattern)) {
      continue;
    }
    // A file whose parent folder is not found gets the separator alone as its path.
    std::string path(1, separator);
    if (const FileRecord* parent = session.find_directory(files[i].parent)) {
      path += item_path(session, tree, parent->tree_item, separator);
    }
    // std::exchange moves the name out and leaves the reused buffer empty for the next file.
    on_found({i, std::exchange(name, {}), std::move(path), files[i].size});
    ++count;
  }
  return count;
}

std::vector<FoundFile> find_files(const ScanSession& session, const FolderTree& tree,
                                  std::string_view text, const StopFlag& stop, char separator) {
  std::vector<FoundFile> found;
  // This gate is never paused, so pass() never blocks.
  PauseGate never_paused;
  find_files(
      session, tree, text, stop, never_paused,
      [&found](FoundFile&& file) { found.push_back(std::move(file)); }, separator);
  return found;
}

}  // namespace tarvik
