#include "ui/desktop_shell.h"

#include <QFile>
#include <QMimeDatabase>
#include <optional>
#include <utility>

namespace tarvik {

namespace {

// A path as the file system has it: bytes in the local encoding, line breaks and all.
QString path_of(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace

DesktopShell::DesktopShell(Launcher launcher) : launcher_(std::move(launcher)) {}

bool DesktopShell::open_file(const std::string& path) {
  const QString file = path_of(path);
  const QString mime = QMimeDatabase().mimeTypeForFile(file).name();
  const std::optional<DesktopApp> app = DesktopApplications::from_environment().default_for(mime);
  return app && launch_application(*app, file, launcher_);
}

void DesktopShell::open_file_with(const std::string& path) {
  ProgramChooserDialog dialog(path_of(path), DesktopApplications::from_environment(),
                              parent_.data());
  dialog.set_launcher(launcher_);
  dialog.set_program_picker(picker_);
  dialog.set_messages(messages_);
  dialog.exec();
}

}  // namespace tarvik
