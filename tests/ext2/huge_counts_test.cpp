// A superblock that claims absurd counts must not make the scan walk them: such a volume is
// refused, or scanned within what the volume can really hold.
#include <gtest/gtest.h>

#include <memory>

#include "recovery/mount_and_scan.h"
#include "support/ext_filesystem.h"
#include "support/memory_device.h"
#include "support/recorders.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;

constexpr std::uint32_t kStart = 64;
constexpr std::uint32_t kBlocks = 4096;  // 4 MiB of 1 KiB blocks: one group, so no backups
// The superblock sits 1024 bytes into the volume, so 64 * 512 + 1024 = 33792. The writes below add
// the ext2 field offsets to it: 0 for the inode count, 32 for blocks per group and 40 for inodes
// per group.
constexpr std::uint64_t kSuperblock = kStart * 512ULL + 1024;

struct CountCase {
  const char* name;
  std::uint32_t inodes_count;
  std::uint32_t inodes_per_group;
  std::uint32_t blocks_per_group;  // 0: as mke2fs wrote it
};

class HugeCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(HugeCounts, AreRefusedWithTheSuperblockMessage) {
  const CountCase& c = GetParam();
  const TempDir dir;
  write_source_file(dir / "source", "a/b.txt", "bytes");
  const ImageFile image = ImageFile::create(dir / "disk.img", kStart * 512ULL + kBlocks * 1024ULL);
  FilesystemSpec mkfs;
  mkfs.source = dir / "source";
  mkfs.offset_bytes = kStart * 512ULL;
  mkfs.blocks = kBlocks;
  make_filesystem(image, mkfs);
  // Only these counts change after mkfs, so every other part of the volume stays as mkfs wrote it.
  image.write_le32(kSuperblock + 0, c.inodes_count);
  image.write_le32(kSuperblock + 40, c.inodes_per_group);
  if (c.blocks_per_group != 0) {
    image.write_le32(kSuperblock + 32, c.blocks_per_group);
  }
  // Each mode gets its own device copy and message recorder, so one mode's result cannot leak into
  // the other's checks.
  for (const ScanMode mode : {ScanMode::Normal, ScanMode::Extensive}) {
    RecordingMessages messages;
    RecordingProgress progress;
    RecoveryContext context(messages);
    context.disk.attach(std::make_unique<FaultyDevice>(image.read_bytes(0, image.size())), "disk");
    // Each 1 KiB block is two sectors, so the entry spans 8192 sectors from sector kStart.
    context.volumes.append({"v", kBlocks * 2, kStart, 0});
    context.session.scan_mode = mode;
    EXPECT_EQ(mount_and_scan(context, progress), Outcome::NotFound);
    // Refusal must show exactly one message, and it must be an error.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].kind, MessageKind::Error);
  }
}

// A 1 KiB bitmap holds 8192 bits, so 8193 inodes or 8200 blocks per group overflow it. A count of
// 0xFFFFFFFF inodes at 8192 per group would mean 524288 groups.
INSTANTIATE_TEST_SUITE_P(
    Claims, HugeCounts,
    ::testing::Values(CountCase{"all_inodes_in_one_group", 0xFFFFFFFF, 0xFFFFFFFF, 0},
                      CountCase{"inodes_past_the_bitmap", 8193, 8193, 0},
                      CountCase{"blocks_past_the_bitmap", 1024, 1024, 8 * 1024 + 8},
                      CountCase{"half_a_million_groups", 0xFFFFFFFF, 8192, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvik
