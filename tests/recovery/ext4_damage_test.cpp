// Real ext4 volumes damaged byte by byte where dumpe2fs and debugfs say their structures lie: a
// wiped superblock or descriptor block is read from a copy, a broken extent tree loses its file
// alone, a group no descriptor copy gives soundly is reported and the rest listed, and a feature
// this program cannot read is named.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ext2/scan_report.h"
#include "ext2/superblock.h"
#include "recovery/mount_and_scan.h"
#include "recovery/recovery_context.h"
#include "recovery/recovery_run.h"
#include "support/command.h"
#include "support/debugfs_stat.h"
#include "support/ext_filesystem.h"
#include "support/file_tree.h"
#include "support/recorders.h"
#include "support/scan_listing.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;
namespace fs = std::filesystem;

constexpr std::uint32_t kStart = 2048;
constexpr std::uint64_t kStartByte = std::uint64_t{kStart} * 512;
constexpr std::uint32_t kBlockSize = 1024;
constexpr std::uint64_t kBlocks = 32768;        // four groups of 8192 blocks
constexpr std::uint64_t kInodeBlockField = 40;  // i_block within the inode
constexpr std::uint64_t kSuperblockIncompat = 0x60;

// The source tree: a folder whose files fill group 0's inodes and spill into group 1's, a file
// whose blocks alternate with holes (one extent each: a tree of depth 2) and small files of one
// extent kept in the inode.
void build_source(const fs::path& root) {
  write_source_file(root, "readme.txt", "read me\n");
  write_source_file(root, "docs/report.bin", hole_free_bytes(3 * kBlockSize + 77, 1));
  for (int i = 0; i < 40; ++i) {
    write_source_file(root, "many/f" + std::to_string(10 + i) + ".txt",
                      hole_free_bytes(200 + static_cast<std::size_t>(i), 2 + i));
  }
  std::string alternate;
  for (int b = 0; b < 400; ++b) {
    alternate += hole_free_bytes(kBlockSize, b % 100) + std::string(kBlockSize, '\0');
  }
  write_source_file(root, "frag.bin", alternate);
  write_source_file(root, "small.bin", hole_free_bytes(3 * kBlockSize + 10, 50));
  write_source_file(root, "header.bin", hole_free_bytes(5 * kBlockSize, 51));
}

// A healthy volume made once per layout, and what the oracles say of it.
struct Volume {
  TempDir dir;
  fs::path source = dir / "source";
  fs::path image_path = dir / "disk.img";
  ScanListing expected;
  std::uint32_t lost_found = 0;
  std::string dumpe2fs;
  std::uint32_t inodes_per_group = 0;
  std::uint32_t descriptor_size = 32;

  ImageFile image() const { return ImageFile(image_path); }
};

enum class Layout { Default, NoChecksums, MetaBg, Revision0 };

const Volume& volume(Layout layout) {
  static std::map<Layout, std::unique_ptr<Volume>> made;
  auto& slot = made[layout];
  if (slot) {
    return *slot;
  }
  slot = std::make_unique<Volume>();
  Volume& v = *slot;
  build_source(v.source);
  const ImageFile image = ImageFile::create(v.image_path, kStartByte + kBlocks * kBlockSize);
  FilesystemSpec mkfs;
  mkfs.type = "ext4";
  mkfs.block_size = kBlockSize;
  mkfs.inode_size = 256;
  mkfs.source = v.source;
  mkfs.offset_bytes = kStartByte;
  mkfs.blocks = kBlocks;
  // Few inodes per group, so that the files reach group 1.
  mkfs.extra_options = {"-N", "128"};
  switch (layout) {
    case Layout::Default:
      break;
    case Layout::NoChecksums:
      // Damage to an inode or tree block must reach the extent walk, not a checksum check.
      mkfs.extra_options.insert(mkfs.extra_options.end(), {"-O", "^metadata_csum"});
      break;
    case Layout::MetaBg:
      mkfs.extra_options.insert(mkfs.extra_options.end(), {"-O", "meta_bg,^resize_inode"});
      break;
    case Layout::Revision0:
      // The original revision has no features: ext2, 128-byte inodes, no extents.
      mkfs.type = "ext2";
      mkfs.inode_size = 128;
      mkfs.extra_options.insert(mkfs.extra_options.end(), {"-r", "0"});
      break;
  }
  make_filesystem(image, mkfs);
  v.expected = expected_listing(image, kStartByte, v.source, v.dir / "debugfs.cmd");
  v.lost_found = parse_debugfs_stat(run_debugfs(image, kStartByte, {"stat /lost+found"})).number;
  v.dumpe2fs = run_checked({"dumpe2fs", e2fs_device(image, kStartByte)}).out;
  std::smatch size;
  if (!std::regex_search(v.dumpe2fs, size, std::regex("Inodes per group: +([0-9]+)"))) {
    throw std::runtime_error("dumpe2fs gives no inodes per group:\n" + v.dumpe2fs);
  }
  v.inodes_per_group = static_cast<std::uint32_t>(std::stoul(size[1]));
  if (std::regex_search(v.dumpe2fs, size, std::regex("Group descriptor size: +([0-9]+)"))) {
    v.descriptor_size = static_cast<std::uint32_t>(std::stoul(size[1]));
  }
  return v;
}

