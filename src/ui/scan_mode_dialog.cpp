/*
 * Builds a modal dialog that offers two scan modes as radio buttons beside a picture and an
 * explanation, with OK and Cancel wired to accept and reject. chosen_mode reads the radio buttons
 * directly, so a caller reads it after the dialog has closed. showEvent sets the selection back to
 * Normal each time the program shows the dialog, so a dialog that is kept and reused never opens
 * on the previous choice.
 */
#include "ui/scan_mode_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "ui/icons.h"
#include "ui/qt_prompts.h"

namespace tarvik {

namespace {

// The \r\n pairs split the text into two paragraphs, and it passes through display_text before it
// reaches the label.
constexpr std::string_view kExplanation =
    "Please select the mode of recovery. \r\n\r\nSelect Extensive search for serious damages or "
    "when Normal search fails to recover all of your required data.";

}  // namespace

ScanModeDialog::ScanModeDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Select Mode Of Recovery"));
  setWindowIcon(app_icon());
  setModal(true);

  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("picture"));
  picture->setPixmap(tool_icon(ToolIcon::FindFiles).pixmap(48, 48));
  picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

  auto* explanation = new QLabel(display_text(kExplanation), this);
  explanation->setObjectName(QStringLiteral("explanation"));
  explanation->setTextFormat(Qt::PlainText);
  explanation->setWordWrap(true);
  // Without a minimum width, a word-wrapped label in a fixed-size layout can be laid out very
  // narrow and tall.
  explanation->setMinimumWidth(340);

  normal_ = new QRadioButton(QStringLiteral("Normal Search ( Recommended )"), this);
  normal_->setObjectName(QStringLiteral("normalSearch"));
  extensive_ = new QRadioButton(QStringLiteral("Extensive Search"), this);
  extensive_->setObjectName(QStringLiteral("extensiveSearch"));
  // Normal is checked here as well as on each show, so chosen_mode answers Normal even if it is
  // read before the dialog has opened.
  normal_->setChecked(true);

  auto* choices = new QVBoxLayout;
  choices->setContentsMargins(12, 0, 0, 0);
  choices->setSpacing(6);
  choices->addWidget(normal_);
  choices->addWidget(extensive_);

  auto* words = new QVBoxLayout;
  words->setSpacing(14);
  words->addWidget(explanation);
  words->addLayout(choices);
  words->addStretch();

  auto* body = new QHBoxLayout;
  body->setSpacing(16);
  body->addWidget(picture);
  // Stretch factor 1 gives any extra width to the text column and keeps the picture at its pixmap
  // size.
  body->addLayout(words, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 18, 18, 14);
  layout->setSpacing(18);
  layout->addLayout(body);
  layout->addWidget(buttons);
  // SetFixedSize holds the dialog at its layout's size hint, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

ScanMode ScanModeDialog::chosen_mode() const {
  // Anything but Extensive counts as Normal, including the default.
  return extensive_->isChecked() ? ScanMode::Extensive : ScanMode::Normal;
}

void ScanModeDialog::showEvent(QShowEvent* event) {
  // Only when the program opens the dialog: a window manager re-showing it (spontaneous) must not
  // undo what the user just picked.
  if (!event->spontaneous()) {
    normal_->setChecked(true);
    normal_->setFocus();
  }
  QDialog::showEvent(event);
}

}  // namespace tarvik
