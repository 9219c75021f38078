/*
 * Runs the main recovery wizard through three steps, ChooseDisk, ChooseVolume and Browse, using
 * step_ to decide what Next and Back do. A partition search or a mount-and-scan runs on worker_;
 * its job reports through bridge_, and a 50 ms timer drains that into the progress bar, status
 * line, quick help and info panel. The second callable given to worker_.start runs when the job
 * ends and settles the next step. While a job runs, Next and Back do nothing and session.busy is
 * set. An application-wide event filter tracks whether the folder tree or the list has focus
 * (tree_focus_) and routes keys to handle_key.
 */
#include "ui/wizard_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardItem>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <string>
#include <variant>

#include "ext2/scan_report.h"
#include "ext2/scan_session.h"
#include "recovery/filter_table.h"
#include "recovery/mount_and_scan.h"
#include "ui/entry_list_model.h"
#include "ui/entry_list_view.h"
#include "ui/folder_tree_model.h"
#include "ui/icons.h"
#include "ui/info_panel.h"
#include "ui/mime_types.h"
#include "ui/qt_text.h"
#include "ui/quick_help.h"
#include "volumes/disk_volumes.h"
#include "volumes/partition_search.h"
#include "volumes/partition_table.h"

namespace tarvik {

namespace {

constexpr const char* kWindowTitle = "Velmora Tarvik Linux ( Ext2, Ext3 and Ext4 Volumes )";
constexpr std::string_view kStopQuestion = "Do you want to stop the current process ?";
// Item data roles that hold a disk slot or a volume index on tree items. They sit above
// Qt::UserRole so they never clash with the display text.
constexpr int kSlotRole = Qt::UserRole + 1;
constexpr int kVolumeRole = Qt::UserRole + 2;
// Progress reaches the window at most this often, so a fast scan cannot flood it.
constexpr int kProgressIntervalMs = 50;

// Builds one width per list column. For example, six = false yields a single width for column 0,
// and six = true yields EntryListModel::kBrowseColumnCount widths.
QList<int> column_widths(bool six) {
  QList<int> widths;
  for (int column = 0; column < (six ? EntryListModel::kBrowseColumnCount : 1); ++column) {
    widths.push_back(EntryListModel::column_width(column, six));
  }
  return widths;
}

}  // namespace

// Visibility and enabled state change together, so a hidden control is never left enabled.
void WizardWindow::set_shown(QWidget* widget, bool shown) {
  widget->setVisible(shown);
  widget->setEnabled(shown);
}

WizardWindow::WizardWindow(WizardPrompts& prompts, HostShell& shell, ProgramHost& host,
                           std::vector<DiskSlot> disks, QWidget* parent)
    : QMainWindow(parent),
      prompts_(prompts),
      shell_(shell),
      host_(host),
      messages_(prompts, this),
      context_(messages_),
      disks_(std::move(disks)),
      worker_(this),
      mime_types_(std::make_unique<MimeTypes>(file_icon())) {
  setWindowTitle(QString::fromUtf8(kWindowTitle));
  setWindowIcon(app_icon());
  // The layout must exist before the model is attached and before the connect_* calls, because all
  // of them read pointers from c_.
  c_ = build_wizard_layout(this);
  list_model_ = new EntryListModel(context_.session, *mime_types_, folder_icon(), this);
  c_.list->set_model(list_model_);
  update_menu_state(c_.actions, MenuState::Start);
  c_.info->show_layout(InfoPanel::Layout::DiskInfo);
  show_quick_help(kChooseDiskHelp);
  // Disks are listed once, at construction, from the vector passed in.
  list_disks();
  connect_controls();
  connect_commands();
  connect_dialogs();
  progress_timer_.setInterval(kProgressIntervalMs);
  connect(&progress_timer_, &QTimer::timeout, this, &WizardWindow::apply_progress);
  // Filtering at application level lets key presses sent to any child widget reach handle_key. The
  // destructor removes the filter.
  qApp->installEventFilter(this);
  resize(1060, 640);
}

WizardWindow::~WizardWindow() {
  // The filter is removed first so no events reach a half-destroyed window; then any running job
  // is stopped.
  qApp->removeEventFilter(this);
  stop_worker_for_good();
}

// Asks the job to stop, calls abandon on the message bridge, and then blocks in join until the
// worker thread ends.
void WizardWindow::stop_worker_for_good() {
  if (worker_.running()) {
    context_.session.stop_flag.request();
    messages_.abandon();
    worker_.join();
  }
}

void WizardWindow::connect_controls() {
  connect(c_.next, &QPushButton::clicked, this, &WizardWindow::next);
  connect(c_.back, &QPushButton::clicked, this, &WizardWindow::back);
  connect(c_.stop, &QPushButton::clicked, this, &WizardWindow::stop);
  connect(c_.use_partition_table, &QRadioButton::clicked, this,
          [this] { set_identify_option(IdentifyOption::PartitionTable); });
  connect(c_.search_partition, &QRadioButton::clicked, this,
          [this] { set_identify_option(IdentifyOption::Search); });
  // A press on the "My Computer" root has no slot data and is ignored, as is any press outside the
  // ChooseDisk step.
  connect(c_.disk_tree, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* item) {
    const QVariant slot = item->data(0, kSlotRole);
    if (step_ == ChooseDisk && slot.isValid()) {
      select_disk(slot.toInt());
    }
  });
  // A volume press is ignored while a worker runs, so the selection cannot change during a search.
  connect(c_.volume_tree, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* item) {
    const QVariant volume = item->data(0, kVolumeRole);
    if (step_ == ChooseVolume && volume.isValid() && !worker_.running()) {
      select_volume(volume.toInt());
    }
  });
  connect(c_.folder_tree, &QTreeView::pressed, this, [this](const QModelIndex& index) {
    if (step_ == Browse && folder_model_ && index.isValid()) {
      open_folder_item(folder_model_->item_of(index));
    }
  });
  // The tree viewports get this filter so that eventFilter can match presses against each
  // viewport.
  for (QWidget* tree : {static_cast<QWidget*>(c_.disk_tree), static_cast<QWidget*>(c_.volume_tree),
                        static_cast<QWidget*>(c_.folder_tree)}) {
    static_cast<QAbstractItemView*>(tree)->viewport()->installEventFilter(this);
  }
  // A click in the list moves the focus mark to the list, which changes what Return and the
  // context menu act on.
  connect(c_.list, &EntryListView::clicked, this, [this] { tree_focus_ = false; });
  connect(c_.list, &EntryListView::row_activated, this, &WizardWindow::open_row);
  connect(c_.list, &EntryListView::context_menu_wanted, this, &WizardWindow::show_context_menu);
  // A folder renamed in the list is passed on so the folder tree relabels the same item.
  connect(list_model_, &EntryListModel::folder_renamed, this, [this](std::uint32_t item) {
    if (folder_model_) {
      folder_model_->item_renamed(item);
    }
  });
  connect(c_.actions.view_icons, &QAction::triggered, this, [this] { set_view_mode(0); });
  connect(c_.actions.view_list, &QAction::triggered, this, [this] { set_view_mode(1); });
  connect(c_.actions.view_details, &QAction::triggered, this, [this] { set_view_mode(2); });
}