// Every block number dumpe2fs gives after the pattern, in order.
std::vector<std::uint64_t> blocks_after(const std::string& dumpe2fs, const std::string& pattern) {
  std::vector<std::uint64_t> blocks;
  const std::regex field(pattern + " at ([0-9]+)");
  for (auto it = std::sregex_iterator(dumpe2fs.begin(), dumpe2fs.end(), field);
       it != std::sregex_iterator(); ++it) {
    blocks.push_back(std::stoull((*it)[1]));
  }
  if (blocks.empty()) {
    throw std::runtime_error("dumpe2fs names no \"" + pattern + "\":\n" + dumpe2fs);
  }
  return blocks;
}

std::uint64_t byte_of_block(std::uint64_t block) {
  return kStartByte + block * kBlockSize;
}

class Ext4DamageTest : public ::testing::Test {
 protected:
  // A copy of the layout's healthy image, for the test to damage.
  ImageFile copy_of(Layout layout) {
    const Volume& v = volume(layout);
    layout_ = layout;
    fs::copy_file(v.image_path, dir_ / "damaged.img", fs::copy_options::overwrite_existing);
    return ImageFile(dir_ / "damaged.img");
  }

  const Volume& healthy() const { return volume(layout_); }

  // Where debugfs says the inode of path lies in the image.
  std::uint64_t inode_byte(const ImageFile& image, const std::string& path) {
    const auto where = parse_debugfs_imap(run_debugfs(image, kStartByte, {"imap " + path}));
    return byte_of_block(where.block) + where.offset;
  }

  std::unique_ptr<RecoveryContext> scan(ScanMode mode, Outcome expected) {
    auto context = std::make_unique<RecoveryContext>(messages_);
    EXPECT_EQ(context->disk.open((dir_ / "damaged.img").string()), "");
    context->volumes.append(
        {"v", static_cast<std::uint32_t>(kBlocks * kBlockSize / 512), kStart, 0});
    context->session.volume_index = 0;
    context->session.scan_mode = mode;
    NoProgress quiet;
    EXPECT_EQ(mount_and_scan(*context, quiet), expected)
        << describe_scan_damage(context->session.report);
    return context;
  }

  // Both scans list the whole volume, and Recover All copies it whole.
  void expect_whole_volume() {
    for (const ScanMode mode : {ScanMode::Normal, ScanMode::Extensive}) {
      SCOPED_TRACE(mode == ScanMode::Normal ? "Normal" : "Extensive");
      const auto context = scan(mode, Outcome::Ok);
      EXPECT_TRUE(messages_.shown.empty());
      const ScanListing listed = scan_listing(*context);
      std::map<std::string, std::uint32_t> folders = healthy().expected.folders;
      if (mode == ScanMode::Normal) {
        folders["/lost+found"] = healthy().lost_found;
      }
      EXPECT_EQ(listed.folders, folders);
      EXPECT_EQ(listed.files, healthy().expected.files);
      if (mode == ScanMode::Normal) {
        SaveFlags flags;
        const RecoverySummary summary =
            recover_all(*context, (dir_ / "out").string(), flags, nullptr);
        EXPECT_EQ(summary.outcome(), Outcome::Ok);
        EXPECT_EQ(copy_differences(dir_ / "out", healthy().source), "");
      }
    }
  }

