/*
 * Implements the program host on Qt and keeps no state: each method converts std::string paths
 * with to_qstring and hands them to Qt's application, file-info, desktop-services and process
 * calls.
 */
#include "ui/desktop_program_host.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include "ui/qt_text.h"

namespace tarvik {

std::string DesktopProgramHost::program_folder() const {
  // The trailing slash lets callers append a file name straight onto the folder.
  return to_std_string(QCoreApplication::applicationDirPath()) + "/";
}

bool DesktopProgramHost::file_exists(const std::string& path) const {
  return QFileInfo(to_qstring(path)).isFile();
}

void DesktopProgramHost::open_url(const std::string& url) {
  QDesktopServices::openUrl(QUrl(to_qstring(url)));
}

void DesktopProgramHost::open_document(const std::string& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(to_qstring(path)));
}

void DesktopProgramHost::start_program(const std::string& path,
                                       const std::vector<std::string>& args) {
  QStringList arguments;
  for (const std::string& arg : args) {
    arguments.push_back(to_qstring(arg));
  }
  QProcess::startDetached(to_qstring(path), arguments);
}

}  // namespace tarvik