// Each disk path is added to disk_table in slot order, so slot numbers, table order and child
// order under disk_root all agree. Labels count from zero: "Storage Device0", "Storage Device1".
void WizardWindow::list_disks() {
  for (std::size_t slot = 0; slot < disks_.size(); ++slot) {
    context_.disk_table.add(disks_[slot].path);
    auto* item = new QTreeWidgetItem(c_.disk_root, {QStringLiteral("Storage Device%1").arg(slot)});
    item->setIcon(0, disk_icon());
    item->setData(0, kSlotRole, static_cast<int>(slot));
    item->setToolTip(0, to_qstring(disks_[slot].model + "\n" + disks_[slot].path));
  }
  c_.disk_root->setExpanded(true);
}

void WizardWindow::show_quick_help(std::string_view text) {
  c_.quick_help->setText(to_qstring(text));
}

void WizardWindow::show_next(bool shown) {
  set_shown(c_.next, shown);
}
void WizardWindow::show_back(bool shown) {
  set_shown(c_.back, shown);
}
void WizardWindow::show_stop(bool shown) {
  set_shown(c_.stop, shown);
}

void WizardWindow::show_range_controls(bool shown) {
  c_.range_box->setVisible(shown);
}

// Syncs the stored option, both radio buttons and the range box. Choosing Search resets the range
// to the whole selected disk: for slot 0 it sets start "0" and end to disks_[0].last_sector(). A
// slot past the end of the list gives "0".
void WizardWindow::set_identify_option(IdentifyOption option) {
  identify_ = option;
  c_.use_partition_table->setChecked(option == IdentifyOption::PartitionTable);
  c_.search_partition->setChecked(option == IdentifyOption::Search);
  show_range_controls(option == IdentifyOption::Search);
  if (option == IdentifyOption::Search) {
    const std::size_t slot = context_.session.disk_index;
    c_.start_sector->setText(QStringLiteral("0"));
    c_.end_sector->setText(slot < disks_.size() ? QString::number(disks_[slot].last_sector())
                                                : QStringLiteral("0"));
  }
}

