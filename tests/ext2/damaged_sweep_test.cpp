// Real volumes damaged at random, each mutant aimed at one kind of structure: whatever the damage,
// mounting, both scans, the folder tree, the listing and extraction end in bounded time, stay
// inside their buffers (the sanitizers watch in CI), write only below their folder, and never
// change a byte of the disk image. TARVIK_SWEEP_MUTANTS sets the number of mutants per volume.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

#include "ext2/folder_tree.h"
#include "ext2/group_descriptors.h"
#include "ext2/superblock.h"
#include "recovery/mount_and_scan.h"
#include "recovery/recovery_run.h"
#include "support/debugfs_stat.h"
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
  // Adds a file in holes and pieces whose extent tree needs a block below the inode (ext4).
  bool indexed_extents = false;
};

void PrintTo(const SweepCase& c, std::ostream* out) {
  *out << c.name;
}

class DamagedSweep : public ::testing::TestWithParam<SweepCase> {};

// Where a damage lands. Each kind aims at one structure of the healthy volume.
enum class DamageKind {
  Superblock,
  Descriptors,
  InodeTables,
  DirectoryBlocks,
  MapBlocks,
  ExtentBlocks,
  Anywhere,
  Truncated
};
constexpr const char* kKindNames[] = {"superblock",       "group descriptors", "inode tables",
                                      "directory blocks", "indirect blocks",   "extent tree blocks",
                                      "anywhere",         "truncated image"};
constexpr int kKinds = 8;

// The byte ranges of the healthy volume's structures, as debugfs reports them.
struct Layout {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges[kKinds];  // offset, length

  // The kinds the volume has, in the order of the enum; mutants take them in turn. Indirect
  // blocks are ext2's and ext3's, extent tree blocks ext4's.
  std::vector<DamageKind> kinds() const {
    std::vector<DamageKind> present;
    for (int kind = 0; kind < kKinds; ++kind) {
      if (kind == static_cast<int>(DamageKind::Truncated) || !ranges[kind].empty()) {
        present.push_back(static_cast<DamageKind>(kind));
      }
    }
    return present;
  }
};

// Mutants per volume: a short sweep by default, thousands from the benchmark script.
int mutant_count() {
  const char* value = std::getenv("TARVIK_SWEEP_MUTANTS");
  return value != nullptr ? std::max(1, std::atoi(value)) : 150;
}

// The healthy volume: a small tree with folders, files in single and double indirect range.
ImageFile healthy_image(const SweepCase& c, const TempDir& dir) {
  const auto source = dir / "source";
  for (int folder = 0; folder < 6; ++folder) {
    const std::string name = "d" + std::to_string(folder) + "/sub/";
    for (int file = 0; file < 5; ++file) {
      write_source_file(source, name + "f" + std::to_string(file) + ".txt",
                        std::string(static_cast<std::size_t>(700 * file + 3), 'a' + file));
    }
  }
  write_source_file(source, "big.bin", std::string(300 * 1024, 'b'));
  if (c.indexed_extents) {
    // mke2fs -d leaves zero blocks as holes: every other block written makes eight extents, more
    // than the four the inode holds.
    std::string striped;
    for (int block = 0; block < 16; ++block) {
      striped.append(c.block_size, block % 2 == 0 ? 's' : '\0');
    }
    write_source_file(source, "striped.bin", striped);
  }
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
  return image;
}

