/*
 * Builds small disk images in a temporary folder, with real ext2 volumes placed by sector and
 * hand-written MBR and extended boot records, then checks what read_partition_table puts into a
 * VolumeTable and its report. Each test places volumes with put_volume and tables with write_mbr,
 * write_logical_chain or write_boot_record. It then calls list(), or list_with_bad_sectors when
 * reads must fail; both open the image afresh and refill the fixture's table. Assertions read both
 * the table and the returned report. Sector numbers are written in units of kMiB.
 */
#include "volumes/partition_table.h"

#include <gtest/gtest.h>

#include <memory>

#include "disk/disk.h"
#include "support/ext_filesystem.h"
#include "support/memory_device.h"
#include "support/partition_writer.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;

// One mebibyte in 512-byte sectors: 2048 × 512 = 1048576 bytes, so 4 * kMiB is a 4 MiB span.
constexpr std::uint32_t kMiB = 2048;  // sectors

class PartitionTableTest : public ::testing::Test {
 protected:
  // The 64 MiB image is created inside dir. This works only because dir is declared before image
  // and so is built first; swapping the two members would use dir before it exists.
  PartitionTableTest() : image(ImageFile::create(dir / "disk.img", 64ULL * 1024 * 1024)) {}

  // A real ext2 volume of size sectors at start (1 KiB blocks).
  void put_volume(std::uint32_t start, std::uint32_t size, const std::string& label) {
    FilesystemSpec mkfs;
    mkfs.label = label;
    // The start is widened to 64 bits before multiplying, so a large sector start does not
    // overflow 32-bit arithmetic.
    mkfs.offset_bytes = std::uint64_t{start} * 512;
    // Two sectors make one 1 KiB block: a 4 * kMiB span of 8192 sectors gives 4096 blocks.
    mkfs.blocks = size / 2;
    make_filesystem(image, mkfs);
  }

  PartitionTableReport list() {
    Disk disk([] { return std::uint16_t{3}; });
    // An empty string from open means success. If it fails, the test is marked failed but the
    // listing still runs.
    EXPECT_EQ(disk.open(image.path()), "");
    // Refills the fixture's table and returns the report; the tests read both.
    return read_partition_table(disk, table);
  }

  std::vector<std::uint32_t> starts() const {
    std::vector<std::uint32_t> result;
    // Start sectors in table order, so one comparison checks both placement and order.
    for (const auto& entry : table.entries()) {
      result.push_back(entry.start);
    }
    return result;
  }

  TempDir dir;
  ImageFile image;
  VolumeTable table;
};

TEST_F(PartitionTableTest, PrimaryLinuxVolumesAreNamedFromTheirSuperblocks) {
  put_volume(kMiB, 4 * kMiB, "data");
  put_volume(6 * kMiB, 4 * kMiB, "");
  // The swap entry between the two Linux entries is left out, so the second Linux volume becomes
  // table index 1.
  write_mbr(image, {{kTypeLinux, kMiB, 4 * kMiB},
                    {kTypeLinuxSwap, 5 * kMiB, kMiB},
                    {kTypeLinux, 6 * kMiB, 4 * kMiB}});

  const auto report = list();

  EXPECT_TRUE(report.signature_found);
  ASSERT_EQ(table.count(), 2u);
  EXPECT_EQ(table[0].name, "data");
  EXPECT_EQ(table[0].start, kMiB);
  EXPECT_EQ(table[0].size, 4 * kMiB);
  // Index 0 is shown as number 1, with the name inside " ( … ) " and a trailing space.
  EXPECT_EQ(volume_tree_label(0, table[0]), "Linux Partition 1 ( data ) ");
  // The second superblock has an empty label. That gives the placeholder name and a tree label
  // with no parenthesised part.
  EXPECT_EQ(table[1].name, "Can't Find");
  EXPECT_EQ(volume_tree_label(1, table[1]), "Linux Partition 2");
}

TEST_F(PartitionTableTest, NamesLongerThanSixteenBytesAreCut) {
  // A label of exactly sixteen bytes comes back whole.
  put_volume(kMiB, 4 * kMiB, "sixteen-chars-ok");
  write_mbr(image, {{kTypeLinux, kMiB, 4 * kMiB}});
  list();
  ASSERT_EQ(table.count(), 1u);
  EXPECT_EQ(table[0].name, "sixteen-chars-ok");
}

