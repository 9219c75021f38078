// Files of 4 GiB and more are listed with their whole size, the size extraction writes: in the
// scan's records, the file list, the properties of the file and of its folder, find, and after a
// snapshot (which stores 32 bits of it) is saved and loaded again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ext2/folder_tree.h"
#include "recovery/entry_properties.h"
#include "recovery/find_files.h"
#include "recovery/mount_and_scan.h"
#include "recovery/recovery_context.h"
#include "recovery/snapshot.h"
#include "support/debugfs_stat.h"
#include "support/ext_filesystem.h"
#include "support/file_tree.h"
#include "support/recorders.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;
namespace fs = std::filesystem;

constexpr std::uint32_t kStart = 2048;
constexpr std::uint64_t kStartByte = std::uint64_t{kStart} * 512;
constexpr std::uint64_t kBlocks = 4096;  // of 4 KiB
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// Sparse files of the source tree: holes only, as `truncate -s` makes them, so that the volume
// stays small. Sizes on both sides of each 4 GiB step, where the size's upper half changes.
const std::map<std::string, std::uint64_t> kSparseFiles = {
    {"vm/disk.raw", 4 * kGiB + 1000000},  // listed as 1 000 000 bytes when cut to 32 bits
    {"vm/exact.raw", 4 * kGiB},           // its low half is 0
    {"vm/below.raw", 4 * kGiB - 1},
    {"vm/deep/twelve.raw", 12 * kGiB + 5},
};

class LargeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path source = dir / "source";
    for (const auto& [path, size] : kSparseFiles) {
      write_source_file(source, path, "");
      fs::resize_file(source / path, size);
    }
    write_source_file(source, "vm/notes.txt", "notes\n");
    image.emplace(ImageFile::create(dir / "disk.img", kStartByte + kBlocks * 4096));
    FilesystemSpec mkfs;
    mkfs.type = "ext3";  // large_file is among mke2fs's default features
    mkfs.block_size = 4096;
    mkfs.inode_size = 256;
    mkfs.source = source;
    mkfs.offset_bytes = kStartByte;
    mkfs.blocks = kBlocks;
    make_filesystem(*image, mkfs);

    std::vector<std::string> requests;
    for (const auto& [path, size] : kSparseFiles) {
      requests.push_back("stat /" + path);
    }
    requests.push_back("stat /vm/notes.txt");
    const std::vector<std::string> stats =
        run_debugfs_batch(*image, kStartByte, requests, (dir / "debugfs.cmd").string());
    ASSERT_EQ(stats.size(), requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
      oracle[fs::path(requests[i].substr(6)).filename().string()] =
          parse_debugfs_stat(stats[i]).size;
    }
    // The oracle agrees with the source tree, and the sizes do need more than 32 bits.
    for (const auto& [path, size] : kSparseFiles) {
      ASSERT_EQ(oracle.at(fs::path(path).filename().string()), size) << path;
    }
    ASSERT_EQ(oracle.at("notes.txt"), 6u);

    scanned = open_context();
    scanned->volumes.append({"big", static_cast<std::uint32_t>(kBlocks * 8), kStart, 0});
    NoProgress quiet;
    ASSERT_EQ(mount_and_scan(*scanned, quiet), Outcome::Ok);
    ASSERT_TRUE(scanned->session.geometry.large_files);
  }

  std::unique_ptr<RecoveryContext> open_context() {
    auto context = std::make_unique<RecoveryContext>(messages);
    EXPECT_EQ(context->disk.open(image->path().string()), "");
    return context;
  }

  // The sizes of the file records, by name; every file is listed once.
  static std::map<std::string, std::uint64_t> record_sizes(const RecoveryContext& context) {
    std::map<std::string, std::uint64_t> sizes;
    for (const FileRecord& file : context.session.files()) {
      EXPECT_TRUE(sizes.emplace(file.name, file.size).second) << file.name;
    }
    return sizes;
  }

  TempDir dir;
  RecordingMessages messages;
  std::optional<ImageFile> image;
  std::map<std::string, std::uint64_t> oracle;  // debugfs's size of each file, by name
  std::unique_ptr<RecoveryContext> scanned;
};

