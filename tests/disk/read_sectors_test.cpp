/*
 * Checks read_sectors, which first asks the device for the whole request. If that fails, it reads
 * each sector on its own, trying an unreadable sector as many times as the retry count allows, and
 * returns the result of the last sector. The tests use FaultyDevice, which records each request
 * and fails on a chosen set of sectors, to count the attempts per sector. read_sectors_counting
 * instead returns how many sectors could not be read and zero-fills them. A missing device counts
 * every sector as unreadable.
 */
#include "disk/read_sectors.h"

#include <gtest/gtest.h>

#include <numeric>

#include "support/memory_device.h"

namespace tarvik {
namespace {

using testing::FaultyDevice;

// A byte no numbered sector holds in these tests, so it marks buffer bytes that no read wrote.
constexpr std::uint8_t kStale = 0xEE;

// Sector s of the test disk is filled with the byte s + 1, so every sector is recognisable.
std::vector<std::uint8_t> numbered_disk(std::size_t sectors) {
  std::vector<std::uint8_t> bytes(sectors * kSectorSize);
  for (std::size_t s = 0; s < sectors; ++s) {
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(s * kSectorSize), kSectorSize,
                static_cast<std::uint8_t>(s + 1));
  }
  return bytes;
}

std::uint8_t sector_byte(const std::vector<std::uint8_t>& buffer, std::size_t index) {
  // Samples the middle byte of a sector, which is enough because numbered_disk fills each sector
  // with one value.
  return buffer[index * kSectorSize + kSectorSize / 2];
}

struct RetryCase {
  const char* name;
  std::set<std::uint64_t> bad;
  std::uint16_t retries;
  bool expected_result;
  // Requested sectors 2 to 5 hold the bytes 3 to 6, and kStale marks a sector left unwritten.
  std::vector<std::uint8_t> expected_bytes;  // per sector of the request (first sector 2, count 4)
  std::size_t expected_requests;
};

// Lets gtest show the case name instead of a dump of the struct's bytes.
void PrintTo(const RetryCase& c, std::ostream* out) {
  *out << c.name;
}

class ReadSectorsRetry : public ::testing::TestWithParam<RetryCase> {};

TEST_P(ReadSectorsRetry, RecoversSectorBySectorAfterAFailedRequest) {
  const RetryCase& c = GetParam();
  FaultyDevice device(numbered_disk(8), c.bad);
  std::vector<std::uint8_t> buffer(4 * kSectorSize, kStale);

  EXPECT_EQ(read_sectors(&device, 2, 4, buffer, c.retries), c.expected_result);

  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(sector_byte(buffer, i), c.expected_bytes[i]) << "sector " << i;
  }
  EXPECT_EQ(device.requests().size(), c.expected_requests);
  for (std::uint64_t s = 2; s < 6; ++s) {
    const std::size_t attempts = device.single_reads_of(s);
    // A request that succeeds whole needs no single reads. After a failed request, a bad sector is
    // tried exactly retries times and a good one once. For example, first_bad_one_retry makes 1
    // whole request plus 1 + 3 single reads.
    if (c.expected_requests == 1) {
      EXPECT_EQ(attempts, 0u);
    } else if (c.bad.contains(s)) {
      EXPECT_EQ(attempts, c.retries) << "sector " << s;
    } else {
      EXPECT_EQ(attempts, 1u) << "sector " << s;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadSectorsRetry,
    ::testing::Values(
        RetryCase{"healthy", {}, 3, true, {3, 4, 5, 6}, 1},
        // One unreadable sector in the middle: tried three times, the others read singly, and
        // the result is that of the last sector.
        RetryCase{"middle_bad", {3}, 3, true, {3, kStale, 5, 6}, 1 + 3 + 3},
        RetryCase{"last_bad", {5}, 3, false, {3, 4, 5, kStale}, 1 + 3 + 3},
        RetryCase{"first_bad_one_retry", {2}, 1, true, {kStale, 4, 5, 6}, 1 + 4},
        RetryCase{"all_bad", {2, 3, 4, 5}, 2, false, {kStale, kStale, kStale, kStale}, 1 + 8},
        // No retries: the failed request is the last one made, and the buffer stays as it was.
        RetryCase{"no_retries", {3}, 0, false, {kStale, kStale, kStale, kStale}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadSectors, UnreadableSectorsComeBackAsZerosAndAreCounted) {
  FaultyDevice device(numbered_disk(8), {3, 5});
  std::vector<std::uint8_t> buffer(4 * kSectorSize, kStale);
  // Sectors 3 and 5 fail, so the count is 2 and their bytes become 0, not kStale.
  EXPECT_EQ(read_sectors_counting(&device, 2, 4, buffer, 2), 2u);
  EXPECT_EQ(sector_byte(buffer, 0), 3);
  EXPECT_EQ(sector_byte(buffer, 1), 0);
  EXPECT_EQ(sector_byte(buffer, 2), 5);
  EXPECT_EQ(sector_byte(buffer, 3), 0);

  std::vector<std::uint8_t> whole(2 * kSectorSize, kStale);
  EXPECT_EQ(read_sectors_counting(&device, 0, 2, whole, 2), 0u);

  std::vector<std::uint8_t> missing(kSectorSize, kStale);
  // With no device, the one requested sector counts as unreadable and is zeroed.
  EXPECT_EQ(read_sectors_counting(nullptr, 0, 1, missing, 2), 1u);
  EXPECT_EQ(missing[0], 0);
}

TEST(ReadSectors, CountZeroMakesAnEmptyRequestAndSucceeds) {
  FaultyDevice device(numbered_disk(2));
  std::vector<std::uint8_t> buffer;
  // A count of 0 still reaches the device as one request with a sector count of 0.
  EXPECT_TRUE(read_sectors(&device, 1, 0, buffer, 3));
  ASSERT_EQ(device.requests().size(), 1u);
  EXPECT_EQ(device.requests()[0].sector_count, 0u);
}

TEST(ReadSectors, WithoutADeviceReadsNothing) {
  std::vector<std::uint8_t> buffer(kSectorSize, kStale);
  EXPECT_FALSE(read_sectors(nullptr, 0, 1, buffer, 3));
  EXPECT_EQ(buffer[0], kStale);
}

TEST(ReadSectors, RefusesABufferSmallerThanTheRequest) {
  FaultyDevice device(numbered_disk(4));
  std::vector<std::uint8_t> buffer(2 * kSectorSize - 1, kStale);
  // The buffer is one byte short of two sectors, so the call returns before any request is made.
  EXPECT_FALSE(read_sectors(&device, 0, 2, buffer, 3));
  EXPECT_TRUE(device.requests().empty());
  EXPECT_EQ(buffer[0], kStale);
}

TEST(ReadSectors, SectorNumbersAboveTwoToTheThirtyTwoKeepTheirHighBits) {
  FaultyDevice device(numbered_disk(1));
  std::vector<std::uint8_t> buffer(2 * kSectorSize);
  const std::uint64_t first = (std::uint64_t{1} << 32) + 5;
  // The one-sector device fails every read here. With one retry that makes three requests: the
  // whole one, then one for each sector. Both sector numbers keep bit 32.
  EXPECT_FALSE(read_sectors(&device, first, 2, buffer, 1));
  ASSERT_EQ(device.requests().size(), 3u);
  EXPECT_EQ(device.requests()[0].first_sector, first);
  EXPECT_EQ(device.requests()[2].first_sector, first + 1);
}

}  // namespace
}  // namespace tarvik
