// The superblock search on disks whose partition table is gone (sector 0 zeroed): every volume
// mke2fs made comes back at its start and size, whatever its block size and however few its
// groups, and a volume of one group is confirmed only by a descriptor table and a root folder
// that hold. Also the search at the very end of the 64-bit sector space.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "disk/disk.h"
#include "support/command.h"
#include "support/ext_filesystem.h"
#include "support/image_file.h"
#include "support/recorders.h"
#include "support/temp_dir.h"
#include "volumes/partition_search.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;

constexpr std::uint64_t kMiB = 1024 * 1024;

struct MadeVolume {
  const char* label;
  const char* type;
  std::uint32_t block_size;
  std::uint64_t start;   // sector
  std::uint64_t blocks;  // mke2fs picks the groups
};

class SearchConfirmationTest : public ::testing::Test {
 protected:
  void make_disk(const std::vector<MadeVolume>& volumes, std::uint64_t bytes) {
    image_.emplace(ImageFile::create(dir_ / "zeroed table.img", bytes));
    for (const MadeVolume& v : volumes) {
      FilesystemSpec mkfs;
      mkfs.type = v.type;
      mkfs.block_size = v.block_size;
      mkfs.label = v.label;
      mkfs.offset_bytes = v.start * 512;
      mkfs.blocks = v.blocks;
      make_filesystem(*image_, mkfs);
    }
  }

  // Groups as dumpe2fs counts them: the oracle for "fewer than four" and "one".
  std::size_t groups_of(const MadeVolume& v) const {
    const std::string listing = run_checked({"dumpe2fs", e2fs_device(*image_, v.start * 512)}).out;
    const std::regex group("^Group [0-9]+:", std::regex::multiline);
    return static_cast<std::size_t>(std::distance(
        std::sregex_iterator(listing.begin(), listing.end(), group), std::sregex_iterator()));
  }

  // The first block of the root folder, as debugfs gives it.
  std::uint64_t root_block(const MadeVolume& v) const {
    return std::stoull(run_debugfs(*image_, v.start * 512, {"blocks /"}));
  }

  void search() {
    Disk disk([] { return std::uint16_t{3}; });
    ASSERT_EQ(disk.open(image_->path()), "");
    const std::uint64_t sectors = disk.sector_count();
    report_ = search_partitions(disk, {0, sectors - 1}, 60, sectors, table_, progress_, stop_);
  }

  TempDir dir_;
  std::optional<ImageFile> image_;
  VolumeTable table_;
  RecordingProgress progress_;
  StopFlag stop_;
  SearchReport report_;
};

// The demo disk's two volumes (1 KiB blocks in four groups; 4 KiB blocks in one group), a 195 MiB
// ext3 volume of 4 KiB blocks (two groups), and an ext4 volume of five groups.
TEST_F(SearchConfirmationTest, EveryVolumeComesBackAtItsStartAndSize) {
  const std::vector<MadeVolume> volumes = {
      {"demo", "ext2", 1024, 2048, 32 * 1024},
      {"demo-ext3", "ext3", 4096, 2048 + 65536 + 2048, 46 * 256},
      {"two-groups", "ext3", 4096, 2048 + 65536 + 2048 + 96256 + 2048, 195 * 256},
      {"five", "ext4", 4096, 2048 + 65536 + 2048 + 96256 + 2048 + 399360 + 2048, 5 * 32768},
  };
  const MadeVolume& last = volumes.back();
  make_disk(volumes, last.start * 512 + last.blocks * 4096 + kMiB);
  ASSERT_EQ(groups_of(volumes[0]), 4u);
  ASSERT_EQ(groups_of(volumes[1]), 1u);
  ASSERT_EQ(groups_of(volumes[2]), 2u);
  ASSERT_EQ(groups_of(volumes[3]), 5u);

  search();

  EXPECT_FALSE(report_.stopped);
  ASSERT_EQ(table_.count(), volumes.size());
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    SCOPED_TRACE(volumes[i].label);
    EXPECT_EQ(table_[i].name, volumes[i].label);
    EXPECT_EQ(table_[i].start, volumes[i].start);
    EXPECT_EQ(table_[i].size, volumes[i].blocks * volumes[i].block_size / 512);
  }
}

