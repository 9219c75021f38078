#include "ext2/inode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <regex>
#include <vector>

#include "disk/disk.h"
#include "ext2/volume_geometry.h"
#include "support/ext_filesystem.h"
#include "support/recorders.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;

// --- Where inodes lie -------------------------------------------------------------------------

struct PlacementCase {
  const char* name;
  std::uint32_t inode_size;
  std::uint32_t inode;
  bool found;
  std::uint64_t sector;  // expected, when found
  std::uint32_t offset;
};

void PrintTo(const PlacementCase& c, std::ostream* out) {
  *out << c.name;
}

class InodePlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(InodePlacement, FollowsGroupTableAndInodeSize) {
  const PlacementCase& c = GetParam();
  VolumeGeometry geometry;
  geometry.volume_start = 1000;
  geometry.sectors_per_block = 2;
  geometry.blocks_count = 100000;
  geometry.inodes_per_group = 2048;
  geometry.inodes_count = 4096;
  geometry.group_count = 2;
  geometry.inode_size = c.inode_size;
  const InodeTableList tables{50, 8242};

  const auto position = locate_inode(geometry, tables, c.inode);

  ASSERT_EQ(position.has_value(), c.found);
  if (c.found) {
    EXPECT_EQ(position->sector, c.sector);
    EXPECT_EQ(position->offset, c.offset);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InodePlacement,
    ::testing::Values(
        // Table of group 0 at block 50: sector 1000 + 100; of group 1 at block 8242: 17484.
        PlacementCase{"first_inode", 128, 1, true, 1100, 0},
        PlacementCase{"fourth_inode_128", 128, 4, true, 1100, 384},
        PlacementCase{"fifth_inode_128_next_sector", 128, 5, true, 1101, 0},
        PlacementCase{"second_inode_256", 256, 2, true, 1100, 256},
        PlacementCase{"third_inode_256_next_sector", 256, 3, true, 1101, 0},
        PlacementCase{"last_of_group_0", 256, 2048, true, 1100 + 1023, 256},
        PlacementCase{"first_of_group_1", 128, 2049, true, 17484, 0},
        PlacementCase{"first_of_group_1_256", 256, 2049, true, 17484, 0},
        PlacementCase{"last_inode", 128, 4096, true, 17484 + 511, 384},
        PlacementCase{"beyond_last_group", 128, 4097, false, 0, 0},
        PlacementCase{"inode_zero", 128, 0, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InodePlacementLimits, TablesOutsideTheVolumeOrMissingAreNotRead) {
  VolumeGeometry geometry;
  geometry.sectors_per_block = 2;
  geometry.blocks_count = 1000;
  geometry.inodes_per_group = 16;
  geometry.group_count = 3;
  geometry.inode_size = 128;
  // Group 1's table lies past the end of the file system; group 2 has no table listed.
  const InodeTableList tables{10, 999};
  EXPECT_TRUE(locate_inode(geometry, tables, 16));
  EXPECT_TRUE(locate_inode(geometry, tables, 17));   // block 999 is the last block
  EXPECT_FALSE(locate_inode(geometry, tables, 32));  // its second block is past the end
  EXPECT_FALSE(locate_inode(geometry, tables, 33));
  geometry.inodes_per_group = 0;
  EXPECT_FALSE(locate_inode(geometry, tables, 1));
}

// --- Block maps on a real volume, with one inode changed -----------------------------------------

constexpr std::uint64_t kStartByte = 2048ULL * 512;
constexpr std::uint32_t kBlocks = 8192;

class BlockMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image = std::make_unique<ImageFile>(ImageFile::create(dir / "disk.img", 12ULL << 20));
    const auto source = dir / "src";
    write_source_file(source, "f13", std::string(13 * 1024, 'x'));
    write_source_file(source, "small.txt", "hello");
    FilesystemSpec mkfs;
    mkfs.source = source;
    mkfs.offset_bytes = kStartByte;
    mkfs.blocks = kBlocks;
    make_filesystem(*image, mkfs);
    const std::string imap = run_debugfs(*image, kStartByte, {"imap /f13"});
    std::smatch match;
    ASSERT_TRUE(std::regex_search(imap, match, std::regex(R"(block (\d+), offset 0x([0-9a-f]+))")));
    f13_inode_byte = kStartByte + std::stoull(match[1]) * 1024 + std::stoull(match[2], nullptr, 16);
    f13 = std::stoul(run_debugfs(*image, kStartByte, {"stat /f13"}).substr(7));
    mount();
    original = list_of(f13);
  }

  void mount() {
    disk = std::make_unique<Disk>([] { return std::uint16_t{3}; });
    ASSERT_EQ(disk->open(image->path()), "");
    ASSERT_TRUE(is_mounted(
        read_volume_geometry(*disk, {"v", kBlocks * 2, 2048, 0}, session, progress, messages)));
  }

  void set_pointer(std::size_t index, std::uint32_t value) {
    image->write_le32(f13_inode_byte + 40 + 4 * index, value);
  }

  BlockList list_of(std::uint32_t inode) {
    InodeReader(*disk, session).prepare_block_list(inode);
    return session.blocks;
  }

  std::uint32_t pointer(std::size_t index) const {
    return static_cast<std::uint32_t>(image->read_le(f13_inode_byte + 40 + 4 * index, 4));
  }

  TempDir dir;
  std::unique_ptr<ImageFile> image;
  std::unique_ptr<Disk> disk;
  RecordingMessages messages;
  NoProgress progress;
  ScanSession session{messages};
  std::uint64_t f13_inode_byte = 0;
  std::uint32_t f13 = 0;
  BlockList original;
};

TEST_F(BlockMapTest, ThirteenBlocksGiveTwelveDirectAndTheWholeIndirectBlock) {
  ASSERT_EQ(original.size(), 12u + 256u);
  for (std::size_t i = 0; i < 13; ++i) {
    EXPECT_NE(original[i], 0u) << i;
  }
  EXPECT_EQ(std::count(original.begin(), original.end(), 0u), 255);
}

// Empty and impossible pointers inside the map are holes, so every block keeps its place in the
// file; a sparse file read through the list has its data where it belongs.
TEST_F(BlockMapTest, EmptyPointersInsideTheMapAreHoles) {
  for (const std::size_t index : {std::size_t{0}, std::size_t{3}, std::size_t{11}}) {
    SCOPED_TRACE(index);
    const std::uint32_t saved = pointer(index);
    set_pointer(index, 0);
    std::vector<std::uint64_t> expected(original.begin(), original.end());
    expected[index] = 0;
    const BlockList list = list_of(f13);
    EXPECT_EQ(std::vector<std::uint64_t>(list.begin(), list.end()), expected);
    set_pointer(index, saved);
  }
}

TEST_F(BlockMapTest, EmptyPointersAtTheEndAreLeftOut) {
  set_pointer(12, 0);
  for (std::size_t i = 4; i < 12; ++i) {
    set_pointer(i, 0);
  }
  set_pointer(2, 0);
  EXPECT_EQ(list_of(f13), (BlockList{original[0], original[1], 0, original[3]}));
}

TEST_F(BlockMapTest, AMissingSingleIndirectBlockIsAHoleBeforeTheDoubleIndirectOne) {
  // The file's indirect block moves to the double indirect pointer: one map level deeper, so its
  // entries stand for the blocks after the single indirect range.
  const std::uint32_t indirect = pointer(12);
  const std::uint32_t spare = original[5];  // a data block of the file, used as a map block
  image->fill(kStartByte + std::uint64_t{spare} * 1024, 1024, 0);
  image->write_le32(kStartByte + std::uint64_t{spare} * 1024, indirect);
  set_pointer(12, 0);
  set_pointer(13, spare);
  const BlockList list = list_of(f13);
  ASSERT_EQ(list.size(), 12u + 256u + 256u);
  EXPECT_EQ(std::count(std::next(list.begin(), 12), std::next(list.begin(), 268), 0u), 256);
  EXPECT_EQ(list[268], original[12]);
}

// blocks_count is one past the last block: a pointer there or beyond is a hole, never read.
TEST_F(BlockMapTest, PointersAtOrPastTheBlockCountAreHolesAndNotFollowed) {
  const auto count = static_cast<std::uint32_t>(session.geometry.blocks_count);
  set_pointer(1, count - 1);
  EXPECT_EQ(list_of(f13)[1], count - 1);
  set_pointer(1, count);
  EXPECT_EQ(list_of(f13)[1], 0u);
  set_pointer(1, count + 1);
  const BlockList beyond = list_of(f13);
  EXPECT_EQ(beyond.size(), 12u + 256u);
  EXPECT_EQ(beyond[1], 0u);

  set_pointer(1, pointer(0) + 1);
  set_pointer(12, count);
  EXPECT_EQ(list_of(f13).size(), 12u);
  set_pointer(12, 0);
  set_pointer(13, count);
  EXPECT_EQ(list_of(f13).size(), 12u);
}

TEST_F(BlockMapTest, SelfReferringMapsEndAtTheSizeOfTheVolume) {
  // The double and triple indirect pointers name the file's own indirect block, whose entries
  // then read as pointers to itself: every level leads back to the same block.
  const std::uint32_t indirect = pointer(12);
  image->fill(kStartByte + std::uint64_t{indirect} * 1024, 1024, 0);
  for (std::uint32_t at = 0; at < 1024; at += 4) {
    image->write_le32(kStartByte + std::uint64_t{indirect} * 1024 + at, indirect);
  }
  set_pointer(13, indirect);
  set_pointer(14, indirect);
  const BlockList list = list_of(f13);
  EXPECT_EQ(list.size(), session.geometry.blocks_count);
}

// Reading a folder stops at its first hole, so its list ends there: a folder whose damaged size
// claims gigabytes must not list millions of holes before every walk of it.
TEST_F(BlockMapTest, AFolderListEndsAtItsFirstHole) {
  image->write_le32(f13_inode_byte + 4, 0xFFFFFC00u);
  set_pointer(3, 0);
  InodeReader reader(*disk, session);
  reader.prepare_block_list(f13, InodeReader::ListEnd::AtFirstHole);
  EXPECT_EQ(session.blocks, (BlockList{original[0], original[1], original[2]}));
  reader.prepare_block_list(f13);
  EXPECT_EQ(session.blocks.size(), 12u + 256u);

  set_pointer(0, 0);
  InodeReader(*disk, session).prepare_block_list(f13, InodeReader::ListEnd::AtFirstHole);
  EXPECT_TRUE(session.blocks.empty());
}

TEST_F(BlockMapTest, InodesOutsideTheVolumeGiveNothing) {
  InodeReader reader(*disk, session);
  const std::uint32_t outside =
      session.geometry.group_count * session.geometry.inodes_per_group + 1;
  std::int64_t time = 77;
  std::uint64_t size = 88;
  reader.read_inode_info(outside, time, size);
  EXPECT_EQ(time, 77);
  EXPECT_EQ(size, 88u);
  EXPECT_EQ(reader.first_data_block(outside), 0u);
  reader.prepare_block_list(outside);
  EXPECT_TRUE(session.blocks.empty());

  reader.read_inode_info(f13, time, size);
  EXPECT_EQ(size, 13u * 1024);
  EXPECT_EQ(reader.first_data_block(f13), original[0]);
}

TEST_F(BlockMapTest, FolderBlocksBeginWithTheirDotEntry) {
  InodeReader reader(*disk, session);
  EXPECT_TRUE(reader.is_directory_block(reader.first_data_block(kRootInode)));
  EXPECT_FALSE(reader.is_directory_block(original[0]));
  EXPECT_FALSE(reader.is_directory_block(0));
  EXPECT_FALSE(reader.is_directory_block(session.geometry.blocks_count + 1));
}

TEST_F(BlockMapTest, AFirstBlockBeyondTheVolumeIsNoBlock) {
  set_pointer(0, session.geometry.blocks_count + 1);
  EXPECT_EQ(InodeReader(*disk, session).first_data_block(f13), 0u);
  set_pointer(0, session.geometry.blocks_count);
  EXPECT_EQ(InodeReader(*disk, session).first_data_block(f13), 0u);
  set_pointer(0, session.geometry.blocks_count - 1);
  EXPECT_EQ(InodeReader(*disk, session).first_data_block(f13), session.geometry.blocks_count - 1);
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

TEST(InodeSize, TheUpperHalfCountsOnlyForRegularFilesOnLargeFileVolumes) {
  Inode inode;
  inode.size = 100;
  inode.size_high = 1;
  inode.mode = 0x81A4;  // a regular file
  EXPECT_EQ(inode.full_size(true), (std::uint64_t{1} << 32) + 100);
  EXPECT_EQ(inode.full_size(false), 100u);
  inode.mode = 0x41ED;  // a folder: the field holds something else there
  EXPECT_EQ(inode.full_size(true), 100u);
}

}  // namespace
}  // namespace tarvik
