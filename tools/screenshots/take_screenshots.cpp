// Walks the wizard through its steps on a disk image and saves a picture of each step and of every
// dialog, as the user sees them. The dialogs are opened by the window's own commands; the tour
// stands in for the user who answers them. Runs on Qt's offscreen platform, so it needs no display.
//
//   take_screenshots IMAGE OUTPUT_FOLDER

#include <QAction>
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
#include <functional>
#include <iostream>

#include "quiet_surroundings.h"
#include "recovery/save_file.h"
#include "ui/desktop_applications.h"
#include "ui/entry_list_model.h"
#include "ui/entry_list_view.h"
#include "ui/find_files_dialog.h"
#include "ui/program_chooser.h"
#include "ui/qt_prompts.h"
#include "ui/saving_dialog.h"
#include "ui/scan_mode_dialog.h"
#include "ui/wizard_window.h"

namespace {

using namespace tarvik;

// Several passes of the event queue let events posted while earlier ones were handled (layout,
// repaint) run before a picture is taken.
void settle() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
  }
}

// Keeps every picture in one folder and remembers whether any write failed, so the tour goes on
// after a failure but still ends with a nonzero exit code.
class Pictures {
 public:
  explicit Pictures(QDir folder) : folder_(std::move(folder)) {}

  // Settles events first so the grab shows the widget's current state. The file is NAME.png, and
  // its path is printed once it is written.
  void save(QWidget* widget, const QString& name) {
    settle();
    const QString path = folder_.filePath(name + QStringLiteral(".png"));
    if (!widget->grab().save(path)) {
      std::cerr << "take_screenshots: cannot write " << path.toStdString() << '\n';
      ok_ = false;
      return;
    }
    std::cout << path.toStdString() << '\n';
  }
  bool ok() const { return ok_; }

 private:
  QDir folder_;
  bool ok_ = true;
};

// The user of the tour: Normal scan, No to every question, and each dialog the window opens is
// prepared by the next step of the script, photographed and closed.
class TourPrompts final : public WizardPrompts {
 public:
  // One scripted answer to a dialog: the name of its picture and an optional step that fills in
  // the dialog before it is photographed.
  struct DialogShot {
    QString name;
    std::function<void(QDialog&)> prepare;
  };

  explicit TourPrompts(Pictures& pictures) : pictures_(pictures) {}

  void show_message(MessageKind, std::string_view text) override {
    std::cerr << "take_screenshots: message: " << text << '\n';
  }
  Answer ask_yes_no(MessageKind, std::string_view) override { return Answer::No; }
  std::optional<ScanMode> choose_scan_mode() override { return ScanMode::Normal; }
  std::optional<std::string> choose_destination_folder() override { return std::nullopt; }
  std::optional<std::string> choose_snapshot_to_save() override { return std::nullopt; }
  std::optional<std::string> choose_snapshot_to_load() override { return std::nullopt; }
  // Takes the next scripted shot from the front of the queue. With none left, the dialog is
  // rejected without being shown. A shown dialog is rejected after its picture, so the command
  // that opened it sees Rejected whatever prepare typed.
  int run_dialog(QDialog& dialog) override {
    if (shots.empty()) {
      return QDialog::Rejected;
    }
    DialogShot shot = std::move(shots.front());
    shots.pop_front();
    dialog.show();
    if (shot.prepare) {
      shot.prepare(dialog);
    }
    pictures_.save(&dialog, shot.name);
    dialog.reject();
    return QDialog::Rejected;
  }

  // The push order must match the order in which the window runs its dialogs, because run_dialog
  // always takes the front entry.
  std::deque<DialogShot> shots;

 private:
  Pictures& pictures_;
};

