/*
 * Builds nine caption/value label pairs in a grid and relabels them for each stage of the wizard.
 * show_layout writes the captions and records the layout in layout_. show_disk, show_volume and
 * set_value then fill the values. set_value goes through row_of, which finds the row from layout_,
 * so a worker's value lands in the right row only after the matching show_layout call.
 */
#include "ui/info_panel.h"

#include <QGridLayout>
#include <QLabel>
#include <string>
#include <vector>

#include "disk/size_text.h"
#include "ui/qt_text.h"

namespace tarvik {

namespace {

constexpr std::string_view kSearchStatus =
    "Searching for Pools. This may take long time. Pleae wait";
constexpr std::string_view kMountStatus = "Mounting volume, please wait...";

}  // namespace

// The labels are children of `parent`, which owns them. Their object names count from 1, so row 0
// is "infoCaption1" and "infoValue1".
InfoPanel::InfoPanel(QWidget* parent, QGridLayout* grid, QLabel* status_line)
    : status_line_(status_line) {
  for (int row = 0; row < kRows; ++row) {
    captions_[row] = new QLabel(parent);
    values_[row] = new QLabel(parent);
    captions_[row]->setObjectName(QStringLiteral("infoCaption%1").arg(row + 1));
    values_[row]->setObjectName(QStringLiteral("infoValue%1").arg(row + 1));
    values_[row]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(captions_[row], row, 0);
    grid->addWidget(values_[row], row, 1);
  }
  // Only the value column takes spare width, so the captions stay as narrow as their text.
  grid->setColumnStretch(1, 1);
}

// Empties and hides every row and the status line; show_layout then shows only the rows it
// relabels.
void InfoPanel::clear() {
  for (int row = 0; row < kRows; ++row) {
    captions_[row]->clear();
    values_[row]->clear();
    captions_[row]->hide();
    values_[row]->hide();
  }
  status_line_->clear();
  status_line_->hide();
}

void InfoPanel::set_row(int row, std::string_view caption, std::string_view value) {
  captions_[row]->setText(to_qstring(caption));
  values_[row]->setText(to_qstring(value));
  captions_[row]->show();
  values_[row]->show();
}

void InfoPanel::show_layout(Layout layout, bool searching, std::uint64_t search_end) {
  // In this case the rows and the status line keep their text and visibility, and layout_ becomes
  // Volume, so set_value does nothing until the layout changes again.
  if (layout == Layout::Search && !searching) {
    // Listing the partition table: the volume rows, without clearing first.
    layout = Layout::Volume;
  } else {
    clear();
  }
  layout_ = layout;
  switch (layout) {
    case Layout::DiskInfo:
      set_row(0, "Model                  ", "");
      set_row(1, "Capacity              ", "");
      set_row(2, "Cylinders              ", "");
      set_row(3, "Head                   ", "");
      set_row(4, "Sectors Per Track ", "");
      break;
    case Layout::Search:
      set_row(0, "Partition(s) Found  ", "0");
      set_row(1, "Current Sector", "0");
      set_row(2, "End Sector     ", std::to_string(search_end));
      status_line_->setText(to_qstring(kSearchStatus));
      status_line_->show();
      break;
    case Layout::Mounting:
      set_row(0, "Folder(s) Found    ", "");
      set_row(1, "File(s) Found      ", "");
      set_row(2, "Current Sector       ", "");
      set_row(3, "Last File/Folder       ", "");
      status_line_->setText(to_qstring(kMountStatus));
      status_line_->show();
      break;
    case Layout::Volume:
      set_row(0, "Volume Type  ", "");
      set_row(1, "Volume Name    ", "");
      set_row(2, "Volume Start      ", "");
      set_row(3, "Volume Size     ", "");
      set_row(4, "File System     ", "");
      break;
    case Layout::Cleared:
      break;
  }
}

// Writes values only and relies on the DiskInfo captions; rows 0 to 4 hold model, capacity,
// cylinders, heads and sectors per track.
void InfoPanel::show_disk(const DiskSlot& disk) {
  values_[0]->setText(to_qstring(disk.model));
  values_[1]->setText(to_qstring(approx_megabytes_text(disk.capacity)));
  values_[2]->setText(QString::number(disk.cylinders));
  values_[3]->setText(QString::number(disk.heads));
  values_[4]->setText(QString::number(disk.sectors_per_track));
}

// The volume's own lines come first, then the lines from volume_table_details.
void InfoPanel::show_volume(const VolumeEntry& volume) {
  std::vector<DetailLine> details = volume_details(volume);
  for (DetailLine& line : volume_table_details(volume)) {
    details.push_back(std::move(line));
  }
  // At most kRows lines are shown and any beyond row 8 are dropped. With six lines, for example,
  // rows 0 to 5 are set and rows 6 to 8 are hidden.
  for (std::size_t row = 0; row < kRows; ++row) {
    if (row < details.size()) {
      set_row(static_cast<int>(row), details[row].caption, details[row].value);
    } else {
      captions_[row]->hide();
      values_[row]->hide();
    }
  }
}

// The same value can sit in different rows: CurrentSector is row 1 in Search and row 2 in
// Mounting. It returns -1 for a value the layout lacks, and for every value in any other layout.
int InfoPanel::row_of(InfoValue value) const {
  if (layout_ == Layout::Search) {
    switch (value) {
      case InfoValue::PartitionsFound:
        return 0;
      case InfoValue::CurrentSector:
        return 1;
      default:
        return -1;
    }
  }
  if (layout_ == Layout::Mounting) {
    switch (value) {
      case InfoValue::FoldersFound:
        return 0;
      case InfoValue::FilesFound:
        return 1;
      case InfoValue::CurrentSector:
        return 2;
      case InfoValue::LastEntry:
        return 3;
      default:
        return -1;
    }
  }
  return -1;
}

void InfoPanel::set_value(InfoValue value, std::string_view text) {
  const int row = row_of(value);
  // A value with no row in the current layout is dropped without notice.
  if (row >= 0) {
    values_[row]->setText(to_qstring(text));
  }
}

}  // namespace tarvik
