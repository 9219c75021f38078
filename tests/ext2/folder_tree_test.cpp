/*
 * Tests that build a folder tree from directory and file records added by hand to a ScanSession,
 * list one folder's rows, and give folders whose parent is missing a placeholder parent. The
 * fixture adds records with running ordinals taken from folder_count and file_count. build() then
 * turns the directory records into a FolderTree and writes each folder's item number back into its
 * record's tree_item, where 0 means the folder was left out. The lost-folder tests call
 * place_lost_folders before build, so the placeholders it appends are in place when the tree is
 * made. The recorders capture the percents and statuses each pass reports.
 */
#include "ext2/folder_tree.h"

#include <gtest/gtest.h>

#include "ext2/lost_folders.h"
#include "support/recorders.h"

namespace tarvik {
namespace {

using testing::RecordingMessages;
using testing::RecordingProgress;

// Folder and file lists built by hand, as a scan or a snapshot load would leave them.
class FolderTreeTest : public ::testing::Test {
 protected:
  void folder(const std::string& name, std::uint32_t inode, std::uint32_t parent,
              std::uint32_t time = 1700000000) {
    // The ordinal is the current folder_count and is bumped only after the add, so each record's
    // ordinal equals its position in the list. A failed ASSERT here returns only from this helper,
    // not from the test.
    ASSERT_TRUE(session.add_directory_record(name, inode, parent, session.folder_count, 0, time,
                                             RecordKind::Folder));
    ++session.folder_count;
  }
  void file(const std::string& name, std::uint32_t inode, std::uint32_t parent,
            std::uint32_t size = 6) {
    // Same scheme as folder() with file_count, though the result of the add is not checked here.
    session.add_file_record(name, inode, parent, session.file_count, size, 1700000000,
                            RecordKind::File);
    ++session.file_count;
  }
  std::string path_of(std::uint32_t inode) const {
    const FileRecord* record = session.find_directory(inode);
    return record ? item_path(session, tree, record->tree_item) : "<none>";
  }
  std::vector<std::string> names_under(std::uint32_t item) const {
    std::vector<std::string> names;
    for (const std::uint32_t child : tree.item(item).children) {
      // An item's record field indexes session.directories(), so the names come back in the tree's
      // child order.
      names.push_back(session.directories()[tree.item(child).record].name);
    }
    return names;
  }
  // Assigning a fresh tree drops the previous build's items, so each test may build more than
  // once.
  void build() { tree = build_folder_tree(session, progress); }

