/*
 * Tests walk_directory_block on blocks built byte by byte. A record has an inode (4 bytes), a
 * record length (2), a name length (1), a type (1), then the name. The walk jumps by record
 * lengths and ends the block at the first impossible record. It steps over cleared records and
 * checks the stop flag before each entry.
 */
#include "ext2/directory_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

// Directory blocks written byte by byte, to pin down where the entry walk ends.
class DirectoryBlock {
 public:
  explicit DirectoryBlock(std::size_t size) : bytes_(size, 0) {}

  // Writes one record and returns *this so records can be chained. A name_length given explicitly
  // may disagree with the name, which builds broken records. Name bytes past the block end are
  // dropped.
  DirectoryBlock& entry(std::size_t pos, std::uint32_t inode, std::uint16_t record_length,
                        std::uint8_t type, const std::string& name,
                        std::size_t name_length = std::string::npos) {
    put(pos, inode, 4);
    put(pos + 4, record_length, 2);
    put(pos + 6, name_length == std::string::npos ? name.size() : name_length, 1);
    put(pos + 7, type, 1);
    for (std::size_t i = 0; i < name.size() && pos + 8 + i < bytes_.size(); ++i) {
      bytes_[pos + 8 + i] = static_cast<std::uint8_t>(name[i]);
    }
    return *this;
  }

  // Formats each entry the walk reports as inode:type:name.
  std::vector<std::string> walk(const StopFlag& stop = {}) const {
    std::vector<std::string> seen;
    walk_directory_block(bytes_, stop, [&](const DirectoryEntry& e) {
      seen.push_back(std::to_string(e.inode) + ":" + std::to_string(e.file_type) + ":" +
                     std::string(e.name));
    });
    return seen;
  }

 private:
  // Writes little-endian, low byte first. For example, 1000 with width 2 becomes 0xE8, 0x03.
  void put(std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
      bytes_[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
  }
  std::vector<std::uint8_t> bytes_;
};

using Names = std::vector<std::string>;

TEST(DirectoryWalk, FollowsRecordLengthsToTheEndOfTheBlock) {
  DirectoryBlock block(1024);
  block.entry(0, 12, 12, 2, ".").entry(12, 2, 12, 2, "..").entry(24, 13, 1000, 1, "a.txt");
  EXPECT_EQ(block.walk(), (Names{"12:2:.", "2:2:..", "13:1:a.txt"}));
}

// The record at 0 is 40 bytes long and covers "gone" at 20, so the walk goes straight from 0 to
// 40.
TEST(DirectoryWalk, EntriesInTheSlackOfALongerRecordAreNotSeen) {
  DirectoryBlock block(1024);
  // "gone" was deleted: its space was folded into the record before it.
  block.entry(0, 12, 40, 1, "kept").entry(20, 14, 20, 1, "gone").entry(40, 15, 984, 1, "last");
  EXPECT_EQ(block.walk(), (Names{"12:1:kept", "15:1:last"}));
}

struct EndCase {
  const char* name;
  std::uint32_t inode;
  std::uint16_t record_length;
  std::uint8_t name_length;
};

// "c" at 24 is valid, yet it must not appear. For example, length 1016 at offset 12 ends at 1028,
// past 1024, and a 5-byte name needs 13 bytes but the record has 12.
TEST(DirectoryWalk, AnImpossibleRecordLengthEndsTheBlock) {
  const EndCase cases[] = {
      {"record_length_zero", 13, 0, 1},
      {"record_length_below_header", 13, 4, 0},
      {"record_length_not_multiple_of_four", 13, 14, 1},
      {"record_length_past_block", 13, 1016, 1},
      {"record_shorter_than_its_name", 13, 12, 5},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    DirectoryBlock block(1024);
    block.entry(0, 12, 12, 1, "a").entry(12, c.inode, c.record_length, 1, "b", c.name_length);
    block.entry(24, 14, 1000, 1, "c");
    EXPECT_EQ(block.walk(), (Names{"12:1:a"}));
  }
}

// A cleared entry keeps a sane record length: the walk steps over it to the live entries after
// it. The kernel leaves exactly this when it deletes the first entry of a block.
TEST(DirectoryWalk, AClearedEntryIsSteppedOver) {
  const EndCase cases[] = {
      {"inode_zero", 0, 12, 1},
      {"inode_zero_first_of_block", 0, 12, 1},
      {"inode_all_ones", 0xFFFFFFFF, 12, 1},
      {"name_length_zero", 13, 12, 0},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    DirectoryBlock block(1024);
    // Here the cleared record's length of 24 alone carries the walk to "c".
    if (std::string(c.name) == "inode_zero_first_of_block") {
      block.entry(0, c.inode, 24, 1, "b", c.name_length).entry(24, 14, 1000, 1, "c");
      EXPECT_EQ(block.walk(), (Names{"14:1:c"}));
      continue;
    }
    block.entry(0, 12, 12, 1, "a").entry(12, c.inode, c.record_length, 1, "b", c.name_length);
    block.entry(24, 14, 1000, 1, "c");
    EXPECT_EQ(block.walk(), (Names{"12:1:a", "14:1:c"}));
  }
}

// The record at 1012 with length 12 ends exactly at 1024, and its 4-byte name fits in 8 + 4.
TEST(DirectoryWalk, ANameEndingOnTheLastByteOfTheBlockIsKeptWhole) {
  DirectoryBlock block(1024);
  block.entry(0, 12, 1012, 1, "first").entry(1012, 13, 12, 1, "abcd");
  EXPECT_EQ(block.walk(), (Names{"12:1:first", "13:1:abcd"}));
}

TEST(DirectoryWalk, ANameRunningPastItsRecordEndsTheBlock) {
  DirectoryBlock block(1024);
  // The 8-byte name needs 16 bytes, more than its record length of 12.
  block.entry(0, 12, 1012, 1, "first").entry(1012, 13, 12, 1, "abcdefgh", 8);
  EXPECT_EQ(block.walk(), (Names{"12:1:first"}));
}

TEST(DirectoryWalk, AnEntryTooCloseToTheEndIsNotRead) {
  DirectoryBlock block(1024);
  // The record leads to 8 bytes before the end: no room for a name.
  block.entry(0, 12, 1016, 1, "first").entry(1016, 13, 8, 1, "");
  EXPECT_EQ(block.walk(), (Names{"12:1:first"}));
}

TEST(DirectoryWalk, StopEndsTheWalkBeforeTheNextEntry) {
  DirectoryBlock block(1024);
  block.entry(0, 12, 12, 1, "a").entry(12, 13, 1012, 1, "b");
  StopFlag stop;
  // The stop is requested before the walk starts, so not even the first entry is reported.
  stop.request();
  EXPECT_TRUE(block.walk(stop).empty());
}

TEST(DirectoryWalk, NamesAreRawBytes) {
  DirectoryBlock block(1024);
  // Includes bytes that are not valid UTF-8, which must come back unchanged.
  const std::string raw("caf\xC3\xA9\xFF", 6);
  block.entry(0, 12, 1024, 1, raw);
  EXPECT_EQ(block.walk(), (Names{"12:1:" + raw}));
}

}  // namespace
}  // namespace tarvik
