// Whole volumes of every layout mke2fs and genext2fs make, filled from one source tree: both scans
// must list the tree (paths and sizes from the tree, inode numbers from debugfs) and Recover All
// must copy it byte for byte, holes staying holes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "recovery/mount_and_scan.h"
#include "recovery/recovery_context.h"
#include "recovery/recovery_run.h"
#include "support/command.h"
#include "support/debugfs_stat.h"
#include "support/ext_filesystem.h"
#include "support/file_tree.h"
#include "support/recorders.h"
#include "support/scan_listing.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;
namespace fs = std::filesystem;

constexpr std::uint32_t kStart = 2048;
constexpr std::uint64_t kStartByte = std::uint64_t{kStart} * 512;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::uint64_t kSparseSize = 5 * kGiB;
// Data blocks of the file whose blocks alternate with holes: each is an extent of its own, so that
// with 1 KiB blocks the tree needs more leaves than the inode can point to, and a second level.
constexpr std::uint64_t kAlternateBlocks = 400;
// The blocks of the preallocated file: data, then unwritten blocks, then data.
constexpr std::uint64_t kPreallocBlocks = 10;

enum class Maker { Mke2fs, Genext2fs };

struct VolumeCase {
  const char* name = "";
  Maker maker = Maker::Mke2fs;
  const char* type = "ext4";
  std::uint32_t block_size = 4096;
  std::uint64_t blocks = 8192;
  std::vector<std::string> options = {};
  bool extents = true;  // a 5 GiB sparse file and unwritten extents too
  bool inline_data = false;
};

void PrintTo(const VolumeCase& c, std::ostream* out) {
  *out << c.name;
}

// Bytes that are nowhere zero; seed varies them.
std::string data(std::size_t length, int seed) {
  return hole_free_bytes(length, seed);
}

// Writes bytes into the file at path at offset, leaving the rest as it is.
void put_at(const fs::path& path, std::uint64_t offset, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The tree every volume is filled from: small and empty files, an empty folder, a folder of many
// entries, a link, a file of alternating data and holes, and where the volume has extents a 5 GiB
// sparse file and one whose middle becomes unwritten extents.
void build_source(const fs::path& root, const VolumeCase& c) {
  const std::uint64_t bs = c.block_size;
  write_source_file(root, "readme.txt", "read me\n");
  write_source_file(root, "docs/report.bin", data(3 * bs + 77, 1));
  write_source_file(root, "docs/deeper/low.txt", "low\n");
  // 100 bytes: inline in i_block and the system.data attribute where the volume has inline data.
  write_source_file(root, "tiny/note.txt", data(100, 2));
  write_source_file(root, "empty.txt", "");
  fs::create_directories(root / "emptydir");
  for (int i = 0; i < 60; ++i) {
    write_source_file(root, "many/entry_with_a_longer_name_" + std::to_string(10 + i) + ".txt",
                      data(50 + static_cast<std::size_t>(i), 3 + i));
  }
  fs::create_symlink("readme.txt", root / "shortcut");
  std::string alternate;
  for (std::uint64_t b = 0; b < kAlternateBlocks; ++b) {
    alternate += data(bs, static_cast<int>(b % 200)) + std::string(bs, '\0');
  }
  // Ending inside the last data block: a size in a trailing hole is not kept by every mke2fs.
  alternate.resize(alternate.size() - bs - bs / 2);
  write_source_file(root, "alternate.bin", alternate);
  if (!c.extents) {
    return;
  }
  std::string prealloc(kPreallocBlocks * bs - 100, '\0');
  prealloc.replace(0, bs, data(bs, 90));
  prealloc.replace((kPreallocBlocks - 1) * bs, bs - 100, data(bs - 100, 91));
  write_source_file(root, "prealloc.bin", prealloc);
  write_source_file(root, "vm/disk.raw", "");
  fs::resize_file(root / "vm/disk.raw", kSparseSize);
  put_at(root / "vm/disk.raw", 0, data(5000, 92));
  put_at(root / "vm/disk.raw", kSparseSize / 2 + 12345, data(3000, 93));
  put_at(root / "vm/disk.raw", kSparseSize - 2000, data(2000, 94));
}

// The first physical block and the length of each unwritten extent debugfs's "ex" lists.
std::vector<std::pair<std::uint64_t, std::uint64_t>> unwritten_extents(const std::string& ex) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;
  std::istringstream lines(ex);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Uninit") == std::string::npos) {
      continue;
    }
    for (char& ch : line) {
      if (ch == '/' || ch == '-') {
        ch = ' ';
      }
    }
    std::istringstream fields(line);
    std::vector<std::uint64_t> values;
    for (std::uint64_t value = 0; fields >> value;) {
      values.push_back(value);
    }
    if (values.size() < 8) {
      throw std::runtime_error("cannot read debugfs extent line: " + line);
    }
    extents.emplace_back(values[6], values.back());
  }
  return extents;
}

