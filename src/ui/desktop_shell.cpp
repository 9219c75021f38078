#include "ui/desktop_shell.h"

#include <QDesktopServices>
#include <QUrl>

#include "ui/qt_text.h"

namespace tarvik {

bool DesktopShell::open_file(const std::string& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(to_qstring(path)));
}

void DesktopShell::open_file_with(const std::string& path) {
  // The desktop's opener offers its own choice of programs when it knows none for the type.
  QDesktopServices::openUrl(QUrl::fromLocalFile(to_qstring(path)));
}

}  // namespace tarvik