Layout layout_of(const ImageFile& image, const SweepCase& c, const TempDir& dir) {
  const std::uint64_t volume = kStart * 512ULL;
  const auto block = [&](std::uint64_t number) { return volume + number * c.block_size; };
  Layout layout;
  const auto add = [&](DamageKind kind, std::uint64_t offset, std::uint64_t length) {
    layout.ranges[static_cast<int>(kind)].emplace_back(offset, length);
  };
  add(DamageKind::Superblock, volume + 1024, 1024);
  add(DamageKind::Descriptors, block(c.block_size == 1024 ? 2 : 1), c.block_size);
  std::vector<std::string> requests = {"stats", "stat /big.bin", "stat /striped.bin", "stat /"};
  for (int folder = 0; folder < 6; ++folder) {
    requests.push_back("stat /d" + std::to_string(folder));
    requests.push_back("stat /d" + std::to_string(folder) + "/sub");
  }
  const auto out = run_debugfs_batch(image, volume, requests, (dir / "layout.cmd").string());
  const DebugfsStats stats = parse_debugfs_stats(out[0]);
  for (const std::uint64_t table : stats.inode_tables) {
    add(DamageKind::InodeTables, block(table),
        std::uint64_t{stats.inodes_per_group} * stats.inode_size);
  }
  for (const std::uint64_t map : parse_debugfs_stat(out[1]).map_blocks) {
    add(DamageKind::MapBlocks, block(map), c.block_size);
  }
  if (c.indexed_extents) {
    for (const std::size_t i : {std::size_t{1}, std::size_t{2}}) {
      for (const std::uint64_t tree : parse_debugfs_stat(out[i]).extent_blocks) {
        add(DamageKind::ExtentBlocks, block(tree), c.block_size);
      }
    }
    // Without a tree block the volume would not test what it is here for.
    EXPECT_FALSE(layout.ranges[static_cast<int>(DamageKind::ExtentBlocks)].empty()) << out[2];
  }
  // A request that fails (no striped file on ext2 and ext3) prints nothing.
  for (std::size_t i = 3; i < out.size(); ++i) {
    for (const auto& [logical, physical] : parse_debugfs_stat(out[i]).data_blocks) {
      add(DamageKind::DirectoryBlocks, block(physical), c.block_size);
    }
  }
  add(DamageKind::Anywhere, 0, image.size());
  return layout;
}

// Overwrites a few bytes of one kind of structure, or cuts the image short.
void damage(std::vector<std::uint8_t>& bytes, std::mt19937& random, const Layout& layout,
            DamageKind kind) {
  if (kind == DamageKind::Truncated) {
    bytes.resize(random() % bytes.size());
    return;
  }
  const auto& ranges = layout.ranges[static_cast<int>(kind)];
  const int count = 1 + static_cast<int>(random() % 16);
  const bool extremes = random() % 4 == 0;  // 0x00 and 0xFF reach the limits of every field
  for (int i = 0; i < count; ++i) {
    const auto& [offset, length] = ranges[random() % ranges.size()];
    const std::size_t at = offset + random() % length;
    if (at < bytes.size()) {
      bytes[at] = static_cast<std::uint8_t>(extremes ? (random() % 2 ? 0xFF : 0) : random());
    }
  }
}

struct Outcomes {
  int mutants = 0;
  // The user was told that the volume cannot be mounted: no superblock, or no descriptor table.
  int no_superblock = 0;
  int no_descriptors = 0;
  int unreadable_features = 0;  // a damaged feature field names a feature that cannot be read
  int whole = 0;                // mounted, with as many folders and files as the healthy volume
  int partial = 0;              // mounted, with fewer or other entries
};