// The tree depth debugfs's "ex" shows: the second number of its first extent line.
unsigned extent_depth(const std::string& ex) {
  std::istringstream lines(ex);
  std::string line;
  std::getline(lines, line);  // the heading
  std::getline(lines, line);
  unsigned level = 0;
  unsigned depth = 0;
  char slash = 0;
  std::istringstream(line) >> level >> slash >> depth;
  return depth;
}

class Ext4VolumeTest : public ::testing::TestWithParam<VolumeCase> {
 protected:
  void SetUp() override {
    const VolumeCase& c = GetParam();
    source = dir / "source";
    build_source(source, c);
    const std::uint64_t bytes = c.blocks * c.block_size;
    image.emplace(ImageFile::create(dir / "disk.img", kStartByte + bytes));
    if (c.maker == Maker::Genext2fs) {
      const fs::path alone = dir / "volume.img";
      run_checked({"genext2fs", "-B", std::to_string(c.block_size), "-b", std::to_string(c.blocks),
                   "-N", "256", "-d", source.string(), alone.string()});
      const std::string made = read_file(alone);
      ASSERT_EQ(made.size(), bytes);
      image->write_bytes(
          kStartByte, std::span(reinterpret_cast<const std::uint8_t*>(made.data()), made.size()));
    } else {
      FilesystemSpec mkfs;
      mkfs.type = c.type;
      mkfs.block_size = c.block_size;
      mkfs.inode_size = 256;
      mkfs.source = source;
      mkfs.offset_bytes = kStartByte;
      mkfs.blocks = c.blocks;
      mkfs.extra_options = c.options;
      make_filesystem(*image, mkfs);
    }
    if (c.extents) {
      make_unwritten_extents();
      ASSERT_EQ(extent_depth(run_debugfs(*image, kStartByte, {"ex /alternate.bin"})),
                c.block_size == 1024 ? 2u : 1u);
    }
    if (c.inline_data) {
      for (const char* path : {"/tiny/note.txt", "/tiny", "/readme.txt"}) {
        EXPECT_NE(run_debugfs(*image, kStartByte, {"stat " + std::string(path)})
                      .find("Size of inline data"),
                  std::string::npos)
            << path << " is not inline";
      }
    }
    expected = expected_listing(*image, kStartByte, source, dir / "debugfs.cmd");
    lost_found = parse_debugfs_stat(run_debugfs(*image, kStartByte, {"stat /lost+found"})).number;
  }

  // Turns the middle blocks of prealloc.bin, holes in the source, into unwritten extents, and
  // fills the blocks they claim with bytes that are not zeros: what an unwritten extent claims
  // must come out as zeros, whatever its blocks hold.
  void make_unwritten_extents() {
    const std::string last = std::to_string(kPreallocBlocks - 2);
    run_debugfs(*image, kStartByte, {"fallocate /prealloc.bin 1 " + last}, true);
    const auto extents = unwritten_extents(run_debugfs(*image, kStartByte, {"ex /prealloc.bin"}));
    std::uint64_t claimed = 0;
    for (const auto& [first, length] : extents) {
      image->fill(kStartByte + first * GetParam().block_size, length * GetParam().block_size, 0xA5);
      claimed += length;
    }
    ASSERT_EQ(claimed, kPreallocBlocks - 2);
  }

