// Walks the wizard through its steps on a disk image and saves a picture of each step and of its
// dialogs, as the user sees them. Runs on Qt's offscreen platform, so it needs no display.
//
//   take_screenshots IMAGE OUTPUT_FOLDER

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QTreeWidget>
#include <deque>
#include <filesystem>
#include <iostream>

#include "ui/entry_list_model.h"
#include "ui/entry_list_view.h"
#include "ui/folder_tree_model.h"
#include "ui/qt_prompts.h"
#include "ui/scan_mode_dialog.h"
#include "ui/wizard_window.h"

namespace {

using namespace tarvik;

// Answers as a user going through the normal path would: Normal scan, No to every question.
class TourPrompts final : public WizardPrompts {
 public:
  void show_message(MessageKind, std::string_view text) override {
    std::cerr << "take_screenshots: message: " << text << '\n';
  }
  Answer ask_yes_no(MessageKind, std::string_view) override { return Answer::No; }
  std::optional<ScanMode> choose_scan_mode() override { return ScanMode::Normal; }
  std::optional<std::string> choose_destination_folder() override { return std::nullopt; }
  std::optional<std::string> choose_snapshot_to_save() override { return std::nullopt; }
  std::optional<std::string> choose_snapshot_to_load() override { return std::nullopt; }
  int run_dialog(QDialog& dialog) override { return dialog.exec(); }
};

class NoShell final : public HostShell {
 public:
  bool open_file(const std::string&) override { return true; }
  void open_file_with(const std::string&) override {}
};

class NoHost final : public ProgramHost {
 public:
  std::string program_folder() const override { return "/nonexistent/"; }
  bool file_exists(const std::string&) const override { return false; }
  void open_url(const std::string&) override {}
  void open_document(const std::string&) override {}
  void start_program(const std::string&, const std::vector<std::string>&) override {}
};

void settle() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
  }
}

bool save(QWidget* widget, const QDir& folder, const char* name) {
  settle();
  const QString path = folder.filePath(QString::fromUtf8(name) + QStringLiteral(".png"));
  if (!widget->grab().save(path)) {
    std::cerr << "take_screenshots: cannot write " << path.toStdString() << '\n';
    return false;
  }
  std::cout << path.toStdString() << '\n';
  return true;
}

bool wait_for_worker(WizardWindow& window) {
  QElapsedTimer timer;
  timer.start();
  while (window.worker_running() && timer.elapsed() < 120000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  settle();
  return !window.worker_running();
}

// Lists the folder with this name inside the folder now listed.
void open_row_named(WizardWindow& window, const QString& name) {
  const EntryListModel& list = *window.list_model();
  for (int row = 0; row < list.rowCount(); ++row) {
    if (list.index(row, 0).data().toString() == name) {
      window.open_row(row);
      return;
    }
  }
}

int tour(const std::filesystem::path& image, const QDir& folder) {
  TourPrompts prompts;
  NoShell shell;
  NoHost host;
  WizardWindow window(prompts, shell, host, {image_file_slot(image)});
  window.resize(1060, 680);
  window.show();
  settle();
  const WizardControls& c = window.controls();
  bool ok = save(&window, folder, "1-start");

  window.select_disk(0);
  ok = save(&window, folder, "2-disk-chosen") && ok;
  c.search_partition->click();
  ok = save(&window, folder, "3-search-range") && ok;
  c.use_partition_table->click();

  window.next();
  window.select_volume(0);
  ok = save(&window, folder, "4-volume-chosen") && ok;

  ScanModeDialog chooser(&window);
  chooser.show();
  ok = save(&chooser, folder, "5-scan-mode-chooser") && ok;
  chooser.hide();

  window.next();
  ok = wait_for_worker(window) && ok;
  ok = save(&window, folder, "6-browse") && ok;
  open_row_named(window, QStringLiteral("Pictures"));
  settle();
  ok = save(&window, folder, "7-browse-folder") && ok;

  const auto box = make_message_box(&window, MessageKind::Question,
                                    "Do you want to stop the current process ?", true);
  box->show();
  ok = save(box.get(), folder, "8-question-box") && ok;
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  if (argc != 3) {
    std::cerr << "usage: take_screenshots IMAGE OUTPUT_FOLDER\n";
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[2]));
  if (!QDir().mkpath(folder.path())) {
    std::cerr << "take_screenshots: cannot make " << argv[2] << '\n';
    return 1;
  }
  return tour(argv[1], folder);
}