TEST_P(DamagedSweep, EveryStepEndsOnDamagedVolumes) {
  const SweepCase& c = GetParam();
  TempDir dir;
  const ImageFile image = healthy_image(c, dir);
  const Layout layout = layout_of(image, c, dir);
  const std::vector<std::uint8_t> healthy = image.read_bytes(0, image.size());
  // Folders, lost+found, files.
  const std::size_t healthy_entries = 6 * 2 + 1 + 6 * 5 + 1 + (c.indexed_extents ? 1 : 0);
  const std::vector<DamageKind> kinds = layout.kinds();
  std::mt19937 random(97);
  Outcomes outcomes[kKinds];
  const int mutants = mutant_count();
  for (int round = 0; round < mutants; ++round) {
    SCOPED_TRACE(round);
    const DamageKind kind = kinds[static_cast<std::size_t>(round) % kinds.size()];
    std::vector<std::uint8_t> bytes = healthy;
    damage(bytes, random, layout, kind);
    const std::vector<std::uint8_t> before = bytes;
    const auto started = std::chrono::steady_clock::now();
    Outcomes& outcome = outcomes[static_cast<int>(kind)];
    ++outcome.mutants;
    for (const ScanMode mode : {ScanMode::Normal, ScanMode::Extensive}) {
      RecordingMessages messages;
      messages.answers.assign(100, Answer::Yes);
      RecordingProgress progress;
      RecoveryContext context(messages);
      context.disk.attach(std::make_unique<FaultyDevice>(bytes), "damaged");
      context.volumes.append({"v", c.blocks * (c.block_size / 512), kStart, 0});
      context.session.scan_mode = mode;
      if (!is_mounted(mount_and_scan(context, progress))) {
        ASSERT_EQ(messages.shown.size(), 1u);
        const std::string& text = messages.shown.front().text;
        const bool features = text.starts_with(kUnreadableFeaturesPrefix);
        ASSERT_TRUE(text == kNoValidSuperblock || text == kNoValidDescriptorTable || features)
            << text;
        if (mode == ScanMode::Normal) {
          (features                     ? outcome.unreadable_features
           : text == kNoValidSuperblock ? outcome.no_superblock
                                        : outcome.no_descriptors) += 1;
        }
        continue;
      }
      const ScanSession& session = context.session;
      if (mode == ScanMode::Normal) {
        const std::size_t entries = session.directories().size() + session.files().size();
        (entries == healthy_entries ? outcome.whole : outcome.partial) += 1;
      }
      for (const FileRecord& folder : session.directories()) {
        ASSERT_LE(folder.name.size(), kMaxNameBytes);
      }
      for (std::uint32_t i = 0; i < session.files().size(); ++i) {
        ASSERT_EQ(session.files()[i].ordinal, i);
      }
      list_folder(session, context.folder_tree, kRootInode, nullptr, nullptr);
      if (mode == ScanMode::Normal) {
        // Extraction writes only below its folder, and no file beyond what the volume can hold:
        // a damaged inode may claim a larger size (its upper half), never more data.
        const auto to = dir / ("out" + std::to_string(round));
        SaveFlags flags;
        recover_all(context, to.string(), flags, nullptr);
        std::uintmax_t largest = std::uint64_t{c.blocks} * c.block_size;
        for (const FileRecord& file : session.files()) {
          largest = std::max<std::uintmax_t>(largest, file.size);
        }
        if (std::filesystem::exists(to)) {
          for (const auto& entry : std::filesystem::recursive_directory_iterator(to)) {
            if (entry.is_regular_file()) {
              ASSERT_LE(entry.file_size(), largest) << entry.path();
            }
          }
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
          ASSERT_TRUE(entry.path().string().rfind((dir / "out").string(), 0) == 0 ||
                      entry.path().filename() == "disk.img" ||
                      entry.path().filename() == "layout.cmd" ||
                      entry.path().string().rfind((dir / "source").string(), 0) == 0)
              << entry.path();
        }
        std::filesystem::remove_all(to);
      }
    }
    ASSERT_EQ(bytes, before);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(seconds, 30.0) << "a mutant took too long";
  }
  // Refused: with the no-superblock message, the no-descriptor-table message, or the one naming
  // features that cannot be read.
  std::printf("%-18s %8s %8s %8s %8s %8s %8s\n", c.name, "mutants", "no sb", "no gdt", "features",
              "whole", "partial");
  int mounted = 0;
  for (const DamageKind kind : kinds) {
    const Outcomes& o = outcomes[static_cast<int>(kind)];
    std::printf("%-18s %8d %8d %8d %8d %8d %8d\n", kKindNames[static_cast<int>(kind)], o.mutants,
                o.no_superblock, o.no_descriptors, o.unreadable_features, o.whole, o.partial);
    mounted += o.whole + o.partial;
  }
  EXPECT_GT(mounted, mutants / 3);
}

INSTANTIATE_TEST_SUITE_P(Volumes, DamagedSweep,
                         ::testing::Values(SweepCase{"ext2_1k", "ext2", 1024, 128, 4096},
                                           SweepCase{"ext3_4k", "ext3", 4096, 256, 1024},
                                           // Default ext4 features (extents, flex_bg, 64bit,
                                           // metadata checksums) with a journal.
                                           SweepCase{"ext4_4k", "ext4", 4096, 256, 4096, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvik
