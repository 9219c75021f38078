#include <gtest/gtest.h>

#include <memory>
#include <regex>

#include "disk/disk.h"
#include "ext2/group_descriptors.h"
#include "ext2/superblock.h"
#include "ext2/volume_geometry.h"
#include "support/ext_filesystem.h"
#include "support/memory_device.h"
#include "support/recorders.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;

constexpr std::uint32_t kStart = 2048;
constexpr std::uint64_t kStartByte = std::uint64_t{kStart} * 512;

// What debugfs reports of a file system's layout.
struct Layout {
  std::uint32_t inodes_count = 0;
  std::uint32_t blocks_count = 0;
  std::uint32_t blocks_per_group = 0;
  std::uint32_t inodes_per_group = 0;
  std::uint32_t inode_size = 0;
  InodeTableList inode_tables;
};

std::uint32_t stats_field(const std::string& stats, const std::string& name) {
  std::smatch match;
  const std::regex pattern(name + R"(:\s+(\d+))");
  if (!std::regex_search(stats, match, pattern)) {
    throw std::runtime_error("debugfs stats has no " + name);
  }
  return static_cast<std::uint32_t>(std::stoul(match[1]));
}

Layout debugfs_layout(const ImageFile& image, std::uint64_t offset) {
  const std::string stats = run_debugfs(image, offset, {"stats"});
  // Revision-0 volumes record no inode size: theirs are 128 bytes.
  const bool sized = stats.find("Inode size:") != std::string::npos;
  Layout layout{stats_field(stats, "Inode count"),
                stats_field(stats, "Block count"),
                stats_field(stats, "Blocks per group"),
                stats_field(stats, "Inodes per group"),
                sized ? stats_field(stats, "Inode size") : 128,
                {}};
  const std::regex table(R"(inode table at (\d+))");
  for (auto it = std::sregex_iterator(stats.begin(), stats.end(), table);
       it != std::sregex_iterator(); ++it) {
    layout.inode_tables.push_back(std::stoull((*it)[1]));
  }
  return layout;
}

class MountTest : public ::testing::Test {
 protected:
  // A real volume at kStart of an image large enough for it.
  void make_volume(const std::string& type, std::uint32_t block_size, std::uint32_t inode_size,
                   std::uint64_t blocks, std::vector<std::string> extra = {}) {
    image = std::make_unique<ImageFile>(
        ImageFile::create(dir / "disk.img", kStartByte + blocks * block_size + 1024 * 1024));
    FilesystemSpec mkfs;
    mkfs.type = type;
    mkfs.block_size = block_size;
    mkfs.inode_size = inode_size;
    mkfs.offset_bytes = kStartByte;
    mkfs.blocks = blocks;
    mkfs.extra_options = std::move(extra);
    make_filesystem(*image, mkfs);
    volume = {"v", static_cast<std::uint32_t>(blocks * block_size / 512), kStart, 0};
  }

  bool mount() {
    Disk disk([] { return std::uint16_t{3}; });
    EXPECT_EQ(disk.open(image->path()), "");
    return is_mounted(read_volume_geometry(disk, volume, session, progress, messages));
  }

  void expect_layout(const Layout& layout) {
    const VolumeGeometry& g = session.geometry;
    EXPECT_EQ(g.inodes_count, layout.inodes_count);
    EXPECT_EQ(g.blocks_count, layout.blocks_count);
    EXPECT_EQ(g.blocks_per_group, layout.blocks_per_group);
    EXPECT_EQ(g.inodes_per_group, layout.inodes_per_group);
    EXPECT_EQ(g.inode_size, layout.inode_size);
    EXPECT_EQ(g.group_count, layout.inode_tables.size());
    EXPECT_EQ(session.inode_tables, layout.inode_tables);
    EXPECT_EQ(g.volume_start, volume.start);
    EXPECT_EQ(g.volume_length, volume.size);
  }

  // Byte offset of the first superblock field of the copy kept in group `group`.
  std::uint64_t superblock_byte(std::uint32_t group, std::uint32_t block_size,
                                std::uint32_t blocks_per_group) const {
    const std::uint64_t first_block = block_size == 1024 ? 1 : 0;
    const std::uint64_t block = first_block + std::uint64_t{group} * blocks_per_group;
    return kStartByte + (group == 0 ? 1024 : block * block_size);
  }

  void expect_only_message(std::string_view text) {
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].kind, MessageKind::Error);
    EXPECT_EQ(messages.shown[0].text, text);
  }

  TempDir dir;
  std::unique_ptr<ImageFile> image;
  VolumeEntry volume;
  RecordingMessages messages;
  RecordingProgress progress;
  ScanSession session{messages};
};

struct VolumeCase {
  const char* name;
  const char* type;
  std::uint32_t block_size;
  std::uint32_t inode_size;
  std::uint64_t blocks;
  std::uint32_t primary_descriptor_offset;  // sectors from the volume start
  std::uint32_t group1_backup_offset;       // sectors from the volume start
};

void PrintTo(const VolumeCase& c, std::ostream* out) {
  *out << c.name;
}

class MountVolumes : public MountTest, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(MountVolumes, HealthyVolumesMountFromThePrimary) {
  const VolumeCase& c = GetParam();
  make_volume(c.type, c.block_size, c.inode_size, c.blocks);
  ASSERT_TRUE(mount());
  expect_layout(debugfs_layout(*image, kStartByte));
  EXPECT_EQ(session.geometry.superblock_sector, kStart + 2);
  EXPECT_EQ(session.geometry.sectors_per_block, c.block_size / 512);
  EXPECT_EQ(session.geometry.gdt_sector, kStart + c.primary_descriptor_offset);
  EXPECT_TRUE(session.geometry.large_files);  // mke2fs sets large_file on every volume
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_TRUE(progress.statuses.empty());
}

