/*
 * Checks that a Disk opens an image file and reads it by sector number, and that it reports why an
 * open failed in plain text. A Disk is built with a callable that gives the retry count. It can be
 * given a device directly through attach, as the last test does with a memory device that fails on
 * chosen sectors.
 */
#include <gtest/gtest.h>

#include <memory>

#include "disk/disk.h"
#include "disk/file_device.h"
#include "support/image_file.h"
#include "support/memory_device.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using testing::ImageFile;
using testing::TempDir;

TEST(FileDevice, ReadsAnImageFileLikeADevice) {
  TempDir dir;
  const ImageFile image = ImageFile::create(dir / "disk.img", 8 * kSectorSize);
  // The value is stored little-endian at byte 10 of sector 3, so a read that starts at sector 3
  // puts its low byte 0xD4 at buffer[10] and its high byte 0xA1 at buffer[13].
  image.write_le32(3 * kSectorSize + 10, 0xA1B2C3D4);

  Disk disk([] { return std::uint16_t{3}; });
  // An empty string from open means success; on failure it holds the error text.
  ASSERT_EQ(disk.open(image.path()), "");
  std::vector<std::uint8_t> buffer(2 * kSectorSize);
  EXPECT_TRUE(disk.read_sectors(3, 2, buffer));
  EXPECT_EQ(buffer[10], 0xD4);
  EXPECT_EQ(buffer[13], 0xA1);
}

TEST(FileDevice, ARequestRunningPastTheEndFailsAndKeepsTheSectorsThatExist) {
  TempDir dir;
  const ImageFile image = ImageFile::create(dir / "disk.img", 4 * kSectorSize);
  image.fill(3 * kSectorSize, kSectorSize, 0x33);

  Disk disk([] { return std::uint16_t{2}; });
  ASSERT_EQ(disk.open(image.path()), "");
  std::vector<std::uint8_t> buffer(2 * kSectorSize, 0xEE);
  // Sector 4 lies past the 4-sector image, so the read fails. Sector 3 still arrives as 0x33, and
  // the second half of the buffer keeps its 0xEE.
  EXPECT_FALSE(disk.read_sectors(3, 2, buffer));
  EXPECT_EQ(buffer[0], 0x33);
  EXPECT_EQ(buffer[kSectorSize], 0xEE);
}

TEST(FileDevice, OpenFailuresSayWhy) {
  TempDir dir;
  Disk disk([] { return std::uint16_t{3}; });
  EXPECT_EQ(disk.open(dir / "missing.img"), "No such file or directory");
  EXPECT_FALSE(disk.is_open());
  EXPECT_EQ(disk.open(dir.path()), "Is a directory");
  EXPECT_FALSE(disk.is_open());
  std::vector<std::uint8_t> buffer(kSectorSize, 0xEE);
  // With no disk open, a read fails and leaves the buffer as it was.
  EXPECT_FALSE(disk.read_sectors(0, 1, buffer));
  EXPECT_EQ(buffer[0], 0xEE);
}

TEST(Disk, OpeningAnotherDiskClosesTheFirst) {
  TempDir dir;
  const ImageFile first = ImageFile::create(dir / "a.img", kSectorSize);
  first.fill(0, kSectorSize, 0xAA);
  const ImageFile second = ImageFile::create(dir / "b.img", kSectorSize);
  second.fill(0, kSectorSize, 0xBB);

  Disk disk([] { return std::uint16_t{3}; });
  ASSERT_EQ(disk.open(first.path()), "");
  ASSERT_EQ(disk.open(second.path()), "");
  EXPECT_EQ(disk.path(), second.path().string());
  std::vector<std::uint8_t> buffer(kSectorSize);
  ASSERT_TRUE(disk.read_sectors(0, 1, buffer));
  EXPECT_EQ(buffer[0], 0xBB);
  disk.close();
  EXPECT_FALSE(disk.is_open());
}

TEST(Disk, TakesTheRetryCountAtEachRead) {
  std::uint16_t retries = 1;
  // The lambda captures retries by reference, so a later change to it shows up at the next read.
  Disk disk([&] { return retries; });
  auto device = std::make_unique<testing::FaultyDevice>(std::vector<std::uint8_t>(4 * kSectorSize),
                                                        std::set<std::uint64_t>{1});
  const auto* faulty = device.get();
  disk.attach(std::move(device), "memory");
  std::vector<std::uint8_t> buffer(2 * kSectorSize);

  disk.read_sectors(0, 2, buffer);
  EXPECT_EQ(faulty->single_reads_of(1), 1u);
  retries = 4;
  disk.read_sectors(0, 2, buffer);
  // Sector 1 was read singly once with one retry, then four more times once the count became 4.
  EXPECT_EQ(faulty->single_reads_of(1), 1u + 4u);
}

}  // namespace
}  // namespace tarvik
