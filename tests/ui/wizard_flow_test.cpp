/*
 * Tests the recovery wizard window by driving it with simulated clicks, key presses and direct
 * calls, then reading back its step, its widgets and its models. Each test opens one or more test
 * disk images through the WizardTest fixture. That fixture supplies list_volumes to reach the
 * volume step and scan_first_volume to run a scan. Scripted prompts supply the user's answers to
 * the scan mode chooser and the stop question. The shell records the files that would be opened.
 * After any action that starts the background worker, the test waits for the worker before it
 * inspects results, because the models are filled only when the worker finishes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <algorithm>

#include "support/image_file.h"
#include "ui/entry_list_model.h"
#include "ui/entry_list_view.h"
#include "ui/folder_tree_model.h"
#include "ui/info_panel.h"
#include "ui/qt_text.h"
#include "ui/quick_help.h"
#include "volumes/partition_search.h"
#include "volumes/partition_table.h"
#include "wizard_fixture.h"
#include "wizard_images.h"

namespace tarvik::testing {
namespace {

using ::testing::ElementsAre;

// The entries at the root of the flow volume in sorted order. Comparisons go through sorted(), so
// they never depend on the order the list model uses. readme.txt is the only file; the other four
// are folders, which is why the folder tree shows every name except readme.txt.
const std::vector<std::string> kRootRows = {"docs", "lost+found", "many", "photos", "readme.txt"};

// The vector is taken by value, so the caller's copy stays unsorted and a temporary can be passed
// straight in.
std::vector<std::string> sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

using WizardFlowTest = WizardTest;

// Two images give two disk slots, numbered from 0 in the order they were passed. Before any disk
// is chosen, every navigation button is both hidden and disabled.
TEST_F(WizardFlowTest, StartsAtTheDiskStepWithNothingToPressYet) {
  open({WizardImages::get().flow, WizardImages::get().no_linux});
  EXPECT_EQ(window_->windowTitle().toStdString(),
            "Velmora Tarvik Linux ( Ext2, Ext3 and Ext4 Volumes )");
  EXPECT_EQ(window_->step(), WizardWindow::ChooseDisk);
  EXPECT_EQ(c().disk_root->text(0).toStdString(), "My Computer");
  ASSERT_EQ(c().disk_root->childCount(), 2);
  EXPECT_EQ(c().disk_root->child(0)->text(0).toStdString(), "Storage Device0");
  EXPECT_EQ(c().disk_root->child(1)->text(0).toStdString(), "Storage Device1");
  // Visibility and enabled state are checked separately, because a button can be enabled yet
  // hidden, and each state can be wrong on its own.
  for (QPushButton* button : {c().next, c().back, c().stop}) {
    EXPECT_FALSE(button->isVisible());
    EXPECT_FALSE(button->isEnabled());
  }
  EXPECT_EQ(c().next->toolTip().toStdString(), "Go to next step");
  EXPECT_EQ(c().back->toolTip().toStdString(), "Go to previous step");
  EXPECT_EQ(c().stop->toolTip().toStdString(), "Stops the current process");
  EXPECT_TRUE(c().use_partition_table->isChecked());
  EXPECT_FALSE(c().range_box->isVisible());
  EXPECT_FALSE(c().progress->isVisible());
  EXPECT_FALSE(c().list->isVisible());
  // The help text carries a leading newline and a fixed indent on every line, so it is compared
  // byte for byte.
  EXPECT_EQ(c().quick_help->text().toStdString(),
            "\n                1. Select the disk to recover from left pane."
            "\n                2. Select the Volume Identify Option."
            "\n                3. Click Next Button.");
  // The captions keep their trailing padding spaces, and the exact strings are what is checked.
  EXPECT_EQ(c().info->caption(0)->text().toStdString(), "Model                  ");
  EXPECT_EQ(c().info->caption(4)->text().toStdString(), "Sectors Per Track ");
  EXPECT_TRUE(c().actions.load_snapshot->isEnabled());
  EXPECT_TRUE(c().actions.settings->isEnabled());
  EXPECT_FALSE(c().actions.recover_all->isEnabled());
  EXPECT_FALSE(c().actions.find_files->isEnabled());
}

TEST_F(WizardFlowTest, ClickingADiskShowsItsDetailsAndNext) {
  open({WizardImages::get().flow});
  click_item(c().disk_tree, c().disk_root);  // the root changes nothing
  EXPECT_FALSE(c().next->isVisible());
  click_item(c().disk_tree, c().disk_root->child(0));
  EXPECT_TRUE(c().next->isVisible());
  EXPECT_TRUE(c().next->isEnabled());
  // The slot is computed independently from the image file and serves as the reference for the
  // info panel and the end sector field.
  const DiskSlot slot = image_file_slot(WizardImages::get().flow);
  EXPECT_EQ(c().info->value(0)->text().toStdString(), slot.model);
  EXPECT_EQ(c().info->value(2)->text().toUInt(), slot.cylinders);
  // The end sector field is already filled with the last sector, sectors - 1, before the search
  // option is chosen.
  EXPECT_EQ(c().end_sector->text().toULongLong(), slot.sectors - 1);
  // Choosing the search shows the range from 0 to the disk's last sector, not the last one of a
  // whole cylinder.
  QTest::mouseClick(c().search_partition, Qt::LeftButton);
  EXPECT_TRUE(c().range_box->isVisible());
  EXPECT_EQ(c().start_sector->text().toStdString(), "0");
  EXPECT_EQ(c().end_sector->text().toULongLong(), slot.sectors - 1);
  // With 255 heads and 63 sectors per track, one cylinder holds 16065 sectors. If the image held
  // an exact multiple of that, the last sector of the last whole cylinder would equal the disk's
  // last sector, and the check above would prove nothing.
  ASSERT_NE(slot.sectors % (255 * 63), 0u) << "the image must not end on a whole cylinder";
  QTest::mouseClick(c().use_partition_table, Qt::LeftButton);
  EXPECT_FALSE(c().range_box->isVisible());
}

TEST_F(WizardFlowTest, WalksFromDiskToBrowseAndBackAndScansAgain) {
  open({WizardImages::get().flow});
  list_volumes();
  EXPECT_EQ(window_->step(), WizardWindow::ChooseVolume);
  EXPECT_EQ(c().volume_tree->topLevelItem(0)->text(0).toStdString(), "Linux Partitions");
  ASSERT_EQ(c().volume_tree->topLevelItem(0)->childCount(), 1);
  EXPECT_EQ(volume_item(0)->text(0).toStdString(), "Linux Partition 1 ( flow ) ");
  EXPECT_FALSE(c().disk_tree->isVisible());
  EXPECT_TRUE(c().back->isVisible());
  EXPECT_FALSE(c().next->isVisible());
  EXPECT_EQ(c().quick_help->text().toStdString(),
            "\n                1. Select the Partition to recover from left pane."
            "\n                2. Click Next Button.");

  click_item(c().volume_tree, volume_item(0));
  EXPECT_EQ(c().info->value(0)->text().toStdString(), "Linux Volume");
  EXPECT_EQ(c().info->value(1)->text().toStdString(), "flow");
  EXPECT_EQ(c().info->value(2)->text().toStdString(), "2048");
  EXPECT_EQ(c().info->value(3)->text().toStdString(), "12 MB ( Approx )");
  ASSERT_TRUE(c().next->isVisible());
  QTest::mouseClick(c().next, Qt::LeftButton);
  ASSERT_TRUE(wait_for_worker(*window_));
  // The mode chooser is asked once for each scan started; the second scan below raises the count
  // to 2.
  EXPECT_EQ(prompts_.mode_questions, 1);
  EXPECT_TRUE(prompts_.shown.empty());

  EXPECT_EQ(window_->step(), WizardWindow::Browse);
  EXPECT_TRUE(c().folder_tree->isVisible());
  EXPECT_TRUE(c().folder_tree->isEnabled());
  EXPECT_TRUE(c().list->isVisible());
  EXPECT_TRUE(c().back->isVisible());
  EXPECT_FALSE(c().stop->isVisible());
  EXPECT_FALSE(c().progress->isVisible());
  EXPECT_TRUE(c().actions.recover_all->isEnabled());
  EXPECT_FALSE(c().actions.load_snapshot->isEnabled());
  EXPECT_EQ(c().quick_help->text().toStdString(), to_qstring(kBrowseHelp).toStdString());

  const FolderTreeModel& tree = *window_->folder_model();
  ASSERT_EQ(tree.rowCount({}), 1);
  const QModelIndex root = tree.index(0, 0, {});
  EXPECT_EQ(root.data().toString().toStdString(), "flow");
  EXPECT_EQ(sorted(column_texts(tree, 0, root)),
            (std::vector<std::string>{"docs", "lost+found", "many", "photos"}));
  EXPECT_EQ(sorted(list_names()), kRootRows);
  const QAbstractItemModel& list = *window_->list_model();
  ASSERT_EQ(list.columnCount(), 6);
  std::vector<std::string> headers;
  for (int column = 0; column < 6; ++column) {
    headers.push_back(list.headerData(column, Qt::Horizontal).toString().toStdString());
  }
  EXPECT_THAT(headers, ElementsAre("Name", "Type", "Size", "Date", "Time", "Sector"));

  // Back from the browse step discards the scan. The session lists become empty, and the list
  // model falls back to a single Details column whose header is padded with 44 spaces.
  QTest::mouseClick(c().back, Qt::LeftButton);
  EXPECT_EQ(window_->step(), WizardWindow::ChooseVolume);
  EXPECT_TRUE(window_->context().session.directories().empty());
  EXPECT_TRUE(window_->context().session.files().empty());
  EXPECT_FALSE(c().list->isVisible());
  EXPECT_TRUE(c().volume_tree->isVisible());
  ASSERT_EQ(list.columnCount(), 1);
  EXPECT_EQ(list.headerData(0, Qt::Horizontal).toString().toStdString(),
            std::string(44, ' ') + "Details");
  EXPECT_FALSE(c().actions.recover_all->isEnabled());

  // Selecting the volume again and pressing Next rescans from scratch and gives the same root
  // rows.
  scan_first_volume();
  EXPECT_EQ(window_->step(), WizardWindow::Browse);
  EXPECT_EQ(sorted(list_names()), kRootRows);
  EXPECT_EQ(prompts_.mode_questions, 2);

  // Back twice reaches the disk step with its own help text.
  QTest::mouseClick(c().back, Qt::LeftButton);
  QTest::mouseClick(c().back, Qt::LeftButton);
  EXPECT_EQ(window_->step(), WizardWindow::ChooseDisk);
  EXPECT_TRUE(c().disk_tree->isVisible());
  EXPECT_TRUE(c().identify_box->isVisible());
  EXPECT_TRUE(c().actions.load_snapshot->isEnabled());
  EXPECT_EQ(c().quick_help->text().toStdString(), to_qstring(kBackToDiskHelp).toStdString());
}

TEST_F(WizardFlowTest, CancellingTheModeChooserKeepsNextHiddenUntilTheVolumeIsClickedAgain) {
  open({WizardImages::get().flow});
  list_volumes();
  // An empty optional is how the script cancels the chooser. No worker starts, the wizard stays on
  // the volume step, and Next hides until the volume is selected again.
  prompts_.modes = {std::nullopt};
  click_item(c().volume_tree, volume_item(0));
  QTest::mouseClick(c().next, Qt::LeftButton);
  EXPECT_FALSE(window_->worker_running());
  EXPECT_EQ(window_->step(), WizardWindow::ChooseVolume);
  EXPECT_FALSE(c().next->isVisible());
  click_item(c().volume_tree, volume_item(0));
  EXPECT_TRUE(c().next->isVisible());
}

TEST_F(WizardFlowTest, AnExtensiveScanIsWhatTheChooserSaid) {
  open({WizardImages::get().flow});
  list_volumes();
  // The script picks the extensive mode. The session records that mode, and the listed names must
  // include the volume's known entries; lost+found is not required.
  prompts_.modes = {ScanMode::Extensive};
  scan_first_volume();
  EXPECT_EQ(window_->context().session.scan_mode, ScanMode::Extensive);
  EXPECT_EQ(window_->step(), WizardWindow::Browse);
  const auto names = list_names();
  for (const char* name : {"docs", "many", "photos", "readme.txt"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
}

// A disk whose partition table holds no Linux volume produces exactly one information box and
// leaves the wizard on the disk step with Next hidden.
TEST_F(WizardFlowTest, NoLinuxVolumeInTheTableKeepsTheDiskStep) {
  open({WizardImages::get().no_linux});
  list_volumes();
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].kind, MessageKind::Information);
  EXPECT_EQ(prompts_.shown[0].text, kNoLinuxPartitionFound);
  EXPECT_EQ(window_->step(), WizardWindow::ChooseDisk);
  EXPECT_FALSE(c().next->isVisible());
  EXPECT_TRUE(c().disk_tree->isVisible());
}

// The image's table is zeroed, so the volume can be found only by the sector search, here limited
// to sectors 0 to 40000.
TEST_F(WizardFlowTest, SearchFindsTheVolumeOfADiskWhoseTableIsGone) {
  open({WizardImages::get().zeroed_mbr});
  click_item(c().disk_tree, c().disk_root->child(0));
  QTest::mouseClick(c().search_partition, Qt::LeftButton);
  c().end_sector->setText(QStringLiteral("40000"));
  QTest::mouseClick(c().next, Qt::LeftButton);
  // The worker may already have finished by the time this line runs, so either Stop is visible or
  // nothing is running. Back stays hidden during the search.
  EXPECT_TRUE(c().stop->isVisible() || !window_->worker_running());
  EXPECT_FALSE(c().back->isVisible());
  ASSERT_TRUE(wait_for_worker(*window_));
  EXPECT_EQ(window_->step(), WizardWindow::ChooseVolume);
  ASSERT_EQ(c().volume_tree->topLevelItem(0)->childCount(), 1);
  EXPECT_EQ(volume_item(0)->text(0).toStdString(), "Linux Partition 1 ( flow ) ");
  EXPECT_TRUE(c().volume_tree->isEnabled());
  EXPECT_TRUE(c().back->isVisible());
  EXPECT_FALSE(c().stop->isVisible());
  EXPECT_FALSE(c().progress->isVisible());
  scan_first_volume();
  EXPECT_EQ(sorted(list_names()), kRootRows);
}

// One search range to type in and the error box it should produce.
struct RangeCase {
  const char* start;
  const char* end;
  std::string_view message;  // empty: accepted
};

TEST_F(WizardFlowTest, TheSearchRangeIsCheckedBeforeAnythingStarts) {
  // The value 18446744073709551616 is 2^64, one past the largest 64-bit number. The pair with
  // start 2^32 and end "x" reports the end, which shows that the start is accepted at 2^32 and is
  // checked first. An end equal to the start is refused like an end before it. The 5000000001 case
  // would compare wrongly if the values were cut to 32 bits.
  const RangeCase cases[] = {
      {"abc", "100", kStartSectorInvalid},
      {"", "100", kStartSectorInvalid},
      {"18446744073709551616", "x", kStartSectorInvalid},
      {"4294967296", "x", kEndSectorInvalid},
      {"0", "", kEndSectorInvalid},
      {"0", "18446744073709551616", kEndSectorInvalid},
      {"100", "100", kEndBeforeStart},
      {"101", "100", kEndBeforeStart},
      {"5000000001", "5000000000", kEndBeforeStart},
      {"0", "1", ""},
      // Sector numbers are 64-bit: a range past 2^32 is searched (and holds nothing here).
      {"5000000000", "5000000100", ""},
  };
  open({WizardImages::get().zeroed_mbr});
  click_item(c().disk_tree, c().disk_root->child(0));
  QTest::mouseClick(c().search_partition, Qt::LeftButton);
  // All cases run in one window. A rejected range leaves the wizard on the disk step with Next
  // visible, so the next case can be typed and submitted at once.
  for (const RangeCase& range : cases) {
    SCOPED_TRACE(std::string(range.start) + ".." + range.end);
    // Clearing the recorded boxes makes the size check below count only the box from this case.
    prompts_.shown.clear();
    c().start_sector->setText(QString::fromUtf8(range.start));
    c().end_sector->setText(QString::fromUtf8(range.end));
    QTest::mouseClick(c().next, Qt::LeftButton);
    if (range.message.empty()) {
      ASSERT_TRUE(wait_for_worker(*window_));
      EXPECT_TRUE(prompts_.shown.empty());
      EXPECT_EQ(window_->step(), WizardWindow::ChooseVolume);
      EXPECT_EQ(c().volume_tree->topLevelItem(0)->childCount(), 0);
    } else {
      ASSERT_EQ(prompts_.shown.size(), 1u);
      EXPECT_EQ(prompts_.shown[0].kind, MessageKind::Error);
      EXPECT_EQ(prompts_.shown[0].text, range.message);
      EXPECT_EQ(window_->step(), WizardWindow::ChooseDisk);
      EXPECT_TRUE(c().next->isVisible());
    }
  }
}

// A volume that fails to mount shows an error box. The wizard returns to the volume step with the
// tree enabled and no trace of the scan step's widgets left on screen.
TEST_F(WizardFlowTest, AVolumeThatCannotBeMountedReturnsToTheVolumeStepWithTheMessage) {
  open({WizardImages::get().unmountable});
  list_volumes();
  ASSERT_EQ(c().volume_tree->topLevelItem(0)->childCount(), 1);
  scan_first_volume();
  ASSERT_FALSE(prompts_.shown.empty());
  EXPECT_EQ(prompts_.shown.back().kind, MessageKind::Error);
  EXPECT_EQ(window_->step(), WizardWindow::ChooseVolume);
  EXPECT_TRUE(c().volume_tree->isVisible());
  EXPECT_TRUE(c().volume_tree->isEnabled());
  EXPECT_FALSE(c().folder_tree->isVisible());
  EXPECT_FALSE(c().stop->isVisible());
  EXPECT_FALSE(c().progress->isVisible());
  EXPECT_TRUE(c().back->isVisible());
  // The volume can be chosen again.
  click_item(c().volume_tree, volume_item(0));
  EXPECT_TRUE(c().next->isVisible());
}

// The Yes answer is queued before stop() because stop() asks its question at once. The scan then
// ends on the browse step with at most the root rows found so far. The stop flag is cleared
// afterwards, so the later full scan is not cut short by it.
TEST_F(WizardFlowTest, StopDuringAScanEndsOnTheBrowseStepWithWhatWasFound) {
  open({WizardImages::get().flow});
  list_volumes();
  click_item(c().volume_tree, volume_item(0));
  QTest::mouseClick(c().next, Qt::LeftButton);
  prompts_.answers = {Answer::Yes};
  window_->stop();
  ASSERT_EQ(prompts_.asked.size(), 1u);
  EXPECT_EQ(prompts_.asked[0].text, "Do you want to stop the current process ?");
  ASSERT_TRUE(wait_for_worker(*window_));
  EXPECT_EQ(window_->step(), WizardWindow::Browse);
  EXPECT_TRUE(c().folder_tree->isEnabled());
  EXPECT_FALSE(window_->context().session.stop_flag.is_set());
  EXPECT_LE(window_->list_model()->rowCount(), static_cast<int>(kRootRows.size()));
  // A later scan is not stopped by the earlier request.
  QTest::mouseClick(c().back, Qt::LeftButton);
  scan_first_volume();
  EXPECT_EQ(sorted(list_names()), kRootRows);
}

// With no answer queued, the script answers No, so the scan runs on and lists the whole root.
TEST_F(WizardFlowTest, AnsweringNoToStopLetsTheScanFinish) {
  open({WizardImages::get().flow});
  list_volumes();
  click_item(c().volume_tree, volume_item(0));
  QTest::mouseClick(c().next, Qt::LeftButton);
  window_->stop();  // the script answers No
  ASSERT_TRUE(wait_for_worker(*window_));
  EXPECT_EQ(sorted(list_names()), kRootRows);
}

// Closing during a scan asks the same stop question, answered Yes here. When close() returns, the
// worker has stopped and the session holds no folders.
TEST_F(WizardFlowTest, ClosingTheWindowDuringAScanStopsTheWorkerFirst) {
  open({WizardImages::get().flow});
  list_volumes();
  click_item(c().volume_tree, volume_item(0));
  QTest::mouseClick(c().next, Qt::LeftButton);
  prompts_.answers = {Answer::Yes};
  window_->close();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_FALSE(window_->worker_running());
  EXPECT_TRUE(window_->context().session.directories().empty());
  // Pending events are processed after the window is freed. Anything still queued for it would
  // touch freed memory at this point.
  window_.reset();  // nothing left running touches the freed window
  QCoreApplication::processEvents();
}

// Double-clicking folder rows descends docs then deep, and the list shows each folder's contents.
// The tree follows by selecting the opened folder and expanding its parents, and focus moves to
// the tree.
TEST_F(WizardFlowTest, OpeningAFolderRowListsItAndRevealsItInTheTree) {
  open({WizardImages::get().flow});
  list_volumes();
  scan_first_volume();
  const auto* list = window_->list_model();
  const auto names = list_names();
  const int docs = static_cast<int>(std::find(names.begin(), names.end(), "docs") - names.begin());
  double_click_index(c().list->details_view(), list->index(docs, 0));
  EXPECT_EQ(sorted(list_names()), (std::vector<std::string>{"deep", "letter.txt"}));
  const auto deep_names = list_names();
  const int deep = static_cast<int>(std::find(deep_names.begin(), deep_names.end(), "deep") -
                                    deep_names.begin());
  double_click_index(c().list->details_view(), list->index(deep, 0));
  EXPECT_THAT(list_names(), ElementsAre("deeper"));
  // The folder is selected in the tree with every folder above it expanded.
  const QModelIndex current = c().folder_tree->currentIndex();
  EXPECT_EQ(current.data().toString().toStdString(), "deep");
  EXPECT_TRUE(c().folder_tree->isExpanded(current.parent()));
  EXPECT_TRUE(window_->tree_focus());

  // A press on the tree's root lists the root folder again.
  click_index(c().folder_tree, window_->folder_model()->index(0, 0, {}));
  EXPECT_EQ(sorted(list_names()), kRootRows);
}

// Opening a file row hands the shell the path of a copy of the file. Its first 14 bytes must match
// the source file's. Opening with a chosen program is not used for a plain open.
TEST_F(WizardFlowTest, OpeningAFileRowHandsACopyToTheDesktop) {
  open({WizardImages::get().flow});
  list_volumes();
  scan_first_volume();
  const auto names = list_names();
  const int readme =
      static_cast<int>(std::find(names.begin(), names.end(), "readme.txt") - names.begin());
  double_click_index(c().list->details_view(), window_->list_model()->index(readme, 0));
  ASSERT_EQ(shell_.opened.size(), 1u);
  EXPECT_EQ(ImageFile(shell_.opened[0]).read_bytes(0, 14),
            ImageFile(WizardImages::get().source / "readme.txt").read_bytes(0, 14));
  EXPECT_TRUE(shell_.opened_with.empty());
}

// With a disk selected, neither Escape nor Return closes the window or moves it off the disk step.
TEST_F(WizardFlowTest, EscapeAndEnterNeverCloseTheWindow) {
  open({WizardImages::get().flow});
  click_item(c().disk_tree, c().disk_root->child(0));
  QTest::keyClick(c().disk_tree, Qt::Key_Escape);
  QTest::keyClick(c().disk_tree, Qt::Key_Return);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(window_->step(), WizardWindow::ChooseDisk);
}

// The window is activated first, since key focus and the tree_focus state only follow an active
// window. Each Tab then swaps focus between the folder tree and the list.
TEST_F(WizardFlowTest, TabMovesBetweenTheFolderTreeAndTheListWhileBrowsing) {
  open({WizardImages::get().flow});
  list_volumes();
  scan_first_volume();
  window_->activateWindow();
  c().folder_tree->setFocus();
  ASSERT_TRUE(window_->tree_focus());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_FALSE(window_->tree_focus());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_TRUE(window_->tree_focus());
}

// The view actions switch the list between modes, and leaving the browse step with Back resets it
// to Details.
TEST_F(WizardFlowTest, ViewModesSwitchTheListAndNextReturnsToDetails) {
  open({WizardImages::get().flow});
  list_volumes();
  scan_first_volume();
  c().actions.view_icons->trigger();
  EXPECT_EQ(c().list->mode(), EntryListView::Mode::Icons);
  c().actions.view_list->trigger();
  EXPECT_EQ(c().list->mode(), EntryListView::Mode::List);
  QTest::mouseClick(c().back, Qt::LeftButton);
  EXPECT_EQ(c().list->mode(), EntryListView::Mode::Details);
}

// No context menu is built while the tree has focus, and a scan leaves the focus there. Clicking a
// list row moves focus and enables the menu. actions() includes separators, so index 1 being Open
// With also checks that no separator sits between the first two entries. Open With is greyed for a
// folder and enabled for a file.
TEST_F(WizardFlowTest, TheContextMenuGraysOpenWithForFoldersAndIsNotOfferedFromTheTree) {
  open({WizardImages::get().flow});
  list_volumes();
  scan_first_volume();
  const QAbstractItemModel& list = *window_->list_model();
  EXPECT_EQ(window_->make_context_menu(), nullptr);  // the focus is in the tree after a scan
  click_index(c().list->details_view(), list.index(row_named(list, "docs"), 0));
  ASSERT_FALSE(window_->tree_focus());
  std::unique_ptr<QMenu> menu = window_->make_context_menu();
  ASSERT_NE(menu, nullptr);
  std::vector<std::string> texts;
  for (QAction* action : menu->actions()) {
    if (!action->isSeparator()) {
      texts.push_back(action->text().toStdString());
    }
  }
  EXPECT_THAT(texts,
              ElementsAre("&Open", "Open &With...", "&Recover Selected...", "Recover &All...",
                          "&View", "&Find Files...", "Re&name", "&Settings...", "&Properties..."));
  EXPECT_FALSE(menu->actions()[1]->isEnabled());
  click_index(c().list->details_view(), list.index(row_named(list, "readme.txt"), 0));
  menu = window_->make_context_menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->actions()[1]->isEnabled());
  menu->actions()[1]->trigger();  // Open With hands the copy to the chooser of programs
  EXPECT_EQ(shell_.opened_with.size(), 1u);
}

// F2 renames the selected row in place. The new name must reach the list, the session's folder
// records and the folder tree alike. Pressing Return to end the edit must not open the entry.
TEST_F(WizardFlowTest, F2RenamesTheMarkedEntryAndTheTreeFollows) {
  open({WizardImages::get().flow});
  list_volumes();
  scan_first_volume();
  window_->activateWindow();
  const QAbstractItemModel& list = *window_->list_model();
  QAbstractItemView* view = c().list->details_view();
  click_index(view, list.index(row_named(list, "photos"), 0));
  QTest::keyClick(view, Qt::Key_F2);
  ASSERT_TRUE(c().list->renaming());
  auto* editor = view->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  QTest::keySequence(editor, QKeySequence::SelectAll);
  QTest::keyClicks(editor, QStringLiteral("pictures"));
  QTest::keyClick(editor, Qt::Key_Return);  // ends the edit; it opens nothing
  QCoreApplication::processEvents();        // the view takes the edit on its next turn
  EXPECT_FALSE(c().list->renaming());
  ASSERT_NE(row_named(list, "pictures"), -1);
  EXPECT_EQ(row_named(list, "photos"), -1);
  const auto& folders = window_->context().session.directories();
  EXPECT_NE(std::find_if(folders.begin(), folders.end(),
                         [](const FileRecord& f) { return f.name == "pictures"; }),
            folders.end());
  const QModelIndex root = window_->folder_model()->index(0, 0, {});
  const auto tree_names = column_texts(*window_->folder_model(), 0, root);
  EXPECT_NE(std::find(tree_names.begin(), tree_names.end(), "pictures"), tree_names.end());
  EXPECT_EQ(window_->step(), WizardWindow::Browse);
  EXPECT_TRUE(shell_.opened.empty());
}

}  // namespace
}  // namespace tarvik::testing
