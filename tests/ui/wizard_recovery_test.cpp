/*
 * Exercises the wizard's recovery, snapshot, filter, drive-information and properties actions on
 * the flow image. Each WizardRecoveryRun test starts from a window that has opened the image,
 * listed its volumes and scanned the first one. Answers to folder, mode, snapshot and dialog
 * prompts are queued on prompts_ before the action that consumes them is triggered. Messages the
 * window shows are collected in prompts_.shown. Recovered trees are checked against files_below of
 * the source tree that was copied onto the volume.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "support/file_tree.h"
#include "support/temp_dir.h"
#include "ui/entry_list_view.h"
#include "wizard_fixture.h"
#include "wizard_images.h"

namespace tarvik::testing {
namespace {

using WizardRecoveryTest = WizardTest;
namespace fs = std::filesystem;

// The texts of every label and text field of a dialog.
std::vector<std::string> label_texts(const QDialog& dialog) {
  // Field texts are collected along with the labels, because some values appear in read-only line
  // edits; has searches both alike.
  std::vector<std::string> texts;
  for (const QLabel* label : dialog.findChildren<QLabel*>()) {
    texts.push_back(label->text().toStdString());
  }
  for (const QLineEdit* field : dialog.findChildren<QLineEdit*>()) {
    texts.push_back(field->text().toStdString());
  }
  return texts;
}

// A dialog handler that keeps the dialog's label texts and closes it with OK.
std::function<int(QDialog&)> read_labels_into(std::vector<std::string>& texts) {
  // The vector is captured by reference, so it must outlive the dialog run, and each run
  // overwrites what an earlier one kept.
  return [&texts](QDialog& dialog) {
    texts = label_texts(dialog);
    return static_cast<int>(QDialog::Accepted);
  };
}

bool has(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class WizardRecoveryRun : public WizardRecoveryTest {
 protected:
  void SetUp() override {
    open({WizardImages::get().flow});
    list_volumes();
    scan_first_volume();
  }

  // Runs Recover All into folder and returns the summary the window showed.
  std::string recover_all_into(const fs::path& folder) {
    prompts_.folders = {folder.string()};
    // Clearing first leaves only this run's summary. If none was shown, the EXPECT fails and an
    // empty string is returned.
    prompts_.shown.clear();
    c().actions.recover_all->trigger();
    EXPECT_EQ(prompts_.shown.size(), 1u);
    return prompts_.shown.empty() ? "" : prompts_.shown.back().text;
  }

  // Chooses a duplicate mode in the settings dialog, as the user does.
  void choose_duplicates(const char* button) {
    prompts_.dialog_handlers.push_back([button](QDialog& dialog) {
      // The radio button is found by object name; a wrong name yields a null pointer.
      dialog.findChild<QRadioButton*>(QString::fromUtf8(button))->click();
      dialog.accept();
      return static_cast<int>(QDialog::Accepted);
    });
    c().actions.settings->trigger();
  }

  TempDir dir_;
};

TEST_F(WizardRecoveryRun, RecoverAllWritesEveryFileOfTheVolumeByteForByte) {
  const std::string summary = recover_all_into(dir_ / "out");
  // rfind with position 0 is a prefix test. The 44 counts the four named files plus the forty
  // under many.
  EXPECT_EQ(summary.rfind("Recovery finished: 44 file(s) saved", 0), 0u) << summary;
  EXPECT_EQ(files_below(dir_ / "out"), files_below(WizardImages::get().source));
  // Formatting the ext volume creates lost+found, which is recovered as a directory too.
  EXPECT_TRUE(fs::is_directory(dir_ / "out" / "lost+found"));
}

TEST_F(WizardRecoveryRun, TheDuplicateModeChosenInTheSettingsRulesTheSecondRun) {
  recover_all_into(dir_ / "out");
  // With Skip, a second run into the same folder saves nothing and skips all 44 files.
  choose_duplicates("skipDuplicates");
  EXPECT_EQ(window_->context().settings.duplicate_mode, DuplicateMode::Skip);
  EXPECT_EQ(
      recover_all_into(dir_ / "out").rfind("Recovery finished: 0 file(s) saved, 44 skipped", 0),
      0u);

  choose_duplicates("overwriteDuplicates");
  // Truncating readme.txt to 2 bytes means the comparison below passes only if Overwrite really
  // rewrote it.
  fs::resize_file(dir_ / "out" / "readme.txt", 2);
  EXPECT_EQ(recover_all_into(dir_ / "out").rfind("Recovery finished: 44 file(s) saved", 0), 0u);
  EXPECT_EQ(files_below(dir_ / "out"), files_below(WizardImages::get().source));

  choose_duplicates("renameDuplicates");
  recover_all_into(dir_ / "out");
  // Rename mode keeps the existing file and writes the new one under this exact name, including
  // the space before the parenthesis.
  EXPECT_EQ(read_file(dir_ / "out" / "Copy (1 ) of readme.txt"), "read me first\n");
}

TEST_F(WizardRecoveryRun, RecoverSelectedTakesTheSelectedRowsAndAllBelowTheirFolders) {
  const QAbstractItemModel& list = *window_->list_model();
  auto* view = c().list->details_view();
  // A plain click on docs followed by a Ctrl-click on readme.txt selects both. photos and many
  // stay out of the selection.
  click_index(view, list.index(row_named(list, "docs"), 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    view->visualRect(list.index(row_named(list, "readme.txt"), 0)).center());
  prompts_.folders = {(dir_ / "out").string()};
  c().actions.recover_selected->trigger();
  const auto source = files_below(WizardImages::get().source);
  // The map from files_below is ordered by path, which is why the deep note comes before
  // letter.txt.
  EXPECT_THAT(
      files_below(dir_ / "out"),
      ::testing::ElementsAre(
          ::testing::Pair("docs/deep/deeper/note.txt", source.at("docs/deep/deeper/note.txt")),
          ::testing::Pair("docs/letter.txt", source.at("docs/letter.txt")),
          ::testing::Pair("readme.txt", source.at("readme.txt"))));
}

TEST_F(WizardRecoveryRun, RecoverSelectedWithNothingSelectedAsksForNoFolder) {
  c().list->details_view()->clearSelection();
  prompts_.folders = {(dir_ / "out").string()};
  c().actions.recover_selected->trigger();
  // The queued folder is still unconsumed, which shows that no folder prompt was made.
  EXPECT_EQ(prompts_.folders.size(), 1u);  // not asked
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

TEST_F(WizardRecoveryRun, ASnapshotLoadedInAFreshWindowRecoversTheSameFiles) {
  prompts_.snapshot_saves = {(dir_ / "scan").string()};
  c().actions.save_snapshot->trigger();
  // The fresh window opens the same image but is not scanned, so everything in Browse comes from
  // the loaded snapshot.
  window_.reset();
  open({WizardImages::get().flow});
  prompts_.snapshot_loads = {(dir_ / "SCAN.VTRZ").string()};
  c().actions.load_snapshot->trigger();
  ASSERT_EQ(window_->step(), WizardWindow::Browse);
  // The drive information is what the snapshot restored; the scan mode is not part of it.
  std::vector<std::string> texts;
  prompts_.dialog_handlers.push_back(read_labels_into(texts));
  c().actions.drive_information->trigger();
  const auto& session = window_->context().session;
  EXPECT_TRUE(has(texts, std::to_string(session.files().size())));
  // kStart, the volume's first sector (2048), appears among the drive information texts.
  EXPECT_TRUE(has(texts, std::to_string(WizardImages::kStart)));
  EXPECT_TRUE(has(texts, "Normal"));
  recover_all_into(dir_ / "from-snapshot");
  EXPECT_EQ(files_below(dir_ / "from-snapshot"), files_below(WizardImages::get().source));
}

TEST_F(WizardRecoveryRun, AFilterNarrowsTheListAtOnce) {
  prompts_.dialog_handlers.push_back([](QDialog& dialog) {
    dialog.findChild<QLineEdit*>(QStringLiteral("filterEdit"))->setText(QStringLiteral("*.DAT"));
    dialog.findChild<QPushButton*>(QStringLiteral("addButton"))->click();
    dialog.findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
    // The close button ends the dialog itself, so its own result is passed back.
    return dialog.result();
  });
  c().actions.file_filters->trigger();
  EXPECT_THAT(window_->context().filters.patterns(), ::testing::ElementsAre("*.DAT"));
  // The files in many end in ".dat" yet match "*.DAT", so the filter ignores case, and all 40 of
  // them remain.
  EXPECT_EQ(row_named(*window_->list_model(), "readme.txt"), -1);
  EXPECT_NE(row_named(*window_->list_model(), "docs"), -1);  // folders stay
  window_->open_row(row_named(*window_->list_model(), "many"));
  EXPECT_EQ(window_->list_model()->rowCount(), 40);
  // Next drops the filters; the list then shows every file again.
  QTest::mouseClick(c().back, Qt::LeftButton);
  scan_first_volume();
  EXPECT_EQ(window_->context().filters.filter_count(), 0u);
  EXPECT_NE(row_named(*window_->list_model(), "readme.txt"), -1);
}

TEST_F(WizardRecoveryRun, DriveInformationShowsTheScanModeAndTotals) {
  std::vector<std::string> texts;
  prompts_.dialog_handlers.push_back(read_labels_into(texts));
  c().actions.drive_information->trigger();
  const auto& session = window_->context().session;
  EXPECT_TRUE(has(texts, "Normal"));
  EXPECT_TRUE(has(texts, std::to_string(session.files().size())));
  EXPECT_TRUE(has(texts, std::to_string(session.directories().size())));
  EXPECT_TRUE(has(texts, "2"));  // sectors per 1 KiB block
  EXPECT_TRUE(has(texts, "flow"));

  // Back returns to the volume step so the volume can be rescanned in Extensive mode. The second
  // handler overwrites texts.
  QTest::mouseClick(c().back, Qt::LeftButton);
  prompts_.modes = {ScanMode::Extensive};
  scan_first_volume();
  prompts_.dialog_handlers.push_back(read_labels_into(texts));
  c().actions.drive_information->trigger();
  EXPECT_TRUE(has(texts, "Extensive"));
}

TEST_F(WizardRecoveryRun, PropertiesOfAFileAndOfAFolder) {
  const QAbstractItemModel& list = *window_->list_model();
  std::vector<std::string> texts;
  click_index(c().list->details_view(), list.index(row_named(list, "readme.txt"), 0));
  prompts_.dialog_handlers.push_back(read_labels_into(texts));
  window_->show_properties();
  EXPECT_TRUE(has(texts, "readme.txt"));
  // readme.txt holds 14 bytes and is shown as "1 KB".
  EXPECT_TRUE(has(texts, "1 KB"));

  click_index(c().list->details_view(), list.index(row_named(list, "docs"), 0));
  prompts_.dialog_handlers.push_back(read_labels_into(texts));
  window_->make_context_menu()->actions().back()->trigger();  // "&Properties..."
  EXPECT_TRUE(has(texts, "docs"));
  // docs holds letter.txt and deep/deeper/note.txt, which makes 2 files, plus the folders deep and
  // deeper.
  EXPECT_TRUE(has(texts, "2 File(s) and 2 Folder(s)"));
  // The contents total 13 + 3000 = 3013 bytes.
  EXPECT_TRUE(has(texts, "Less than 1 MB"));
  // dialogs_run records the title of each dialog run, one for each properties view.
  EXPECT_THAT(prompts_.dialogs_run,
              ::testing::ElementsAre("File/Folder Properties", "File/Folder Properties"));
}

}  // namespace
}  // namespace tarvik::testing