// An out-of-range slot leaves the whole window untouched. A valid slot updates the selection, the
// session disk index, the default scan range and the disk info, and shows Next.
void WizardWindow::select_disk(int slot) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= disks_.size()) {
    return;
  }
  c_.disk_tree->setCurrentItem(c_.disk_root->child(slot));
  context_.session.disk_index = static_cast<std::uint16_t>(slot);
  c_.start_sector->setText(QStringLiteral("0"));
  c_.end_sector->setText(QString::number(disks_[slot].last_sector()));
  c_.info->show_layout(InfoPanel::Layout::DiskInfo);
  c_.info->show_disk(disks_[slot]);
  show_next(true);
}

// Searches the children under the "Linux Partitions" root for the item whose volume role equals
// index and makes it current, then records the index and shows the volume's info.
void WizardWindow::select_volume(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= context_.volumes.count()) {
    return;
  }
  const QTreeWidgetItem* root = c_.volume_tree->topLevelItem(0);
  for (int child = 0; root != nullptr && child < root->childCount(); ++child) {
    if (root->child(child)->data(0, kVolumeRole).toInt() == index) {
      c_.volume_tree->setCurrentItem(root->child(child));
    }
  }
  context_.session.volume_index = static_cast<std::uint16_t>(index);
  c_.info->show_volume(context_.volumes[static_cast<std::size_t>(index)]);
  show_next(true);
}

// ---- Next ------------------------------------------------------------------------------------

void WizardWindow::next() {
  // Next hides itself at once. A selection or an error path shows it again, so a second click
  // cannot start a step twice.
  if (worker_.running()) {
    return;
  }
  context_.filters.clear();
  context_.session.busy = false;
  show_next(false);
  set_view_mode(2);
  if (step_ == ChooseDisk) {
    next_at_disk();
  } else if (step_ == ChooseVolume) {
    next_at_volume();
  }
  // settled is emitted after every Next, including one that stopped on an error.
  emit settled();
}

// An empty reason string from open_selected_disk means the disk opened. Otherwise the reason is
// shown and Next comes back so the user can retry.
bool WizardWindow::open_disk() {
  const std::string reason = context_.open_selected_disk();
  if (reason.empty()) {
    return true;
  }
  prompts_.show_message(MessageKind::Error, reason);
  show_next(true);
  return false;
}

void WizardWindow::next_at_disk() {
  if (!open_disk()) {
    return;
  }
  if (identify_ == IdentifyOption::PartitionTable) {
    list_volumes_from_table();
  } else {
    start_search();
  }
}

void WizardWindow::list_volumes_from_table() {
  read_disk_volumes(context_.disk, context_.volumes);
  // With no volumes found, the window stays in the ChooseDisk step after the message.
  if (context_.volumes.count() == 0) {
    prompts_.show_message(MessageKind::Information, kNoLinuxPartitionFound);
    return;
  }
  reset_volume_tree();
  fill_volume_tree();
  leave_disk_step();
  update_menu_state(c_.actions, MenuState::ChoosingVolume);
  c_.info->show_layout(InfoPanel::Layout::Volume);
  show_quick_help(kChooseVolumeHelp);
  step_ = ChooseVolume;
}

