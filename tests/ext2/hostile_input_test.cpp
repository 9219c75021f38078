// Damaged and hostile volumes: whatever the bytes, mounting and reading inodes must end, stay
// inside their buffers and keep block lists bounded. Runs under the sanitizers in CI.
#include <gtest/gtest.h>
#include <algorithm>

#include <memory>
#include <random>

#include "disk/disk.h"
#include "ext2/inode.h"
#include "ext2/volume_geometry.h"
#include "support/memory_device.h"
#include "support/recorders.h"
#include "volumes/partition_table.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;

constexpr std::size_t kDiskSectors = 1024;  // 512 KiB
constexpr std::size_t kChainDiskSectors = 256;

void put_le32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// Random bytes shaped just enough like an ext2 volume at sector 0 that mounting gets far: a
// superblock with small, random but consistent counts and a descriptor table whose inode tables
// increase. Everything else, inode tables and block maps included, is noise.
std::vector<std::uint8_t> hostile_volume(std::mt19937& random) {
  std::vector<std::uint8_t> bytes(kDiskSectors * kSectorSize);
  for (std::size_t at = 0; at < bytes.size(); at += 4) {
    put_le32(bytes, at, static_cast<std::uint32_t>(random()));
  }
  const std::uint32_t log_block_size = random() % 3;
  const std::uint32_t block_size = 1024u << log_block_size;
  const std::uint32_t inodes_per_group = 1 + random() % 64;
  const std::uint32_t groups = 1 + random() % 20;
  // The block count makes exactly that many groups, as the superblock's cross-checks demand.
  const std::uint32_t first_data_block = log_block_size == 0 ? 1 : 0;
  const std::uint32_t blocks_per_group =
      1 + random() % std::max<std::uint32_t>(1, 4 * bytes.size() / block_size / groups);
  const std::uint32_t blocks_count =
      first_data_block + (groups - 1) * blocks_per_group + 1 + random() % blocks_per_group;
  put_le32(bytes, 1024 + 0, inodes_per_group * groups);
  put_le32(bytes, 1024 + 4, blocks_count);
  put_le32(bytes, 1024 + 20, first_data_block);
  put_le32(bytes, 1024 + 24, log_block_size);
  put_le32(bytes, 1024 + 32, blocks_per_group);
  put_le32(bytes, 1024 + 40, inodes_per_group);
  bytes[1024 + 56] = 0x53;
  bytes[1024 + 57] = 0xEF;
  put_le32(bytes, 1024 + 76, random() % 2);
  bytes[1024 + 88] = static_cast<std::uint8_t>(random() % 2 ? 0 : 128);
  bytes[1024 + 89] = static_cast<std::uint8_t>(random() % 3);
  const std::size_t table = log_block_size == 0 ? 2048 : block_size;
  std::uint32_t inode_table = 0;
  for (std::uint32_t g = 0; g < groups && table + g * 32 + 12 <= bytes.size(); ++g) {
    inode_table += 1 + random() % 8;
    put_le32(bytes, table + g * 32 + 8, inode_table);
  }
  return bytes;
}

TEST(HostileInput, RandomVolumesNeverCrashOrGrowWithoutBound) {
  std::mt19937 random(20261212);
  int mounted = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    RecordingMessages messages;
    NoProgress progress;
    ScanSession session{messages};
    Disk disk([] { return std::uint16_t{1}; });
    disk.attach(std::make_unique<FaultyDevice>(hostile_volume(random), std::set<std::uint64_t>{7}),
                "noise");
    const std::uint32_t length = static_cast<std::uint32_t>(random() % (2 * kDiskSectors));
    if (!is_mounted(read_volume_geometry(disk, {"v", length, 0, 0}, session, progress, messages))) {
      ASSERT_EQ(messages.shown.size(), 1u);
      continue;
    }
    ++mounted;
    ASSERT_EQ(session.inode_tables.size() + session.report.undescribed_groups,
              session.geometry.group_count);
    InodeReader reader(disk, session);
    for (std::uint32_t inode = 0; inode < 60; ++inode) {
      reader.prepare_block_list(inode);
      const auto read = reader.read_inode(inode);
      const std::uint64_t block_size = session.geometry.block_size();
      const std::uint64_t file_blocks = read ? (read->size + block_size - 1) / block_size : 0;
      ASSERT_LE(session.blocks.size(),
                std::max<std::uint64_t>(session.geometry.blocks_count, file_blocks));
      std::int64_t time = 0;
      std::uint64_t size = 0;
      reader.read_inode_info(inode, time, size);
      reader.is_directory_block(reader.first_data_block(inode));
    }
  }
  EXPECT_GT(mounted, 50);
}

TEST(HostileInput, RandomPartitionTablesEnd) {
  std::mt19937 random(7);
  int looped = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    // Small values everywhere, so that entries often read as extended or Linux types and
    // chains often point back into the disk.
    static constexpr std::uint8_t kValues[] = {0, 0, 0, 0, 0x05, 0x0F, 0x83, 1};
    std::vector<std::uint8_t> bytes(kChainDiskSectors * kSectorSize);
    for (std::size_t at = 0; at < bytes.size(); at += 4) {
      const auto word = static_cast<std::uint32_t>(random());
      for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = kValues[(word >> (3 * i)) % 8];
      }
    }
    bytes[510] = 0x55;
    Disk disk([] { return std::uint16_t{1}; });
    disk.attach(std::make_unique<FaultyDevice>(std::move(bytes)), "noise");
    VolumeTable table;
    const auto report = read_partition_table(disk, table);
    ASSERT_LE(table.count(), kVolumeTableCapacity);
    ASSERT_LE(report.records_read, kMaxExtendedRecords);
    looped += report.chain_looped ? 1 : 0;
  }
  EXPECT_GT(looped, 0);
}

}  // namespace
}  // namespace tarvik