  // The file at path (below the root) cannot be read whole: it is listed, saved incomplete or
  // failed with a reason, and every other file of the volume is listed and saved whole.
  void expect_only_file_lost(const std::string& path) {
    const auto context = scan(ScanMode::Normal, Outcome::Ok);
    const ScanListing listed = scan_listing(*context);
    EXPECT_EQ(listed.files, healthy().expected.files);
    SaveFlags flags;
    const fs::path out = dir_ / "out";
    const RecoverySummary summary = recover_all(*context, out.string(), flags, nullptr);
    EXPECT_EQ(summary.outcome(), Outcome::Damaged);
    const std::string lost = (out / path).string();
    std::vector<std::string> reported;
    for (const IncompleteFile& file : summary.saved_incomplete) {
      reported.push_back(file.path);
      EXPECT_NE(file.unreadable_sectors, 0u);
    }
    for (const FailedEntry& file : summary.failed) {
      reported.push_back(file.path);
      EXPECT_FALSE(file.reason.empty());
    }
    EXPECT_EQ(reported, std::vector<std::string>{lost});
    EXPECT_TRUE(summary.folders_lost.empty());
    for (const auto& [file, size] : file_sizes_below(healthy().source)) {
      if (file != path) {
        EXPECT_TRUE(fs::exists(out / file) && same_contents(out / file, healthy().source / file))
            << file;
      }
    }
  }

  TempDir dir_;
  RecordingMessages messages_;
  Layout layout_ = Layout::Default;
};

TEST_F(Ext4DamageTest, AWipedPrimarySuperblockMountsFromABackup) {
  for (const Layout layout : {Layout::Default, Layout::Revision0}) {
    SCOPED_TRACE(layout == Layout::Default ? "ext4" : "revision 0");
    const ImageFile image = copy_of(layout);
    const std::vector<std::uint64_t> primary =
        blocks_after(healthy().dumpe2fs, "Primary superblock");
    ASSERT_EQ(primary, std::vector<std::uint64_t>{1});
    ASSERT_FALSE(blocks_after(healthy().dumpe2fs, "Backup superblock").empty());
    image.fill(kStartByte + 1024, 1024, 0);
    expect_whole_volume();
    fs::remove_all(dir_ / "out");
  }
}

TEST_F(Ext4DamageTest, AWipedFirstDescriptorBlockFallsBackToACopy) {
  for (const Layout layout : {Layout::Default, Layout::MetaBg}) {
    SCOPED_TRACE(layout == Layout::Default ? "plain" : "meta_bg");
    const ImageFile image = copy_of(layout);
    // "Group descriptors at 2-2", or with meta_bg "Group descriptor at 2": group 0's comes first.
    const std::uint64_t first = blocks_after(healthy().dumpe2fs, "Group descriptors?")[0];
    image.fill(byte_of_block(first), kBlockSize, 0);
    expect_whole_volume();
    fs::remove_all(dir_ / "out");
  }
}

TEST_F(Ext4DamageTest, ACorruptedExtentHeaderLosesItsFileAlone) {
  const ImageFile image = copy_of(Layout::NoChecksums);
  const std::uint64_t header = inode_byte(image, "/header.bin") + kInodeBlockField;
  ASSERT_EQ(image.read_le(header, 2), 0xF30Au) << "the extent header's magic";
  image.write_le16(header, 0x1234);
  expect_only_file_lost("header.bin");
}

TEST_F(Ext4DamageTest, AnExtentPastTheVolumeLosesItsFileAlone) {
  const ImageFile image = copy_of(Layout::NoChecksums);
  const std::uint64_t root = inode_byte(image, "/small.bin") + kInodeBlockField;
  ASSERT_EQ(image.read_le(root + 2, 2), 1u) << "one extent, in the inode";
  ASSERT_EQ(image.read_le(root + 6, 2), 0u) << "a leaf";
  // The first extent's ee_start_lo, 12 bytes after the header.
  image.write_le32(root + 12 + 8, 0xFFFFFF00);
  expect_only_file_lost("small.bin");
}

