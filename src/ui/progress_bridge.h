#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "port/progress.h"

namespace tarvik {

// What a worker reported since the window last looked.
struct ProgressUpdate {
  std::optional<int> percent;
  std::optional<std::string> status;
  std::optional<std::string> instruction;
  std::map<InfoValue, std::string> values;

  bool empty() const { return !percent && !status && !instruction && values.empty(); }
};

// The Progress a worker thread writes to. A scan reports far more often than a window can draw,
// so reports are kept, newest value per field, until the window thread takes them on its timer.
class ProgressBridge final : public Progress {
 public:
  void set_progress(int percent) override;
  void set_status(std::string_view text) override;
  void set_value(InfoValue label, std::string_view text) override;
  void set_instruction(std::string_view text) override;

  // Called on the window thread: everything reported since the last call.
  ProgressUpdate take();

 private:
  std::mutex mutex_;
  ProgressUpdate pending_;
};

}  // namespace tarvik
