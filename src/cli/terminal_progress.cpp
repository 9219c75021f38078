/*
 * Draws one progress line on a terminal, using \r to return to its start and overwriting the old
 * text. Each setter stores its part of the line and calls redraw, which draws at most once per 100
 * ms. finish blanks the line, and the destructor calls it, so a forgotten finish still leaves the
 * terminal clean.
 */
#include "cli/terminal_progress.h"

#include <unistd.h>

namespace tarvik::cli {

namespace {
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr std::size_t kLineWidth = 78;
}  // namespace

TerminalProgress::TerminalProgress(std::FILE* out)
    : out_(out), enabled_(::isatty(::fileno(out)) == 1) {}

TerminalProgress::~TerminalProgress() {
  finish();
}

void TerminalProgress::set_progress(int percent) {
  percent_ = percent;
  redraw();
}

void TerminalProgress::set_status(std::string_view text) {
  status_ = text;
  redraw();
}

void TerminalProgress::set_value(InfoValue label, std::string_view text) {
  if (label == InfoValue::CurrentSector) {
    sector_ = text;
    redraw();
  }
}

void TerminalProgress::redraw() {
  if (!enabled_) {
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  // The first draw always happens. Later updates that fall inside the interval are dropped, so the
  // newest value shows only when a later call comes after the interval.
  if (drawn_ && now - last_draw_ < kRedrawInterval) {
    return;
  }
  last_draw_ = now;
  drawn_ = true;
  std::string line = "[" + std::to_string(percent_) + "%] " + status_;
  if (!sector_.empty()) {
    line += "  sector " + sector_;
  }
  // Padding to the fixed width erases what is left of a longer previous line; a longer line is cut
  // to 78 characters.
  line.resize(kLineWidth, ' ');
  std::fprintf(out_, "\r%s", line.c_str());
  std::fflush(out_);
}

void TerminalProgress::finish() {
  if (enabled_ && drawn_) {
    std::fprintf(out_, "\r%s\r", std::string(kLineWidth, ' ').c_str());
    std::fflush(out_);
    drawn_ = false;
  }
}

}  // namespace tarvik::cli
