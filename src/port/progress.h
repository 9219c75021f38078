#pragma once

#include <atomic>
#include <string_view>

namespace tarvik {

// The value labels of the info panel that long operations keep up to date.
enum class InfoValue {
  FoldersFound,     // "Folder(s) Found"
  FilesFound,       // "File(s) Found"
  CurrentSector,    // "Current Sector"
  LastEntry,        // "Last File/Folder"
  PartitionsFound,  // "Partition(s) Found"
};

// The steps of a mount and scan that change what the window shows.
enum class ScanStage {
  Mounting,      // the info panel shows the counters; Stop is offered, Back is not
  MountFailed,   // the failure has been reported; back to choosing a volume
  BuildingTree,  // the scan is over; the folder tree is being built
  Browsing,      // tree and file list are ready
};

// Where long operations report how far they are. The wizard turns these calls into updates of its
// window, the command-line tool into a line on a terminal, tests into a record.
class Progress {
 public:
  virtual ~Progress() = default;
  virtual void set_progress(int percent) = 0;  // 0 to 100
  virtual void set_status(std::string_view text) = 0;
  virtual void set_value(InfoValue label, std::string_view text) = 0;
  // The wizard's instruction text and its view changes; a terminal has no use for them.
  virtual void set_instruction(std::string_view) {}
  virtual void enter_stage(ScanStage) {}
};

// A Progress that shows nothing.
class NoProgress final : public Progress {
 public:
  void set_progress(int) override {}
  void set_status(std::string_view) override {}
  void set_value(InfoValue, std::string_view) override {}
};

// The user's request to stop the running operation: set from the window thread, taken by the
// worker, which clears it when it acts on it.
class StopFlag {
 public:
  void request() { requested_.store(true, std::memory_order_relaxed); }
  bool is_set() const { return requested_.load(std::memory_order_relaxed); }
  void clear() { requested_.store(false, std::memory_order_relaxed); }
  // True when a stop was asked for; the request is used up.
  bool take() { return requested_.exchange(false, std::memory_order_relaxed); }

 private:
  std::atomic<bool> requested_ = false;
};

}  // namespace tarvik