  RecordingMessages messages;
  RecordingProgress progress;
  ScanSession session{messages};
  FolderTree tree;
};

using Names = std::vector<std::string>;

TEST_F(FolderTreeTest, SiblingsKeepListOrderAndFoldersFindParentsListedLater) {
  // Listed before its parent, so the build must find parents anywhere in the list, not only
  // earlier.
  folder("sub", 20, 12);  // listed before its parent
  folder("docs", 12, kRootInode);
  folder("music", 13, kRootInode);
  folder("deeper", 21, 20);
  folder("other", 22, 12);
  build();

  EXPECT_EQ(names_under(FolderTree::kRootItem), (Names{"docs", "music"}));
  EXPECT_EQ(path_of(20), "docs/sub");
  EXPECT_EQ(path_of(21), "docs/sub/deeper");
  EXPECT_EQ(path_of(22), "docs/other");
  EXPECT_EQ(names_under(session.find_directory(12)->tree_item), (Names{"sub", "other"}));
  // Items are numbered depth first from the root's item, 1.
  EXPECT_EQ(session.find_directory(12)->tree_item, 2u);
  EXPECT_EQ(session.find_directory(20)->tree_item, 3u);
  EXPECT_EQ(session.find_directory(21)->tree_item, 4u);
  EXPECT_EQ(session.find_directory(22)->tree_item, 5u);
  EXPECT_EQ(session.find_directory(13)->tree_item, 6u);
  // tree_item_count counts the five folders only; item_count adds the root's item.
  EXPECT_EQ(session.tree_item_count, 5u);
  EXPECT_EQ(tree.item_count(), 6u);
}

TEST_F(FolderTreeTest, FoldersWithoutAPathToTheRootAreLeftOut) {
  // A cycle and a missing parent both leave no path to the root, so tree_item stays 0 and only
  // root and "kept" make items.
  folder("a", 30, 31);  // a and b hold each other
  folder("b", 31, 30);
  folder("orphan", 32, 9999);
  folder("kept", 12, kRootInode);
  build();
  EXPECT_EQ(session.find_directory(30)->tree_item, 0u);
  EXPECT_EQ(session.find_directory(31)->tree_item, 0u);
  EXPECT_EQ(session.find_directory(32)->tree_item, 0u);
  EXPECT_EQ(tree.item_count(), 2u);
}

TEST_F(FolderTreeTest, AFolderNamingTheRootOrAnAncestorIsShownWithoutChildren) {
  folder("docs", 12, kRootInode);
  // A record carrying the root's inode, under docs, gets an item but no children and is not
  // expanded, so the tree does not loop back into itself.
  folder("root again", kRootInode, 12);
  file("a.txt", 40, kRootInode);
  build();
  const FileRecord* again = session.find_directory(kRootInode);
  ASSERT_NE(again->tree_item, 0u);
  EXPECT_TRUE(tree.item(again->tree_item).children.empty());
  EXPECT_FALSE(tree.item(again->tree_item).expanded);
  EXPECT_TRUE(tree.item(session.find_directory(12)->tree_item).expanded);
  EXPECT_EQ(path_of(kRootInode), "docs/root again");
  // Root, docs and "root again": the file a.txt makes no item.
  EXPECT_EQ(tree.item_count(), 3u);
}

TEST_F(FolderTreeTest, AChainAHundredThousandDeepDoesNotExhaustTheStack) {
  constexpr std::uint32_t kDepth = 100000;
  for (std::uint32_t i = 0; i < kDepth; ++i) {
    // Inode 100 hangs under the root and each later one under the one before, so the deepest is 99
    // + kDepth.
    folder("d", 100 + i, i == 0 ? kRootInode : 99 + i);
  }
  build();
  const FileRecord* deepest = session.find_directory(99 + kDepth);
  ASSERT_NE(deepest->tree_item, 0u);
  // kDepth one-letter names joined by kDepth - 1 slashes give 2 * kDepth - 1 characters.
  EXPECT_EQ(path_of(99 + kDepth).size(), 2 * kDepth - 1);
  EXPECT_EQ(session.tree_item_count, kDepth);
}

TEST_F(FolderTreeTest, ProgressCountsInsertedFoldersAndStartsAfreshEachBuild) {
  build();
  // With no folders only the opening 0 is reported.
  EXPECT_EQ(progress.percents, (std::vector<int>{0}));
  EXPECT_EQ(session.tree_item_count, 0u);
  EXPECT_EQ(session.folder_count, 0u);

  folder("a", 12, kRootInode);
  folder("b", 13, kRootInode);
  progress.percents.clear();
  build();
  EXPECT_EQ(progress.percents, (std::vector<int>{0, 50, 99}));
  progress.percents.clear();
  build();
  EXPECT_EQ(progress.percents, (std::vector<int>{0, 50, 99}));
  // A rebuild numbers items the same way: root 1, a 2, b 3.
  EXPECT_EQ(session.find_directory(13)->tree_item, 3u);
}

TEST_F(FolderTreeTest, ListingShowsFoldersThenFilesPassingTheFilter) {
  folder("docs", 12, kRootInode);
  // A time of 0 is shown as "Error" in both the date and clock columns.
  folder("lost", 5000, kRootInode, 0);
  file("notes.txt", 40, kRootInode, 1234);
  file("notes.doc", 41, kRootInode);
  file("inner.txt", 42, 12);
  build();
  const auto txt_only = [](std::string_view name) { return name.ends_with(".txt"); };
  // Folders come first; files pass only if the filter accepts their names, and the second callback
  // supplies their type text.
  const auto rows = list_folder(session, tree, kRootInode, txt_only,
                                [](std::string_view) { return std::string("Text"); });

  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "docs");
  EXPECT_EQ(rows[0].type, "Folder");
  EXPECT_EQ(rows[0].size, "0");
  EXPECT_EQ(rows[0].key, std::to_string(session.find_directory(12)->tree_item));
  EXPECT_EQ(rows[1].name, "lost");
  EXPECT_EQ(rows[1].date, "Error");
  EXPECT_EQ(rows[1].clock, "Error");
  EXPECT_EQ(rows[2].name, "notes.txt");
  EXPECT_EQ(rows[2].kind, RecordKind::File);
  EXPECT_EQ(rows[2].type, "Text");
  EXPECT_EQ(rows[2].size, "1234");
  // A file's key is its ordinal, "0" here, while a folder's key is its tree item number.
  EXPECT_EQ(rows[2].key, "0");

