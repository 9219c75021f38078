#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "disk/disk_enumeration.h"
#include "port/progress.h"
#include "volumes/volume_table.h"

class QGridLayout;
class QLabel;
class QWidget;

namespace tarvik {

// The caption/value rows on the right of the window and the status line under them. Each
// situation relabels the first five; the values are then filled by clicks and by running workers.
// A volume also fills the rows below them with where it was read from.
class InfoPanel {
 public:
  enum class Layout { DiskInfo, Search, Mounting, Volume, Cleared };
  static constexpr int kRows = 9;

  // Makes the rows inside `parent`, laid out in `grid`; the status line is the window's.
  InfoPanel(QWidget* parent, QGridLayout* grid, QLabel* status_line);

  // Relabels the panel. The search layout names search_end in its third row; with
  // searching false it is the volume layout without clearing first.
  void show_layout(Layout layout, bool searching = true, std::uint64_t search_end = 0);
  void show_disk(const DiskSlot& disk);
  void show_volume(const VolumeEntry& volume);
  // A worker's value, put into the row that carries it in the current layout.
  void set_value(InfoValue value, std::string_view text);

  QLabel* caption(int row) const { return captions_[row]; }
  QLabel* value(int row) const { return values_[row]; }

 private:
  void clear();
  void set_row(int row, std::string_view caption, std::string_view value);
  int row_of(InfoValue value) const;

  std::array<QLabel*, kRows> captions_{};
  std::array<QLabel*, kRows> values_{};
  QLabel* status_line_;
  Layout layout_ = Layout::DiskInfo;
};

}  // namespace tarvik
