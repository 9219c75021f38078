// Real volumes damaged at random, a few hundred times each: whatever the damage, mounting, both
// scans, the folder tree, the listing and extraction end, stay inside their buffers (the
// sanitizers watch in CI), and never change a byte of the disk image.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>

#include "ext2/folder_tree.h"
#include "recovery/mount_and_scan.h"
#include "recovery/recovery_run.h"
#include "support/ext_filesystem.h"
#include "support/memory_device.h"
#include "support/recorders.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;

constexpr std::uint32_t kStart = 64;

struct SweepCase {
  const char* name;
  const char* type;
  std::uint32_t block_size;
  std::uint32_t inode_size;
  std::uint32_t blocks;
};

void PrintTo(const SweepCase& c, std::ostream* out) {
  *out << c.name;
}

class DamagedSweep : public ::testing::TestWithParam<SweepCase> {};

// Builds the volume once: a small tree with folders, files in single and double indirect range.
std::vector<std::uint8_t> healthy_image(const SweepCase& c, const TempDir& dir) {
  const auto source = dir / "source";
  for (int folder = 0; folder < 6; ++folder) {
    const std::string name = "d" + std::to_string(folder) + "/sub/";
    for (int file = 0; file < 5; ++file) {
      write_source_file(source, name + "f" + std::to_string(file) + ".txt",
                        std::string(static_cast<std::size_t>(700 * file + 3), 'a' + file));
    }
  }
  write_source_file(source, "big.bin", std::string(300 * 1024, 'b'));
  const ImageFile image =
      ImageFile::create(dir / "disk.img", kStart * 512ULL + std::uint64_t{c.blocks} * c.block_size);
  FilesystemSpec mkfs;
  mkfs.type = c.type;
  mkfs.block_size = c.block_size;
  mkfs.inode_size = c.inode_size;
  mkfs.source = source;
  mkfs.offset_bytes = kStart * 512ULL;
  mkfs.blocks = c.blocks;
  mkfs.extra_options = {"-g", std::to_string(c.block_size * 2), "-N", "128"};
  make_filesystem(image, mkfs);
  return image.read_bytes(0, image.size());
}

// Overwrites a few bytes where the file system keeps its structures, or anywhere.
void damage(std::vector<std::uint8_t>& bytes, std::mt19937& random, std::uint32_t block_size) {
  const std::size_t volume = kStart * 512;
  const std::size_t metadata_end = std::min(bytes.size(), volume + 64 * std::size_t{block_size});
  const int kind = static_cast<int>(random() % 4);
  const int count = 1 + static_cast<int>(random() % 16);
  for (int i = 0; i < count; ++i) {
    std::size_t at = 0;
    if (kind == 0) {
      at = volume + 1024 + random() % 512;  // the superblock
    } else if (kind == 1) {
      at = volume + random() % (metadata_end - volume);  // descriptors, bitmaps, inode tables
    } else {
      at = random() % bytes.size();  // anywhere: directory and indirect blocks too
    }
    bytes[at] = static_cast<std::uint8_t>(kind == 3 ? (random() % 2 ? 0xFF : 0) : random());
  }
}

TEST_P(DamagedSweep, EveryStepEndsOnDamagedVolumes) {
  const SweepCase& c = GetParam();
  TempDir dir;
  const std::vector<std::uint8_t> healthy = healthy_image(c, dir);
  std::mt19937 random(97);
  int mounted = 0;
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::uint8_t> bytes = healthy;
    damage(bytes, random, c.block_size);
    if (round % 10 == 9) {
      bytes.resize(random() % bytes.size());  // a truncated image
    }
    const std::vector<std::uint8_t> before = bytes;
    for (const ScanMode mode : {ScanMode::Normal, ScanMode::Extensive}) {
      RecordingMessages messages;
      messages.answers.assign(100, Answer::Yes);
      RecordingProgress progress;
      RecoveryContext context(messages);
      context.disk.attach(std::make_unique<FaultyDevice>(bytes), "damaged");
      context.volumes.append({"v", c.blocks * (c.block_size / 512), kStart, 0});
      context.session.scan_mode = mode;
      if (!mount_and_scan(context, progress)) {
        ASSERT_EQ(messages.shown.size(), 1u);
        continue;
      }
      ++mounted;
      const ScanSession& session = context.session;
      for (const FileRecord& folder : session.directories()) {
        ASSERT_LE(folder.name.size(), kMaxNameBytes);
      }
      for (std::uint32_t i = 0; i < session.files().size(); ++i) {
        ASSERT_EQ(session.files()[i].ordinal, i);
      }
      list_folder(session, context.folder_tree, kRootInode, nullptr, nullptr);
      if (mode == ScanMode::Normal) {
        // Extraction writes only below its folder and no file beyond its size.
        const auto to = dir / ("out" + std::to_string(round));
        SaveFlags flags;
        const RecoverySummary summary = recover_all(context, to.string(), flags, nullptr);
        std::uint64_t listed = 0;
        for (const FileRecord& file : session.files()) {
          listed += file.size;
        }
        EXPECT_LE(summary.bytes, std::max<std::uint64_t>(listed, 300 * 1024 * 4));
        std::filesystem::remove_all(to);
      }
    }
    ASSERT_EQ(bytes, before);
  }
  EXPECT_GT(mounted, 50);
}

INSTANTIATE_TEST_SUITE_P(Volumes, DamagedSweep,
                         ::testing::Values(SweepCase{"ext2_1k", "ext2", 1024, 128, 4096},
                                           SweepCase{"ext3_4k", "ext3", 4096, 256, 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvik
