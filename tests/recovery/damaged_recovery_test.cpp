// Recoveries from disks that cannot be read whole: the scan and the run say what they could not
// do, a file with unreadable parts comes out at its full size with zeros exactly where the disk
// gave nothing, and a damaged block map never multiplies the entries listed or the files saved.
// The volume is made by mke2fs inside a partition table; where its blocks lie comes from debugfs
// and dumpe2fs, what its files hold from the tree mke2fs copied.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ext2/folder_tree.h"
#include "ext2/scan_report.h"
#include "recovery/mount_and_scan.h"
#include "recovery/recovery_context.h"
#include "recovery/recovery_run.h"
#include "support/command.h"
#include "support/debugfs_stat.h"
#include "support/ext_filesystem.h"
#include "support/file_tree.h"
#include "support/image_file.h"
#include "support/memory_device.h"
#include "support/partition_writer.h"
#include "support/recorders.h"
#include "support/temp_dir.h"
#include "volumes/partition_table.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;
namespace fs = std::filesystem;

constexpr std::uint32_t kStart = 2048;  // the volume's first sector
constexpr std::uint64_t kStartByte = std::uint64_t{kStart} * 512;
constexpr std::uint32_t kBlocks = 4096;  // of 1 KiB: one group
constexpr std::uint32_t kBlockSize = 1024;
constexpr std::uint64_t kSectorsPerBlock = kBlockSize / 512;
constexpr std::uint64_t kPointersPerSector = 512 / 4;
constexpr std::uint64_t kPointersPerBlock = kBlockSize / 4;
constexpr std::uint64_t kDirectBlocks = 12;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The healthy volume, made once, and what the oracles say of it.
struct Volume {
  TempDir dir;
  fs::path source;
  fs::path image_path;
  std::vector<std::uint8_t> bytes;  // the whole disk: partition table and volume
  DebugfsStats stats;
  std::map<std::string, DebugfsInode> inodes;  // by path below the root, as in the source tree
  // The folder block of each entry named directly in a folder, by the entry's path.
  std::map<std::string, std::uint64_t> entry_block;
  DebugfsInodeLocation root;        // where inode 2 lies
  std::uint64_t descriptors = 0;    // the first block of the group descriptor table
  std::vector<std::uint64_t> free;  // blocks no file or map uses, zeros on the disk

  // The first sector on the disk of block b.
  static std::uint64_t sector(std::uint64_t block) { return kStart + block * kSectorsPerBlock; }
};

