// The window's program-level commands: Exit and Close, Live Update, Help, About, the home page,
// and saving and loading recovery snapshots.
#include <QAction>
#include <QCloseEvent>
#include <QGroupBox>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeView>
#include <QTreeWidget>

#include "recovery/snapshot.h"
#include "ui/entry_list_model.h"
#include "ui/entry_list_view.h"
#include "ui/folder_tree_model.h"
#include "ui/icons.h"
#include "ui/info_panel.h"
#include "ui/qt_text.h"
#include "ui/quick_help.h"
#include "ui/wizard_window.h"

namespace tarvik {

namespace {

constexpr std::string_view kExitQuestion = "Do you really want to exit ?";
constexpr std::string_view kUpdateProgramName = "Tarvik Live Update";
constexpr std::string_view kUpdateMissing =
    "Live Update file not found. Please re-install the software.";
constexpr std::string_view kUpdateQuestion =
    "The application will be closed if you want to run Live Update of the software. Continue ?";
// This is passed as the update program's only command-line argument.
constexpr std::string_view kUpdateArgument = "<ZPIMU>";
constexpr std::string_view kHelpFileName = "Velmora Tarvik Linux.chm";
constexpr const char* kAboutTitle = "About Velmora Tarvik Linux";
constexpr const char* kAboutText = "Velmora Tarvik Linux Version 4.02";

}  // namespace

// Called once: each extra call would add a second connection, and the slot would run twice per
// trigger.
void WizardWindow::connect_commands() {
  const WizardActions& a = c_.actions;
  connect(a.exit, &QAction::triggered, this, &WizardWindow::exit_program);
  connect(a.live_update, &QAction::triggered, this, &WizardWindow::live_update);
  connect(a.help_contents, &QAction::triggered, this, &WizardWindow::show_help);
  connect(a.about, &QAction::triggered, this, &WizardWindow::show_about);
  connect(c_.home_page, &QPushButton::clicked, this, &WizardWindow::open_home_page);
  connect(a.save_snapshot, &QAction::triggered, this, &WizardWindow::save_recovery_snapshot);
  connect(a.load_snapshot, &QAction::triggered, this, &WizardWindow::load_recovery_snapshot);
}

void WizardWindow::open_home_page() {
  host_.open_url(std::string(kHomePageUrl));
}

// Stops the worker, releases the lists and says goodbye through the home page.
void WizardWindow::shut_down() {
  // The worker is stopped first, so the scan lists are cleared only once no worker is running.
  stop_worker_for_good();
  context_.session.clear_scan_lists();
  open_home_page();
  // leaving_ tells closeEvent that the exit was already confirmed and shut down, so the close that
  // follows neither asks again nor shuts down a second time.
  leaving_ = true;
}

void WizardWindow::exit_program() {
  // Any answer but Yes keeps the program running.
  if (prompts_.ask_yes_no(MessageKind::Question, kExitQuestion) != Answer::Yes) {
    return;
  }
  shut_down();
  close();
}

void WizardWindow::closeEvent(QCloseEvent* event) {
  // A close from the title bar or the system arrives without leaving_ set and gets the same
  // question, while exit_program and live_update set it before their close() so it passes straight
  // through.
  if (!leaving_) {
    if (prompts_.ask_yes_no(MessageKind::Question, kExitQuestion) != Answer::Yes) {
      // ignore() keeps the window open and the program running.
      event->ignore();
      return;
    }
    shut_down();
  }
  event->accept();
}

void WizardWindow::live_update() {
  // program_folder's result is joined to the name as is, with no separator added between them.
  const std::string program = host_.program_folder() + std::string(kUpdateProgramName);
  if (!host_.file_exists(program)) {
    prompts_.show_message(MessageKind::Error, kUpdateMissing);
    return;
  }
  // The file is checked before the question, so the user is never asked to close for an update
  // that cannot start.
  if (prompts_.ask_yes_no(MessageKind::Question, kUpdateQuestion) != Answer::Yes) {
    return;
  }
  // The update program is started before the shutdown, and the close that follows does not ask
  // again because shut_down has set leaving_.
  host_.start_program(program, {std::string(kUpdateArgument)});
  shut_down();
  close();
}

void WizardWindow::show_help() {
  const std::string help = host_.program_folder() + std::string(kHelpFileName);
  if (!host_.file_exists(help)) {
    // The message starts with a space, then the help file's name.
    prompts_.show_message(MessageKind::Error, " " + std::string(kHelpFileName) + " not found");
    return;
  }
  host_.open_document(help);
}

void WizardWindow::show_about() {
  QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kAboutTitle),
                  QString::fromUtf8(kAboutText), QMessageBox::Ok, this);
  box.setIconPixmap(app_icon().pixmap(64, 64));
  box.setObjectName(QStringLiteral("aboutBox"));
  // The box runs through prompts_, like every other dialog the window opens.
  prompts_.run_dialog(box);
}

void WizardWindow::save_recovery_snapshot() {
  // Saving works only in the browse step with no worker running; a trigger from any other state
  // does nothing.
  if (step_ != Browse || worker_.running()) {
    return;
  }
  if (const std::optional<std::string> path = prompts_.choose_snapshot_to_save()) {
    save_snapshot(context_, *path);
  }
}

void WizardWindow::load_recovery_snapshot() {
  if (step_ != ChooseDisk || worker_.running()) {
    return;
  }
  const std::optional<std::string> path = prompts_.choose_snapshot_to_load();
  if (!path) {
    return;
  }
  // The browse state is released before loading, so it is dropped even when the load fails and the
  // window stays at the disk step.
  release_browse_state();
  // The load runs here, synchronously, reporting its progress to nothing.
  NoProgress quiet;
  if (!load_snapshot(context_, *path, quiet, true)) {
    return;
  }
  snapshot_loaded();
}

// The browse step, straight from a loaded snapshot: no Next, and no Back either, since no volume
// step was ever filled for it.
void WizardWindow::snapshot_loaded() {
  // The disk tree and the disk-step boxes are hidden here because the window jumps straight from
  // the disk step to browse.
  set_shown(c_.disk_tree, false);
  c_.identify_box->hide();
  c_.range_box->hide();
  // step_ must be Browse before settle_in_browse_step runs and before the browse-only commands
  // check it.
  step_ = Browse;
  folder_root_text_ = QStringLiteral("Root");
  show_next(false);
  show_back(false);
  show_stop(false);
  settle_in_browse_step();
}

}  // namespace tarvik