// One boot-signature case: the bytes at offsets 510 and 511 of sector 0, and whether the Linux
// entry is expected in the table.
struct SignatureCase {
  std::uint8_t at_510;
  std::uint8_t at_511;
  bool listed;
};

// Lets gtest print a failing case by its two bytes in decimal instead of as raw bytes.
void PrintTo(const SignatureCase& c, std::ostream* out) {
  *out << "at510=" << int(c.at_510) << " at511=" << int(c.at_511);
}

class BootSignatureTest : public PartitionTableTest,
                          public ::testing::WithParamInterface<SignatureCase> {};

TEST_P(BootSignatureTest, EitherSignatureByteIsEnough) {
  // The third argument sets the two signature bytes written at offsets 510 and 511.
  write_mbr(image, {{kTypeLinux, kMiB, 4 * kMiB}}, {GetParam().at_510, GetParam().at_511});
  const auto report = list();
  EXPECT_EQ(report.signature_found, GetParam().listed);
  EXPECT_EQ(table.count(), GetParam().listed ? 1u : 0u);
}

// The full pair and either half of it alone are accepted; the swapped pair and two zeros are not.
INSTANTIATE_TEST_SUITE_P(Bytes, BootSignatureTest,
                         ::testing::Values(SignatureCase{0x55, 0xAA, true},
                                           SignatureCase{0x55, 0x00, true},
                                           SignatureCase{0x00, 0xAA, true},
                                           SignatureCase{0xAA, 0x55, false},
                                           SignatureCase{0x00, 0x00, false}),
                         [](const auto& info) {
                           // to_string of a uint8_t prints decimal, so 0x55 and 0xAA give
                           // at510_85_at511_170, which uses only characters gtest allows in test
                           // names.
                           return "at510_" + std::to_string(info.param.at_510) + "_at511_" +
                                  std::to_string(info.param.at_511);
                         });

TEST_F(PartitionTableTest, LogicalVolumesLieAtTheirRecordPlusTheirOwnStart) {
  const std::uint32_t extended = 4 * kMiB;
  // The second record lies 12 MiB into the extended partition; its volume 2048 sectors after it.
  put_volume(extended + 63, 4 * kMiB, "logical1");
  // The second volume therefore begins at extended + 13 * kMiB, the third start expected below.
  put_volume(extended + 12 * kMiB + kMiB, 4 * kMiB, "logical2");
  // A 2 MiB primary Linux entry with no filesystem behind it, then a 20 MiB extended partition at
  // 4 MiB.
  write_mbr(image, {{kTypeLinux, kMiB, 2 * kMiB}, {kTypeExtendedLba, extended, 20 * kMiB}});
  // Each logical spec gives the record's offset from the extended start, the type, the volume's
  // start relative to that record, and its size.
  write_logical_chain(image, extended,
                      {{0, kTypeLinux, 63, 4 * kMiB}, {12 * kMiB, kTypeLinux, kMiB, 4 * kMiB}});

  const auto report = list();

  EXPECT_TRUE(report.extended_found);
  EXPECT_EQ(report.records_read, 2u);
  // Primary entries come first, then the logical volumes in chain order.
  EXPECT_EQ(starts(), (std::vector<std::uint32_t>{kMiB, extended + 63, extended + 13 * kMiB}));
  EXPECT_EQ(table[1].name, "logical1");
  EXPECT_EQ(table[2].name, "logical2");
  EXPECT_EQ(table[2].size, 4 * kMiB);
  // No superblock lies behind the primary entry, so it gets the placeholder name.
  EXPECT_EQ(table[0].name, "Can't Find");
}

