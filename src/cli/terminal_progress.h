#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "port/progress.h"

namespace tarvik::cli {

// Shows progress on one rewritten line of a terminal's standard error, at most a few times a
// second; shows nothing when standard error is not a terminal.
class TerminalProgress final : public Progress {
 public:
  explicit TerminalProgress(std::FILE* out);
  ~TerminalProgress() override;

  void set_progress(int percent) override;
  void set_status(std::string_view text) override;
  void set_value(InfoValue label, std::string_view text) override;

  // Clears the progress line so that what follows starts on a clean line.
  void finish();

 private:
  void redraw();

  std::FILE* out_;
  bool enabled_;
  int percent_ = 0;
  std::string status_;
  std::string sector_;
  std::chrono::steady_clock::time_point last_draw_{};
  bool drawn_ = false;
};

}  // namespace tarvik::cli
