#include "ui/qt_prompts.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include "ui/icons.h"
#include "ui/scan_mode_dialog.h"

namespace tarvik {

namespace {

QString program_title() {
  return QString::fromUtf8(kProgramTitle.data(), static_cast<qsizetype>(kProgramTitle.size()));
}

// The kind's box icon, or nothing for a kind the engine does not define.
std::optional<QMessageBox::Icon> icon_of(MessageKind kind) {
  switch (kind) {
    case MessageKind::Information:
      return QMessageBox::Information;
    case MessageKind::Error:
      return QMessageBox::Critical;
    case MessageKind::Question:
      return QMessageBox::Question;
  }
  return std::nullopt;
}

}  // namespace

QString display_text(std::string_view text) {
  QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

std::unique_ptr<QMessageBox> make_message_box(QWidget* parent, MessageKind kind,
                                              std::string_view text, bool yes_no) {
  auto box = std::make_unique<QMessageBox>(parent);
  box->setWindowTitle(program_title());
  box->setWindowIcon(app_icon());
  // The engine's texts are not markup: a file name with "<" in it must show as written.
  box->setTextFormat(Qt::PlainText);
  box->setText(display_text(text));

  const std::optional<QMessageBox::Icon> icon = icon_of(kind);
  box->setIcon(icon.value_or(QMessageBox::NoIcon));
  if (icon) {
    if (yes_no) {
      box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box->setDefaultButton(QMessageBox::Yes);
      box->setEscapeButton(QMessageBox::No);
    } else {
      box->setStandardButtons(QMessageBox::Ok);
      box->setDefaultButton(QMessageBox::Ok);
      box->setEscapeButton(QMessageBox::Ok);
    }
  } else if (yes_no) {
    QPushButton* yes = box->addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
    QPushButton* no = box->addButton(QStringLiteral("&No"), QMessageBox::NoRole);
    box->setDefaultButton(yes);
    box->setEscapeButton(no);
  } else {
    QPushButton* ok = box->addButton(QStringLiteral("&Ok"), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
  }
  return box;
}

Answer answer_of(const QMessageBox& box) {
  const QAbstractButton* clicked = box.clickedButton();
  for (QAbstractButton* button : box.buttons()) {
    if (button == clicked && box.buttonRole(button) == QMessageBox::YesRole) {
      return Answer::Yes;
    }
  }
  return Answer::No;
}

QtPrompts::QtPrompts(QWidget* parent) : parent_(parent) {}

void QtPrompts::show_message(MessageKind kind, std::string_view text) {
  make_message_box(parent_, kind, text, false)->exec();
}

Answer QtPrompts::ask_yes_no(MessageKind kind, std::string_view text) {
  const std::unique_ptr<QMessageBox> box = make_message_box(parent_, kind, text, true);
  box->exec();
  return answer_of(*box);
}

std::optional<ScanMode> QtPrompts::choose_scan_mode() {
  ScanModeDialog dialog(parent_);
  if (dialog.exec() != QDialog::Accepted) {
    return std::nullopt;
  }
  return dialog.chosen_mode();
}

}  // namespace tarvik
