/*
 * Tests the size texts shown for entries and the properties built for a file or folder row. Each
 * test fills a session by hand through add_folder and add_file, then calls build to make the tree
 * with build_folder_tree. Only after that may it take rows from list_folder or ask for properties.
 * A folder's file and folder counts and its byte total take in everything below it in the tree,
 * while a file shows only its own size.
 */
#include "recovery/entry_properties.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hand_made_scan.h"
#include "support/recorders.h"

namespace tarvik {
namespace {

using testing::add_file;
using testing::add_folder;

using testing::RecordingMessages;
using testing::RecordingProgress;

TEST(EntrySizeText, KilobytesAndMegabytes) {
  const struct {
    std::uint64_t bytes;
    const char* file;
    const char* folder;
  } cases[] = {
      {0, "1 KB", "Less than 1 MB"},
      {1023, "1 KB", "Less than 1 MB"},
      {1024, "2 KB", "Less than 1 MB"},
      {500 * 1024, "501 KB", "Less than 1 MB"},
      {1024 * 1024 - 1, "1024 KB", "Less than 1 MB"},
      {1024 * 1024, "1025 KB", "1 MB"},
      {3 * 1024 * 1024 + 512 * 1024, "3585 KB", "3 MB"},
      {5ULL << 32, "20971521 KB", "20480 MB"},  // past 32 bits
  };
  // Files show whole kilobytes plus one, so 0 bytes is 1 KB and 1024 is 2 KB, while folders show
  // whole megabytes rounded down, with anything under one MB as text; 3.5 MiB is 3584 + 1 = 3585
  // KB and 3 MB.
  for (const auto& c : cases) {
    EXPECT_EQ(file_size_text(c.bytes), c.file) << c.bytes;
    EXPECT_EQ(folder_size_text(c.bytes), c.folder) << c.bytes;
  }
}

// Folder and file lists built by hand, as a scan leaves them, with their tree.
class EntryPropertiesTest : public ::testing::Test {
 protected:
  void folder(const std::string& name, std::uint32_t inode, std::uint32_t parent) {
    ASSERT_TRUE(add_folder(session, name, inode, parent));
  }
  void file(const std::string& name, std::uint32_t inode, std::uint32_t parent,
            std::uint32_t size) {
    add_file(session, name, inode, parent, size);
  }
  void build() { tree = build_folder_tree(session, progress); }

  // The row the file list shows for name inside the folder of inode parent.
  EntryRow row_named(std::uint32_t parent, const std::string& name) const {
    // Every entry gets the type text "Text" here, so a row's type text says nothing of its kind.
    for (const EntryRow& row : list_folder(session, tree, parent, nullptr,
                                           [](std::string_view) { return std::string("Text"); })) {
      if (row.name == name) {
        return row;
      }
    }
    // A missing row is recorded as a failure and an empty row comes back, so the calling test goes
    // on.
    ADD_FAILURE() << "no row " << name;
    return {};
  }
  EntryProperties properties_of(std::uint32_t parent, const std::string& name) const {
    return entry_properties(session, tree, row_named(parent, name));
  }

