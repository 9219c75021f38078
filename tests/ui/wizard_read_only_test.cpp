// The disk under examination is never written: every descriptor the program holds on it is
// read-only, and its bytes are the same after the whole wizard flow as before.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QRadioButton>
#include <fstream>
#include <sstream>

#include "support/image_file.h"
#include "support/temp_dir.h"
#include "wizard_fixture.h"
#include "wizard_images.h"

namespace tarvik::testing {
namespace {

namespace fs = std::filesystem;

// The access modes of this process's descriptors on path: O_RDONLY, O_WRONLY or O_RDWR each.
std::vector<int> access_modes_on(const fs::path& path) {
  std::vector<int> modes;
  // The fd symlinks hold resolved absolute paths, so the target is made canonical before
  // comparing. This throws if the image is missing.
  const fs::path target = fs::canonical(path);
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    // The error_code form lets a descriptor that vanished between listing and reading, or one that
    // is not a link to a file, be skipped instead of throwing.
    std::error_code error;
    const fs::path link = fs::read_symlink(entry.path(), error);
    if (error || link != target) {
      continue;
    }
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    std::string line;
    while (std::getline(info, line)) {
      // The fdinfo flags are printed in octal. For example, "0100002" parses to a value whose
      // O_ACCMODE bits are 2, which is O_RDWR.
      if (line.rfind("flags:", 0) == 0) {
        modes.push_back(static_cast<int>(std::stoul(line.substr(6), nullptr, 8)) & O_ACCMODE);
      }
    }
  }
  return modes;
}

void expect_read_only(const fs::path& image, const char* where) {
  const std::vector<int> modes = access_modes_on(image);
  // An empty list fails here, so a check made while the disk is closed cannot pass vacuously.
  EXPECT_FALSE(modes.empty()) << where << ": the disk is not open";
  for (const int mode : modes) {
    EXPECT_EQ(mode, O_RDONLY) << where;
  }
}

using WizardReadOnlyTest = WizardTest;

TEST_F(WizardReadOnlyTest, TheWholeFlowHoldsTheDiskReadOnlyAndChangesNoByte) {
  const fs::path disk = WizardImages::get().flow;
  const std::string before = ImageFile(disk).checksum();
  const TempDir dir;
  open({disk});
  list_volumes();
  expect_read_only(disk, "volumes listed");
  scan_first_volume();
  expect_read_only(disk, "scanned");
  // Recovery and the snapshot save both write only under dir, so any write that reaches the disk
  // would show up in the final checksum.
  window_->open_row(row_named(*window_->list_model(), "readme.txt"));
  prompts_.folders = {(dir / "out").string()};
  c().actions.recover_all->trigger();
  expect_read_only(disk, "recovered");
  prompts_.snapshot_saves = {(dir / "scan").string()};
  c().actions.save_snapshot->trigger();
  QTest::mouseClick(c().back, Qt::LeftButton);
  prompts_.modes = {ScanMode::Extensive};
  scan_first_volume();
  expect_read_only(disk, "scanned again");
  QTest::mouseClick(c().back, Qt::LeftButton);
  QTest::mouseClick(c().back, Qt::LeftButton);
  // The snapshot saved under the name "scan" is loaded as "SCAN.VTRZ".
  prompts_.snapshot_loads = {(dir / "SCAN.VTRZ").string()};
  c().actions.load_snapshot->trigger();
  ASSERT_EQ(window_->step(), WizardWindow::Browse);
  expect_read_only(disk, "snapshot loaded");
  // Destroying the window must close every descriptor on the disk, and the next line checks that
  // none remain.
  window_.reset();
  EXPECT_TRUE(access_modes_on(disk).empty()) << "the disk stays open after the window closed";
  EXPECT_EQ(ImageFile(disk).checksum(), before);
}

TEST_F(WizardReadOnlyTest, TheSearchHoldsTheDiskReadOnlyAndChangesNoByte) {
  const fs::path disk = WizardImages::get().zeroed_mbr;
  const std::string before = ImageFile(disk).checksum();
  open({disk});
  click_item(c().disk_tree, c().disk_root->child(0));
  QTest::mouseClick(c().search_partition, Qt::LeftButton);
  // Sector 40000 lies beyond the volume's end at 26624 and beyond the disk's 28672 sectors, so the
  // search covers the whole volume.
  c().end_sector->setText(QStringLiteral("40000"));
  QTest::mouseClick(c().next, Qt::LeftButton);
  // This check runs while the search worker is still going, before wait_for_worker.
  expect_read_only(disk, "searching");
  ASSERT_TRUE(wait_for_worker(*window_));
  scan_first_volume();
  expect_read_only(disk, "scanned");
  window_.reset();
  EXPECT_EQ(ImageFile(disk).checksum(), before);
}

}  // namespace
}  // namespace tarvik::testing
