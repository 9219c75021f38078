#pragma once

#include <QMainWindow>
#include <QStandardItemModel>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "disk/disk_enumeration.h"
#include "port/host_shell.h"
#include "port/outcome.h"
#include "recovery/open_file.h"
#include "recovery/recovery_context.h"
#include "recovery/recovery_run.h"
#include "ui/program_host.h"
#include "ui/progress_bridge.h"
#include "ui/window_thread_messages.h"
#include "ui/wizard_layout.h"
#include "ui/wizard_prompts.h"
#include "ui/worker_thread.h"

class QMenu;
class QTreeWidgetItem;

namespace tarvik {

class EntryListModel;
class FolderTreeModel;
class MimeTypes;

// The product's home page, opened by its button and when the program ends.
inline constexpr std::string_view kHomePageUrl = "https://www.velmora.example/tarvik-linux/";

// The status line of a browse step whose scan could not read everything, before what it missed.
inline constexpr std::string_view kScanIncomplete = "The scan is incomplete: ";

// The program's one window: choose a disk, choose a Linux volume on it, browse the rebuilt volume.
// Next and Back move between the steps; the partition search and the mount and scan run on a
// worker thread while the window stays alive, and Stop asks them to end early.
class WizardWindow : public QMainWindow {
  Q_OBJECT

 public:
  enum Step { ChooseDisk = 0, ChooseVolume = 1, Browse = 2 };
  enum class IdentifyOption { PartitionTable = 1, Search = 2 };

  // disks are listed in the order given; prompts answers every question the window asks.
  WizardWindow(WizardPrompts& prompts, HostShell& shell, ProgramHost& host,
               std::vector<DiskSlot> disks, QWidget* parent = nullptr);
  ~WizardWindow() override;

  RecoveryContext& context() { return context_; }
  const WizardControls& controls() const { return c_; }
  int step() const { return step_; }
  bool worker_running() const { return worker_.running(); }
  bool tree_focus() const { return tree_focus_; }
  // When the last scan's worker finished its work, before the window took the results.
  std::chrono::steady_clock::time_point scan_ended_at() const { return scan_ended_at_; }
  EntryListModel* list_model() const { return list_model_; }
  FolderTreeModel* folder_model() const { return folder_model_.get(); }

  // The actions behind the buttons, the keys and the clicks, callable as the user would.
  void next();
  void back();
  void stop();
  void select_disk(int slot);
  void select_volume(int index);
  void open_folder_item(std::uint32_t item);
  // Opens the list's marked row: a folder is listed, a file handed to the desktop.
  void open_marked_row(bool with_chooser);
  // Marks a row of the list and opens it, as a double click does.
  void open_row(int row);
  void set_view_mode(int mode);
  // The program's commands, as the menus, the toolbar and the keys run them.
  void exit_program();
  void live_update();
  void show_help();
  void show_about();
  void open_home_page();
  void save_recovery_snapshot();
  void load_recovery_snapshot();
  // Recover All, or Recover Selected: the list's selected rows, folders with all below them.
  void recover(bool everything);
  void show_settings();
  void show_file_filters();
  void show_find_files();
  void show_drive_information();
  void show_properties();

  // The list's context menu for the marked row; nothing when it is not offered now.
  std::unique_ptr<QMenu> make_context_menu();

 signals:
  // After every change of step and every ending of a worker, when the window is settled.
  void settled();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void connect_controls();
  void connect_commands();
  void connect_dialogs();
  RecoverySelection selected_entries() const;
  void shut_down();
  void snapshot_loaded();
  void show_folder_tree();
  void settle_in_browse_step();
  static void set_shown(QWidget* widget, bool shown);
  void list_disks();
  void show_quick_help(std::string_view text);
  void set_identify_option(IdentifyOption option);
  void show_range_controls(bool shown);
  void show_next(bool shown);
  void show_back(bool shown);
  void show_stop(bool shown);

  void next_at_disk();
  void next_at_volume();
  bool open_disk();
  void list_volumes_from_table();
  void start_search();
  void start_mount();
  void fill_volume_tree();
  void reset_volume_tree();
  QTreeWidgetItem* add_volume_item(std::size_t index);

  void search_finished();
  void mount_failed();
  void mount_finished();
  void apply_progress();
  void release_browse_state();

  void leave_disk_step();
  void return_to_disk_step();
  void enter_browse_step();
  void return_to_volume_step();

  void list_folder_item(std::uint32_t item);
  void reveal_folder_item(std::uint32_t item);
  void show_context_menu(QPoint global);
  bool handle_key(QObject* watched, QKeyEvent* key);
  void stop_worker_for_good();

  WizardPrompts& prompts_;
  HostShell& shell_;
  ProgramHost& host_;
  WindowThreadMessages messages_;
  RecoveryContext context_;
  std::vector<DiskSlot> disks_;
  WizardControls c_;
  WorkerThread worker_;
  ProgressBridge bridge_;
  QTimer progress_timer_;
  PrivateTempFolder temp_folder_;
  std::unique_ptr<MimeTypes> mime_types_;
  QStandardItemModel scanning_root_;
  std::unique_ptr<FolderTreeModel> folder_model_;
  EntryListModel* list_model_ = nullptr;

  QString folder_root_text_;
  int step_ = ChooseDisk;
  IdentifyOption identify_ = IdentifyOption::PartitionTable;
  bool tree_focus_ = false;
  Outcome mount_outcome_ = Outcome::NotFound;
  bool leaving_ = false;  // the user has confirmed that the program ends
  std::chrono::steady_clock::time_point scan_ended_at_;
};

}  // namespace tarvik