void WizardWindow::reset_volume_tree() {
  c_.volume_tree->clear();
  auto* root = new QTreeWidgetItem(c_.volume_tree, {QStringLiteral("Linux Partitions")});
  root->setIcon(0, disk_icon());
  root->setExpanded(true);
}

// Each item stores its volume index in kVolumeRole, and the volume records tree_item as index + 1,
// so volume 0 gets 1 and volume 3 gets 4.
QTreeWidgetItem* WizardWindow::add_volume_item(std::size_t index) {
  QTreeWidgetItem* root = c_.volume_tree->topLevelItem(0);
  auto* item =
      new QTreeWidgetItem(root, {to_qstring(volume_tree_label(index, context_.volumes[index]))});
  item->setIcon(0, volume_icon());
  item->setData(0, kVolumeRole, static_cast<int>(index));
  context_.volumes[index].tree_item = static_cast<std::uint32_t>(index + 1);
  return item;
}

void WizardWindow::fill_volume_tree() {
  for (std::size_t index = 0; index < context_.volumes.count(); ++index) {
    add_volume_item(index);
  }
  c_.volume_tree->topLevelItem(0)->setExpanded(true);
}

void WizardWindow::start_search() {
  // check_search_range returns either an error message or a SearchRange. A message keeps the disk
  // step and shows Next again.
  const auto checked = check_search_range(to_std_string(c_.start_sector->text()),
                                          to_std_string(c_.end_sector->text()));
  if (const auto* message = std::get_if<std::string_view>(&checked)) {
    prompts_.show_message(MessageKind::Error, *message);
    show_next(true);
    return;
  }
  const SearchRange range = std::get<SearchRange>(checked);
  reset_volume_tree();
  leave_disk_step();
  update_menu_state(c_.actions, MenuState::ChoosingVolume);
  c_.info->show_layout(InfoPanel::Layout::Search, true, range.end);
  show_range_controls(false);
  show_quick_help(kSearchingHelp);
  c_.volume_tree->setEnabled(false);
  // busy stays set while the search runs; search_finished clears it.
  context_.session.busy = true;
  progress_timer_.start();
  // The job reads the disk and fills context_.volumes in the background, reporting through bridge_
  // and watching stop_flag. The tree is disabled until search_finished fills it.
  worker_.start(
      [this, range] {
        search_partitions(context_.disk, range, context_.settings.sectors_per_read,
                          context_.disk.sector_count(), context_.volumes, bridge_,
                          context_.session.stop_flag);
      },
      [this] { search_finished(); });
}

// The timer stops first, and then one last apply_progress shows any update made after the last
// tick. Volumes found before a stop are still listed, and the stop flag is cleared for the next
// job.
void WizardWindow::search_finished() {
  progress_timer_.stop();
  apply_progress();
  fill_volume_tree();
  c_.volume_tree->setEnabled(true);
  context_.session.stop_flag.clear();
  c_.progress->hide();
  c_.status_line->hide();
  show_stop(false);
  show_back(true);
  update_menu_state(c_.actions, MenuState::ChoosingVolume);
  c_.info->show_layout(InfoPanel::Layout::Volume);
  show_quick_help(kChooseVolumeHelp);
  context_.session.busy = false;
  step_ = ChooseVolume;
  emit settled();
}

// A cancelled chooser leaves the window in ChooseVolume with Next hidden.
void WizardWindow::next_at_volume() {
  const std::optional<ScanMode> mode = prompts_.choose_scan_mode();
  if (!mode) {
    return;  // Next comes back when a volume is clicked again
  }
  context_.session.scan_mode = *mode;
  start_mount();
}