  // Null callbacks let every file through, so notes.doc, ordinal 1, appears last.
  const auto all = list_folder(session, tree, kRootInode, nullptr, nullptr);
  EXPECT_EQ(all.size(), 4u);
  EXPECT_EQ(all[3].name, "notes.doc");
  EXPECT_EQ(all[3].key, "1");
  EXPECT_EQ(list_folder(session, tree, 12, nullptr, nullptr).at(0).name, "inner.txt");
}

// --- Lost folders ------------------------------------------------------------------------------

TEST_F(FolderTreeTest, FoldersOfOneMissingParentShareOnePlaceholder) {
  // All three name the same missing parent inode 5000, so one placeholder must serve them all.
  folder("x", 20, 5000);
  folder("y", 21, 5000);
  folder("z", 22, 5000);
  place_lost_folders(session, progress);

  ASSERT_EQ(session.directories().size(), 4u);
  // The placeholder is appended after the three folders: ordinal 3, the missing inode, placed
  // under the root, with size and time 0.
  const FileRecord& lost = session.directories()[3];
  EXPECT_EQ(lost.name, "Dir0");
  EXPECT_EQ(lost.inode, 5000u);
  EXPECT_EQ(lost.parent, kRootInode);
  EXPECT_EQ(lost.ordinal, 3u);
  EXPECT_EQ(lost.size, 0u);
  EXPECT_EQ(lost.time, 0u);
  EXPECT_EQ(session.folder_count, 4u);
  EXPECT_EQ(progress.statuses, (std::vector<std::string>{"Searching Lost Data ..."}));

  build();
  EXPECT_EQ(names_under(lost.tree_item), (Names{"x", "y", "z"}));
}

TEST_F(FolderTreeTest, EachMissingParentGetsItsOwnPlaceholderInListOrder) {
  folder("known", 12, kRootInode);
  // 7000 is met before 6000 in list order, so it gets Dir0 and 6000 gets Dir1.
  folder("a", 20, 7000);
  folder("under known", 21, 12);
  folder("b", 22, 6000);
  folder("c", 23, 7000);
  place_lost_folders(session, progress);

  ASSERT_EQ(session.directories().size(), 7u);
  EXPECT_EQ(session.directories()[5].name, "Dir0");
  EXPECT_EQ(session.directories()[5].inode, 7000u);
  EXPECT_EQ(session.directories()[6].name, "Dir1");
  EXPECT_EQ(session.directories()[6].inode, 6000u);
  EXPECT_EQ(session.find_directory(21)->parent, 12u);
}

TEST_F(FolderTreeTest, NothingIsAddedWhenEveryParentIsKnown) {
  folder("a", 12, kRootInode);
  folder("b", 13, 12);
  session.stop_flag.request();  // a Stop left over from the phase before does not stop the pass
  place_lost_folders(session, progress);
  EXPECT_EQ(session.folder_count, 2u);
  EXPECT_EQ(progress.percents, (std::vector<int>{0, 0, 50}));
  EXPECT_FALSE(session.stop_flag.is_set());
}

TEST_F(FolderTreeTest, StopEndsThePassAndIsCleared) {
  folder("a", 20, 5000);
  folder("b", 21, 6000);
  progress.on_progress = [&](int) {
    // 0 at the start, then one before each folder: pressed while the first is looked at.
    if (progress.percents.size() == 2) {
      session.stop_flag.request();
    }
  };
  place_lost_folders(session, progress);
  // Two folders plus one placeholder: the stop came before b's parent 6000 was handled.
  EXPECT_EQ(session.folder_count, 3u);  // only a's parent got a placeholder
  EXPECT_FALSE(session.stop_flag.is_set());
}

}  // namespace
}  // namespace tarvik
