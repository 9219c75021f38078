// The GPT listing on disks made by sfdisk (and fdisk for 4 KiB sectors), with their own listings
// as the oracle: which entries are ext volumes, the backup copy, and headers that lie.
#include <gtest/gtest.h>

#include "disk/disk.h"
#include "support/ext_filesystem.h"
#include "support/gpt_disk.h"
#include "support/temp_dir.h"
#include "volumes/disk_volumes.h"
#include "volumes/gpt_table.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;

constexpr std::uint64_t kPrimaryEntriesLbas = 32;  // 128 entries of 128 bytes

struct Listing {
  DiskVolumesReport report;
  VolumeTable table;
};

Listing list(const ImageFile& image) {
  Disk disk([] { return std::uint16_t{1}; });
  EXPECT_EQ(disk.open(image.path()), "");
  Listing listing;
  listing.table.append({"stale", 1, 1});  // a listing starts from an empty table
  listing.report = read_disk_volumes(disk, listing.table);
  return listing;
}

GptCheck primary_check(const ImageFile& image) {
  Disk disk([] { return std::uint16_t{1}; });
  EXPECT_EQ(disk.open(image.path()), "");
  return read_gpt_copy(disk, 512, disk.sector_count(), 1).check;
}

class GptVolumesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    shared_ = std::make_unique<MixedGptDisk>(make_mixed_gpt_disk(dir_->path()));
  }
  static void TearDownTestSuite() { shared_.reset(); }

  // A fresh copy of the shared disk to damage.
  ImageFile copy() const {
    const std::filesystem::path path = scratch / "copy.img";
    std::filesystem::copy_file(shared_->image.path(), path,
                               std::filesystem::copy_options::overwrite_existing);
    return ImageFile(path);
  }

  // The entries of the Linux volume (1) and the basic-data one holding ext4 (2), as listed.
  void expect_the_two_ext_volumes(const Listing& listing, VolumeScheme scheme) const {
    const std::vector<ListedPartition>& listed = shared_->listed;
    ASSERT_EQ(listing.table.count(), 2u);
    const char* labels[] = {"rootfs", "datafs"};
    for (std::size_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      const VolumeEntry& entry = listing.table[i];
      EXPECT_EQ(entry.start, listed[i].start);
      EXPECT_EQ(entry.size, listed[i].sectors);
      EXPECT_EQ(entry.type, listed[i].type);
      EXPECT_EQ(entry.partition_name, listed[i].name);
      EXPECT_EQ(entry.name, labels[i]);
      EXPECT_EQ(entry.filesystem, FilesystemKind::Ext4);
      EXPECT_EQ(entry.scheme, scheme);
      EXPECT_EQ(entry.sector_size, 512u);
    }
    EXPECT_EQ(volume_tree_label(0, listing.table[0]), "Linux Partition 1 ( rootfs ) ");
    EXPECT_EQ(volume_tree_label(1, listing.table[1]), "Linux Partition 2 ( datafs ) ");
  }

  static inline std::unique_ptr<TempDir> dir_ = std::make_unique<TempDir>();
  static inline std::unique_ptr<MixedGptDisk> shared_;
  TempDir scratch;
};

TEST_F(GptVolumesTest, ListsTheLinuxEntryAndTheBasicDataEntryHoldingExt4Only) {
  // The oracle agrees on what was written: five entries, the names from the script.
  ASSERT_EQ(shared_->listed.size(), 5u);
  EXPECT_EQ(shared_->listed[1].name, "données");

  const Listing listing = list(shared_->image);

  EXPECT_TRUE(listing.report.gpt_found);
  EXPECT_EQ(listing.report.scheme, VolumeScheme::Gpt);
  EXPECT_EQ(listing.report.primary, GptCheck::Valid);
  // Swap is not listed though it holds an ext4 volume; EFI and the empty basic data are not.
  expect_the_two_ext_volumes(listing, VolumeScheme::Gpt);
}