// Paths of the source tree below root, folders and files, relative to root.
std::vector<std::string> entries_below(const fs::path& root) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    paths.push_back(fs::relative(entry.path(), root).string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The number after "Group descriptors at " in dumpe2fs's account of group 0.
std::uint64_t descriptor_block(const std::string& dumpe2fs) {
  constexpr std::string_view kField = "Group descriptors at ";
  const std::size_t at = dumpe2fs.find(kField);
  if (at == std::string::npos) {
    throw std::runtime_error("dumpe2fs names no descriptor table:\n" + dumpe2fs);
  }
  return std::stoull(dumpe2fs.substr(at + kField.size()));
}

// The numbers debugfs's "ffb" found.
std::vector<std::uint64_t> free_blocks(const std::string& ffb) {
  constexpr std::string_view kField = "Free blocks found: ";
  const std::size_t at = ffb.find(kField);
  if (at == std::string::npos) {
    throw std::runtime_error("debugfs found no free blocks:\n" + ffb);
  }
  std::istringstream numbers(ffb.substr(at + kField.size()));
  std::vector<std::uint64_t> blocks;
  for (std::uint64_t block = 0; numbers >> block;) {
    blocks.push_back(block);
  }
  return blocks;
}

const Volume& healthy() {
  static const std::unique_ptr<Volume> volume = [] {
    auto made = std::make_unique<Volume>();
    Volume& v = *made;
    v.source = v.dir / "source";
    write_source_file(v.source, "readme.txt", "read me\n");
    write_source_file(v.source, "data/plain.bin", hole_free_bytes(6 * kBlockSize + 100, 1));
    // 151 blocks: the single indirect block maps 139, in both of its sectors.
    write_source_file(v.source, "data/big.bin", hole_free_bytes(150 * kBlockSize + 300, 2));
    write_source_file(v.source, "lost/a.txt", "a file in a one-block folder");
    write_source_file(v.source, "lost/b.txt", hole_free_bytes(2000, 3));
    write_source_file(v.source, "lost/inner/c.txt", "below a subfolder");
    // Forty long names need two folder blocks.
    for (int i = 0; i < 40; ++i) {
      write_source_file(v.source, "many/file_with_a_long_name_" + std::to_string(10 + i) + ".txt",
                        hole_free_bytes(100 + static_cast<std::size_t>(i), i));
    }
    for (int i = 0; i < 5; ++i) {
      write_source_file(v.source, "rep/r" + std::to_string(i) + ".txt",
                        hole_free_bytes(1500 + static_cast<std::size_t>(i), 7 + i));
    }

    v.image_path = v.dir / "disk.img";
    const ImageFile image = ImageFile::create(v.image_path, kStartByte + kBlocks * kBlockSize);
    write_mbr(image,
              {{kTypeLinux, kStart, static_cast<std::uint32_t>(kBlocks * kSectorsPerBlock)}});
    FilesystemSpec mkfs;
    mkfs.source = v.source;
    mkfs.offset_bytes = kStartByte;
    mkfs.blocks = kBlocks;
    mkfs.block_size = kBlockSize;
    make_filesystem(image, mkfs);

    std::vector<std::string> requests{"stats", "imap <2>", "ffb 2 3000"};
    const std::vector<std::string> paths = entries_below(v.source);
    for (const std::string& path : paths) {
      requests.push_back("stat /" + path);
    }
    for (const std::string& path : paths) {
      const fs::path p(path);
      requests.push_back("dirsearch /" + p.parent_path().string() + " " + p.filename().string());
    }
    const auto answers =
        run_debugfs_batch(image, kStartByte, requests, (v.dir / "debugfs.cmd").string());
    v.stats = parse_debugfs_stats(answers[0]);
    v.root = parse_debugfs_imap(answers[1]);
    v.free = free_blocks(answers[2]);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      v.inodes[paths[i]] = parse_debugfs_stat(answers[3 + i]);
      const std::string& found = answers[3 + paths.size() + i];
      constexpr std::string_view kField = "logical block ";
      const std::size_t at = found.find(kField);
      if (at == std::string::npos) {
        throw std::runtime_error("dirsearch did not find " + paths[i] + ":\n" + found);
      }
      v.entry_block[paths[i]] = std::stoull(found.substr(at + kField.size()));
    }
    v.descriptors = descriptor_block(run_checked({"dumpe2fs", e2fs_device(image, kStartByte)}).out);
    v.bytes = image.read_bytes(0, image.size());
    return made;
  }();
  return *volume;
}

// The files of the source tree mke2fs copied, by path relative to it, with their bytes.
std::map<std::string, std::string> source_files() {
  return files_below(healthy().source);
}

class DamagedRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Volume& v = healthy();
    ASSERT_EQ(v.stats.block_size, kBlockSize);
    ASSERT_EQ(v.stats.inode_tables.size(), 1u) << "the volume is one group";
  }

  // A context on the given disk bytes with the given sectors unreadable, its volume listed from
  // the partition table. The device stays reachable through device_.
  std::unique_ptr<RecoveryContext> open(std::vector<std::uint8_t> bytes,
                                        std::set<std::uint64_t> bad, ScanMode mode) {
    auto context = std::make_unique<RecoveryContext>(messages_);
    auto device = std::make_unique<FaultyDevice>(std::move(bytes), std::move(bad));
    device_ = device.get();
    context->disk.attach(std::move(device), "damaged");
    read_partition_table(context->disk, context->volumes);
    EXPECT_EQ(context->volumes.count(), 1u);
    context->session.volume_index = 0;
    context->session.scan_mode = mode;
    return context;
  }

  RecoverySummary recover_everything(RecoveryContext& context) {
    SaveFlags flags;
    return recover_all(context, out().string(), flags, nullptr);
  }

  fs::path out() const { return dir_ / "out"; }

  TempDir dir_;
  RecordingMessages messages_;
  FaultyDevice* device_ = nullptr;
};

