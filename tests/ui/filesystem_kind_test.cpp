// The wizard names each volume's kind: in the volume panel when the volume is clicked, and with
// its features in the drive information once it is scanned.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <sstream>
#include <string>

#include "support/command.h"
#include "support/ext_filesystem.h"
#include "ui/info_panel.h"
#include "wizard_fixture.h"
#include "wizard_images.h"

namespace tarvik::testing {
namespace {

// The text after "Filesystem features:" in dumpe2fs -h, its words joined by one blank.
std::string dumpe2fs_features(const std::filesystem::path& image, std::uint64_t offset_bytes) {
  // Appending "?offset=" and the byte count to the image path makes dumpe2fs read the filesystem
  // that starts that far into the whole-disk image, not one at byte zero.
  const CommandResult dump =
      run_checked({"dumpe2fs", "-h", image.string() + "?offset=" + std::to_string(offset_bytes)});
  std::istringstream lines(dump.out);
  const std::string key = "Filesystem features:";
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(key)) {
      // The rest of the line is split on whitespace and rejoined with single blanks, so dumpe2fs's
      // column padding drops out. For example, "Filesystem features:      has_journal ext_attr"
      // becomes "has_journal ext_attr".
      std::istringstream words(line.substr(key.size()));
      std::string joined;
      for (std::string word; words >> word;) {
        joined += (joined.empty() ? "" : " ") + word;
      }
      return joined;
    }
  }
  // With no such line the test is marked failed but keeps running. The empty result then makes the
  // later comparison fail as well.
  ADD_FAILURE() << "dumpe2fs printed no features:\n" << dump.out;
  return {};
}

using FilesystemKindTest = WizardTest;

TEST_F(FilesystemKindTest, TheVolumePanelNamesTheKindOfTheClickedVolume) {
  open({WizardImages::get().kinds});
  list_volumes();
  ASSERT_EQ(window_->step(), WizardWindow::ChooseVolume);
  // The kinds image holds one volume for each entry of kKindTypes, all listed as children of the
  // single disk item.
  ASSERT_EQ(c().volume_tree->topLevelItem(0)->childCount(),
            static_cast<int>(std::size(WizardImages::kKindTypes)));
  for (std::size_t i = 0; i < std::size(WizardImages::kKindTypes); ++i) {
    const std::string type = WizardImages::kKindTypes[i];
    SCOPED_TRACE(type);
    click_item(c().volume_tree, volume_item(static_cast<int>(i)));
    EXPECT_EQ(c().info->value(1)->text().toStdString(), type);  // the label mke2fs was given
    // The caption carries trailing blanks, and the comparison matches them exactly.
    EXPECT_EQ(c().info->caption(4)->text().toStdString(), "File System     ");
    EXPECT_EQ(c().info->value(4)->text().toStdString(), type);
    // Row 4 must also be visible, not just filled, once a volume is clicked.
    EXPECT_TRUE(c().info->value(4)->isVisible());
  }
}

TEST_F(FilesystemKindTest, TheDriveInformationNamesTheKindAndTheFeatures) {
  const WizardImages& images = WizardImages::get();
  open({images.kinds});
  list_volumes();
  // Position 2 of kKindTypes is taken as the ext4 volume. The assertion on the next line stops the
  // test if the array's order changes.
  const int ext4 = 2;
  ASSERT_EQ(std::string(WizardImages::kKindTypes[ext4]), "ext4");
  click_item(c().volume_tree, volume_item(ext4));
  // Next starts the scan on the worker. wait_for_worker must report success before the window can
  // reach the Browse step.
  QTest::mouseClick(c().next, Qt::LeftButton);
  ASSERT_TRUE(wait_for_worker(*window_));
  ASSERT_EQ(window_->step(), WizardWindow::Browse);

  QString kind;
  QString features;
  // This starts true so the last expectation fails if the handler never runs.
  bool state_shown = true;
  // The handler is queued before the action fires, so it is in place when the Drive Information
  // dialog runs. It copies the label texts out and accepts the dialog.
  prompts_.dialog_handlers.push_back([&](QDialog& dialog) {
    kind = dialog.findChild<QLabel*>(QStringLiteral("fileSystem"))->text();
    features = dialog.findChild<QLabel*>(QStringLiteral("features"))->text();
    state_shown = dialog.findChild<QLabel*>(QStringLiteral("state")) != nullptr;
    return QDialog::Accepted;
  });
  c().actions.drive_information->trigger();
  // Exactly one dialog ran, and it is the one titled "Drive Information".
  ASSERT_EQ(prompts_.dialogs_run, std::vector<std::string>{"Drive Information"});
  EXPECT_EQ(kind.toStdString(), "ext4");
  const std::string expected =
      dumpe2fs_features(images.kinds, std::uint64_t{WizardImages::kKindStarts[ext4]} * 512);
  // The expected list must contain "extent", so an empty or failed dumpe2fs reading cannot let the
  // next equality pass on two empty texts.
  EXPECT_NE(expected.find("extent"), std::string::npos) << expected;
  EXPECT_EQ(features.toStdString(), expected);
  // The dialog leaves out the state label entirely rather than showing it empty, so findChild
  // returns null.
  EXPECT_FALSE(state_shown) << "mke2fs leaves the volume clean";
}

}  // namespace
}  // namespace tarvik::testing
