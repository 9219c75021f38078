// Volumes in which the running kernel removed files, among them the first entry of folder blocks:
// it leaves that record where it was with inode 0 instead of merging it into a record before it,
// and every live entry after it in the block must still be listed and recovered. The volumes
// come compressed from tests/data, made by tools/make_deleted_entry_images.sh on loop mounts;
// its manifest, written from the mounted volume, and debugfs are the oracles.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ext2/folder_tree.h"
#include "recovery/mount_and_scan.h"
#include "recovery/recovery_context.h"
#include "recovery/recovery_run.h"
#include "support/command.h"
#include "support/ext_filesystem.h"
#include "support/image_file.h"
#include "support/recorders.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;
namespace fs = std::filesystem;

constexpr std::uint32_t kBlockSize = 1024;
constexpr std::string_view kCrowded = "crowded";

struct ManifestFile {
  std::uint64_t size = 0;
  std::string sha256;
};

// What the mounted volume held after the removals, as the script wrote it down.
struct Manifest {
  std::set<std::string> folders;
  std::map<std::string, ManifestFile> files;
  std::set<std::string> removed;
  std::vector<std::pair<std::uint32_t, std::string>> cleared;  // logical block, path
};

Manifest read_manifest(const fs::path& path) {
  std::ifstream in(path);
  if (!in) {
    throw std::runtime_error("cannot read " + path.string());
  }
  Manifest manifest;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    std::string rest;
    if (kind == "folder") {
      std::getline(fields >> std::ws, rest);
      manifest.folders.insert(rest);
    } else if (kind == "file") {
      ManifestFile file;
      fields >> file.size >> file.sha256;
      std::getline(fields >> std::ws, rest);
      manifest.files.emplace(rest, file);
    } else if (kind == "removed") {
      std::getline(fields >> std::ws, rest);
      manifest.removed.insert(rest);
    } else if (kind == "cleared") {
      std::uint32_t block = 0;
      fields >> block;
      std::getline(fields >> std::ws, rest);
      manifest.cleared.emplace_back(block, rest);
    } else {
      throw std::runtime_error("unknown manifest line: " + line);
    }
  }
  return manifest;
}

std::string sha256_of(const fs::path& path) {
  const std::string out = run_checked({"sha256sum", path.string()}).out;
  return out.substr(0, out.find(' '));
}

std::string joined(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "/" + name;
}

struct Listing {
  std::set<std::string> folders;
  std::map<std::string, std::uint64_t> files;  // path -> size
};

class DeletedEntryTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    const fs::path data = fs::path(TARVIK_TEST_DATA_DIR);
    const std::string stem = "deleted_entry_" + GetParam();
    fs::copy_file(data / (stem + ".img.gz"), dir / "volume.img.gz");
    run_checked({"gzip", "-d", (dir / "volume.img.gz").string()});
    image.emplace(dir / "volume.img");
    manifest = read_manifest(data / (stem + ".manifest"));
    ASSERT_FALSE(manifest.files.empty());
    ASSERT_FALSE(manifest.cleared.empty());
  }

  // The bare volume as the only volume of the disk, from its first sector.
  void scan(ScanMode mode) {
    context = std::make_unique<RecoveryContext>(messages);
    ASSERT_EQ(context->disk.open(image->path().string()), "");
    context->volumes.append({"v", static_cast<std::uint32_t>(image->size() / 512), 0, 0});
    context->session.volume_index = 0;
    context->session.scan_mode = mode;
    ASSERT_EQ(mount_and_scan(*context, progress), Outcome::Ok);
    EXPECT_TRUE(messages.shown.empty());
  }

  std::string folder_path(std::uint32_t inode) const {
    if (inode == kRootInode) {
      return "";
    }
    const FileRecord* folder = context->session.find_directory(inode);
    if (folder == nullptr || folder->tree_item == 0) {
      return "?" + std::to_string(inode);
    }
    return item_path(context->session, context->folder_tree, folder->tree_item);
  }

  Listing scanned() const {
    Listing listing;
    for (const FileRecord& folder : context->session.directories()) {
      if (folder.inode != kRootInode) {
        EXPECT_TRUE(listing.folders.insert(folder_path(folder.inode)).second)
            << folder_path(folder.inode) << " listed twice";
      }
    }
    for (const FileRecord& file : context->session.files()) {
      const std::string path = joined(folder_path(file.parent), file.name);
      EXPECT_TRUE(listing.files.emplace(path, file.size).second) << path << " listed twice";
    }
    return listing;
  }

  // The whole tree as debugfs lists it, folder by folder from the root.
  Listing debugfs_listing() const {
    Listing listing;
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
      const std::string folder = pending.back();
      pending.pop_back();
      std::istringstream lines(run_debugfs(*image, 0, {"ls -p \"/" + folder + "\""}));
      std::string line;
      // "/INODE/MODE/UID/GID/NAME/SIZE/"
      while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string part;
        while (std::getline(parts, part, '/')) {
          fields.push_back(part);
        }
        // debugfs also prints the cleared records, as inode 0 with no name.
        if (fields.size() < 7 || fields[1] == "0" || fields[5] == "." || fields[5] == "..") {
          continue;
        }
        const std::string path = joined(folder, fields[5]);
        if (fields[2].starts_with("04")) {
          listing.folders.insert(path);
          pending.push_back(path);
        } else {
          listing.files.emplace(path, std::stoull(fields[6]));
        }
      }
    }
    return listing;
  }

  Listing manifest_listing() const {
    Listing listing{manifest.folders, {}};
    for (const auto& [path, file] : manifest.files) {
      listing.files.emplace(path, file.size);
    }
    return listing;
  }

  TempDir dir;
  std::optional<ImageFile> image;
  Manifest manifest;
  RecordingMessages messages;
  RecordingProgress progress;
  std::unique_ptr<RecoveryContext> context;
};

