// The logical sector size comes from the kernel for a block device (a loop device over an image,
// set up read-only with the sector size a test asks for) and from nowhere for an image file.
#include <gtest/gtest.h>

#include <string>

#include "disk/disk.h"
#include "support/command.h"
#include "support/ext_filesystem.h"
#include "support/gpt_disk.h"
#include "support/temp_dir.h"
#include "volumes/disk_volumes.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;

// A read-only loop device over an image, detached at the end; empty when this host cannot make
// one (no root, no loop driver), and the test is skipped then.
class LoopDevice {
 public:
  LoopDevice(const ImageFile& image, std::uint32_t sector_size) {
    const CommandResult made =
        run_command({"losetup", "--find", "--show", "--read-only", "--sector-size",
                     std::to_string(sector_size), image.path().string()});
    if (made.exit_code == 0) {
      path_ = made.out.substr(0, made.out.find('\n'));
    }
  }
  ~LoopDevice() {
    if (!path_.empty()) {
      run_command({"losetup", "--detach", path_});
    }
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(LogicalSectorSize, AnImageFileHasNone) {
  TempDir dir;
  const ImageFile image = ImageFile::create(dir / "disk.img", 1024 * 1024);
  Disk disk([] { return std::uint16_t{1}; });
  ASSERT_EQ(disk.open(image.path()), "");
  EXPECT_EQ(disk.logical_sector_size(), 0u);
}

// On a block device only the kernel's sector size is believed: a GPT written at 4096-byte
// sectors is read through a 4096-byte loop device, and not through a 512-byte one.
TEST(LogicalSectorSize, ABlockDeviceTellsItsOwnAndTheGptIsReadAtIt) {
  TempDir dir;
  const ImageFile image = ImageFile::create(dir / "4k.img", 32ULL * 1024 * 1024);
  const std::vector<ListedPartition> listed = make_4k_gpt_with_ext4(
      image, {{"+8M", "0FC63DAF-8483-4772-8E79-3D69D8477DE4", "loop4k"}}, {"onloop"});
  ASSERT_EQ(listed.size(), 1u);

  for (const std::uint32_t sector_size : {4096U, 512U}) {
    SCOPED_TRACE(sector_size);
    const LoopDevice loop(image, sector_size);
    if (loop.path().empty()) {
      GTEST_SKIP() << "no loop device can be set up here";
    }
    Disk disk([] { return std::uint16_t{1}; });
    ASSERT_EQ(disk.open(loop.path()), "");
    EXPECT_EQ(disk.logical_sector_size(), sector_size);
    VolumeTable table;
    const DiskVolumesReport report = read_disk_volumes(disk, table);
    EXPECT_EQ(report.sector_size, sector_size);
    EXPECT_TRUE(report.gpt_found);
    if (sector_size == 4096) {
      ASSERT_EQ(table.count(), 1u);
      EXPECT_EQ(table[0].start, listed[0].start * 8);
      EXPECT_EQ(table[0].size, listed[0].sectors * 8);
      EXPECT_EQ(table[0].name, "onloop");
    } else {
      EXPECT_EQ(table.count(), 0u);
    }
  }
}

}  // namespace
}  // namespace tarvik
