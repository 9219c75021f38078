/*
 * Checks the text and capacity helpers behind the volume list: megabyte text, tree labels, the
 * five detail rows and VolumeTable's fixed capacity.
 */
#include "volumes/volume_table.h"

#include <gtest/gtest.h>

#include "disk/size_text.h"

namespace tarvik {
namespace {

TEST(VolumeTable, MegabyteTextsRoundDown) {
  // Sectors are divided by 2048 and rounded down: 1048576 gives 512, 2047 gives 0, and 0xFFFFFFFF
  // gives 2097151 without overflowing at the 32-bit maximum.
  const std::pair<std::uint32_t, const char*> cases[] = {
      {1048576, "512 MB ( Approx )"},
      {2047, "0 MB ( Approx )"},
      {2048, "1 MB ( Approx )"},
      {0, "0 MB ( Approx )"},
      {0xFFFFFFFF, "2097151 MB ( Approx )"},
  };
  for (const auto& [sectors, text] : cases) {
    EXPECT_EQ(approx_megabytes_text(sectors), text) << sectors;
  }
}

TEST(VolumeTable, TreeLabelsShowTheNameUnlessItIsMissing) {
  // The index is zero-based and shown plus one. An entry starts with name, size, then start.
  EXPECT_EQ(volume_tree_label(0, {"data", 10, 63, 0}), "Linux Partition 1 ( data ) ");
  EXPECT_EQ(volume_tree_label(1, {"Can't Find", 10, 63, 0}), "Linux Partition 2");
  EXPECT_EQ(volume_tree_label(99, {"x", 10, 63, 0}), "Linux Partition 100 ( x ) ");
}

TEST(VolumeTable, DetailsKeepTheirCaptionsExactly) {
  // Each caption carries its own number of trailing spaces, which must stay as they are; the size
  // goes through the megabyte text.
  const auto details = volume_details({"home", 1048576, 2048, 0, FilesystemKind::Ext3});
  ASSERT_EQ(details.size(), 5u);
  EXPECT_EQ(details[0].caption, "Volume Type  ");
  EXPECT_EQ(details[0].value, "Linux Volume");
  EXPECT_EQ(details[1].caption, "Volume Name    ");
  EXPECT_EQ(details[1].value, "home");
  EXPECT_EQ(details[2].caption, "Volume Start      ");
  EXPECT_EQ(details[2].value, "2048");
  EXPECT_EQ(details[3].caption, "Volume Size     ");
  EXPECT_EQ(details[3].value, "512 MB ( Approx )");
  EXPECT_EQ(details[4].caption, "File System     ");
  EXPECT_EQ(details[4].value, "ext3");
}

TEST(VolumeTable, DetailsNameTheKindOrSayItIsUnknown) {
  const std::pair<std::optional<FilesystemKind>, const char*> cases[] = {
      {FilesystemKind::Ext2, "ext2"},
      {FilesystemKind::Ext3, "ext3"},
      {FilesystemKind::Ext4, "ext4"},
      {std::nullopt, "Unknown"},
  };
  for (const auto& [kind, text] : cases) {
    // The kind is the fifth field of the entry, and nullopt gives Unknown.
    EXPECT_EQ(volume_details({"v", 10, 63, 0, kind}).back().value, text);
  }
}

TEST(VolumeTable, HoldsAHundredEntries) {
  VolumeTable table;
  for (std::uint32_t i = 0; i < kVolumeTableCapacity; ++i) {
    // append returns true until the table holds kVolumeTableCapacity entries, then returns false
    // and leaves the table unchanged.
    ASSERT_TRUE(table.append({"v", 1, i, 0}));
  }
  EXPECT_TRUE(table.full());
  EXPECT_FALSE(table.append({"extra", 1, 1000, 0}));
  EXPECT_EQ(table.count(), kVolumeTableCapacity);
  EXPECT_EQ(table[99].start, 99u);
  table.clear();
  EXPECT_EQ(table.count(), 0u);
}

}  // namespace
}  // namespace tarvik
