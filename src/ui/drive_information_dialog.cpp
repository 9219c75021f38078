/*
 * Builds a fixed-size modal dialog showing a drive's details. A 48-pixel volume picture sits
 * beside a sunken panel whose grid holds one caption label and one value label for each line from
 * drive_information_lines, with a centred OK button that accepts the dialog. Every widget is
 * parented to the dialog or the panel, so Qt frees them with it.
 */
#include "ui/drive_information_dialog.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <iterator>

#include "ui/icons.h"
#include "ui/qt_text.h"

namespace tarvik {

DriveInformationDialog::DriveInformationDialog(const DriveInformation& info, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Drive Information"));
  setWindowIcon(tool_icon(ToolIcon::DriveInformation));
  setModal(true);

  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("picture"));
  picture->setPixmap(volume_icon().pixmap(48, 48));
  picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

  auto* panel = new QFrame(this);
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setFrameShadow(QFrame::Sunken);
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(14, 12, 14, 12);
  grid->setHorizontalSpacing(24);
  grid->setVerticalSpacing(8);
  const std::vector<DetailLine> lines = drive_information_lines(info);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int row = static_cast<int>(i);
    auto* caption = new QLabel(to_qstring(lines[i].caption), panel);
    auto* value = new QLabel(to_qstring(lines[i].value), panel);
    // Only as many lines as kValueNames has entries get an object name; a twelfth line, for
    // example, stays unnamed.
    if (i < std::size(kValueNames)) {
      value->setObjectName(QString::fromLatin1(kValueNames[i]));
    }
    // Plain text keeps a value such as a volume name from being read as rich-text markup.
    value->setTextFormat(Qt::PlainText);
    // An ext4 volume lists a dozen features and more: they wrap instead of widening the dialog.
    value->setWordWrap(true);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(caption, row, 0);
    grid->addWidget(value, row, 1);
  }
  grid->setColumnStretch(1, 1);
  grid->setColumnMinimumWidth(1, 320);

  auto* body = new QHBoxLayout;
  body->setSpacing(16);
  body->addWidget(picture);
  body->addWidget(panel, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->setObjectName(QStringLiteral("buttons"));
  buttons->setCenterButtons(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 18, 18, 14);
  layout->setSpacing(16);
  layout->addLayout(body);
  layout->addWidget(buttons);
  // The fixed-size constraint sizes the dialog to its contents and stops resizing; the 320-pixel
  // minimum of the value column decides where long values wrap.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace tarvik