TEST_F(Ext4DamageTest, AnIndexLoopLosesItsFileAlone) {
  const ImageFile image = copy_of(Layout::NoChecksums);
  const std::string ex = run_debugfs(image, kStartByte, {"ex /frag.bin"});
  // The first index of the root ("0/ 2 ...") names the first node of level 1.
  std::smatch index;
  ASSERT_TRUE(std::regex_search(ex, index,
                                std::regex(R"(\n *0/ *2 +1/ *[0-9]+ +[0-9]+ - +[0-9]+ +([0-9]+))")))
      << ex;
  const std::uint64_t node = std::stoull(index[1]);
  const std::uint64_t at = byte_of_block(node);
  ASSERT_EQ(image.read_le(at, 2), 0xF30Au);
  ASSERT_EQ(image.read_le(at + 6, 2), 1u) << "a node of level 1";
  // Its first index (ei_leaf_lo, 4 bytes into the entry after the header) names the node itself.
  image.write_le32(at + 12 + 4, static_cast<std::uint32_t>(node));
  image.write_le16(at + 12 + 8, 0);
  expect_only_file_lost("frag.bin");
}

TEST_F(Ext4DamageTest, AGroupNoDescriptorCopyGivesSoundlyIsReported) {
  const ImageFile image = copy_of(Layout::Default);
  const Volume& v = healthy();
  constexpr std::uint32_t kGroup = 1;
  // Every copy: the primary and the backups dumpe2fs lists.
  const std::vector<std::uint64_t> copies = blocks_after(v.dumpe2fs, "Group descriptors");
  ASSERT_GE(copies.size(), 3u);
  for (const std::uint64_t copy : copies) {
    const std::uint64_t entry = byte_of_block(copy) + kGroup * v.descriptor_size;
    image.write_le32(entry + 8, 0xFFFFFF00);  // an inode table past the volume
  }
  const auto in_group = [&](std::uint32_t inode) {
    return (inode - 1) / v.inodes_per_group == kGroup;
  };
  ScanListing expected = v.expected;
  std::size_t lost = 0;
  lost +=
      std::erase_if(expected.files, [&](const auto& file) { return in_group(file.second.inode); });
  lost +=
      std::erase_if(expected.folders, [&](const auto& folder) { return in_group(folder.second); });
  ASSERT_GT(lost, 0u) << "the group holds entries";
  ASSERT_LT(expected.files.size(), v.expected.files.size());

  const auto context = scan(ScanMode::Normal, Outcome::Damaged);
  EXPECT_EQ(context->session.report.damaged_groups, std::vector<std::uint32_t>{kGroup});
  const ScanListing listed = scan_listing(*context);
  expected.folders["/lost+found"] = v.lost_found;
  EXPECT_EQ(listed.folders, expected.folders);
  EXPECT_EQ(listed.files, expected.files);
}

// The features are set as e2fsprogs sets them where it knows the name (with the superblock's
// checksum), and by hand on a volume without checksums where no tool knows the bit.
TEST_F(Ext4DamageTest, AnUnknownIncompatibleFeatureIsNamed) {
  {
    const ImageFile image = copy_of(Layout::Default);
    run_debugfs(image, kStartByte, {"feature dirdata"}, true);
    scan(ScanMode::Normal, Outcome::Unsupported);
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0].text, std::string(kUnreadableFeaturesPrefix) + "dirdata");
  }
  messages_.shown.clear();
  {
    const ImageFile image = copy_of(Layout::NoChecksums);
    const std::uint64_t field = kStartByte + 1024 + kSuperblockIncompat;
    image.write_le32(field, static_cast<std::uint32_t>(image.read_le(field, 4) | 0x40000));
    scan(ScanMode::Normal, Outcome::Unsupported);
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0].text, std::string(kUnreadableFeaturesPrefix) + "0x40000");
  }
}

}  // namespace
}  // namespace tarvik
