#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "port/host_shell.h"
#include "port/messages.h"
#include "ui/desktop_applications.h"
#include "ui/program_chooser.h"

namespace tarvik {

// Opens files with the programs the desktop associates with them: the default application of
// the file's MIME type (told by its name and contents), or the one the user picks in the Open
// With chooser. The desktop's applications are read afresh on each call, so a program installed
// while the wizard runs is offered. Programs are started through the launcher, so tests record
// them instead.
class DesktopShell final : public HostShell {
 public:
  explicit DesktopShell(Launcher launcher = start_detached);

  // False when no usable application is associated with the file's type, or it did not start.
  bool open_file(const std::string& path) override;
  // Shows the Open With chooser, modal over the parent.
  void open_file_with(const std::string& path) override;

  // The window the chooser is shown over; none: it stands alone.
  void set_parent(QWidget* parent) { parent_ = parent; }
  void set_program_picker(ProgramPicker picker) { picker_ = std::move(picker); }
  // Where the chooser reports a program that would not start; none: in its own box.
  void set_messages(Messages* messages) { messages_ = messages; }

 private:
  Launcher launcher_;
  QPointer<QWidget> parent_;
  ProgramPicker picker_ = pick_program_file;
  Messages* messages_ = nullptr;
};

}  // namespace tarvik