TEST_F(LargeFileTest, TheScanListsTheWholeSize) {
  EXPECT_EQ(record_sizes(*scanned), oracle);
}

TEST_F(LargeFileTest, TheListPropertiesAndFindShowTheWholeSize) {
  const ScanSession& session = scanned->session;
  const FolderTree& tree = scanned->folder_tree;
  std::map<std::string, std::uint32_t> folders;  // inode by name
  for (const FileRecord& folder : session.directories()) {
    folders[folder.name] = folder.inode;
  }
  std::uint64_t vm_bytes = 0;  // the files below vm, at any depth
  for (const std::string folder : {"vm", "deep"}) {
    SCOPED_TRACE(folder);
    const std::vector<EntryRow> rows =
        list_folder(session, tree, folders.at(folder), nullptr, nullptr);
    int files = 0;
    for (const EntryRow& row : rows) {
      if (row.kind != RecordKind::File) {
        continue;
      }
      ++files;
      SCOPED_TRACE(row.name);
      const std::uint64_t size = oracle.at(row.name);
      vm_bytes += size;
      EXPECT_EQ(row.size, std::to_string(size));
      // Whole kilobytes, rounded up by one.
      EXPECT_EQ(entry_properties(session, tree, row).size, std::to_string(size / 1024 + 1) + " KB");
    }
    EXPECT_EQ(files, folder == "vm" ? 4 : 1);
  }
  const std::vector<EntryRow> root = list_folder(session, tree, kRootInode, nullptr, nullptr);
  const auto vm =
      std::find_if(root.begin(), root.end(), [](const EntryRow& row) { return row.name == "vm"; });
  ASSERT_NE(vm, root.end());
  // Whole megabytes, rounded down: 24 GiB and a little.
  EXPECT_EQ(entry_properties(session, tree, *vm).size, std::to_string(vm_bytes >> 20) + " MB");

  StopFlag stop;
  std::map<std::string, std::uint64_t> found;
  for (const FoundFile& file : find_files(session, tree, "*.RAW", stop)) {
    found[file.name] = file.size;
  }
  std::map<std::string, std::uint64_t> expected;
  for (const auto& [path, size] : kSparseFiles) {
    std::string name = fs::path(path).filename().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    expected[name] = size;
  }
  EXPECT_EQ(found, expected);
}

// The snapshot keeps 32 bits of each size; the upper half is read again from the inode, but only
// while the inode still holds the size the file stored.
TEST_F(LargeFileTest, ASnapshotKeepsTheLowHalfAndTheLoadReadsTheRestFromTheInode) {
  const std::string path = save_snapshot(*scanned, (dir / "big").string()).value_or("");
  ASSERT_FALSE(path.empty());
  std::string bytes = read_file(path);

  // Where each file's stored size lies: 4 bytes after its name and time.
  const auto size_field = [&](const std::string& name) {
    const std::size_t at = bytes.find(name);
    EXPECT_NE(at, std::string::npos) << name;
    return at + name.size() + 4;
  };
  const auto stored = [&](const std::string& name) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      value |= std::uint32_t{static_cast<std::uint8_t>(bytes[size_field(name) + i])} << (8 * i);
    }
    return value;
  };
  for (const auto& [name, size] : oracle) {
    EXPECT_EQ(stored(name), static_cast<std::uint32_t>(size)) << name;
  }

  auto loaded = open_context();
  NoProgress progress;
  ASSERT_TRUE(load_snapshot(*loaded, path, progress, false));
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(record_sizes(*loaded), oracle);

  // A stored size the inode no longer has is kept as stored: the inode may be another file's now.
  const std::uint32_t other = 1234;
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[size_field("disk.raw") + i] = static_cast<char>(other >> (8 * i));
  }
  const fs::path changed = dir / "CHANGED.VTRZ";
  std::ofstream(changed, std::ios::binary) << bytes;
  auto reloaded = open_context();
  ASSERT_TRUE(load_snapshot(*reloaded, changed.string(), progress, false));
  std::map<std::string, std::uint64_t> expected = oracle;
  expected["disk.raw"] = other;
  EXPECT_EQ(record_sizes(*reloaded), expected);
}

}  // namespace
}  // namespace tarvik