// ---- Unreadable sectors under files and folders ----

// A piece of a file that comes out as zeros: its byte offset, a multiple of 512.
using MissingPieces = std::set<std::uint64_t>;

// What the run reports of a file missing those pieces: the sectors inside its size, and the
// byte ranges they stand for, merged where they touch.
struct ExpectedDamage {
  std::uint64_t sectors = 0;
  std::vector<ByteRange> ranges;
};

ExpectedDamage expected_damage(const MissingPieces& pieces, std::uint64_t size) {
  ExpectedDamage expected;
  for (const std::uint64_t at : pieces) {
    if (at >= size) {
      continue;
    }
    ++expected.sectors;
    const std::uint64_t length = std::min<std::uint64_t>(512, size - at);
    if (!expected.ranges.empty() &&
        expected.ranges.back().first + expected.ranges.back().length == at) {
      expected.ranges.back().length += length;
    } else {
      expected.ranges.push_back({at, length});
    }
  }
  return expected;
}

// Where a case makes the disk unreadable: sectors of one data block of a file, or of its single
// indirect block (block -1), or both sectors of one block of a folder.
struct SectorDamageCase {
  const char* name;
  const char* path;          // below the root, as in the source tree
  std::int64_t block;        // logical block; -1 for the file's single indirect block
  std::vector<int> sectors;  // of that block
};

void PrintTo(const SectorDamageCase& c, std::ostream* out) {
  *out << c.name;
}

class SectorDamage : public DamagedRecoveryTest,
                     public ::testing::WithParamInterface<SectorDamageCase> {};

