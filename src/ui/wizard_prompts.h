#pragma once

#include <optional>

#include "ext2/scan_session.h"
#include "port/messages.h"

namespace tarvik {

// Every question the wizard puts to the user, in one place: the message boxes, and the chooser of
// the scan mode. The desktop shows dialogs; tests answer from a script.
class WizardPrompts : public Messages {
 public:
  // Normal or Extensive; nothing when the user cancelled.
  virtual std::optional<ScanMode> choose_scan_mode() = 0;
};

}  // namespace tarvik
