#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ext2/scan_session.h"
#include "port/messages.h"

class QDialog;

namespace tarvik {

// Every question the wizard puts to the user, in one place: the message boxes, the chooser of the
// scan mode, the host's file choosers, and the modal dialogs. The desktop shows dialogs; tests
// answer from a script.
class WizardPrompts : public Messages {
 public:
  // Normal or Extensive; nothing when the user cancelled.
  virtual std::optional<ScanMode> choose_scan_mode() = 0;
  // The folder recovered files go into; nothing when cancelled.
  virtual std::optional<std::string> choose_destination_folder() = 0;
  // Where to save a recovery snapshot, and which one to load; nothing when cancelled.
  virtual std::optional<std::string> choose_snapshot_to_save() = 0;
  virtual std::optional<std::string> choose_snapshot_to_load() = 0;
  // A message with a longer account behind it, such as the full lists of a recovery summary: the
  // desktop shows details behind the box's Show Details button. By default they follow the text.
  virtual void show_report(MessageKind kind, std::string_view text, std::string_view details) {
    if (details.empty()) {
      show_message(kind, text);
      return;
    }
    std::string whole(text);
    whole += "\n\n";
    whole += details;
    show_message(kind, whole);
  }
  // Runs a modal dialog of the window and returns its result (QDialog::Accepted or Rejected).
  virtual int run_dialog(QDialog& dialog) = 0;
};

}  // namespace tarvik