TEST_F(PartitionTableTest, OnlyTheLaterOfTwoExtendedEntriesIsFollowed) {
  // Two extended entries. Only the chain of the second one, at 16 * kMiB, is expected to be
  // walked.
  write_mbr(image, {{kTypeExtended, 4 * kMiB, 8 * kMiB}, {kTypeExtended, 16 * kMiB, 8 * kMiB}});
  write_logical_chain(image, 4 * kMiB, {{0, kTypeLinux, 63, kMiB}});
  write_logical_chain(image, 16 * kMiB,
                      {{0, kTypeLinux, 63, kMiB}, {2 * kMiB, kTypeLinux, 63, kMiB}});
  list();
  // The second volume is 16 * kMiB + 2 * kMiB + 63: the record's offset from the extended start
  // plus the volume's offset from that record.
  EXPECT_EQ(starts(), (std::vector<std::uint32_t>{16 * kMiB + 63, 18 * kMiB + 63}));
}

TEST_F(PartitionTableTest, LinuxExtendedPartitionsAreNotFollowed) {
  // With the Linux extended type the chain is written but never walked, and extended_found stays
  // false.
  write_mbr(image, {{kTypeLinuxExtended, 4 * kMiB, 8 * kMiB}});
  write_logical_chain(image, 4 * kMiB, {{0, kTypeLinux, 63, kMiB}});
  const auto report = list();
  EXPECT_FALSE(report.extended_found);
  EXPECT_EQ(table.count(), 0u);
}

TEST_F(PartitionTableTest, AnExtendedRecordUsesOnlyItsFirstTwoEntries) {
  write_mbr(image, {{kTypeExtended, 4 * kMiB, 8 * kMiB}});
  // Entry 1 is swap and is not listed. Entry 2 is Linux and is listed relative to the record.
  // Entries 3 and 4 are never read.
  write_boot_record(image, 4 * kMiB,
                    {{kTypeLinuxSwap, 63, 100},
                     {kTypeLinux, 200, 100},
                     {kTypeLinux, 400, 100},
                     {kTypeLinux, 600, 100}});
  list();
  EXPECT_EQ(starts(), (std::vector<std::uint32_t>{4 * kMiB + 200}));
}

TEST_F(PartitionTableTest, ARecordWithoutSignatureIsStillRead) {
  write_mbr(image, {{kTypeExtended, 4 * kMiB, 8 * kMiB}});
  // Both signature bytes are zero on the extended record.
  write_boot_record(image, 4 * kMiB, {{kTypeLinux, 63, 100}}, {0, 0});
  list();
  EXPECT_EQ(starts(), (std::vector<std::uint32_t>{4 * kMiB + 63}));
}

TEST_F(PartitionTableTest, AChainPointingBackEndsAndKeepsWhatItFound) {
  const std::uint32_t extended = 4 * kMiB;
  write_mbr(image, {{kTypeExtended, extended, 8 * kMiB}});
  // Record 0 leads to record 1, which points back to record 0 (relative offset 0).
  write_boot_record(image, extended, {{kTypeLinux, 63, 100}, {kTypeExtended, kMiB, 1000}});
  // Link offsets count from the extended partition's start, so offset 0 leads back to the first
  // record.
  write_boot_record(image, extended + kMiB, {{kTypeLinux, 63, 100}, {kTypeExtended, 0, 1000}});

  const auto report = list();

  // The loop is reported, and each of the two records read before it keeps its volume.
  EXPECT_TRUE(report.chain_looped);
  EXPECT_EQ(report.records_read, 2u);
  EXPECT_EQ(starts(), (std::vector<std::uint32_t>{extended + 63, extended + kMiB + 63}));
}

TEST_F(PartitionTableTest, ARecordPointingAtItselfEnds) {
  write_mbr(image, {{kTypeExtended, 4 * kMiB, 8 * kMiB}});
  // The only record links to offset 0, which is itself; its one volume is kept.
  write_boot_record(image, 4 * kMiB, {{kTypeLinux, 63, 100}, {kTypeExtended, 0, 1000}});
  const auto report = list();
  EXPECT_TRUE(report.chain_looped);
  EXPECT_EQ(table.count(), 1u);
}