// Old browse models are dropped first, so no view keeps pointing at data the new scan will
// replace.
void WizardWindow::start_mount() {
  release_browse_state();
  set_shown(c_.volume_tree, false);
  const VolumeEntry& volume = context_.volumes[context_.session.volume_index];
  folder_root_text_ = volume.name.empty() ? QStringLiteral("Root") : to_qstring(volume.name);
  // The worker rebuilds the folder tree; until it ends the view shows the root alone and reads
  // nothing the worker writes.
  auto* root = new QStandardItem(folder_icon(), folder_root_text_);
  root->setEditable(false);
  scanning_root_.clear();
  scanning_root_.appendRow(root);
  c_.folder_tree->setModel(&scanning_root_);
  c_.trees->setCurrentWidget(c_.folder_tree);
  c_.folder_tree->show();
  c_.folder_tree->setEnabled(false);

  // The mount is starting: counters, progress and Stop; no way back until it ends.
  context_.session.busy = true;
  show_quick_help(kMountingHelp);
  c_.progress->setValue(0);
  c_.progress->show();
  show_back(false);
  show_stop(true);
  c_.info->show_layout(InfoPanel::Layout::Mounting);
  update_menu_state(c_.actions, MenuState::Mounting);
  progress_timer_.start();
  // The job writes mount_outcome_ and scan_ended_at_. The finish callable reads mount_outcome_ to
  // choose between the browse step and the way back to the volume list.
  worker_.start(
      [this] {
        mount_outcome_ = mount_and_scan(context_, bridge_);
        scan_ended_at_ = std::chrono::steady_clock::now();
      },
      [this] { is_mounted(mount_outcome_) ? mount_finished() : mount_failed(); });
}

void WizardWindow::mount_failed() {
  progress_timer_.stop();
  // Progress still pending is taken and thrown away, so a failed mount leaves no stale percent or
  // text behind.
  bridge_.take();
  leave_disk_step();
  update_menu_state(c_.actions, MenuState::ChoosingVolume);
  c_.info->show_layout(InfoPanel::Layout::Volume);
  show_quick_help(kChooseVolumeHelp);
  c_.folder_tree->setEnabled(false);
  release_browse_state();
  c_.trees->setCurrentWidget(c_.volume_tree);
  set_shown(c_.volume_tree, true);
  c_.progress->hide();
  c_.status_line->hide();
  show_stop(false);
  context_.session.stop_flag.clear();
  emit settled();
}

// Progress is drained once more after the timer stops, and then the window moves to Browse.
void WizardWindow::mount_finished() {
  progress_timer_.stop();
  apply_progress();
  show_stop(false);
  step_ = Browse;
  context_.session.stop_flag.clear();
  show_back(true);
  settle_in_browse_step();
  // What the scan could not read stays in sight while browsing: a folder that looks empty may
  // only be unreadable, and a file missing from the list may still be on the disk.
  if (const std::string damage = describe_scan_damage(context_.session.report); !damage.empty()) {
    c_.status_line->setText(to_qstring(std::string(kScanIncomplete) + damage));
    c_.status_line->show();
  }
  // mount_finished runs only when is_mounted accepted the outcome, so an OutOfMemory scan still
  // reaches browsing and this box follows it.
  if (mount_outcome_ == Outcome::OutOfMemory) {
    // What was found before memory ran out is listed behind the box and can still be recovered.
    prompts_.show_message(MessageKind::Error, kOutOfMemory);
  }
}

// The browse step over the folder tree just built: its view, the list of the root folder, and
// the commands of browsing.
void WizardWindow::settle_in_browse_step() {
  // Column setup comes before the model is shown and the root folder is opened, so the first
  // listing uses the browse columns.
  enter_browse_step();
  show_folder_tree();
  c_.info->show_layout(InfoPanel::Layout::Cleared);
  c_.list->show();
  c_.progress->hide();
  update_menu_state(c_.actions, MenuState::Browsing);
  context_.session.busy = false;
  show_quick_help(kBrowseHelp);
  list_model_->set_editable(true);
  open_folder_item(FolderTree::kRootItem);
  emit settled();
}

// The folder tree built by the worker or the snapshot load, in its view.
void WizardWindow::show_folder_tree() {
  // A fresh model is built on each entry from the session and context_.folder_tree, labelled with
  // the root text chosen in start_mount, and the root is expanded.
  folder_model_ =
      std::make_unique<FolderTreeModel>(context_.session, context_.folder_tree, folder_root_text_,
                                        FolderIcons{folder_icon(), open_folder_icon()});
  c_.folder_tree->setModel(folder_model_.get());
  c_.trees->setCurrentWidget(c_.folder_tree);
  set_shown(c_.folder_tree, true);
  c_.folder_tree->expand(folder_model_->index_of_item(FolderTree::kRootItem));
}

