// A disk that is one ext volume from its first sector on (a partition's device, a logical volume,
// an image of a partition) is listed as that one volume.
#include <gtest/gtest.h>

#include "disk/disk.h"
#include "support/ext_filesystem.h"
#include "support/partition_writer.h"
#include "support/temp_dir.h"
#include "volumes/disk_volumes.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;

// 16 MiB, which is 32768 sectors: the size expected for each whole volume.
constexpr std::uint64_t kImageBytes = 16ULL * 1024 * 1024;

struct Listing {
  DiskVolumesReport report;
  VolumeTable table;
};

// Uses a fresh Disk on each call. read_disk_volumes fills listing.table, and its report is kept
// beside the table.
Listing list(const ImageFile& image) {
  Disk disk([] { return std::uint16_t{1}; });
  EXPECT_EQ(disk.open(image.path()), "");
  Listing listing;
  listing.report = read_disk_volumes(disk, listing.table);
  return listing;
}

// The filesystem starts at byte 0 with no offset and asks for kImageBytes / 1024 = 16384 blocks.
ImageFile bare_volume(const TempDir& dir, const std::string& type, const std::string& label) {
  ImageFile image = ImageFile::create(dir / (type + ".img"), kImageBytes);
  FilesystemSpec mkfs;
  mkfs.type = type;
  mkfs.label = label;
  mkfs.blocks = kImageBytes / 1024;
  make_filesystem(image, mkfs);
  return image;
}

TEST(WholeVolume, ABareExtVolumeIsOneVolumeAtSectorZero) {
  const std::pair<const char*, FilesystemKind> kinds[] = {{"ext2", FilesystemKind::Ext2},
                                                          {"ext3", FilesystemKind::Ext3},
                                                          {"ext4", FilesystemKind::Ext4}};
  TempDir dir;
  for (const auto& [type, kind] : kinds) {
    SCOPED_TRACE(type);
    const ImageFile image = bare_volume(dir, type, std::string("bare-") + type);

    const Listing listing = list(image);

    // No partition scheme anywhere: scheme None on both the report and the entry, an empty type
    // and no partition name.
    EXPECT_TRUE(listing.report.whole_volume);
    EXPECT_EQ(listing.report.scheme, VolumeScheme::None);
    ASSERT_EQ(listing.table.count(), 1u);
    const VolumeEntry& entry = listing.table[0];
    EXPECT_EQ(entry.start, 0u);
    // The whole image: 16 MiB / 512 = 32768 sectors.
    EXPECT_EQ(entry.size, kImageBytes / 512);
    EXPECT_EQ(entry.name, std::string("bare-") + type);
    EXPECT_EQ(entry.filesystem, kind);
    EXPECT_EQ(entry.scheme, VolumeScheme::None);
    EXPECT_EQ(entry.type, "");
    EXPECT_EQ(entry.partition_name, std::nullopt);
    EXPECT_EQ(volume_tree_label(0, entry), std::string("Linux Partition 1 ( bare-") + type + " ) ");
  }
}

// What sector 0 holds decides whether the superblock at sector 2 makes the disk one volume.
TEST(WholeVolume, OnlyADiskWithoutPartitionEntriesIsTakenWhole) {
  // Each case writes an MBR only when signature is set; otherwise sector 0 stays as mkfs left it.
  struct Case {
    const char* what;
    std::vector<PartitionSpec> entries;
    bool signature;
    bool whole;
  };
  // Only an entry typed for another system stops the disk being taken whole; an entry of type
  // Empty counts as no entry.
  const Case cases[] = {
      {"no boot signature", {}, false, true},
      {"a signature and four empty entries", {}, true, true},
      {"an entry of another system", {{0x07, 2048, 8192}}, true, false},
      {"an entry of no type", {{kTypeEmpty, 2048, 8192}}, true, true},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ImageFile image = bare_volume(dir, "ext2", "whole");
    if (c.signature) {
      write_mbr(image, c.entries);
    }

    const Listing listing = list(image);

    EXPECT_EQ(listing.report.whole_volume, c.whole);
    EXPECT_EQ(listing.table.count(), c.whole ? 1u : 0u);
  }
}

TEST(WholeVolume, ADamagedSuperblockAtSectorTwoListsNothing) {
  TempDir dir;
  const ImageFile image = bare_volume(dir, "ext4", "damaged");
  // The superblock begins at byte 1024, and the field four bytes into it is set to zero.
  image.write_le32(1024 + 4, 0);  // s_blocks_count: the superblock no longer validates

  const Listing listing = list(image);

  EXPECT_FALSE(listing.report.whole_volume);
  EXPECT_EQ(listing.table.count(), 0u);
  // A blank disk lists nothing either.
  EXPECT_EQ(list(ImageFile::create(dir / "blank.img", kImageBytes)).table.count(), 0u);
}

}  // namespace
}  // namespace tarvik
