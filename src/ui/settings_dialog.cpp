/*
 * Builds the recovery settings dialog: two combo boxes that list every count from each setting's
 * minimum to its maximum, and three radio buttons for files that already exist in the destination.
 * The constructor shows the current values of the referenced RecoverySettings, and accept writes
 * all three back before closing. Reject is QDialog's own, so Cancel leaves the settings untouched.
 * A box's index maps to its value as minimum plus index, so each box must list every integer in
 * its range, in ascending order.
 */
#include "ui/settings_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/icons.h"

namespace tarvik {

namespace {

// There is one item per integer, in ascending order, so item i stands for first + i.
QComboBox* make_count_box(QWidget* parent, int first, int last, const char* name) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setEditable(false);
  for (int value = first; value <= last; ++value) {
    box->addItem(QString::number(value));
  }
  box->setMaxVisibleItems(12);
  box->setMinimumWidth(80);
  return box;
}

// The index of value in a box listing first..last; a value outside the range shows its nearest
// end rather than leaving the box blank.
int index_of(std::uint16_t value, std::uint16_t first, std::uint16_t last) {
  // For a box listing 1..64, a value of 0 gives index 0 and a value of 200 gives index 63, which
  // shows 64.
  return std::clamp(value, first, last) - first;
}

QGroupBox* labelled_box_group(QWidget* parent, const QString& title, const QString& caption,
                              QComboBox* box) {
  auto* group = new QGroupBox(title, parent);
  auto* label = new QLabel(caption, group);
  // The buddy ties the caption to its box, so activating the label moves focus to the box.
  label->setBuddy(box);
  auto* row = new QHBoxLayout(group);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(12);
  row->addWidget(label);
  // The stretch pushes the box to the right edge of the group, away from its caption.
  row->addStretch();
  row->addWidget(box);
  return group;
}

}  // namespace

RecoverySettingsDialog::RecoverySettingsDialog(RecoverySettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
  setWindowTitle(QStringLiteral("Recovery Settings"));
  setWindowIcon(tool_icon(ToolIcon::Settings));
  setModal(true);

  sectors_ = make_count_box(this, kMinSectorsPerRead, kMaxSectorsPerRead, "sectorsPerRead");
  retries_ = make_count_box(this, kMinRetryCount, kMaxRetryCount, "retryCount");

  // The three radio buttons share this group box as their parent, which makes them one exclusive
  // set where checking one unchecks the others.
  auto* duplicates = new QGroupBox(QStringLiteral("Setting of duplicate file(s)"), this);
  duplicates->setObjectName(QStringLiteral("duplicateGroup"));
  rename_ = new QRadioButton(QStringLiteral("Rename duplicate file(s)"), duplicates);
  rename_->setObjectName(QStringLiteral("renameDuplicates"));
  overwrite_ = new QRadioButton(QStringLiteral("Overwrite duplicate file(s)"), duplicates);
  overwrite_->setObjectName(QStringLiteral("overwriteDuplicates"));
  skip_ = new QRadioButton(QStringLiteral("Skip duplicate file(s)"), duplicates);
  skip_->setObjectName(QStringLiteral("skipDuplicates"));
  auto* choices = new QVBoxLayout(duplicates);
  choices->setContentsMargins(12, 10, 12, 10);
  choices->setSpacing(6);
  choices->addWidget(rename_);
  choices->addWidget(overwrite_);
  choices->addWidget(skip_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName(QStringLiteral("buttons"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 12);
  layout->setSpacing(12);
  layout->addWidget(labelled_box_group(this, QStringLiteral("Sectors to read in single attempt"),
                                       QStringLiteral("Sectors to read in single attempt"),
                                       sectors_));
  layout->addWidget(duplicates);
  layout->addWidget(labelled_box_group(this, QStringLiteral("Setting for bad sectors"),
                                       QStringLiteral("Number of retries on bad sector(s)"),
                                       retries_));
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // The controls are filled only after all of them exist, from settings_ as it is when the dialog
  // is built, not when it is shown.
  sectors_->setCurrentIndex(
      index_of(settings_.sectors_per_read, kMinSectorsPerRead, kMaxSectorsPerRead));
  retries_->setCurrentIndex(index_of(settings_.retry_count, kMinRetryCount, kMaxRetryCount));
  switch (settings_.duplicate_mode) {
    case DuplicateMode::Overwrite:
      overwrite_->setChecked(true);
      break;
    case DuplicateMode::Skip:
      skip_->setChecked(true);
      break;
    // Any mode other than Overwrite or Skip shows Rename, so exactly one button starts checked.
    default:
      rename_->setChecked(true);
      break;
  }
}

void RecoverySettingsDialog::accept() {
  // This reverses index_of, with index 0 as the minimum. A stored value that was clamped on
  // opening is written back clamped, even if the user changed nothing.
  settings_.sectors_per_read =
      static_cast<std::uint16_t>(kMinSectorsPerRead + sectors_->currentIndex());
  settings_.retry_count = static_cast<std::uint16_t>(kMinRetryCount + retries_->currentIndex());
  // Overwrite is tested first, then Skip; if neither is checked, the mode is Rename.
  settings_.duplicate_mode = overwrite_->isChecked() ? DuplicateMode::Overwrite
                             : skip_->isChecked()    ? DuplicateMode::Skip
                                                     : DuplicateMode::Rename;
  // The base call comes last, so the dialog closes as Accepted only after the settings have been
  // written.
  QDialog::accept();
}

}  // namespace tarvik