// Every field of the update is optional and is applied only when present. The percent is clamped,
// so 130 shows as 100 and -5 as 0.
void WizardWindow::apply_progress() {
  ProgressUpdate update = bridge_.take();
  if (update.percent) {
    c_.progress->setValue(std::clamp(*update.percent, 0, 100));
  }
  if (update.status) {
    c_.status_line->setText(to_qstring(*update.status));
  }
  if (update.instruction) {
    show_quick_help(*update.instruction);
  }
  for (const auto& [value, text] : update.values) {
    c_.info->set_value(value, text);
  }
}

// ---- Back and Stop ---------------------------------------------------------------------------

void WizardWindow::back() {
  // Back does nothing while a job runs. It always clears and hides the list before stepping back.
  if (worker_.running()) {
    return;
  }
  set_view_mode(2);
  show_next(false);
  list_model_->clear();
  c_.list->hide();
  if (step_ == ChooseVolume) {
    // Leaving ChooseVolume closes the disk, so the next Next opens it again through open_disk.
    context_.disk.close();
    return_to_disk_step();
    update_menu_state(c_.actions, MenuState::BackAtDisk);
    c_.info->show_layout(InfoPanel::Layout::DiskInfo);
    step_ = ChooseDisk;
    show_quick_help(kBackToDiskHelp);
  } else if (step_ == Browse) {
    // Leaving Browse drops the scan's lists and the status text that described scan damage.
    context_.session.clear_scan_lists();
    return_to_volume_step();
    step_ = ChooseVolume;
    update_menu_state(c_.actions, MenuState::ChoosingVolume);
    c_.info->show_layout(InfoPanel::Layout::Volume);
    show_quick_help(kBackToVolumeHelp);
    c_.status_line->hide();
    c_.status_line->clear();
  }
  emit settled();
}

void WizardWindow::stop() {
  // Stop only sets the flag after a Yes. The running job notices the flag, and its finish callable
  // then restores the controls.
  if (prompts_.ask_yes_no(MessageKind::Question, kStopQuestion) == Answer::Yes) {
    context_.session.stop_flag.request();
  }
}

// The list is cleared and the view is detached before folder_model_ is destroyed, so neither the
// list nor the view holds rows of a deleted model.
void WizardWindow::release_browse_state() {
  list_model_->clear();
  list_model_->set_editable(false);
  c_.folder_tree->setModel(nullptr);
  folder_model_.reset();
}

// ---- The views of each step ------------------------------------------------------------------

void WizardWindow::leave_disk_step() {
  // Switches the stack to the volume tree and hides the identify options. In Search mode Next and
  // Back stay hidden while Stop and a zeroed progress bar appear for the search.
  set_shown(c_.disk_tree, false);
  c_.trees->setCurrentWidget(c_.volume_tree);
  set_shown(c_.volume_tree, true);
  list_model_->clear();
  c_.identify_box->hide();
  show_back(true);
  if (identify_ == IdentifyOption::Search) {
    show_next(false);
    show_back(false);
    show_stop(true);
    c_.progress->setValue(0);
    c_.progress->show();
  }
}

// Reverses leave_disk_step, and shows the range box again only when Search is the chosen option.
void WizardWindow::return_to_disk_step() {
  c_.trees->setCurrentWidget(c_.disk_tree);
  set_shown(c_.disk_tree, true);
  set_shown(c_.volume_tree, false);
  list_model_->clear();
  c_.identify_box->show();
  show_back(false);
  show_range_controls(identify_ == IdentifyOption::Search);
}

void WizardWindow::enter_browse_step() {
  list_model_->set_browse_columns(true);
  c_.list->set_column_widths(column_widths(true));
  c_.status_line->setText(to_qstring(kCreatingTree));
}

void WizardWindow::return_to_volume_step() {
  release_browse_state();
  c_.trees->setCurrentWidget(c_.volume_tree);
  set_shown(c_.volume_tree, true);
  list_model_->set_browse_columns(false);
  c_.list->set_column_widths(column_widths(false));
}

