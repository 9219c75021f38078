/*
 * Drives the recovery wizard's menu commands and toolbar through the WizardTest fixture, which
 * opens the window over the test images with scripted prompts and a recording host. Each test
 * fills the script first (Yes/No answers, dialog handlers, snapshot paths), triggers a command,
 * then reads what prompts_ recorded and what host_ was asked to open or start; unscripted
 * questions get No. Exit, Live Update, Help and About are checked against their messages and host
 * requests, expect_menu checks which commands each wizard step enables, and the snapshot tests
 * save a scan and load it into a fresh window.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QToolButton>
#include <QTreeView>
#include <fstream>

#include "support/temp_dir.h"
#include "ui/folder_tree_model.h"
#include "wizard_fixture.h"
#include "wizard_images.h"

namespace tarvik::testing {
namespace {

using WizardCommandsTest = WizardTest;

// Asked both by the Exit command and by the close box.
constexpr const char* kExitQuestion = "Do you really want to exit ?";

// Makes a regular file, which is all RecordingHost::file_exists looks for; the content is not read
// by these tests.
void touch(const std::filesystem::path& path) {
  std::ofstream(path) << "x";
}

TEST_F(WizardCommandsTest, ExitAsksAndNoLeavesEverythingAsItWas) {
  open({WizardImages::get().flow});
  list_volumes();
  scan_first_volume();
  // Remembered to show that the scanned folder list survives an Exit answered No.
  const std::size_t folders = window_->context().session.directories().size();
  // No answer is scripted, so the question gets No and the window stays open.
  c().actions.exit->trigger();
  ASSERT_EQ(prompts_.asked.size(), 1u);
  EXPECT_EQ(prompts_.asked[0].text, kExitQuestion);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(window_->context().session.directories().size(), folders);
  EXPECT_TRUE(host_.urls.empty());
}

TEST_F(WizardCommandsTest, ExitConfirmedReleasesTheListsOpensTheHomePageAndCloses) {
  open({WizardImages::get().flow});
  list_volumes();
  scan_first_volume();
  // Yes confirms the exit, which then also releases the session's lists.
  prompts_.answers = {Answer::Yes};
  c().actions.exit->trigger();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(prompts_.asked.size(), 1u);  // the close that follows does not ask again
  EXPECT_TRUE(window_->context().session.directories().empty());
  EXPECT_THAT(host_.urls, ::testing::ElementsAre(std::string(kHomePageUrl)));
}

TEST_F(WizardCommandsTest, TheCloseBoxAsksTheSameQuestion) {
  open({WizardImages::get().flow});
  // The script's answers have run out, so this first close is refused with No.
  window_->close();
  EXPECT_TRUE(window_->isVisible());
  prompts_.answers = {Answer::Yes};
  window_->close();
  EXPECT_FALSE(window_->isVisible());
  ASSERT_EQ(prompts_.asked.size(), 2u);
  EXPECT_EQ(prompts_.asked[1].text, kExitQuestion);
}

TEST_F(WizardCommandsTest, LiveUpdateNeedsItsProgramAndAsksBeforeEndingTheProgram) {
  const TempDir folder;
  // The trailing slash matters: the expected paths below are the folder with the file name
  // appended directly.
  host_.folder = folder.path().string() + "/";
  open({WizardImages::get().flow});
  // Without the Live Update file the command only reports the error and asks nothing.
  c().actions.live_update->trigger();
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].kind, MessageKind::Error);
  EXPECT_EQ(prompts_.shown[0].text, "Live Update file not found. Please re-install the software.");

  touch(folder.path() / "Tarvik Live Update");
  c().actions.live_update->trigger();  // answered No
  ASSERT_EQ(prompts_.asked.size(), 1u);
  EXPECT_EQ(prompts_.asked[0].text,
            "The application will be closed if you want to run Live Update of the software. "
            "Continue ?");
  EXPECT_TRUE(host_.programs.empty());
  EXPECT_TRUE(window_->isVisible());

  prompts_.answers = {Answer::Yes};
  c().toolbar[6]->click();  // the toolbar's Live Update acts at every step
  ASSERT_EQ(host_.programs.size(), 1u);
  EXPECT_EQ(host_.programs[0].first, host_.folder + "Tarvik Live Update");
  // The program is started with exactly this one argument.
  EXPECT_THAT(host_.programs[0].second, ::testing::ElementsAre("<ZPIMU>"));
  // Running Live Update closes the window and opens the home page, as a confirmed Exit does.
  EXPECT_FALSE(window_->isVisible());
  EXPECT_THAT(host_.urls, ::testing::ElementsAre(std::string(kHomePageUrl)));
}

TEST_F(WizardCommandsTest, HelpOpensItsFileOrSaysItIsMissing) {
  const TempDir folder;
  host_.folder = folder.path().string() + "/";
  open({WizardImages::get().flow});
  // The error text includes its leading space and the help file's name.
  c().actions.help_contents->trigger();
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].kind, MessageKind::Error);
  EXPECT_EQ(prompts_.shown[0].text, " Velmora Tarvik Linux.chm not found");
  touch(folder.path() / "Velmora Tarvik Linux.chm");
  // Once the file exists, F1 on the disk tree opens it through the host's open_document.
  QTest::keyClick(c().disk_tree, Qt::Key_F1);
  EXPECT_THAT(host_.documents, ::testing::ElementsAre(host_.folder + "Velmora Tarvik Linux.chm"));
}

TEST_F(WizardCommandsTest, AboutShowsTheVersionAndTheHomePageButtonOpensThePage) {
  open({WizardImages::get().flow});
  std::string text;
  // The About box is a QMessageBox, hence the cast; the handler reads its text and accepts it as a
  // click on OK would.
  prompts_.dialog_handlers.push_back([&](QDialog& dialog) {
    text = static_cast<QMessageBox&>(dialog).text().toStdString();
    return static_cast<int>(QDialog::Accepted);
  });
  c().actions.about->trigger();
  EXPECT_THAT(prompts_.dialogs_run, ::testing::ElementsAre("About Velmora Tarvik Linux"));
  EXPECT_EQ(text, "Velmora Tarvik Linux Version 4.02");
  // Clicking the window's home_page control opens the same home page URL through the host.
  QTest::mouseClick(c().home_page, Qt::LeftButton);
  EXPECT_THAT(host_.urls, ::testing::ElementsAre(std::string(kHomePageUrl)));
}

// Which commands are offered: the toolbar's buttons follow their menu commands.
struct MenuExpectation {
  // One flag per group: recover covers both recover commands, view all three view modes, find both
  // Find Files and File Filters.
  bool recover, save, load, view, find, drive, settings;
};

// SCOPED_TRACE tags each failure with the step name, since every step is checked by the same
// calls.
void expect_menu(const WizardControls& c, const MenuExpectation& e, const char* where) {
  SCOPED_TRACE(where);
  const WizardActions& a = c.actions;
  EXPECT_EQ(a.recover_selected->isEnabled(), e.recover);
  EXPECT_EQ(a.recover_all->isEnabled(), e.recover);
  EXPECT_EQ(a.save_snapshot->isEnabled(), e.save);
  EXPECT_EQ(a.load_snapshot->isEnabled(), e.load);
  for (QAction* view : {a.view_icons, a.view_list, a.view_details}) {
    EXPECT_EQ(view->isEnabled(), e.view);
  }
  EXPECT_EQ(a.find_files->isEnabled(), e.find);
  EXPECT_EQ(a.file_filters->isEnabled(), e.find);
  EXPECT_EQ(a.drive_information->isEnabled(), e.drive);
  EXPECT_EQ(a.settings->isEnabled(), e.settings);
  for (QAction* always : {a.exit, a.live_update, a.help_contents, a.about}) {
    EXPECT_TRUE(always->isEnabled());
  }
  // Toolbar: Recover Selected, Recover All, Save, Load, Find, Settings, Live Update.
  const bool buttons[] = {e.recover, e.recover, e.save, e.load, e.find, e.settings, true};
  // Index i follows the order of the buttons array, where Live Update at index 6 is expected
  // enabled at every step.
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(c.toolbar[i]->isEnabled(), buttons[i]) << "button " << i;
  }
}

TEST_F(WizardCommandsTest, EachStepOffersItsOwnCommands) {
  open({WizardImages::get().flow});
  // At the start only Load Snapshot and Settings are offered besides the commands that are always
  // on.
  expect_menu(c(), {false, false, true, false, false, false, true}, "start");
  list_volumes();
  // While choosing a volume only Settings is offered.
  expect_menu(c(), {false, false, false, false, false, false, true}, "choosing a volume");
  scan_first_volume();
  // After a scan everything but Load Snapshot is offered.
  expect_menu(c(), {true, true, false, true, true, true, true}, "browsing");
  // Going back restores each earlier step's commands exactly as on the way forward.
  QTest::mouseClick(c().back, Qt::LeftButton);
  expect_menu(c(), {false, false, false, false, false, false, true}, "back at the volumes");
  QTest::mouseClick(c().back, Qt::LeftButton);
  expect_menu(c(), {false, false, true, false, false, false, true}, "back at the disks");
}

TEST_F(WizardCommandsTest, AGrayedToolbarButtonDoesNothing) {
  open({WizardImages::get().flow});
  // At the start Recover All is disabled, so its button must not fire the action, while the
  // enabled Load button fires its action once.
  QSignalSpy triggered(c().actions.recover_all, &QAction::triggered);
  QTest::mouseClick(c().toolbar[1], Qt::LeftButton);
  EXPECT_EQ(triggered.count(), 0);
  QSignalSpy loads(c().actions.load_snapshot, &QAction::triggered);
  QTest::mouseClick(c().toolbar[3], Qt::LeftButton);
  EXPECT_EQ(loads.count(), 1);
}

TEST_F(WizardCommandsTest, ASavedSnapshotLoadsIntoTheBrowseStepOfAFreshWindow) {
  const TempDir folder;
  open({WizardImages::get().flow});
  list_volumes();
  scan_first_volume();
  const auto scanned_rows = list_names();
  const auto folders = window_->context().session.directories().size();
  const auto files = window_->context().session.files().size();
  // The name is given without extension; the saved file appears in the same folder as SCAN.VTRZ.
  prompts_.snapshot_saves = {(folder.path() / "scan").string()};
  c().actions.save_snapshot->trigger();
  const auto saved = folder.path() / "SCAN.VTRZ";
  ASSERT_TRUE(std::filesystem::exists(saved));

  // The first window is destroyed so the load starts from a new window at its first step.
  window_.reset();
  open({WizardImages::get().flow});
  prompts_.snapshot_loads = {saved.string()};
  QTest::mouseClick(c().toolbar[3], Qt::LeftButton);
  // No message shown means the snapshot was accepted.
  EXPECT_TRUE(prompts_.shown.empty());
  EXPECT_EQ(window_->step(), WizardWindow::Browse);
  EXPECT_EQ(window_->context().session.directories().size(), folders);
  EXPECT_EQ(window_->context().session.files().size(), files);
  EXPECT_EQ(list_names(), scanned_rows);
  // The list has the six columns of a scan and the folder tree starts at Root, as after scanning.
  EXPECT_EQ(window_->list_model()->columnCount(), 6);
  EXPECT_EQ(window_->folder_model()->index(0, 0, {}).data().toString().toStdString(), "Root");
  // The browse step hides the wizard's navigation buttons, the disk tree and the identify box.
  for (QPushButton* button : {c().next, c().back, c().stop}) {
    EXPECT_FALSE(button->isVisible());
  }
  EXPECT_FALSE(c().disk_tree->isVisible());
  EXPECT_TRUE(c().folder_tree->isVisible());
  EXPECT_FALSE(c().identify_box->isVisible());
  expect_menu(c(), {true, true, false, true, true, true, true}, "after the load");

  // The folders open as after a scan.
  window_->open_row(row_named(*window_->list_model(), "docs"));
  EXPECT_EQ(column_texts(*window_->list_model(), 0).size(), 2u);
}

TEST_F(WizardCommandsTest, ASnapshotThatIsNotOneIsRefusedAndNothingChanges) {
  const TempDir folder;
  const auto bogus = folder.path() / "BOGUS.VTRZ";
  // A file with the snapshot extension whose content is plain text.
  std::ofstream(bogus) << "not a snapshot at all";
  open({WizardImages::get().flow});
  prompts_.snapshot_loads = {bogus.string()};
  c().actions.load_snapshot->trigger();
  ASSERT_EQ(prompts_.shown.size(), 1u);
  // After the fixed text the message quotes the start of the file's content, here its first seven
  // characters.
  EXPECT_EQ(prompts_.shown[0].text, "    Invalid version of the file found : not a s");
  // The window stays at choosing a disk with the disk tree still shown.
  EXPECT_EQ(window_->step(), WizardWindow::ChooseDisk);
  EXPECT_TRUE(c().disk_tree->isVisible());
}

}  // namespace
}  // namespace tarvik::testing
