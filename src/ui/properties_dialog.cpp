/*
 * Builds a fixed-size modal dialog with the entry's picture and name on top, a rule, then a grid
 * of size, creation date, creation time and contents, and an OK button. The first constructor
 * works the properties out from the scan session and tree through entry_properties and hands them
 * to the second, which only lays them out. Every value label shows plain, mouse-selectable text.
 */
#include "ui/properties_dialog.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/icons.h"
#include "ui/qt_text.h"

namespace tarvik {

namespace {

constexpr int kNameWidth = 280;

}  // namespace

// Folder rows get the folder picture; a row of any other kind gets the file picture.
PropertiesDialog::PropertiesDialog(const ScanSession& session, const FolderTree& tree,
                                   const EntryRow& row, QWidget* parent)
    : PropertiesDialog(entry_properties(session, tree, row), row.kind == RecordKind::Folder,
                       parent) {}

PropertiesDialog::PropertiesDialog(const EntryProperties& properties, bool folder, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("File/Folder Properties"));
  setWindowIcon(app_icon());
  setModal(true);

  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("picture"));
  picture->setPixmap((folder ? folder_icon() : file_icon()).pixmap(32, 32));

  // Names run to 255 bytes: a long one is shortened in the middle, where it least hides which file
  // it is, and shown whole in the tool tip.
  const QString full_name = to_qstring(properties.name);
  auto* name = new QLabel(this);
  name->setObjectName(QStringLiteral("name"));
  name->setTextFormat(Qt::PlainText);
  // elidedText keeps both ends of the name and puts an ellipsis in the middle so the text fits
  // kNameWidth pixels; the minimum width below keeps the label at least that wide.
  name->setText(name->fontMetrics().elidedText(full_name, Qt::ElideMiddle, kNameWidth));
  name->setToolTip(full_name);
  name->setTextInteractionFlags(Qt::TextSelectableByMouse);
  name->setMinimumWidth(kNameWidth);

  auto* top = new QGridLayout;
  top->setHorizontalSpacing(14);
  top->addWidget(picture, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
  top->addWidget(new QLabel(QStringLiteral("Name"), this), 0, 1);
  top->addWidget(name, 0, 2);
  top->setColumnStretch(2, 1);

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);

  auto* details = new QGridLayout;
  details->setHorizontalSpacing(24);
  details->setVerticalSpacing(8);
  // The table binds each caption and object name to a string inside properties, and lives only for
  // the loop below while properties is still in scope.
  const struct {
    const char* caption;
    const char* object_name;
    const std::string& value;
  } rows[] = {
      {"Size", "size", properties.size},
      {"Creation Date", "creationDate", properties.creation_date},
      {"Creation Time", "creationTime", properties.creation_time},
      {"Contains", "contains", properties.contains},
  };
  int row = 0;
  for (const auto& [caption, object_name, value] : rows) {
    auto* label = new QLabel(to_qstring(value), this);
    label->setObjectName(QString::fromLatin1(object_name));
    // Plain text, so a value holding '<' or '&' shows as written rather than as markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    details->addWidget(new QLabel(QString::fromLatin1(caption), this), row, 0);
    details->addWidget(label, row, 1);
    ++row;
  }
  details->setColumnStretch(1, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->setObjectName(QStringLiteral("buttons"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 18, 18, 14);
  layout->setSpacing(14);
  layout->addLayout(top);
  layout->addWidget(line);
  layout->addLayout(details);
  layout->addSpacing(6);
  layout->addWidget(buttons);
  // SetFixedSize pins the dialog to its layout's size hint, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace tarvik
