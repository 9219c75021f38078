/*
 * Tests ScanSession's record lists as the scans fill them. Folder records are keyed by inode: a
 * repeat inode, or inode 0, is refused, and the first record stays. File records take one entry
 * per link. Ordinals come from folder_count and file_count, which the caller passes in and
 * advances. clear_scan_lists resets the counters and the record and inode-table lists but leaves
 * blocks alone, so a new scan starts its ordinals at 0 again.
 */
#include "ext2/scan_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recorders.h"

namespace tarvik {
namespace {

using testing::RecordingMessages;

// The helpers pass the current count as the ordinal and then advance it. The folder count moves
// only when the record is taken, so a refused duplicate leaves no gap in the ordinals.
class ScanSessionTest : public ::testing::Test {
 protected:
  // Adds a folder the way the scans do: counted only when it was taken.
  bool add_folder(const std::string& name, std::uint32_t inode, std::uint32_t parent) {
    const bool added = session.add_directory_record(name, inode, parent, session.folder_count, 1024,
                                                    1700000000, RecordKind::Folder);
    if (added) {
      ++session.folder_count;
    }
    return added;
  }
  void add_file(const std::string& name, std::uint32_t inode, std::uint32_t parent) {
    // These tests never expect a file record to be refused, so the count always advances.
    session.add_file_record(name, inode, parent, session.file_count, 6, 1700000000,
                            RecordKind::File);
    ++session.file_count;
  }

  RecordingMessages messages;
  ScanSession session{messages};
};

TEST_F(ScanSessionTest, AFolderInodeIsListedOnceAndTheFirstRecordWins) {
  ASSERT_TRUE(add_folder("docs", 12, kRootInode));
  // Inode 12 is already listed, so this is refused and the name "docs" and the root parent remain.
  EXPECT_FALSE(add_folder("renamed", 12, 40));
  ASSERT_EQ(session.directories().size(), 1u);
  EXPECT_EQ(session.folder_count, 1u);
  const FileRecord* docs = session.find_directory(12);
  ASSERT_NE(docs, nullptr);
  EXPECT_EQ(docs->name, "docs");
  EXPECT_EQ(docs->parent, kRootInode);
  EXPECT_EQ(docs->tree_item, 0u);
  EXPECT_EQ(docs->kind, RecordKind::Folder);
}

TEST_F(ScanSessionTest, InodeZeroIsNeverAFolder) {
  EXPECT_FALSE(add_folder("zero", 0, kRootInode));
  EXPECT_TRUE(session.directories().empty());
  EXPECT_EQ(session.find_directory(0), nullptr);
}

TEST_F(ScanSessionTest, HardLinksGiveOneFileRecordEach) {
  add_file("a.txt", 13, kRootInode);
  add_file("link.txt", 13, 12);
  ASSERT_EQ(session.files().size(), 2u);
  EXPECT_EQ(session.files()[0].ordinal, 0u);
  EXPECT_EQ(session.files()[1].ordinal, 1u);
  EXPECT_EQ(session.files()[1].name, "link.txt");
  EXPECT_EQ(session.files()[1].kind, RecordKind::File);
}

TEST_F(ScanSessionTest, RecordsKeepTheOrderTheyWereFoundIn) {
  // Inodes are added from 100 down to 11, which is 90 folders. The listing keeps that order rather
  // than sorting by inode, yet find_directory still finds any of them by inode.
  for (std::uint32_t inode = 100; inode > 10; --inode) {
    ASSERT_TRUE(add_folder("f" + std::to_string(inode), inode, kRootInode));
  }
  std::uint32_t expected_inode = 100;
  std::uint32_t expected_ordinal = 0;
  for (const FileRecord& record : session.directories()) {
    EXPECT_EQ(record.inode, expected_inode--);
    EXPECT_EQ(record.ordinal, expected_ordinal++);
  }
  EXPECT_EQ(session.find_directory(57)->name, "f57");
}

TEST_F(ScanSessionTest, ClearingStartsTheNextScanAfresh) {
  add_folder("docs", 12, kRootInode);
  add_file("a.txt", 13, 12);
  session.append_inode_table(5);
  session.append_block(700);
  session.clear_scan_lists();

  EXPECT_EQ(session.folder_count, 0u);
  EXPECT_EQ(session.file_count, 0u);
  EXPECT_TRUE(session.directories().empty());
  EXPECT_TRUE(session.files().empty());
  EXPECT_TRUE(session.inode_tables.empty());
  EXPECT_EQ(session.find_directory(12), nullptr);
  // The block list belongs to whoever prepares the next inode.
  EXPECT_EQ(session.blocks.size(), 1u);

  // After clearing, inode 12 is accepted again, and the reset counters give ordinal 0.
  ASSERT_TRUE(add_folder("again", 12, kRootInode));
  add_file("b.txt", 14, 12);
  EXPECT_EQ(session.directories()[0].ordinal, 0u);
  EXPECT_EQ(session.files()[0].ordinal, 0u);
}

TEST_F(ScanSessionTest, NamesKeepAtMost255Bytes) {
  const std::string longest(255, 'n');
  ASSERT_TRUE(add_folder(longest, 20, kRootInode));
  EXPECT_EQ(session.find_directory(20)->name, longest);

  // A 300-byte name is cut to kMaxNameBytes, while the 255-byte name above was kept whole.
  add_file(std::string(300, 'x'), 21, 20);
  EXPECT_EQ(session.files()[0].name.size(), kMaxNameBytes);

  // The length 8 is given so the embedded NUL byte is kept. The bytes, which are not valid UTF-8,
  // are stored unchanged.
  const std::string raw("caf\xC3\xA9\xFF\x00z", 8);
  add_file(raw, 22, 20);
  EXPECT_EQ(session.files()[1].name, raw);
}

TEST_F(ScanSessionTest, InodeTablesAndBlocksKeepTheirOrder) {
  for (std::uint64_t block : {5u, 8197u, 16389u}) {
    session.append_inode_table(block);
  }
  EXPECT_EQ(session.inode_tables, (InodeTableList{5, 8197, 16389}));
  session.append_block(0);  // a hole
  session.append_block(301);
  EXPECT_EQ(session.blocks, (BlockList{0, 301}));
}

}  // namespace
}  // namespace tarvik