  RecordingMessages messages;
  RecordingProgress progress;
  ScanSession session{messages};
  FolderTree tree;
};

TEST_F(EntryPropertiesTest, FileShowsItsRowAndKilobytes) {
  file("report.txt", 30, kRootInode, 2048);
  build();
  const EntryRow row = row_named(kRootInode, "report.txt");
  const EntryProperties p = entry_properties(session, tree, row);
  EXPECT_EQ(p.name, "report.txt");
  EXPECT_EQ(p.size, "3 KB");
  EXPECT_EQ(p.creation_date, row.date);
  EXPECT_EQ(p.creation_time, row.clock);
  EXPECT_FALSE(p.creation_date.empty());
  EXPECT_EQ(p.contains, "");
}

TEST_F(EntryPropertiesTest, FolderWithThreeFilesAndNoSubfolders) {
  folder("docs", 12, kRootInode);
  file("a", 30, 12, 100);
  file("b", 31, 12, 200);
  file("c", 32, 12, 300);
  file("outside", 33, kRootInode, 5 * 1024 * 1024);
  build();
  const EntryProperties p = properties_of(kRootInode, "docs");
  EXPECT_EQ(p.name, "docs");
  EXPECT_EQ(p.contains, "3 File(s) and 0 Folder(s)");
  EXPECT_EQ(p.size, "Less than 1 MB");
}

TEST_F(EntryPropertiesTest, FilesInSubfoldersCountButNotInSiblings) {
  folder("docs", 12, kRootInode);
  folder("sub", 20, 12);
  folder("deeper", 21, 20);
  folder("other", 22, 12);
  folder("sibling", 13, kRootInode);
  file("top", 30, 12, 1024 * 1024);
  file("in-sub", 31, 20, 1024 * 1024);
  file("in-deeper-1", 32, 21, 512 * 1024);
  file("in-deeper-2", 33, 21, 512 * 1024);
  file("not-mine", 34, 13, 50 * 1024 * 1024);
  build();
  EXPECT_EQ(properties_of(kRootInode, "docs").contains, "4 File(s) and 3 Folder(s)");
  // top and in-sub hold 1 MiB each and the two files in deeper 512 KiB each, 3 MiB in all;
  // not-mine lies in a sibling and is left out.
  EXPECT_EQ(properties_of(kRootInode, "docs").size, "3 MB");
  EXPECT_EQ(properties_of(12, "sub").contains, "3 File(s) and 1 Folder(s)");
  EXPECT_EQ(properties_of(12, "sub").size, "2 MB");
  EXPECT_EQ(properties_of(12, "other").contains, "0 File(s) and 0 Folder(s)");

  const FolderContents whole = folder_contents(session, tree, FolderTree::kRootItem);
  EXPECT_EQ(whole.folders, 6u);  // the root and its five folders
  EXPECT_EQ(whole.files, 5u);
}

TEST_F(EntryPropertiesTest, KindDecidesNotTheTypeText) {
  folder("odd", 12, kRootInode);
  file("x", 30, 12, 10);
  file("Folder", 31, kRootInode, 10);
  build();
  EntryRow folder_row = row_named(kRootInode, "odd");
  // The type text is overwritten, so only the row's kind can make this a folder with counts.
  folder_row.type = "Text";
  EXPECT_EQ(entry_properties(session, tree, folder_row).contains, "1 File(s) and 0 Folder(s)");
  EntryRow file_row = row_named(kRootInode, "Folder");
  file_row.type = "Folder";
  EXPECT_EQ(entry_properties(session, tree, file_row).contains, "");
  // The file named Folder still shows its 10 bytes as a file size, rounded up to 1 KB.
  EXPECT_EQ(entry_properties(session, tree, file_row).size, "1 KB");
}

TEST_F(EntryPropertiesTest, BytesAddUpPast32Bits) {
  folder("big", 12, kRootInode);
  for (std::uint32_t i = 0; i < 3; ++i) {
    // Each size is the largest 32-bit value, so the folder's total only fits in a wider sum.
    file("f" + std::to_string(i), 30 + i, 12, UINT32_MAX);
  }
  build();
  // 3 * (4 GiB - 1) is just under 12 GiB.
  EXPECT_EQ(properties_of(kRootInode, "big").size, "12287 MB");
}

TEST_F(EntryPropertiesTest, DeepChainIsWalkedWithoutRecursion) {
  constexpr std::uint32_t kDepth = 20000;
  std::uint32_t parent = kRootInode;
  for (std::uint32_t i = 0; i < kDepth; ++i) {
    folder("d", 100 + i, parent);
    file("f", 100000 + i, 100 + i, 1);
    parent = 100 + i;
  }
  build();
  // The top folder holds all 20000 files along the chain and the 19999 folders below it.
  EXPECT_EQ(properties_of(kRootInode, "d").contains,
            std::to_string(kDepth) + " File(s) and " + std::to_string(kDepth - 1) + " Folder(s)");
}

TEST_F(EntryPropertiesTest, FolderLeftOutOfTheTreeCountsItsOwnFiles) {
  folder("orphan", 40, 9999);  // its parent is not listed, so the tree has no item for it
  file("a", 30, 40, 10);
  file("b", 31, 40, 10);
  build();
  // Tree item 0 here stands for a folder that has no place in the tree.
  ASSERT_EQ(session.find_directory(40)->tree_item, 0u);
  EntryRow row;
  row.kind = RecordKind::Folder;
  row.record = 0;
  row.name = "orphan";
  // Record 0 is the orphan, the only folder added; its two files still count, though no subfolder
  // is found without a tree item.
  EXPECT_EQ(entry_properties(session, tree, row).contains, "2 File(s) and 0 Folder(s)");
  EXPECT_EQ(folder_contents(session, tree, 0).folders, 0u);  // no such item
}

}  // namespace
}  // namespace tarvik