TEST_P(SectorDamage, TheScanAndTheRunReportExactlyWhatWasLost) {
  const Volume& v = healthy();
  const SectorDamageCase& c = GetParam();
  const DebugfsInode& inode = v.inodes.at(c.path);
  const bool folder = inode.type == "directory";

  // The sectors made unreadable, and what that loses: pieces of the file, or the entries the
  // folder block names with everything below them.
  std::uint64_t physical = 0;
  MissingPieces pieces;
  if (c.block < 0) {
    ASSERT_EQ(inode.map_blocks.size(), 1u) << "one single indirect block";
    physical = inode.map_blocks[0];
    for (const int s : c.sectors) {
      // Each sector of the map holds 128 block numbers; all those blocks' bytes are missing.
      const std::uint64_t first =
          kDirectBlocks + static_cast<std::uint64_t>(s) * kPointersPerSector;
      for (std::uint64_t b = first; b < first + kPointersPerSector; ++b) {
        for (std::uint64_t k = 0; k < kSectorsPerBlock; ++k) {
          pieces.insert(b * kBlockSize + k * 512);
        }
      }
    }
  } else {
    physical = inode.data_blocks.at(static_cast<std::uint64_t>(c.block));
    for (const int s : c.sectors) {
      pieces.insert(static_cast<std::uint64_t>(c.block) * kBlockSize +
                    static_cast<std::uint64_t>(s) * 512);
    }
  }
  std::set<std::uint64_t> bad;
  for (const int s : c.sectors) {
    bad.insert(Volume::sector(physical) + static_cast<std::uint64_t>(s));
  }
  std::map<std::string, std::string> expected = source_files();
  std::set<std::string> lost;  // source files the run cannot reach
  if (folder) {
    for (const auto& [entry, block] : v.entry_block) {
      if (fs::path(entry).parent_path() == c.path && block == static_cast<std::uint64_t>(c.block)) {
        for (const auto& [file, bytes] : expected) {
          if (file == entry || file.starts_with(entry + "/")) {
            lost.insert(file);
          }
        }
      }
    }
    ASSERT_FALSE(lost.empty()) << "the block names files";
    ASSERT_LT(lost.size(), expected.size());
    for (const std::string& file : lost) {
      expected.erase(file);
    }
  }

  auto context = open(v.bytes, bad, ScanMode::Normal);
  NoProgress quiet;
  const Outcome scanned = mount_and_scan(*context, quiet);
  const ScanReport& report = context->session.report;
  EXPECT_FALSE(report.root_unreadable);
  if (folder) {
    // The folder's entries are read by the scan: the block it could not read is reported.
    EXPECT_EQ(scanned, Outcome::Damaged);
    ASSERT_EQ(report.damaged_folders.size(), 1u);
    EXPECT_EQ(report.damaged_folders[0].inode, inode.number);
    EXPECT_EQ(report.damaged_folders[0].loss, FolderLoss::UnreadableSectors);
    EXPECT_EQ(report.damaged_folders[0].unreadable_sectors, bad.size());
    EXPECT_EQ(describe_scan_damage(report), "1 folder(s) could not be read whole (" +
                                                std::to_string(bad.size()) +
                                                " unreadable sectors)");
    for (const FileRecord& file : context->session.files()) {
      EXPECT_FALSE(lost.contains(c.path + std::string("/") + file.name)) << file.name;
    }
  } else {
    // A file's data and block map are read only when it is saved.
    EXPECT_EQ(scanned, Outcome::Ok) << describe_scan_damage(report);
    EXPECT_TRUE(report.damaged_folders.empty());
  }

  const RecoverySummary summary = recover_everything(*context);
  EXPECT_EQ(summary.outcome(), Outcome::Damaged);
  EXPECT_TRUE(summary.failed.empty());
  EXPECT_TRUE(summary.skipped.empty());
  std::uint64_t bytes = 0;
  for (const auto& [file, contents] : expected) {
    bytes += contents.size();
  }
  EXPECT_EQ(summary.bytes, bytes);
  if (folder) {
    EXPECT_TRUE(summary.saved_incomplete.empty());
    EXPECT_EQ(summary.saved, expected.size());
    ASSERT_EQ(summary.folders_lost.size(), 1u);
    EXPECT_EQ(summary.folders_lost[0].path, (out() / c.path).string());
    EXPECT_TRUE(contains(summary.folders_lost[0].reason,
                         std::to_string(bad.size()) + " unreadable sector(s)"))
        << summary.folders_lost[0].reason;
  } else {
    const std::string source = expected.at(c.path);
    const ExpectedDamage damage = expected_damage(pieces, source.size());
    ASSERT_NE(damage.sectors, 0u);
    EXPECT_EQ(summary.saved, expected.size() - 1);
    EXPECT_TRUE(summary.folders_lost.empty());
    ASSERT_EQ(summary.saved_incomplete.size(), 1u);
    const IncompleteFile& incomplete = summary.saved_incomplete[0];
    EXPECT_EQ(incomplete.path, (out() / c.path).string());
    EXPECT_EQ(incomplete.unreadable_sectors, damage.sectors);
    EXPECT_EQ(incomplete.unreadable, damage.ranges);
    // Full size, zeros where the disk gave nothing, the source's bytes elsewhere.
    std::string& saved = expected.at(c.path);
    for (const ByteRange& range : damage.ranges) {
      std::fill_n(saved.begin() + static_cast<std::ptrdiff_t>(range.first), range.length, '\0');
    }
  }
  // Every other file is whole, and nothing the disk did not give is there.
  const auto saved = files_below(out());
  EXPECT_EQ(saved.size(), expected.size());
  for (const auto& [file, contents] : expected) {
    const auto found = saved.find(file);
    if (found == saved.end()) {
      ADD_FAILURE() << file << " was not saved";
    } else {
      EXPECT_TRUE(found->second == contents) << file << " differs";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, SectorDamage,
    ::testing::Values(
        SectorDamageCase{"data_block", "data/plain.bin", 3, {0, 1}},
        SectorDamageCase{"half_a_block", "data/plain.bin", 3, {1}},
        // Only the first 100 bytes of the last block belong to the file: one sector is missed.
        SectorDamageCase{"last_partial_block", "data/plain.bin", 6, {0, 1}},
        // Where the mapped blocks lie is unknown: their bytes are missing, not a hole.
        SectorDamageCase{"single_indirect_block", "data/big.bin", -1, {0, 1}},
        SectorDamageCase{"second_half_of_indirect_block", "data/big.bin", -1, {1}},
        SectorDamageCase{"second_block_of_a_folder", "many", 1, {0, 1}},
        // Its subfolder is never reached, nor what it holds.
        SectorDamageCase{"only_block_of_a_folder", "lost", 0, {0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- An unreadable root ----

enum class RootDamage {
  InodeTablePastTheVolume,  // group 0's descriptor names a table past the volume's end
  InodeTableOnZeros,        // it names a free block of zeros
  RootInodeUnreadable,      // the sector holding inode 2 cannot be read
};

class UnreadableRoot : public DamagedRecoveryTest,
                       public ::testing::WithParamInterface<RootDamage> {
 protected:
  std::unique_ptr<RecoveryContext> damaged(ScanMode mode) {
    const Volume& v = healthy();
    std::vector<std::uint8_t> bytes = v.bytes;
    std::set<std::uint64_t> bad;
    // The inode-table field of group 0's descriptor, the first in the table.
    const std::uint64_t field = kStartByte + v.descriptors * kBlockSize + 8;
    const auto put_le32 = [&](std::uint64_t at, std::uint32_t value) {
      for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<std::uint64_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
      }
    };
    std::uint32_t stored = 0;
    for (int i = 3; i >= 0; --i) {
      stored = stored << 8 | bytes[field + static_cast<std::uint64_t>(i)];
    }
    EXPECT_EQ(stored, v.stats.inode_tables[0]) << "dumpe2fs and debugfs agree on the field";
    switch (GetParam()) {
      case RootDamage::InodeTablePastTheVolume:
        put_le32(field, kBlocks + 100);
        break;
      case RootDamage::InodeTableOnZeros: {
        const std::uint64_t block = v.free.at(0);
        const auto first =
            bytes.begin() + static_cast<std::ptrdiff_t>(kStartByte + block * kBlockSize);
        EXPECT_TRUE(std::all_of(first, first + kBlockSize, [](std::uint8_t b) { return b == 0; }));
        put_le32(field, static_cast<std::uint32_t>(block));
        break;
      }
      case RootDamage::RootInodeUnreadable:
        bad.insert(Volume::sector(v.root.block) + v.root.offset / 512);
        break;
    }
    return open(std::move(bytes), std::move(bad), mode);
  }
};

std::string name_of(RootDamage damage) {
  switch (damage) {
    case RootDamage::InodeTablePastTheVolume:
      return "inode_table_past_the_volume";
    case RootDamage::InodeTableOnZeros:
      return "inode_table_on_zeros";
    case RootDamage::RootInodeUnreadable:
      break;
  }
  return "root_inode_unreadable";
}

void PrintTo(RootDamage damage, std::ostream* out) {
  *out << name_of(damage);
}

TEST_P(UnreadableRoot, IsReportedAndARecoveryOfEverythingSavesNothing) {
  auto context = damaged(ScanMode::Normal);
  NoProgress quiet;
  EXPECT_EQ(mount_and_scan(*context, quiet), Outcome::Damaged);
  const ScanReport& report = context->session.report;
  EXPECT_TRUE(report.root_unreadable);
  EXPECT_EQ(describe_scan_damage(report).rfind("the root folder cannot be read", 0), 0u)
      << describe_scan_damage(report);
  EXPECT_TRUE(context->session.files().empty());
  EXPECT_TRUE(context->session.directories().empty());

  const RecoverySummary summary = recover_everything(*context);
  EXPECT_EQ(summary.files_saved(), 0u);
  EXPECT_EQ(summary.bytes, 0u);
  EXPECT_TRUE(files_below(out()).empty());
  EXPECT_NE(summary.outcome(), Outcome::Ok);
  ASSERT_EQ(summary.folders_lost.size(), 1u);
  EXPECT_EQ(summary.folders_lost[0].path, out().string());
  EXPECT_TRUE(contains(summary.folders_lost[0].reason, "inode cannot be read"))
      << summary.folders_lost[0].reason;
}

INSTANTIATE_TEST_SUITE_P(Volumes, UnreadableRoot,
                         ::testing::Values(RootDamage::InodeTablePastTheVolume,
                                           RootDamage::InodeTableOnZeros,
                                           RootDamage::RootInodeUnreadable),
                         [](const auto& info) { return name_of(info.param); });

// The extensive scan finds the folders in the inode tables, so an unreadable root inode loses
// only what the root itself names: every other folder comes out whole, under its inode's name.
TEST_F(DamagedRecoveryTest, AnExtensiveScanRecoversTheFoldersBelowAnUnreadableRoot) {
  const Volume& v = healthy();
  auto context =
      open(v.bytes, {Volume::sector(v.root.block) + v.root.offset / 512}, ScanMode::Extensive);
  NoProgress quiet;
  EXPECT_EQ(mount_and_scan(*context, quiet), Outcome::Damaged);
  EXPECT_TRUE(context->session.report.root_unreadable);

  const RecoverySummary summary = recover_everything(*context);
  EXPECT_EQ(summary.outcome(), Outcome::Damaged);
  std::map<std::string, std::string> expected;
  for (const auto& [file, contents] : source_files()) {
    const fs::path path(file);
    const std::string top = path.begin()->string();
    if (top == file) {
      continue;  // named by the root only
    }
    const std::string renamed = "Inode" + std::to_string(v.inodes.at(top).number);
    expected[(renamed / path.lexically_relative(top)).string()] = contents;
  }
  EXPECT_EQ(files_below(out()), expected);
  EXPECT_EQ(summary.saved, expected.size());
  EXPECT_TRUE(summary.saved_incomplete.empty());
}

// ---- Block maps that name one block many times ----

enum class RepeatedMap {
  SingleIndirect,  // the twelve direct pointers and every entry of the indirect block name it
  DoubleIndirect,  // so do those of one indirect block, which every entry of a double one names
};

struct RepeatCase {
  RepeatedMap map;
  ScanMode mode;
};

std::string name_of(const RepeatCase& c) {
  return std::string(c.map == RepeatedMap::SingleIndirect ? "single" : "double") +
         (c.mode == ScanMode::Normal ? "_normal" : "_extensive");
}

void PrintTo(const RepeatCase& c, std::ostream* out) {
  *out << name_of(c);
}

class RepeatedBlock : public DamagedRecoveryTest,
                      public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(RepeatedBlock, ListsAndSavesEachEntryOnce) {
  const Volume& v = healthy();
  const RepeatCase& c = GetParam();
  const DebugfsInode& rep = v.inodes.at("rep");
  ASSERT_EQ(rep.data_blocks.size(), 1u) << "the folder fits in one block";
  const std::uint64_t block = rep.data_blocks.at(0);
  ASSERT_GE(v.free.size(), 2u);
  const std::uint64_t indirect = v.free[0];
  const std::uint64_t double_indirect = v.free[1];

  // The damaged map, written by debugfs; the maps' contents written into the image.
  const ImageFile image = ImageFile::create(dir_ / "repeated.img", v.bytes.size());
  image.write_bytes(0, v.bytes);
  std::vector<std::string> requests;
  for (std::size_t i = 1; i < kDirectBlocks; ++i) {
    requests.push_back("sif /rep block[" + std::to_string(i) + "] " + std::to_string(block));
  }
  requests.push_back("sif /rep block[IND] " + std::to_string(indirect));
  std::uint64_t listed = kDirectBlocks + kPointersPerBlock;
  if (c.map == RepeatedMap::DoubleIndirect) {
    requests.push_back("sif /rep block[DIND] " + std::to_string(double_indirect));
    listed += kPointersPerBlock * kPointersPerBlock;
  }
  requests.push_back("sif /rep size " + std::to_string(listed * kBlockSize));
  run_debugfs(image, kStartByte, requests, true);
  std::vector<std::uint8_t> pointers;
  const auto fill_map = [&](std::uint64_t map, std::uint64_t target) {
    pointers.clear();
    for (std::uint64_t i = 0; i < kPointersPerBlock; ++i) {
      for (int b = 0; b < 4; ++b) {
        pointers.push_back(static_cast<std::uint8_t>(target >> (8 * b)));
      }
    }
    image.write_bytes(kStartByte + map * kBlockSize, pointers);
  };
  fill_map(indirect, block);
  fill_map(double_indirect, indirect);

  // debugfs reads the map as meant: the one block, at every place of the folder.
  const DebugfsInode damaged = parse_debugfs_stat(run_debugfs(image, kStartByte, {"stat /rep"}));
  ASSERT_EQ(damaged.data_blocks.size(), listed);
  for (const auto& [logical, physical] : damaged.data_blocks) {
    ASSERT_EQ(physical, block) << logical;
  }

  auto context = open(image.read_bytes(0, image.size()), {}, c.mode);
  NoProgress quiet;
  EXPECT_EQ(mount_and_scan(*context, quiet), Outcome::Ok)
      << "every entry was read: " << describe_scan_damage(context->session.report);
  // The folder's block is read once by the walk (and once more by the extensive scan's test of
  // its first block), not once per time the map names it.
  std::size_t reads = 0;
  for (const FaultyDevice::Request& request : device_->requests()) {
    if (request.first_sector <= Volume::sector(block) &&
        Volume::sector(block) < request.first_sector + request.sector_count) {
      ++reads;
    }
  }
  EXPECT_LE(reads, c.mode == ScanMode::Extensive ? 2u : 1u);

  std::multiset<std::string> names;
  for (const FileRecord& file : context->session.files()) {
    if (file.parent == rep.number) {
      names.insert(file.name);
    }
  }
  std::multiset<std::string> expected_names;
  for (const auto& entry : fs::directory_iterator(v.source / "rep")) {
    expected_names.insert(entry.path().filename().string());
  }
  // Not further: a recovery of every duplicate would make tens of thousands of copies.
  ASSERT_EQ(names, expected_names);
  std::size_t folders_named_rep = 0;
  for (const FileRecord& folder : context->session.directories()) {
    folders_named_rep += folder.inode == rep.number ? 1 : 0;
  }
  EXPECT_EQ(folders_named_rep, 1u);

  const RecoverySummary summary = recover_everything(*context);
  EXPECT_EQ(summary.outcome(), Outcome::Ok);
  EXPECT_TRUE(summary.renamed.empty()) << "a file saved twice is renamed the second time";
  const auto sources = source_files();
  EXPECT_EQ(summary.saved, sources.size());
  EXPECT_EQ(files_below(out()), sources);
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, RepeatedBlock,
    ::testing::Values(RepeatCase{RepeatedMap::SingleIndirect, ScanMode::Normal},
                      RepeatCase{RepeatedMap::SingleIndirect, ScanMode::Extensive},
                      RepeatCase{RepeatedMap::DoubleIndirect, ScanMode::Normal},
                      RepeatCase{RepeatedMap::DoubleIndirect, ScanMode::Extensive}),
    [](const auto& info) { return name_of(info.param); });

}  // namespace
}  // namespace tarvik