// Mode 0 means icons, 1 means list, and any other value means details.
void WizardWindow::set_view_mode(int mode) {
  c_.list->set_mode(mode == 0   ? EntryListView::Mode::Icons
                    : mode == 1 ? EntryListView::Mode::List
                                : EntryListView::Mode::Details);
}

// ---- Browsing --------------------------------------------------------------------------------

void WizardWindow::open_folder_item(std::uint32_t item) {
  // Outside Browse, or before a folder model exists, opening does nothing. Otherwise focus moves
  // to the tree, the folder is listed and its item is revealed.
  if (step_ != Browse || !folder_model_) {
    return;
  }
  tree_focus_ = true;
  list_folder_item(item);
  reveal_folder_item(item);
}

void WizardWindow::list_folder_item(std::uint32_t item) {
  const FolderTree& tree = context_.folder_tree;
  // Inode 2 is used unless the item exists and names a directory record, in which case that
  // record's inode is used.
  std::uint32_t inode = 2;  // the root folder, also for an item that names no folder
  if (tree.has_item(item) && tree.item(item).record != FolderTree::kNoRecord) {
    inode = context_.session.directories()[tree.item(item).record].inode;
  }
  const FilterTable& filters = context_.filters;
  NameFilter passes;
  // passes is left empty when the filter table has no filters. The lambda captures filters by
  // reference, which stays valid because the table is a member of context_.
  if (filters.filter_count() > 0) {
    passes = [&filters](std::string_view name) { return passes_filters(filters, name); };
  }
  list_model_->show_rows(
      list_folder(context_.session, tree, inode, passes,
                  [this](std::string_view name) { return mime_types_->type_name(name); }));
}

// Every ancestor is expanded before the item is selected, so scrollTo can bring a deep item into
// view.
void WizardWindow::reveal_folder_item(std::uint32_t item) {
  const QModelIndex index = folder_model_->index_of_item(item);
  for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) {
    c_.folder_tree->expand(up);
  }
  c_.folder_tree->setCurrentIndex(index);
  c_.folder_tree->scrollTo(index);
  c_.folder_tree->setFocus();
}

// When the tree has focus, its current item opens. Otherwise the marked list row opens: a file
// goes to open_found_file (with_chooser asks which program to use) and a folder opens its tree
// item.
void WizardWindow::open_marked_row(bool with_chooser) {
  if (step_ != Browse) {
    return;
  }
  if (tree_focus_) {
    const QModelIndex current = c_.folder_tree->currentIndex();
    if (current.isValid()) {
      open_folder_item(folder_model_->item_of(current));
    }
    return;
  }
  const EntryRow* row = list_model_->row_at(c_.list->marked_row());
  if (row == nullptr) {
    return;
  }
  if (row->kind == RecordKind::File) {
    open_found_file(context_, context_.session.files()[row->record].ordinal, with_chooser,
                    temp_folder_, shell_);
    return;
  }
  open_folder_item(context_.session.directories()[row->record].tree_item);
}

void WizardWindow::open_row(int row) {
  tree_focus_ = false;
  if (step_ == Browse) {
    c_.list->mark_row(row);
    open_marked_row(false);
  }
}