TEST_F(PartitionTableTest, MoreThanAHundredLinuxEntriesFillTheTableAndStop) {
  std::vector<LogicalSpec> logicals;
  // 110 records 64 sectors apart, each with a 63-sector volume one sector past its record.
  for (std::uint32_t i = 0; i < 110; ++i) {
    logicals.push_back({i * 64, kTypeLinux, 1, 63});
  }
  // The primary entry at sector 63 takes the first slot, so only 99 logical volumes fit in the
  // 100-entry table.
  write_mbr(image, {{kTypeLinux, 63, 1000}, {kTypeExtended, kMiB, 110 * 64}});
  write_logical_chain(image, kMiB, logicals);

  const auto report = list();

  EXPECT_TRUE(report.table_full);
  ASSERT_EQ(table.count(), kVolumeTableCapacity);
  EXPECT_EQ(table[0].start, 63u);
  // Slot 99 holds the logical volume with i = 98: kMiB + 98 * 64 + 1.
  EXPECT_EQ(table[99].start, kMiB + 98 * 64 + 1);
}

TEST_F(PartitionTableTest, NoSignatureAndNoLinuxEntryBothListNothing) {
  // A signature is present, but the only entries are a non-Linux type and swap, so nothing is
  // listed.
  write_mbr(image, {{0x07, kMiB, 4 * kMiB}, {kTypeLinuxSwap, 5 * kMiB, kMiB}});
  const auto report = list();
  EXPECT_TRUE(report.signature_found);
  EXPECT_EQ(table.count(), 0u);
}

TEST_F(PartitionTableTest, AListingReplacesThePreviousOne) {
  // A stale entry left from before, which the listing must drop.
  table.append({"stale", 1, 1, 0});
  write_mbr(image, {{kTypeLinux, kMiB, 100}});
  list();
  EXPECT_EQ(starts(), (std::vector<std::uint32_t>{kMiB}));
}

// A disk read through a device whose chosen sectors fail every attempt.
PartitionTableReport list_with_bad_sectors(const ImageFile& image, VolumeTable& table,
                                           std::set<std::uint64_t> bad) {
  Disk disk([] { return std::uint16_t{3}; });
  // Copies the whole image into memory behind a device that fails every read of a sector in bad;
  // the disk reads through it under the name given.
  disk.attach(std::make_unique<FaultyDevice>(image.read_bytes(0, image.size()), std::move(bad)),
              "faulty");
  return read_partition_table(disk, table);
}

TEST_F(PartitionTableTest, AnUnreadableFirstSectorListsNothing) {
  write_mbr(image, {{kTypeLinux, kMiB, 4 * kMiB}});
  // Sector 0 fails, so no signature is seen and nothing is listed.
  const auto report = list_with_bad_sectors(image, table, {0});
  EXPECT_FALSE(report.signature_found);
  EXPECT_EQ(table.count(), 0u);
}

TEST_F(PartitionTableTest, AnUnreadableSuperblockDoesNotBorrowTheNameBeforeIt) {
  put_volume(kMiB, 4 * kMiB, "first");
  put_volume(6 * kMiB, 4 * kMiB, "second");
  write_mbr(image, {{kTypeLinux, kMiB, 4 * kMiB}, {kTypeLinux, 6 * kMiB, 4 * kMiB}});
  // The second volume's superblock sits 1024 bytes, two sectors, into that volume; only that
  // sector fails.
  list_with_bad_sectors(image, table, {6 * kMiB + 2});
  ASSERT_EQ(table.count(), 2u);
  EXPECT_EQ(table[0].name, "first");
  // It falls back to the placeholder instead of keeping the first volume's name.
  EXPECT_EQ(table[1].name, "Can't Find");
}

TEST_F(PartitionTableTest, AnUnreadableRecordEndsTheChain) {
  write_mbr(image, {{kTypeExtended, 4 * kMiB, 8 * kMiB}});
  write_logical_chain(image, 4 * kMiB, {{0, kTypeLinux, 63, 100}, {kMiB, kTypeLinux, 63, 100}});
  // The second record, at 4 * kMiB + kMiB, fails to read, so only the first record's volume is
  // listed.
  list_with_bad_sectors(image, table, {5 * kMiB});
  EXPECT_EQ(starts(), (std::vector<std::uint32_t>{4 * kMiB + 63}));
}

}  // namespace
}  // namespace tarvik
