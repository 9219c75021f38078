/*
 * Checks RecoverySettings: the values a default one starts with, the range valid() accepts for
 * each of its three fields, and that a context's disk takes its retry count from the context's
 * settings when a read happens. The last test reads two sectors, the first of which always fails,
 * so the number of single reads of that sector shows how many tries were made.
 */
#include "recovery/settings.h"

#include <gtest/gtest.h>

#include "recovery/recovery_context.h"
#include "support/memory_device.h"
#include "support/recorders.h"

namespace tarvik {
namespace {

TEST(RecoverySettings, StartFromTheirDefaults) {
  const RecoverySettings settings;
  EXPECT_EQ(settings.sectors_per_read, 60);
  EXPECT_EQ(settings.duplicate_mode, DuplicateMode::Rename);
  EXPECT_EQ(settings.retry_count, 3);
  EXPECT_TRUE(settings.valid());
}

// Each row holds one field just inside or just outside its range: sectors per read 1 to 100,
// retries 1 to 10, duplicate mode 1 to 3; the first two rows hold every field at its lowest and at
// its highest accepted value.
TEST(RecoverySettings, OnlyTheOfferedRangesAreValid) {
  const struct {
    std::uint16_t sectors_per_read;
    std::uint16_t retry_count;
    int duplicate_mode;
    bool valid;
  } cases[] = {{1, 1, 1, true},   {100, 10, 3, true}, {0, 3, 1, false},  {101, 3, 1, false},
               {60, 0, 1, false}, {60, 11, 1, false}, {60, 3, 0, false}, {60, 3, 4, false}};
  for (const auto& c : cases) {
    RecoverySettings settings;
    settings.sectors_per_read = c.sectors_per_read;
    settings.retry_count = c.retry_count;
    // The mode is kept as an int in the table so that 0 and 4, outside the accepted modes, can be
    // cast in and must make valid() false.
    settings.duplicate_mode = static_cast<DuplicateMode>(c.duplicate_mode);
    EXPECT_EQ(settings.valid(), c.valid)
        << c.sectors_per_read << " " << c.retry_count << " " << c.duplicate_mode;
  }
}

TEST(RecoverySettings, TheContextsDiskReadsWithTheCurrentRetryCount) {
  testing::RecordingMessages messages;
  RecoveryContext context(messages);
  auto device = std::make_unique<testing::FaultyDevice>(std::vector<std::uint8_t>(4 * 512),
                                                        std::set<std::uint64_t>{0});
  const auto* faulty = device.get();
  context.disk.attach(std::move(device), "memory");
  std::vector<std::uint8_t> buffer(2 * 512);
  // The count is changed after the device is attached, so seven reads show it is looked up when
  // the read happens.
  context.settings.retry_count = 7;
  context.disk.read_sectors(0, 2, buffer);
  EXPECT_EQ(faulty->single_reads_of(0), 7u);
}

}  // namespace
}  // namespace tarvik