TEST_F(GptVolumesTest, AWipedPrimaryIsReadFromTheBackupCopy) {
  const ImageFile image = copy();
  image.fill(primary_header_offset(), (1 + kPrimaryEntriesLbas) * 512, 0);

  const Listing listing = list(image);

  EXPECT_EQ(listing.report.scheme, VolumeScheme::GptBackup);
  EXPECT_EQ(listing.report.primary, GptCheck::NoSignature);
  expect_the_two_ext_volumes(listing, VolumeScheme::GptBackup);
}

TEST_F(GptVolumesTest, BothCopiesDamagedListNothing) {
  struct Case {
    const char* what;
    std::uint64_t primary_offset;  // a byte flipped in the primary copy
    bool backup_header;            // the byte flipped in the backup is in its header, else entries
  };
  const ImageFile reference = shared_->image;
  const std::uint64_t backup = backup_header_offset(reference);
  const Case cases[] = {
      {"headers", primary_header_offset() + 60, true},
      {"entry arrays", 2 * 512 + 100, false},
      {"primary header, backup entries", primary_header_offset() + 60, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ImageFile image = copy();
    image.write_byte(c.primary_offset, image.read_bytes(c.primary_offset, 1)[0] ^ 0x5A);
    // The backup's entries lie in the 32 sectors before its header.
    const std::uint64_t at = c.backup_header ? backup + 60 : backup - 32 * 512 + 100;
    image.write_byte(at, image.read_bytes(at, 1)[0] ^ 0x5A);

    const Listing listing = list(image);

    EXPECT_TRUE(listing.report.gpt_found);
    EXPECT_EQ(listing.table.count(), 0u);
    EXPECT_FALSE(listing.report.whole_volume);
    EXPECT_NE(listing.report.primary, GptCheck::Valid);
    EXPECT_NE(listing.report.backup, GptCheck::Valid);
  }
}

// Each lie in the primary header (its checksum made right again where the case says) is refused
// with the check that catches it, and the listing comes from the backup copy instead.
TEST_F(GptVolumesTest, HostilePrimaryHeadersAreRefusedAndTheBackupRead) {
  struct Case {
    const char* what;
    std::uint64_t field;  // offset in the header
    int width;
    std::uint64_t value;
    bool reseal;
    GptCheck expected;
  };
  const Case cases[] = {
      {"entry count 2^32-1", 80, 4, 0xFFFFFFFF, true, GptCheck::EntryArrayTooLarge},
      {"entry size 0", 84, 4, 0, true, GptCheck::EntrySize},
      {"entry size 136", 84, 4, 136, true, GptCheck::EntrySize},
      {"entry size 2^31", 84, 4, 0x80000000, true, GptCheck::EntryArrayTooLarge},
      {"entries past the disk", 72, 8, 1ULL << 40, true, GptCheck::EntriesOutsideDisk},
      {"entries at the last LBA", 72, 8, UINT64_MAX, true, GptCheck::EntriesOutsideDisk},
      {"entries inside the usable range", 72, 8, 4096, true, GptCheck::EntriesOutsideDisk},
      {"first usable past last usable", 40, 8, 131040, true, GptCheck::UsableRange},
      {"last usable past the disk", 48, 8, 1ULL << 20, true, GptCheck::UsableRange},
      {"header size 0", 12, 4, 0, false, GptCheck::HeaderSize},
      {"header size past its sector", 12, 4, 513, false, GptCheck::HeaderSize},
      {"another LBA named as its own", 24, 8, 2, true, GptCheck::WrongLocation},
      {"checksum not resealed", 56, 1, 0xAB, false, GptCheck::HeaderChecksum},
      {"signature", 0, 1, 'e', true, GptCheck::NoSignature},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ImageFile image = copy();
    image.write_le(primary_header_offset() + c.field, c.value, c.width);
    if (c.reseal) {
      reseal_gpt_header(image, primary_header_offset());
    }

    EXPECT_EQ(primary_check(image), c.expected);
    const Listing listing = list(image);
    EXPECT_EQ(listing.report.primary, c.expected);
    expect_the_two_ext_volumes(listing, VolumeScheme::GptBackup);
  }
}

TEST_F(GptVolumesTest, AnEntryArrayThatFailsItsChecksumSendsTheReadToTheBackup) {
  const ImageFile image = copy();
  image.write_byte(2 * 512 + 56, 'X');  // the first entry's name

  EXPECT_EQ(primary_check(image), GptCheck::EntriesChecksum);
  expect_the_two_ext_volumes(list(image), VolumeScheme::GptBackup);
}

TEST_F(GptVolumesTest, AnEntryOutsideTheUsableRangeIsLeftOutAndTheRestListed) {
  const ImageFile image = copy();
  // The first entry's last LBA past the last usable one, the checksums made right again.
  image.write_le(2 * 512 + 40, 200000, 8);
  reseal_gpt_entries(image, primary_header_offset());

  const Listing listing = list(image);

  EXPECT_EQ(listing.report.scheme, VolumeScheme::Gpt);
  ASSERT_EQ(listing.table.count(), 1u);
  EXPECT_EQ(listing.table[0].name, "datafs");
}

TEST(GptVolumesFull, MoreLinuxEntriesThanTheTableHoldsListTheFirstHundred) {
  TempDir dir;
  const ImageFile image = ImageFile::create(dir / "many.img", 1024 * 1024);
  std::vector<std::string> lines{"first-lba: 34"};
  for (std::uint64_t i = 0; i < 110; ++i) {
    lines.push_back("start=" + std::to_string(64 + 8 * i) +
                    ", size=8, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4");
  }
  write_gpt_with_sfdisk(image, lines);
  const std::vector<ListedPartition> listed = sfdisk_partitions(image);
  ASSERT_EQ(listed.size(), 110u);

  const Listing listing = list(image);

  EXPECT_TRUE(listing.report.table_full);
  ASSERT_EQ(listing.table.count(), kVolumeTableCapacity);
  for (std::size_t i = 0; i < kVolumeTableCapacity; ++i) {
    EXPECT_EQ(listing.table[i].start, listed[i].start) << i;
    EXPECT_EQ(listing.table[i].name, kUnnamedVolume) << i;  // Linux entries need no superblock
  }
}

// fdisk -b 4096 writes the table in 4 KiB sectors; the volumes are listed in 512-byte sectors.
TEST(GptVolumes4k, StartsAndSizesAreCountedIn512ByteSectors) {
  TempDir dir;
  const ImageFile image = ImageFile::create(dir / "4k.img", 64ULL * 1024 * 1024);
  const std::vector<ListedPartition> listed =
      make_4k_gpt_with_ext4(image,
                            {{"+16M", "0FC63DAF-8483-4772-8E79-3D69D8477DE4", "linux4k"},
                             {"+16M", "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "data4k"}},
                            {"first", "second"});
  ASSERT_EQ(listed.size(), 2u);

  for (const bool wipe_primary : {false, true}) {
    SCOPED_TRACE(wipe_primary ? "backup" : "primary");
    if (wipe_primary) {
      image.fill(primary_header_offset(4096), 4096, 0);
    }
    const Listing listing = list(image);
    EXPECT_EQ(listing.report.scheme, wipe_primary ? VolumeScheme::GptBackup : VolumeScheme::Gpt);
    EXPECT_EQ(listing.report.sector_size, 4096u);
    ASSERT_EQ(listing.table.count(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(listing.table[i].start, listed[i].start * 8);
      EXPECT_EQ(listing.table[i].size, listed[i].sectors * 8);
      EXPECT_EQ(listing.table[i].partition_name, listed[i].name);
      EXPECT_EQ(listing.table[i].sector_size, 4096u);
      EXPECT_EQ(listing.table[i].name, i == 0 ? "first" : "second");
    }
  }
}

}  // namespace
}  // namespace tarvik