// The images show what they are for: each block the script cleared starts with a record of
// inode 0 and a sane length, and live entries, by debugfs's listing, follow it in that block.
TEST_P(DeletedEntryTest, ClearedRecordsStandInFrontOfLiveEntries) {
  std::istringstream blocks(run_debugfs(*image, 0, {"blocks /" + std::string(kCrowded)}));
  std::vector<std::uint64_t> physical;
  for (std::uint64_t block = 0; blocks >> block;) {
    physical.push_back(block);
  }
  const Listing listed = debugfs_listing();
  for (const auto& [logical, removed_path] : manifest.cleared) {
    SCOPED_TRACE("logical block " + std::to_string(logical) + ", once " + removed_path);
    ASSERT_LT(logical, physical.size());
    EXPECT_TRUE(manifest.removed.contains(removed_path));
    const std::uint64_t start = physical[logical] * kBlockSize;
    EXPECT_EQ(image->read_le(start, 4), 0u);
    const std::uint64_t record_length = image->read_le(start + 4, 2);
    EXPECT_GE(record_length, 12u);
    EXPECT_EQ(record_length % 4, 0u);
    // The records after it, read by their lengths; the live ones debugfs lists.
    int live_after = 0;
    for (std::uint64_t pos = record_length; pos + 8 <= kBlockSize;) {
      const std::uint64_t inode = image->read_le(start + pos, 4);
      const std::uint64_t length = image->read_le(start + pos + 4, 2);
      const std::uint64_t name_length = image->read_le(start + pos + 6, 1);
      ASSERT_GE(length, 8 + name_length);
      const auto name = image->read_bytes(start + pos + 8, name_length);
      const std::string path = std::string(kCrowded) + "/" + std::string(name.begin(), name.end());
      if (inode != 0) {
        EXPECT_TRUE(listed.files.contains(path) || listed.folders.contains(path)) << path;
        ++live_after;
      }
      pos += length;
    }
    EXPECT_GT(live_after, 0);
  }
}

// Both scans list every live folder and file with its size, as the mounted volume had them and
// as debugfs lists them, and nothing that was removed.
TEST_P(DeletedEntryTest, BothScansListEveryLiveEntry) {
  const Listing expected = manifest_listing();
  const Listing oracle = debugfs_listing();
  ASSERT_EQ(oracle.folders, expected.folders);
  ASSERT_EQ(oracle.files, expected.files);
  for (const ScanMode mode : {ScanMode::Normal, ScanMode::Extensive}) {
    SCOPED_TRACE(mode == ScanMode::Normal ? "Normal scan" : "Extensive scan");
    scan(mode);
    const Listing listing = scanned();
    std::set<std::string> folders = expected.folders;
    if (mode == ScanMode::Extensive) {
      // The inode-table phase leaves out the reserved inodes, and with them mke2fs's lost+found.
      ASSERT_NE(run_debugfs(*image, 0, {"ls -p /"}).find("/11/040700/0/0/lost+found/"),
                std::string::npos)
          << "lost+found is not inode 11";
      folders.erase("lost+found");
    }
    EXPECT_EQ(listing.folders, folders);
    EXPECT_EQ(listing.files, expected.files);
    for (const std::string& removed : manifest.removed) {
      EXPECT_FALSE(listing.files.contains(removed)) << removed;
    }
  }
}

// A recovery of everything writes every live file, byte for byte as the mounted volume held it,
// and re-creates every folder.
TEST_P(DeletedEntryTest, RecoverAllWritesEveryLiveFile) {
  scan(ScanMode::Normal);
  const fs::path out = dir / "out";
  SaveFlags flags;
  const RecoverySummary summary = recover_all(*context, out.string(), flags, nullptr);
  EXPECT_EQ(summary.outcome(), Outcome::Ok);
  EXPECT_EQ(summary.saved, manifest.files.size());
  EXPECT_TRUE(summary.failed.empty());
  EXPECT_TRUE(summary.skipped.empty());

  std::set<std::string> folders;
  std::map<std::string, ManifestFile> files;
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    const std::string path = fs::relative(entry.path(), out).string();
    if (entry.is_directory()) {
      folders.insert(path);
    } else {
      files.emplace(path, ManifestFile{entry.file_size(), sha256_of(entry.path())});
    }
  }
  EXPECT_EQ(folders, manifest.folders);
  ASSERT_EQ(files.size(), manifest.files.size());
  for (const auto& [path, file] : manifest.files) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(files.contains(path));
    EXPECT_EQ(files.at(path).size, file.size);
    EXPECT_EQ(files.at(path).sha256, file.sha256);
  }
}

INSTANTIATE_TEST_SUITE_P(KernelVolumes, DeletedEntryTest, ::testing::Values("ext2", "ext3"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tarvik