// Polls for up to two minutes, handling events in slices of at most 20 ms so the worker's signals
// reach the window. Returns false if the worker is still running at the deadline.
bool wait_for_worker(WizardWindow& window) {
  QElapsedTimer timer;
  timer.start();
  while (window.worker_running() && timer.elapsed() < 120000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  settle();
  return !window.worker_running();
}

// Compares the text of column 0 row by row and returns the first match, or -1 when no row has the
// name.
int row_named(const WizardWindow& window, const QString& name) {
  const EntryListModel& list = *window.list_model();
  for (int row = 0; row < list.rowCount(); ++row) {
    if (list.index(row, 0).data().toString() == name) {
      return row;
    }
  }
  return -1;
}

// Runs a search in the find dialog and waits for its end.
void find_text(QDialog& dialog, const QString& text) {
  dialog.findChild<QLineEdit*>(QStringLiteral("searchText"))->setText(text);
  dialog.findChild<QPushButton*>(QStringLiteral("startSearch"))->click();
  // The cast holds only because this runs as the prepare step of the find-files shot.
  auto& find = static_cast<FindFilesDialog&>(dialog);
  QElapsedTimer timer;
  timer.start();
  // Waits up to ten seconds. A search still running at that point is photographed as it stands.
  while (find.searching() && timer.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  settle();
}

// Each click or next() moves on from the state the previous picture showed, so the order matters.
// The search-range choice is shown, then the partition table is chosen again before moving to the
// volume step.
void tour_steps(WizardWindow& window, Pictures& pictures) {
  const WizardControls& c = window.controls();
  pictures.save(&window, QStringLiteral("1-start"));
  window.select_disk(0);
  pictures.save(&window, QStringLiteral("2-disk-chosen"));
  c.search_partition->click();
  pictures.save(&window, QStringLiteral("3-search-range"));
  c.use_partition_table->click();
  window.next();
  window.select_volume(0);
  pictures.save(&window, QStringLiteral("4-volume-chosen"));

  // Shown directly just for its picture. During the tour, choose_scan_mode answers Normal without
  // opening any dialog.
  ScanModeDialog chooser(&window);
  chooser.show();
  pictures.save(&chooser, QStringLiteral("5-scan-mode-chooser"));
  chooser.hide();

  window.next();
  // The browse pictures need the finished scan, since the list holds the volume's entries only
  // after the worker ends.
  wait_for_worker(window);
  pictures.save(&window, QStringLiteral("6-browse"));
  window.open_row(row_named(window, QStringLiteral("Pictures")));
  pictures.save(&window, QStringLiteral("7-browse-folder"));
}

// Each shot is pushed just before the command whose dialog it answers, so every run_dialog call
// finds its own script at the front.
void tour_dialogs(WizardWindow& window, TourPrompts& prompts, Pictures& pictures) {
  const WizardActions& a = window.controls().actions;
  prompts.shots.push_back({QStringLiteral("dialog-settings"), nullptr});
  a.settings->trigger();

  // Adds two patterns with the dialog's own button and leaves a third typed but not added. The
  // picture then shows a filled list and pending text.
  prompts.shots.push_back({QStringLiteral("dialog-file-filters"), [](QDialog& dialog) {
                             auto* edit =
                                 dialog.findChild<QLineEdit*>(QStringLiteral("filterEdit"));
                             auto* add =
                                 dialog.findChild<QPushButton*>(QStringLiteral("addButton"));
                             for (const char* pattern : {"*.BMP", "*.PNG"}) {
                               edit->setText(QString::fromUtf8(pattern));
                               add->click();
                             }
                             edit->setText(QStringLiteral("*.SVG"));
                           }});
  a.file_filters->trigger();
  // Clears the window's filters and reopens the root, so the later dialogs and pictures see the
  // whole tree.
  window.context().filters.clear();
  window.open_folder_item(FolderTree::kRootItem);

  prompts.shots.push_back({QStringLiteral("dialog-find-files"),
                           [](QDialog& dialog) { find_text(dialog, QStringLiteral("*.TXT")); }});
  a.find_files->trigger();

  prompts.shots.push_back({QStringLiteral("dialog-drive-information"), nullptr});
  a.drive_information->trigger();

  // Reopens Pictures because the list was reset to the root. Each marked row is the subject of the
  // next properties dialog, named folder for thumbnails and file for logo.png.
  window.open_row(row_named(window, QStringLiteral("Pictures")));
  for (const char* name : {"thumbnails", "logo.png"}) {
    window.controls().list->mark_row(row_named(window, QString::fromUtf8(name)));
    prompts.shots.push_back(
        {QStringLiteral("dialog-properties-") + (name[0] == 't' ? "folder" : "file"), nullptr});
    window.show_properties();
  }

  prompts.shots.push_back({QStringLiteral("dialog-about"), nullptr});
  a.about->trigger();

  // The saving dialog, the program chooser and the question box are built and shown here with
  // sample contents instead of through window commands.
  SaveFlags flags;
  SavingDialog saving(flags, &window);
  saving.show();
  saving.show_file(QStringLiteral("/home/user/Recovered/Pictures/panorama.bmp"),
                   QStringLiteral("panorama.bmp"), QStringLiteral("7"));
  saving.show_progress(42);
  pictures.save(&saving, QStringLiteral("dialog-saving"));
  saving.hide();

  ProgramChooserDialog chooser(QStringLiteral("/tmp/notes.txt"),
                               DesktopApplications::from_environment(), &window);
  chooser.show();
  pictures.save(&chooser, QStringLiteral("dialog-open-with"));
  chooser.hide();

  const auto box = make_message_box(&window, MessageKind::Question,
                                    "Do you want to stop the current process ?", true);
  box->show();
  pictures.save(box.get(), QStringLiteral("dialog-question-box"));
}

// Runs the dialog tour only if the steps reached Browse. Returns 1 when the volume did not mount
// or any picture failed to save, and 0 otherwise.
int tour(const std::filesystem::path& image, const QDir& folder) {
  Pictures pictures(folder);
  TourPrompts prompts(pictures);
  QuietShell shell;
  QuietHost host;
  // The image is the window's only disk slot, which is why select_disk(0) picks it.
  WizardWindow window(prompts, shell, host, {image_file_slot(image)});
  // A fixed size gives every run pictures with the same dimensions.
  window.resize(1060, 680);
  window.show();
  settle();
  tour_steps(window, pictures);
  if (window.step() != WizardWindow::Browse) {
    std::cerr << "take_screenshots: the demo volume did not mount\n";
    return 1;
  }
  tour_dialogs(window, prompts, pictures);
  return pictures.ok() ? 0 : 1;
}

}  // namespace

// Exit codes: 2 for wrong arguments, 1 for folder, mount or write failures, and 0 when every
// picture was saved.
int main(int argc, char** argv) {
  // Set before QApplication is built so that Qt reads it. A platform already named in the
  // environment is kept.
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