  std::unique_ptr<RecoveryContext> scan(ScanMode mode) {
    auto context = std::make_unique<RecoveryContext>(messages);
    EXPECT_EQ(context->disk.open(image->path().string()), "");
    const std::uint64_t sectors = GetParam().blocks * GetParam().block_size / 512;
    context->volumes.append({"v", static_cast<std::uint32_t>(sectors), kStart, 0});
    context->session.volume_index = 0;
    context->session.scan_mode = mode;
    NoProgress quiet;
    EXPECT_EQ(mount_and_scan(*context, quiet), Outcome::Ok)
        << describe_scan_damage(context->session.report);
    EXPECT_TRUE(messages.shown.empty());
    return context;
  }

  TempDir dir;
  fs::path source;
  std::optional<ImageFile> image;
  ScanListing expected;
  std::uint32_t lost_found = 0;  // its inode
  RecordingMessages messages;
};

TEST_P(Ext4VolumeTest, BothScansListTheSourceTree) {
  for (const ScanMode mode : {ScanMode::Normal, ScanMode::Extensive}) {
    SCOPED_TRACE(mode == ScanMode::Normal ? "Normal" : "Extensive");
    const auto context = scan(mode);
    const ScanListing listed = scan_listing(*context);
    std::map<std::string, std::uint32_t> folders = expected.folders;
    // The Extensive scan finds folders in the inode tables past the reserved inodes, where
    // lost+found is not.
    if (mode == ScanMode::Normal) {
      folders["/lost+found"] = lost_found;
    }
    EXPECT_EQ(listed.folders, folders);
    EXPECT_EQ(listed.files, expected.files);
  }
}

TEST_P(Ext4VolumeTest, RecoverAllCopiesTheSourceTree) {
  const auto context = scan(ScanMode::Normal);
  const fs::path out = dir / "out";
  SaveFlags flags;
  const RecoverySummary summary = recover_all(*context, out.string(), flags, nullptr);
  EXPECT_EQ(summary.outcome(), Outcome::Ok);
  EXPECT_TRUE(summary.saved_incomplete.empty());
  EXPECT_TRUE(summary.failed.empty());
  EXPECT_EQ(copy_differences(out, source), "");
  std::set<std::string> folders = folders_below(source);
  folders.insert("lost+found");
  EXPECT_EQ(folders_below(out), folders);
  if (GetParam().extents) {
    // Three small pieces of data in 5 GiB: the holes stay holes on the destination.
    EXPECT_LT(allocated_bytes(out / "vm/disk.raw"), std::uint64_t{1} << 20);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Ext4VolumeTest,
    ::testing::Values(
        VolumeCase{.name = "default_4k"},
        VolumeCase{.name = "blocks_1k", .block_size = 1024, .blocks = 16384},
        VolumeCase{.name = "inline_data", .options = {"-O", "inline_data"}, .inline_data = true},
        VolumeCase{.name = "meta_bg",
                   .block_size = 1024,
                   .blocks = 65536,
                   .options = {"-O", "meta_bg,^resize_inode"}},
        VolumeCase{.name = "no_64bit", .options = {"-O", "^64bit"}},
        VolumeCase{.name = "no_journal", .options = {"-O", "^has_journal"}},
        // Blocks larger than the page.
        VolumeCase{.name = "blocks_8k", .block_size = 8192, .blocks = 4096},
        VolumeCase{.name = "no_filetype", .options = {"-O", "^filetype"}},
        VolumeCase{.name = "ext2_no_filetype",
                   .type = "ext2",
                   .block_size = 1024,
                   .blocks = 8192,
                   .options = {"-O", "^filetype"},
                   .extents = false},
        VolumeCase{.name = "genext2fs",
                   .maker = Maker::Genext2fs,
                   .type = "ext2",
                   .block_size = 1024,
                   .blocks = 8192,
                   .extents = false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvik
