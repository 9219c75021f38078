#include <QApplication>
#include <QCommandLineParser>
#include <filesystem>
#include <iostream>
#include <vector>

#include "disk/disk_enumeration.h"
#include "ui/desktop_program_host.h"
#include "ui/desktop_shell.h"
#include "ui/icons.h"
#include "ui/qt_prompts.h"
#include "ui/qt_text.h"
#include "ui/wizard_window.h"

namespace {

// The host's disks, then the disk images named on the command line.
std::vector<tarvik::DiskSlot> disks_to_list(const QStringList& images) {
  std::vector<tarvik::DiskSlot> disks = tarvik::enumerate_disks();
  for (const QString& image : images) {
    disks.push_back(tarvik::image_file_slot(std::filesystem::path(tarvik::to_std_string(image))));
  }
  return disks;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tarvik-linux"));
  QApplication::setApplicationDisplayName(QStringLiteral("Velmora Tarvik Linux"));
  QApplication::setApplicationVersion(QStringLiteral(TARVIK_VERSION));
  // Lets the desktop match the window to the installed desktop entry and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("example.velmora.TarvikLinux"));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Finds the Linux ext2, ext3 and ext4 volumes on a disk or a disk image, reads "
                     "them without ever writing to them, and copies their files out."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("image"),
                               QStringLiteral("Disk image files to list after the host's disks."),
                               QStringLiteral("[image...]"));
  parser.process(app);

  tarvik::QtPrompts prompts(nullptr);
  tarvik::DesktopShell shell;
  tarvik::DesktopProgramHost host;
  tarvik::WizardWindow window(prompts, shell, host, disks_to_list(parser.positionalArguments()));
  // The chooser of programs opens over the window and reports through the same boxes.
  shell.set_parent(&window);
  shell.set_messages(&prompts);
  window.show();
  return QApplication::exec();
}