std::unique_ptr<QMenu> WizardWindow::make_context_menu() {
  const EntryRow* row = list_model_->row_at(c_.list->marked_row());
  // No menu is made outside Browse, while the tree has focus, during a job, or when no row is
  // marked.
  if (step_ != Browse || tree_focus_ || context_.session.busy || row == nullptr) {
    return nullptr;
  }
  auto menu = std::make_unique<QMenu>(this);
  menu->addAction(QStringLiteral("&Open"), this, [this] { open_marked_row(false); });
  QAction* open_with =
      menu->addAction(QStringLiteral("Open &With..."), this, [this] { open_marked_row(true); });
  open_with->setEnabled(row->kind == RecordKind::File);
  // The commands shared with the menus run the same actions, and are grayed when those are.
  const auto add_shared = [&menu](const char* text, QAction* shared) {
    QAction* action = menu->addAction(QString::fromUtf8(text), shared, &QAction::trigger);
    action->setEnabled(shared->isEnabled());
  };
  menu->addSeparator();
  add_shared("&Recover Selected...", c_.actions.recover_selected);
  add_shared("Recover &All...", c_.actions.recover_all);
  menu->addSeparator();
  QMenu* view = menu->addMenu(QStringLiteral("&View"));
  view->addAction(QStringLiteral("Ico&ns     "), this, [this] { set_view_mode(0); });
  view->addAction(QStringLiteral("&List"), this, [this] { set_view_mode(1); });
  view->addAction(QStringLiteral("&Details"), this, [this] { set_view_mode(2); });
  menu->addSeparator();
  add_shared("&Find Files...", c_.actions.find_files);
  menu->addSeparator();
  menu->addAction(QStringLiteral("Re&name"), this, [this] { c_.list->begin_rename(); });
  menu->addSeparator();
  add_shared("&Settings...", c_.actions.settings);
  menu->addSeparator();
  menu->addAction(QStringLiteral("&Properties..."), this, &WizardWindow::show_properties);
  return menu;
}

void WizardWindow::show_context_menu(QPoint global) {
  tree_focus_ = false;
  // The menu lives only for the modal exec call, and the unique_ptr deletes it afterwards.
  if (const std::unique_ptr<QMenu> menu = make_context_menu()) {
    activateWindow();
    menu->exec(global);
  }
}

// ---- Mouse and keys --------------------------------------------------------------------------

bool WizardWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    // A press on any tree's viewport marks tree focus. A press on empty space makes the model's
    // first row current.
    for (QAbstractItemView* tree : {static_cast<QAbstractItemView*>(c_.disk_tree),
                                    static_cast<QAbstractItemView*>(c_.volume_tree),
                                    static_cast<QAbstractItemView*>(c_.folder_tree)}) {
      if (watched == tree->viewport()) {
        tree_focus_ = true;
        // A press on empty space selects the root and changes nothing else.
        const auto* press = static_cast<QMouseEvent*>(event);
        if (!tree->indexAt(press->position().toPoint()).isValid() && tree->model() != nullptr) {
          tree->setCurrentIndex(tree->model()->index(0, 0));
        }
      }
    }
  }
  if (event->type() == QEvent::KeyPress) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only key presses to widgets whose top-level window is this one are handled, so dialogs and
    // other windows keep their own keys.
    if (widget != nullptr && widget->window() == this) {
      return handle_key(watched, static_cast<QKeyEvent*>(event));
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// Returns true to consume the key. Tab swaps focus between the tree and the list, Escape is
// swallowed unless a rename is open, Return opens the marked row, and the menu key opens the
// context menu at the marked row.
bool WizardWindow::handle_key(QObject*, QKeyEvent* key) {
  const bool renaming = c_.list->renaming();
  switch (key->key()) {
    case Qt::Key_Tab:
      if (renaming || step_ != Browse) {
        return false;
      }
      tree_focus_ = !tree_focus_;
      if (tree_focus_) {
        c_.folder_tree->setFocus(Qt::TabFocusReason);
      } else {
        c_.list->current_view()->setFocus(Qt::TabFocusReason);
      }
      return true;
    case Qt::Key_Escape:
      return !renaming;  // never closes the window; an edit in progress is cancelled by it
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (renaming) {
        return false;
      }
      if (step_ == Browse) {
        tree_focus_ = c_.folder_tree->hasFocus();
        open_marked_row(false);
      }
      return true;
    case Qt::Key_Menu:
      if (step_ == Browse && !tree_focus_) {
        const QRect rect = c_.list->current_view()->visualRect(
            list_model_->index(std::max(c_.list->marked_row(), 0), 0));
        show_context_menu(c_.list->current_view()->viewport()->mapToGlobal(rect.center()));
      }
      return true;
    case Qt::Key_F1:
      show_help();
      return true;
    case Qt::Key_F2:
      if (step_ == Browse && !tree_focus_ && !renaming) {
        c_.list->begin_rename();
      }
      return true;
    default:
      return false;
  }
}

}  // namespace tarvik
