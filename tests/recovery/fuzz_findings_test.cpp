// What the fuzz targets found, on real volumes that mke2fs made and the test then damaged:
// - a name holding a NUL byte was created under the name cut short at the NUL ("..\0" named the
//   destination's parent), so its files went elsewhere or failed; with Rename, the default, the
//   search for a free "Copy (n ) of" name never ended, every candidate naming the cut path;
// - a volume the partition table made far longer than the disk was searched sector by sector,
//   with retries, through reads past the disk's end: for 2^32 sectors, hours;
// - a superblock claiming 2^31 blocks let one damaged triple-indirect map list its holes by the
//   billion (16 GB and a minute for a 4 KiB-block volume of 56 blocks).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ext2/inode.h"
#include "recovery/mount_and_scan.h"
#include "recovery/recovery_run.h"
#include "support/debugfs_stat.h"
#include "support/ext_filesystem.h"
#include "support/file_tree.h"
#include "support/recorders.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;
namespace fs = std::filesystem;

constexpr std::uint32_t kBlocks = 256;  // of 1 KiB: one group

// A disk held in memory that refuses to be read more than `budget` times, so that a search which
// would take hours fails the test at once instead of hanging it.
class BudgetDevice final : public SectorDevice {
 public:
  BudgetDevice(std::vector<std::uint8_t> bytes, std::size_t budget)
      : bytes_(std::move(bytes)), budget_(budget) {}

  bool read_at(std::uint64_t byte_offset, std::span<std::uint8_t> out) override {
    if (++reads_ > budget_) {
      throw std::runtime_error("more reads than any volume on this disk needs");
    }
    if (byte_offset > bytes_.size() || out.size() > bytes_.size() - byte_offset) {
      return false;
    }
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(byte_offset), out.size(), out.begin());
    return true;
  }
  std::uint64_t size_bytes() const override { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t budget_;
  std::size_t reads_ = 0;
};

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A volume at sector 0 holding /abc/inner.txt and /keep.txt.
ImageFile small_volume(const TempDir& dir) {
  write_source_file(dir / "source", "abc/inner.txt", "inner contents");
  write_source_file(dir / "source", "keep.txt", "kept contents");
  const ImageFile image = ImageFile::create(dir / "disk.img", kBlocks * 1024ULL);
  FilesystemSpec mkfs;
  mkfs.source = dir / "source";
  mkfs.blocks = kBlocks;
  mkfs.extra_options = {"-N", "32", "-O", "^resize_inode"};
  make_filesystem(image, mkfs);
  return image;
}

struct NameCase {
  const char* label;
  std::string stored;   // the name in the root folder's entry
  std::string damaged;  // the same number of bytes put in its place
  std::string made;     // what recovery must create in the destination
  std::string inside;   // a file expected inside `made` (a folder), or "" for a file
  std::string contents;
};

void PrintTo(const NameCase& c, std::ostream* out) {
  *out << c.label;
}

class NulNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NulNameTest, IsCreatedWholeWithTheNulReplaced) {
  const NameCase& c = GetParam();
  TempDir dir;
  const ImageFile image = small_volume(dir);
  const auto root = parse_debugfs_stat(run_debugfs(image, 0, {"stat /"}));
  const std::uint64_t block = root.data_blocks.at(0) * 1024;
  std::vector<std::uint8_t> bytes = image.read_bytes(0, image.size());
  const auto at = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(block),
                              bytes.begin() + static_cast<std::ptrdiff_t>(block + 1024),
                              c.stored.begin(), c.stored.end());
  ASSERT_NE(at, bytes.begin() + static_cast<std::ptrdiff_t>(block + 1024));
  std::copy(c.damaged.begin(), c.damaged.end(), at);

  RecordingMessages messages;
  RecordingProgress progress;
  RecoveryContext context(messages);
  // Skip rather than the default Rename: without the fix, Rename never ends (see above), and a
  // test must fail rather than hang.
  context.settings.duplicate_mode = DuplicateMode::Skip;
  context.disk.attach(std::make_unique<BudgetDevice>(std::move(bytes), 100000), "damaged");
  context.volumes.append({"v", kBlocks * 2, 0, 0});
  ASSERT_EQ(mount_and_scan(context, progress), Outcome::Ok);
  SaveFlags flags;
  const RecoverySummary summary = recover_all(context, (dir / "out").string(), flags, nullptr);

  EXPECT_TRUE(summary.failed.empty());
  EXPECT_TRUE(messages.asked.empty());
  const std::string other = c.inside.empty() ? "abc" : "keep.txt";
  EXPECT_EQ(names_in(dir / "out"), (std::set<std::string>{"lost+found", other, c.made}));
  const fs::path made = dir / "out" / c.made;
  EXPECT_EQ(read_file(c.inside.empty() ? made : made / c.inside), c.contents);
  // Nothing beside the destination.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"source", "disk.img", "out"}));
}