TEST_P(MountVolumes, AWipedPrimaryMountsFromTheBackupOfGroupOne) {
  const VolumeCase& c = GetParam();
  make_volume(c.type, c.block_size, c.inode_size, c.blocks);
  const Layout layout = debugfs_layout(*image, kStartByte);
  image->fill(kStartByte + 1024, 1024, 0);

  ASSERT_TRUE(mount());

  expect_layout(layout);
  EXPECT_EQ(session.geometry.superblock_sector, kStart + c.group1_backup_offset);
  // The first status comes before the 6th read of 8 sectors, then before every 5th read.
  ASSERT_GE(progress.statuses.size(), 2u);
  EXPECT_EQ(progress.statuses[0], "Searching superblock at " + std::to_string(kStart + 40));
  EXPECT_EQ(progress.statuses[1], "Searching superblock at " + std::to_string(kStart + 80));
  EXPECT_EQ(progress.percents.front(), 0);
  for (std::size_t i = 0; i < progress.percents.size(); ++i) {
    const auto expected = std::min<std::uint64_t>(99, 800 * i / volume.size);
    ASSERT_EQ(progress.percents[i], static_cast<int>(expected)) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    BlockSizes, MountVolumes,
    ::testing::Values(VolumeCase{"ext2_1k", "ext2", 1024, 128, 20000, 4, 16386},
                      VolumeCase{"ext3_2k", "ext3", 2048, 256, 20000, 4, 65536},
                      VolumeCase{"ext3_4k", "ext3", 4096, 256, 40000, 8, 262144}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MountTest, AVolumeSmallerThanOneGroupMounts) {
  // mke2fs gives such a volume one group of the full size, larger than the volume itself.
  make_volume("ext3", 4096, 256, 2048);
  const Layout layout = debugfs_layout(*image, kStartByte);
  ASSERT_GT(layout.blocks_per_group, layout.blocks_count);
  ASSERT_TRUE(mount());
  expect_layout(layout);
  EXPECT_EQ(session.geometry.group_count, 1u);
}

// The groups the block count makes must hold exactly the inodes counted; a single group may be
// larger than the volume, as mke2fs makes it for every small volume.
TEST_F(MountTest, TheGroupsOfTheBlocksHoldTheInodesCounted) {
  make_volume("ext2", 1024, 128, 20000);
  const auto original = image->read_bytes(kStartByte + 1024, 512);
  const auto judge = [&](std::uint32_t blocks, std::uint32_t per_group, bool one_group) {
    auto bytes = original;
    const std::uint32_t inodes = static_cast<std::uint32_t>(image->read_le(kStartByte + 1024, 4));
    const auto put = [&](std::size_t at, std::uint32_t value) {
      for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
      }
    };
    put(4, blocks);
    put(32, per_group);
    if (one_group) {
      put(40, inodes);
    }
    VolumeGeometry geometry;
    return validate_superblock(kStart + 2, bytes, geometry);
  };
  EXPECT_TRUE(judge(100, 8192, true));
  EXPECT_FALSE(judge(100, 8193, true));  // more blocks than a 1 KiB bitmap can map
  EXPECT_FALSE(judge(100, 8192, false));
  // The volume's own three groups: 1 + 2 * 8192 < blocks <= 1 + 3 * 8192.
  EXPECT_TRUE(judge(20000, 8192, false));
  EXPECT_TRUE(judge(16386, 8192, false));
  EXPECT_FALSE(judge(16385, 8192, false));
  EXPECT_FALSE(judge(8192, 8192, false));
  EXPECT_FALSE(judge(24578, 8192, false));
}

TEST_F(MountTest, SeventeenGroupsTakeTwoDescriptorSectors) {
  make_volume("ext2", 1024, 128, 17 * 1024, {"-g", "1024"});
  const Layout layout = debugfs_layout(*image, kStartByte);
  ASSERT_EQ(layout.inode_tables.size(), 17u);
  ASSERT_TRUE(mount());
  expect_layout(layout);
}

TEST_F(MountTest, ABadPrimaryDescriptorTableFallsBackToTheCopyInGroupOne) {
  const std::pair<const char*, int> damages[] = {{"zero", 0}, {"not_increasing", 1}};
  for (const auto& [name, kind] : damages) {
    SCOPED_TRACE(name);
    make_volume("ext2", 1024, 128, 20000);
    const Layout layout = debugfs_layout(*image, kStartByte);
    const std::uint64_t group1_inode_table = kStartByte + 4 * 512 + 32 + 8;
    image->write_le32(group1_inode_table,
                      kind == 0 ? 0 : static_cast<std::uint32_t>(layout.inode_tables[0]));
    session.clear_scan_lists();

    ASSERT_TRUE(mount());

    expect_layout(layout);
    EXPECT_EQ(session.geometry.gdt_sector, kStart + 16384 + 2 + 2);
  }
}

// When no copy of the descriptors is sound as a whole, the copy sound for the most groups is
// taken and the others are reported: one bad entry must not hide every file of the volume.
TEST_F(MountTest, AGroupNoCopyDescribesSoundlyIsReportedAndTheRestMounts) {
  make_volume("ext2", 1024, 128, 20000);
  const Layout layout = debugfs_layout(*image, kStartByte);
  // Break every copy: the descriptor of group 1 repeats the inode table of group 0.
  for (std::uint32_t copy = 0; copy < layout.inode_tables.size(); ++copy) {
    const std::uint64_t table = kStartByte + (std::uint64_t{copy} * 8192 + 2) * 1024;
    image->write_le32(table + 32 + 8, static_cast<std::uint32_t>(layout.inode_tables[0]));
  }
  EXPECT_TRUE(mount());
  EXPECT_TRUE(messages.shown.empty());
  ASSERT_EQ(session.inode_tables.size(), layout.inode_tables.size());
  EXPECT_EQ(session.inode_tables[0], layout.inode_tables[0]);
  EXPECT_EQ(session.inode_tables[1], 0u);
  EXPECT_EQ(session.inode_tables[2], layout.inode_tables[2]);
  EXPECT_EQ(session.report.damaged_groups, std::vector<std::uint32_t>{1});
}

TEST_F(MountTest, NoCopySoundForAnyGroupSaysSo) {
  make_volume("ext2", 1024, 128, 20000);
  const Layout layout = debugfs_layout(*image, kStartByte);
  for (std::uint32_t copy = 0; copy < layout.inode_tables.size(); ++copy) {
    const std::uint64_t table = kStartByte + (std::uint64_t{copy} * 8192 + 2) * 1024;
    for (std::uint32_t group = 0; group < layout.inode_tables.size(); ++group) {
      image->write_le32(table + group * 32 + 8, 0);
    }
  }
  EXPECT_FALSE(mount());
  expect_only_message(kNoValidDescriptorTable);
  EXPECT_TRUE(session.inode_tables.empty());
}

TEST_F(MountTest, WithNoValidSuperblockAnywhereTheMessageComesBack) {
  make_volume("ext2", 1024, 128, 20000);
  for (std::uint32_t group : {0u, 1u}) {
    image->fill(superblock_byte(group, 1024, 8192), 1024, 0);
  }
  EXPECT_FALSE(mount());
  expect_only_message(kNoValidSuperblock);
  EXPECT_EQ(progress.percents.size(), (volume.size + 7) / 8);
}

TEST_F(MountTest, ABackupThatPutsTheVolumeElsewhereIsIgnored) {
  make_volume("ext2", 1024, 128, 20000);
  // The listing says the volume starts 8 sectors later than its file system does.
  volume.start += 8;
  volume.size -= 8;
  EXPECT_FALSE(mount());
  expect_only_message(kNoValidSuperblock);
}

TEST_F(MountTest, StopDuringTheBackupSearchEndsItWithTheSuperblockMessage) {
  make_volume("ext2", 1024, 128, 20000);
  image->fill(kStartByte + 1024, 1024, 0);
  progress.on_progress = [&](int) {
    if (progress.percents.size() == 3) {
      session.stop_flag.request();
    }
  };
  EXPECT_FALSE(mount());
  expect_only_message(kNoValidSuperblock);
  EXPECT_EQ(progress.percents.size(), 3u);
  EXPECT_FALSE(session.stop_flag.is_set());
}

TEST_F(MountTest, AnEmptyVolumeWithABadPrimaryReadsNothingMore) {
  auto device = std::make_unique<FaultyDevice>(std::vector<std::uint8_t>(64 * 512));
  const FaultyDevice* faulty = device.get();
  Disk disk([] { return std::uint16_t{3}; });
  disk.attach(std::move(device), "zeros");
  EXPECT_FALSE(is_mounted(read_volume_geometry(disk, {"v", 0, 8, 0}, session, progress, messages)));
  expect_only_message(kNoValidSuperblock);
  EXPECT_EQ(faulty->requests().size(), 1u);
}

// Superblock checks on the first sector of a real superblock, one field changed at a time.
struct SuperblockCase {
  const char* name;
  std::size_t offset;
  std::uint32_t value;
  int width;
  bool accepted;
  std::uint32_t sectors_per_block;  // when accepted
  std::uint32_t inode_size;         // when accepted
};

void PrintTo(const SuperblockCase& c, std::ostream* out) {
  *out << c.name;
}

class ValidateSuperblock : public MountTest,
                           public ::testing::WithParamInterface<SuperblockCase> {};

TEST_P(ValidateSuperblock, JudgesEachFieldInTurn) {
  const SuperblockCase& c = GetParam();
  make_volume("ext2", 1024, 256, 20000);
  auto bytes = image->read_bytes(kStartByte + 1024, 512);
  const std::uint32_t inodes = static_cast<std::uint32_t>(image->read_le(kStartByte + 1024, 4));
  std::uint32_t value = c.value;
  if (c.value == UINT32_MAX) {
    value = inodes + 1;  // more inodes per group than in the volume
  } else if (c.value == UINT32_MAX - 1) {
    value = inodes;
  }
  for (int i = 0; i < c.width; ++i) {
    bytes[c.offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  VolumeGeometry geometry;
  geometry.superblock_sector = 7;

  ASSERT_EQ(validate_superblock(1234, bytes, geometry), c.accepted);

  if (c.accepted) {
    EXPECT_EQ(geometry.superblock_sector, 1234u);
    EXPECT_EQ(geometry.sectors_per_block, c.sectors_per_block);
    EXPECT_EQ(geometry.inode_size, c.inode_size);
    EXPECT_EQ(geometry.sectors_per_group, geometry.blocks_per_group * c.sectors_per_block);
    EXPECT_EQ(geometry.group_count, geometry.inodes_count / geometry.inodes_per_group);
  } else {
    EXPECT_EQ(geometry.superblock_sector, 7u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ValidateSuperblock,
    ::testing::Values(
        SuperblockCase{"as_made", 0, 0, 0, true, 2, 256},
        SuperblockCase{"magic_low_byte", 56, 0x54, 1, false, 0, 0},
        SuperblockCase{"magic_high_byte", 57, 0xEE, 1, false, 0, 0},
        // The volume's groups start at block 1, which only 1 KiB blocks allow: any other block
        // size contradicts its first data block.
        SuperblockCase{"block_size_8k", 24, 3, 4, false, 0, 0},
        SuperblockCase{"block_size_wraps_at_32", 24, 33, 4, false, 0, 0},
        SuperblockCase{"block_size_4k", 24, 2, 4, false, 0, 0},
        SuperblockCase{"block_size_1k_wrapped", 24, 32, 4, true, 2, 256},
        SuperblockCase{"block_size_128k", 24, 7, 4, false, 0, 0},
        SuperblockCase{"first_data_block_0", 20, 0, 4, false, 0, 0},
        SuperblockCase{"no_blocks", 4, 0, 4, false, 0, 0},
        SuperblockCase{"no_inodes", 0, 0, 4, false, 0, 0},
        SuperblockCase{"no_blocks_per_group", 32, 0, 4, false, 0, 0},
        SuperblockCase{"no_inodes_per_group", 40, 0, 4, false, 0, 0},
        SuperblockCase{"group_larger_than_volume", 32, 4000000, 4, false, 0, 0},
        SuperblockCase{"inodes_per_group_above_count", 40, UINT32_MAX, 4, false, 0, 0},
        // The volume's three groups cannot hold all its inodes each.
        SuperblockCase{"one_group_of_all_inodes", 40, UINT32_MAX - 1, 4, false, 0, 0},
        SuperblockCase{"first_revision_ignores_inode_size", 76, 0, 4, true, 2, 128},
        SuperblockCase{"inode_size_not_power_of_two", 88, 200, 2, true, 2, 128},
        SuperblockCase{"inode_size_below_128", 88, 64, 2, true, 2, 128},
        SuperblockCase{"inode_size_above_block", 88, 2048, 2, true, 2, 128},
        SuperblockCase{"inode_size_of_a_block", 88, 1024, 2, true, 2, 1024}),
    [](const auto& info) { return std::string(info.param.name); });


// ext4 layouts mke2fs makes: each mounts with the geometry and inode tables debugfs reports.
TEST_F(MountTest, Ext4LayoutsMountAsDebugfsDescribesThem) {
  struct Ext4Case {
    const char* label;
    std::uint32_t block_size;
    std::vector<std::string> options;
  };
  const Ext4Case cases[] = {
      {"default", 4096, {}},
      {"blocks_1k", 1024, {}},
      {"no_64bit", 4096, {"-O", "^64bit"}},
      {"meta_bg", 1024, {"-O", "meta_bg,^resize_inode"}},
      {"no_flex_bg", 1024, {"-O", "^flex_bg"}},
      {"blocks_64k", 65536, {}},
  };
  for (const Ext4Case& c : cases) {
    SCOPED_TRACE(c.label);
    session.clear_scan_lists();
    messages.shown.clear();
    make_volume("ext4", c.block_size, 256, 64ULL * 1024 * 1024 / c.block_size, c.options);
    const Layout layout = debugfs_layout(*image, kStartByte);
    ASSERT_TRUE(mount());
    EXPECT_TRUE(messages.shown.empty());
    expect_layout(layout);
    EXPECT_EQ(session.geometry.superblock.kind(), FilesystemKind::Ext4);
    EXPECT_TRUE(session.report.damaged_groups.empty());
  }
}

// A flipped byte in the primary superblock's checksummed part (the volume name, which nothing
// else checks) leaves it valid but its checksum failing: the backup of group 1 is taken.
TEST_F(MountTest, APrimaryWhoseChecksumFailsGivesWayToAChecksummedBackup) {
  make_volume("ext4", 1024, 256, 32768);
  ASSERT_NE(run_debugfs(*image, kStartByte, {"stats"}).find("metadata_csum"), std::string::npos);
  image->write_le32(kStartByte + 1024 + 120, 0x21212121);
  ASSERT_TRUE(mount());
  EXPECT_EQ(session.geometry.superblock_sector,
            superblock_byte(1, 1024, session.geometry.blocks_per_group) / 512);
  EXPECT_TRUE(messages.shown.empty());
}

// With no checksummed backup near (the backups are wiped), the primary is read as it stands.
TEST_F(MountTest, AFailingChecksumOnTheOnlyCopyHidesNothing) {
  make_volume("ext4", 1024, 256, 32768);
  const Layout layout = debugfs_layout(*image, kStartByte);
  image->write_le32(kStartByte + 1024 + 120, 0x21212121);
  for (const std::uint32_t group : {1u, 3u}) {
    image->fill(superblock_byte(group, 1024, layout.blocks_per_group), 1024, 0);
  }
  ASSERT_TRUE(mount());
  EXPECT_EQ(session.geometry.superblock_sector, kStart + 2);
  expect_layout(layout);
}

// A descriptor of the primary table changed so that it still looks sound (its block bitmap moved)
// fails its checksum: the copy in group 1, whose checksums hold, is taken.
TEST_F(MountTest, ADescriptorCopyWhoseChecksumsHoldIsPreferred) {
  make_volume("ext4", 1024, 256, 32768, {"-O", "^64bit"});
  const Layout layout = debugfs_layout(*image, kStartByte);
  const std::uint64_t primary_table = kStartByte + 2 * 1024;
  image->write_le32(primary_table + 32 + 0, 1000);  // group 1's block bitmap
  ASSERT_TRUE(mount());
  EXPECT_EQ(session.geometry.gdt_sector,
            (superblock_byte(1, 1024, layout.blocks_per_group) + 1024) / 512);
  expect_layout(layout);
}

// Features that change the layout in ways this program does not know are named, and nothing is
// read; e2fsprogs' own names, unknown bits in hexadecimal.
TEST_F(MountTest, UnreadableFeaturesAreRefusedByName) {
  struct FeatureCase {
    std::uint32_t bits;
    const char* names;
  };
  const FeatureCase cases[] = {
      {0x0001, "compression"},
      {0x1000, "dirdata"},
      {0x1000 | 0x40000, "dirdata, 0x40000"},
  };
  for (const FeatureCase& c : cases) {
    SCOPED_TRACE(c.names);
    messages.shown.clear();
    make_volume("ext4", 4096, 256, 4096, {"-O", "^metadata_csum"});
    const std::uint64_t incompat = kStartByte + 1024 + 96;
    image->write_le32(incompat, static_cast<std::uint32_t>(image->read_le(incompat, 4)) | c.bits);
    Disk disk([] { return std::uint16_t{3}; });
    ASSERT_EQ(disk.open(image->path()), "");
    EXPECT_EQ(read_volume_geometry(disk, volume, session, progress, messages),
              Outcome::Unsupported);
    expect_only_message(std::string(kUnreadableFeaturesPrefix) + c.names);
  }
}

// Revision-0 volumes store 0 as every backup's group number: the group comes from where the copy
// lies.
TEST_F(MountTest, ARevisionZeroVolumeMountsFromABackup) {
  make_volume("ext2", 1024, 128, 20000, {"-r", "0"});
  const Layout layout = debugfs_layout(*image, kStartByte);
  image->fill(kStartByte + 1024, 1024, 0);
  ASSERT_TRUE(mount());
  EXPECT_EQ(session.geometry.superblock_sector,
            superblock_byte(1, 1024, layout.blocks_per_group) / 512);
  expect_layout(layout);
}

}  // namespace
}  // namespace tarvik
