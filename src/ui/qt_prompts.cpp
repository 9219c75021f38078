/*
 * Turns the engine's messages and choices into modal Qt boxes and file dialogs over the parent
 * widget. make_message_box builds each box, with standard buttons for known kinds and hand-made
 * role buttons otherwise, and answer_of reads the answer back from the clicked button's role. The
 * file choosers turn the empty path of a cancelled dialog into no value and a chosen path into
 * UTF-8.
 */
#include "ui/qt_prompts.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "ui/icons.h"
#include "ui/qt_text.h"
#include "ui/scan_mode_dialog.h"

namespace tarvik {

namespace {

QString program_title() {
  return to_qstring(kProgramTitle);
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
  // Reached only for a value outside the three enumerators, such as one cast from an integer.
  return std::nullopt;
}

}  // namespace

QString display_text(std::string_view text) {
  return to_qstring(text);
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
  // An unknown kind gets NoIcon here and, below, buttons with their own labels instead of the
  // standard sets.
  box->setIcon(icon.value_or(QMessageBox::NoIcon));
  if (icon) {
    if (yes_no) {
      box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box->setDefaultButton(QMessageBox::Yes);
      // Esc, and closing the window, press No, so answer_of then returns No.
      box->setEscapeButton(QMessageBox::No);
    } else {
      box->setStandardButtons(QMessageBox::Ok);
      box->setDefaultButton(QMessageBox::Ok);
      box->setEscapeButton(QMessageBox::Ok);
    }
  } else if (yes_no) {
    // These buttons carry YesRole and NoRole, which is what answer_of checks, so their text does
    // not decide the answer.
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
  // Matching by role covers both the standard Yes button, which has YesRole, and the hand-made
  // one; any other clicked button, or none, gives No.
  for (QAbstractButton* button : box.buttons()) {
    if (button == clicked && box.buttonRole(button) == QMessageBox::YesRole) {
      return Answer::Yes;
    }
  }
  return Answer::No;
}

QtPrompts::QtPrompts(QWidget* parent) : parent_(parent) {}

void QtPrompts::show_message(MessageKind kind, std::string_view text) {
  // The temporary unique_ptr destroys the box at the end of this statement, after exec has
  // returned.
  make_message_box(parent_, kind, text, false)->exec();
}

void QtPrompts::show_report(MessageKind kind, std::string_view text, std::string_view details) {
  const std::unique_ptr<QMessageBox> box = make_message_box(parent_, kind, text, false);
  // Shown as plain text in a scrolling field, so a long list keeps the box on the screen.
  box->setDetailedText(display_text(details));
  box->exec();
}

Answer QtPrompts::ask_yes_no(MessageKind kind, std::string_view text) {
  const std::unique_ptr<QMessageBox> box = make_message_box(parent_, kind, text, true);
  box->exec();
  return answer_of(*box);
}

namespace {

constexpr const char* kSnapshotFilter = "*.VTRZ";

// The Qt file dialogs return an empty path on cancel, so it becomes no value.
std::optional<std::string> chosen(const QString& path) {
  if (path.isEmpty()) {
    return std::nullopt;
  }
  return path.toUtf8().toStdString();
}

}  // namespace

std::optional<std::string> QtPrompts::choose_destination_folder() {
  return chosen(QFileDialog::getExistingDirectory(
      parent_, QStringLiteral("Choose the folder to save the recovered data in")));
}

std::optional<std::string> QtPrompts::choose_snapshot_to_save() {
  return chosen(QFileDialog::getSaveFileName(parent_, QStringLiteral("Save Recovery Snapshot"),
                                             QString(), QString::fromUtf8(kSnapshotFilter)));
}

std::optional<std::string> QtPrompts::choose_snapshot_to_load() {
  // Several files may be picked; the last one is loaded.
  const QStringList paths =
      QFileDialog::getOpenFileNames(parent_, QStringLiteral("Load Recovery Snapshot"), QString(),
                                    QString::fromUtf8(kSnapshotFilter));
  if (paths.isEmpty()) {
    return std::nullopt;
  }
  return chosen(paths.back());
}

int QtPrompts::run_dialog(QDialog& dialog) {
  return dialog.exec();
}

std::optional<ScanMode> QtPrompts::choose_scan_mode() {
  ScanModeDialog dialog(parent_);
  // Cancelling or closing the scan-mode dialog gives no mode.
  if (dialog.exec() != QDialog::Accepted) {
    return std::nullopt;
  }
  return dialog.chosen_mode();
}

}  // namespace tarvik