INSTANTIATE_TEST_SUITE_P(
    Names, NulNameTest,
    ::testing::Values(NameCase{"folder_inner_nul", "abc", std::string("a\0c", 3), "a_c",
                               "inner.txt", "inner contents"},
                      NameCase{"folder_dot_dot_nul", "abc", std::string("..\0", 3), ".._",
                               "inner.txt", "inner contents"},
                      NameCase{"file_inner_nul", "keep.txt", std::string("k\0ep.txt", 8),
                               "k_ep.txt", "", "kept contents"},
                      NameCase{"file_dot_dot_nul", "keep.txt", std::string("..\0p.txt", 8),
                               ".._p.txt", "", "kept contents"}),
    [](const auto& info) { return std::string(info.param.label); });

struct LongVolumeCase {
  const char* label;
  // Superblock fields (byte offset in the superblock, value) written over the healthy ones.
  std::vector<std::pair<std::size_t, std::uint32_t>> fields;
};

void PrintTo(const LongVolumeCase& c, std::ostream* out) {
  *out << c.label;
}

class LongVolumeTest : public ::testing::TestWithParam<LongVolumeCase> {};

// The volume's entry says 2^32 - 256 sectors on a disk of 512. Whatever the superblock makes the
// mount look for (a backup superblock, a copy of the descriptor table), it stops at the disk's end.
TEST_P(LongVolumeTest, MountingStopsAtTheDisksEnd) {
  TempDir dir;
  const ImageFile image = small_volume(dir);
  for (const auto& [offset, value] : GetParam().fields) {
    image.write_le32(1024 + offset, value);
  }
  RecordingMessages messages;
  RecordingProgress progress;
  RecoveryContext context(messages);
  context.disk.attach(std::make_unique<BudgetDevice>(image.read_bytes(0, image.size()), 10000),
                      "short");
  context.volumes.append({"v", 0xFFFFFF00u, 0, 0});
  bool mounted = true;
  ASSERT_NO_THROW(mounted = is_mounted(mount_and_scan(context, progress)));
  EXPECT_FALSE(mounted);
  EXPECT_EQ(messages.shown.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Superblocks, LongVolumeTest,
                         ::testing::Values(
                             // No magic: the backup search walks the volume.
                             LongVolumeCase{"no_primary_superblock", {{56, 0}}},
                             // 2^26 groups of 8 blocks: a descriptor table copy in every group, all
                             // but the first past the disk's end.
                             LongVolumeCase{"huge_group_count",
                                            {{0, 1u << 30}, {4, 1u << 30}, {32, 8}, {40, 16}}}),
                         [](const auto& info) { return std::string(info.param.label); });

// /keep.txt keeps its one data block, but its triple-indirect pointer now names a block of
// 0x01010101 entries, each a double-indirect map past the disk's end (read as zeros, so each
// stands for 65536 holes), and the superblock claims 2^31 - 1 blocks.
TEST(DamagedBlockMap, ListsNoMoreBlocksThanTheDiskHolds) {
  TempDir dir;
  const ImageFile image = small_volume(dir);
  const auto where = parse_debugfs_imap(run_debugfs(image, 0, {"imap /keep.txt"}));
  const std::uint32_t inode = parse_debugfs_stat(run_debugfs(image, 0, {"stat /keep.txt"})).number;
  constexpr std::uint32_t kMapBlock = kBlocks - 2;
  ASSERT_EQ(run_debugfs(image, 0, {"testb " + std::to_string(kMapBlock)}),
            "Block " + std::to_string(kMapBlock) + " not in use\n");
  // The inode count grows with it, so the superblock's counts still agree with each other.
  image.write_le32(1024 + 4, 0x7FFFFFFF);
  const std::uint32_t inodes_per_group = static_cast<std::uint32_t>(image.read_le(1024 + 40, 4));
  const std::uint32_t blocks_per_group = static_cast<std::uint32_t>(image.read_le(1024 + 32, 4));
  image.write_le32(1024 + 0, ((0x7FFFFFFFu - 1) / blocks_per_group + 1) * inodes_per_group);
  image.write_le32(where.block * 1024 + where.offset + 40 + 14 * 4, kMapBlock);
  image.fill(kMapBlock * 1024ULL, 1024, 0x01);

  RecordingMessages messages;
  RecordingProgress progress;
  RecoveryContext context(messages);
  context.disk.attach(std::make_unique<BudgetDevice>(image.read_bytes(0, image.size()), 100000),
                      "damaged");
  context.volumes.append({"v", kBlocks * 2, 0, 0});
  // Only the first group's descriptor is there: the others are reported damaged.
  ASSERT_TRUE(is_mounted(mount_and_scan(context, progress)));
  InodeReader reader(context.disk, context.session);
  reader.prepare_block_list(inode);
  EXPECT_LE(context.session.blocks.size(), kBlocks);
  ASSERT_FALSE(context.session.blocks.empty());
  EXPECT_NE(context.session.blocks[0], 0u);

  // The file itself still comes out whole.
  SaveFlags flags;
  recover_all(context, (dir / "out").string(), flags, nullptr);
  EXPECT_EQ(read_file(dir / "out" / "keep.txt"), "kept contents");
}

}  // namespace
}  // namespace tarvik