// A volume of one group that lost what shows it is one: no other copy of anything says it is.
TEST_F(SearchConfirmationTest, OneGroupNeedsItsDescriptorTableAndARootThatNamesItself) {
  const MadeVolume one{"one", "ext3", 4096, 2048, 47 * 256};
  struct Damage {
    const char* name;
    std::uint64_t offset;  // into the volume
    std::uint64_t length;
    std::uint8_t value;
  };
  make_disk({one}, one.start * 512 + one.blocks * 4096 + kMiB);
  ASSERT_EQ(groups_of(one), 1u);
  const std::uint64_t root = root_block(one) * 4096;
  const Damage damages[] = {
      {"nothing", 0, 0, 0},
      {"the descriptor table zeroed", 4096, 4096, 0},
      {"the root folder's first block zeroed", root, 4096, 0},
      // "." names inode 3: a folder block, but not the root's.
      {"a dot that names another inode", root, 1, 3},
  };
  const std::string pristine = dir_ / "pristine.img";
  run_checked({"cp", "--sparse=always", image_->path().string(), pristine});
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    run_checked({"cp", "--sparse=always", pristine, image_->path().string()});
    image_->fill(one.start * 512 + d.offset, d.length, d.value);
    table_.clear();

    search();

    if (d.length == 0) {
      ASSERT_EQ(table_.count(), 1u);
      EXPECT_EQ(table_[0].start, one.start);
    } else {
      EXPECT_EQ(table_.count(), 0u) << "found at " << table_[0].start;
    }
  }
}

// A disk that only says it is that large: sectors past the last 64-bit byte offset can be asked
// for but never read, and a search that ends at the last sector number ends.
class EndlessDisk final : public SectorReader {
 public:
  bool read_sectors(std::uint64_t first, std::uint32_t count,
                    std::span<std::uint8_t> buffer) override {
    ++reads;
    last_first = first;
    std::fill_n(buffer.begin(), std::size_t{count} * kSectorSize, std::uint8_t{0});
    return true;
  }
  std::uint64_t reads = 0;
  std::uint64_t last_first = 0;
};

TEST(SearchAtTheEndOfTheSectorSpaceTest, EndsAtTheLastSectorWithoutWrapping) {
  constexpr std::uint64_t kLast = UINT64_MAX;
  EndlessDisk disk;
  VolumeTable table;
  RecordingProgress progress;
  StopFlag stop;
  const SearchReport report =
      search_partitions(disk, {kLast - 250, kLast}, 100, 0, table, progress, stop);
  EXPECT_FALSE(report.stopped);
  EXPECT_EQ(table.count(), 0u);
  EXPECT_EQ(disk.reads, 3u);
  EXPECT_EQ(disk.last_first, kLast - 50);
  for (const int percent : progress.percents) {
    EXPECT_LE(percent, 100);
    EXPECT_GE(percent, 0);
  }
}

// A range may now reach 2^64 - 1: on a disk of known size the walk ends at the disk's end.
TEST(SearchAtTheEndOfTheSectorSpaceTest, ARangePastTheDisksEndStopsThere) {
  EndlessDisk disk;
  VolumeTable table;
  RecordingProgress progress;
  StopFlag stop;
  const SearchReport report =
      search_partitions(disk, {0, UINT64_MAX}, 100, 1000, table, progress, stop);
  EXPECT_FALSE(report.stopped);
  EXPECT_EQ(disk.reads, 10u);
  EXPECT_EQ(disk.last_first, 900u);
  EXPECT_EQ(progress.percents, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));

  // A range that starts past it reads nothing.
  disk.reads = 0;
  search_partitions(disk, {5000, 6000}, 100, 1000, table, progress, stop);
  EXPECT_EQ(disk.reads, 0u);
}

}  // namespace
}  // namespace tarvik
