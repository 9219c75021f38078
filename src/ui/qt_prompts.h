#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <string_view>

#include "ui/wizard_prompts.h"

class QMessageBox;

namespace tarvik {

// The engine's text as a box shows it: its CR LF line breaks become line feeds; everything else,
// leading blanks included, is kept. The text is UTF-8.
QString display_text(std::string_view text);

// The box for one message, ready to exec(): titled with the program's name, the text shown as plain
// text, the icon of its kind. A kind outside the known ones gets a plain box with no icon and the
// buttons "&Ok", or "&Yes" and "&No". A yes/no box takes Esc and the window's close as No.
std::unique_ptr<QMessageBox> make_message_box(QWidget* parent, MessageKind kind,
                                              std::string_view text, bool yes_no);

// How a yes/no box was answered: Yes only when its Yes button was pressed.
Answer answer_of(const QMessageBox& box);

// The desktop's prompts: modal boxes and dialogs over `parent`.
class QtPrompts final : public WizardPrompts {
 public:
  explicit QtPrompts(QWidget* parent);

  void show_message(MessageKind kind, std::string_view text) override;
  Answer ask_yes_no(MessageKind kind, std::string_view text) override;
  void show_report(MessageKind kind, std::string_view text, std::string_view details) override;
  std::optional<ScanMode> choose_scan_mode() override;
  std::optional<std::string> choose_destination_folder() override;
  std::optional<std::string> choose_snapshot_to_save() override;
  std::optional<std::string> choose_snapshot_to_load() override;
  int run_dialog(QDialog& dialog) override;

 private:
  // The parent may close before the engine's last message; the boxes then stand alone.
  QPointer<QWidget> parent_;
};

}  // namespace tarvik
