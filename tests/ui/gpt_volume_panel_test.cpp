// The wizard's volume panel says where a volume was read from: the partition table (and when its
// backup copy stood in for a damaged primary), the entry's type and name, the disk's sector size.
#include <gtest/gtest.h>

#include <QLabel>
#include <filesystem>
#include <string>

#include "support/gpt_disk.h"
#include "support/temp_dir.h"
#include "ui/info_panel.h"
#include "volumes/partition_table.h"
#include "wizard_fixture.h"
#include "wizard_images.h"

namespace tarvik::testing {
namespace {

class GptVolumePanelTest : public WizardTest {
 protected:
  // The caption/value pairs of the rows below the five the volume always fills, while shown.
  std::vector<std::pair<std::string, std::string>> table_rows() const {
    std::vector<std::pair<std::string, std::string>> rows;
    // A row counts only while its caption is visible, so rows hidden for this volume are left out.
    for (int row = 5; row < InfoPanel::kRows; ++row) {
      if (c().info->caption(row)->isVisible()) {
        rows.emplace_back(c().info->caption(row)->text().toStdString(),
                          c().info->value(row)->text().toStdString());
      }
    }
    return rows;
  }

  // The directory lives as long as the test, so the disk image outlasts the window reading it.
  TempDir dir;
};

TEST_F(GptVolumePanelTest, AVolumeReadFromTheBackupCopySaysSoWithItsTypeAndName) {
  const MixedGptDisk disk = make_mixed_gpt_disk(dir.path());
  // Zeroing 33 sectors wipes the primary GPT header and the 32 sectors a standard 128-entry array
  // occupies. That forces the read onto the backup copy.
  disk.image.fill(primary_header_offset(), 33 * 512, 0);
  open({disk.image.path()});
  list_volumes();
  ASSERT_EQ(window_->step(), WizardWindow::ChooseVolume);
  // Both partitions are still listed, read from the backup table.
  ASSERT_EQ(c().volume_tree->topLevelItem(0)->childCount(), 2);

  click_item(c().volume_tree, volume_item(1));

  EXPECT_EQ(c().info->value(1)->text().toStdString(), "datafs");
  // Value row 2 holds the volume's start sector.
  EXPECT_EQ(c().info->value(2)->text().toStdString(), std::to_string(disk.listed[1].start));
  // Captions are padded with trailing blanks and compared exactly. Type and name come from the
  // same entry the disk helper wrote.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Partition Table ", "GPT, backup copy (the primary table is damaged)"},
      {"Partition Type  ", sfdisk_type_name(disk.listed[1].type)},
      {"Partition Name  ", disk.listed[1].name},
      {"Sector Size       ", "512 bytes"}};
  EXPECT_EQ(table_rows(), expected);
  // Falling back to the backup copy shows no message box; it is told only in the panel.
  EXPECT_TRUE(prompts_.shown.empty());
}

TEST_F(GptVolumePanelTest, AnMbrVolumeShowsItsTypeByteAndNoPartitionName) {
  open({WizardImages::get().kinds});
  list_volumes();
  ASSERT_EQ(window_->step(), WizardWindow::ChooseVolume);

  click_item(c().volume_tree, volume_item(0));

  const std::vector<std::pair<std::string, std::string>> expected{
      {"Partition Table ", "MBR"},
      {"Partition Type  ", "0x83"},
      {"Sector Size       ", "512 bytes"}};
  EXPECT_EQ(table_rows(), expected);
}

TEST_F(GptVolumePanelTest, BothCopiesDamagedKeepTheDiskStepWithTheUsualMessage) {
  const MixedGptDisk disk = make_mixed_gpt_disk(dir.path());
  // Only the header sector of each copy is zeroed, which is enough to make both copies unreadable.
  disk.image.fill(primary_header_offset(), 512, 0);
  disk.image.fill(backup_header_offset(disk.image), 512, 0);
  open({disk.image.path()});

  list_volumes();

  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].text, kNoLinuxPartitionFound);
  // With no usable table the wizard stays on the disk step.
  EXPECT_EQ(window_->step(), WizardWindow::ChooseDisk);
}

}  // namespace
}  // namespace tarvik::testing
