// Both scans on real volumes that mke2fs filled and debugfs then damaged: deleted folder trees,
// entries without file types, time stamps that cannot be shown, folders linked twice.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ext2/folder_tree.h"
#include "ext2/lost_folders.h"
#include "ext2/volume_scan.h"
#include "recovery/mount_and_scan.h"
#include "recovery/recovery_context.h"
#include "recovery/recovery_run.h"
#include "support/debugfs_stat.h"
#include "support/ext_filesystem.h"
#include "support/recorders.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;
namespace fs = std::filesystem;

constexpr std::uint32_t kStart = 2048;
constexpr std::uint64_t kStartByte = std::uint64_t{kStart} * 512;
constexpr std::uint64_t kBlocks = 4096;  // of 1 KiB, 128-byte inodes: 8 inodes per table block
constexpr std::uint32_t kInodesPerTableBlock = 8;
// Every source entry gets this mtime, so that it differs from the ctime mke2fs copies (now).
constexpr std::uint32_t kSourceTime = 1400000000;

struct Entry {
  std::uint32_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t time = 0;
  bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& e, std::ostream* out) {
  *out << "{inode " << e.inode << ", size " << e.size << ", time " << e.time << "}";
}

class ScanTest : public ::testing::Test {
 protected:
  void source_file(const std::string& relative, const std::string& contents) {
    write_source_file(dir / "source", relative, contents);
  }
  void source_folder(const std::string& relative) {
    fs::create_directories(dir / "source" / relative);
  }

  // A 4 MiB ext2 volume at kStart, filled from the source folder with every time set to
  // kSourceTime.
  void make_volume(std::vector<std::string> extra = {}) {
    fs::create_directories(dir / "source");
    for (const auto& entry : fs::recursive_directory_iterator(dir / "source")) {
      if (entry.is_symlink()) {
        continue;
      }
      const timespec times[2] = {{kSourceTime, 0}, {kSourceTime, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    image.emplace(ImageFile::create(dir / "disk.img", kStartByte + kBlocks * 1024));
    FilesystemSpec mkfs;
    mkfs.source = dir / "source";
    mkfs.offset_bytes = kStartByte;
    mkfs.blocks = kBlocks;
    mkfs.extra_options = std::move(extra);
    make_filesystem(*image, mkfs);
  }

  DebugfsInode stat(const std::string& what) {
    return parse_debugfs_stat(run_debugfs(*image, kStartByte, {"stat " + what}));
  }
  std::uint32_t inode_of(const std::string& path) { return stat(path).number; }
  void change(const std::vector<std::string>& requests) {
    run_debugfs(*image, kStartByte, requests, true);
  }

  // A scan that a test stops on purpose says so; every other scan of these whole images is whole.
  void scan(ScanMode mode, Outcome expected = Outcome::Ok) {
    context = std::make_unique<RecoveryContext>(messages);
    ASSERT_EQ(context->disk.open(image->path().string()), "");
    context->volumes.append({"v", static_cast<std::uint32_t>(kBlocks * 2), kStart, 0});
    context->session.volume_index = 0;
    context->session.scan_mode = mode;
    ASSERT_EQ(mount_and_scan(*context, progress), expected);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(context->session.stop_flag.is_set());
  }

  const ScanSession& session() const { return context->session; }

  // "/" and the folder's tree path; folders left out of the tree show as "?" and their inode.
  std::string folder_path(std::uint32_t inode) const {
    if (inode == kRootInode) {
      return "/";
    }
    const FileRecord* folder = session().find_directory(inode);
    if (folder == nullptr || folder->tree_item == 0) {
      return "?" + std::to_string(inode);
    }
    return "/" + item_path(session(), context->folder_tree, folder->tree_item);
  }
  static std::string child(const std::string& parent, const std::string& name) {
    return parent == "/" ? "/" + name : parent + "/" + name;
  }

  std::map<std::string, Entry> folders() const {
    std::map<std::string, Entry> listed;
    for (const FileRecord& folder : session().directories()) {
      const bool fresh =
          listed.emplace(folder_path(folder.inode), Entry{folder.inode, folder.size, folder.time})
              .second;
      EXPECT_TRUE(fresh) << folder_path(folder.inode) << " listed twice";
    }
    return listed;
  }
  std::multimap<std::string, Entry> files() const {
    std::multimap<std::string, Entry> listed;
    for (const FileRecord& file : session().files()) {
      listed.emplace(child(folder_path(file.parent), file.name),
                     Entry{file.inode, file.size, file.time});
    }
    return listed;
  }
  std::set<std::string> folder_paths() const {
    std::set<std::string> paths;
    for (const auto& [path, entry] : folders()) {
      paths.insert(path);
    }
    return paths;
  }
  std::multiset<std::string> file_paths() const {
    std::multiset<std::string> paths;
    for (const auto& [path, entry] : files()) {
      paths.insert(path);
    }
    return paths;
  }

  TempDir dir;
  std::optional<ImageFile> image;
  RecordingMessages messages;
  RecordingProgress progress;
  std::unique_ptr<RecoveryContext> context;
};

// A live folder, a folder tree deleted from the root and a folder deleted from the live folder.
// Deleting unlinks the top folder from its parent and frees every inode of the tree, as a
// recursive delete leaves it: the freed folders' own entries stay in their blocks.
class DeletedFoldersTest : public ScanTest {
 protected:
  void SetUp() override {
    source_file("top.txt", "top");
    source_file("keep/a.txt", "alive");
    source_file("keep/old/o.txt", "old file");
    source_file("gone/f1.txt", "first");
    source_file("gone/f2.dat", "second!");
    source_file("gone/sub/inner.txt", "inner file");
    source_file("gone/sub/deeper/x.txt", "x");
    source_folder("gone/empty");
    make_volume();

    const std::vector<std::string> gone_tree = {
        "/gone",       "/gone/f1.txt",          "/gone/f2.dat",
        "/gone/sub",   "/gone/sub/inner.txt",   "/gone/sub/deeper",
        "/gone/empty", "/gone/sub/deeper/x.txt"};
    for (const auto& path : gone_tree) {
      inode[path] = inode_of(path);
    }
    for (const auto& path : {"/keep", "/keep/old", "/keep/old/o.txt"}) {
      inode[path] = inode_of(path);
    }
    std::vector<std::string> requests{"unlink /gone", "unlink /keep/old"};
    for (const auto& [path, number] : inode) {
      if (path.starts_with("/gone") || path.starts_with("/keep/old")) {
        requests.push_back("kill_file <" + std::to_string(number) + ">");
      }
    }
    change(requests);
  }

  // What debugfs says of a folder inode after the deletion: the scan's folder time is its ctime.
  Entry folder_entry(const std::string& path) {
    const DebugfsInode info = stat("<" + std::to_string(inode.at(path)) + ">");
    EXPECT_NE(info.ctime, info.mtime) << path << ": ctime and mtime must differ to tell them apart";
    return {info.number, static_cast<std::uint32_t>(info.size), info.ctime};
  }

  std::string by_number(const std::string& path) { return "/Inode" + std::to_string(inode[path]); }

  std::map<std::string, std::uint32_t> inode;
};

TEST_F(DeletedFoldersTest, ExtensiveFindsDeletedTreesUnderTheRootByInodeNumber) {
  scan(ScanMode::Extensive);

  const std::string gone = by_number("/gone");
  const std::string old = by_number("/keep/old");
  // No read folder names the deleted top folders any more, so they keep their inode names, and
  // the one deleted from a live folder is not put back into it.
  const std::map<std::string, Entry> expected_folders{
      {"/keep", folder_entry("/keep")},
      {gone, folder_entry("/gone")},
      {gone + "/sub", folder_entry("/gone/sub")},
      {gone + "/sub/deeper", folder_entry("/gone/sub/deeper")},
      {gone + "/empty", folder_entry("/gone/empty")},
      {old, folder_entry("/keep/old")},
  };
  EXPECT_EQ(folders(), expected_folders);

  const auto file = [&](const std::string& source_path, std::uint32_t size) {
    // Files of the deleted trees were looked up before the deletion.
    const auto known = inode.find(source_path);
    return Entry{known != inode.end() ? known->second : inode_of(source_path), size, kSourceTime};
  };
  const std::multimap<std::string, Entry> expected_files{
      {"/top.txt", file("/top.txt", 3)},
      {"/keep/a.txt", file("/keep/a.txt", 5)},
      {old + "/o.txt", file("/keep/old/o.txt", 8)},
      {gone + "/f1.txt", file("/gone/f1.txt", 5)},
      {gone + "/f2.dat", file("/gone/f2.dat", 7)},
      {gone + "/sub/inner.txt", file("/gone/sub/inner.txt", 10)},
      {gone + "/sub/deeper/x.txt", file("/gone/sub/deeper/x.txt", 1)},
  };
  EXPECT_EQ(files(), expected_files);
  EXPECT_EQ(session().folder_count, expected_folders.size());
  EXPECT_EQ(session().file_count, expected_files.size());
}

TEST_F(DeletedFoldersTest, NormalDoesNotShowDeletedFolders) {
  scan(ScanMode::Normal);
  EXPECT_EQ(folder_paths(), (std::set<std::string>{"/lost+found", "/keep"}));
  EXPECT_EQ(file_paths(), (std::multiset<std::string>{"/top.txt", "/keep/a.txt"}));
  for (const auto& [path, number] : inode) {
    EXPECT_EQ(session().find_directory(number) != nullptr, path == "/keep") << path;
  }
}

TEST_F(DeletedFoldersTest, FilePhaseProgressReachesExactly100AfterTheLastFolder) {
  std::vector<std::pair<std::string, int>> reports;
  progress.on_progress = [&](int percent) {
    reports.emplace_back(progress.statuses.empty() ? "" : progress.statuses.back(), percent);
  };
  scan(ScanMode::Extensive);

  std::vector<int> file_phase;
  for (const auto& [status, percent] : reports) {
    if (status == kSearchingFiles) {
      file_phase.push_back(percent);
    } else if (status == kSearchingDirectories || status == kSearchingLostData) {
      EXPECT_LE(percent, 99) << status;
    }
  }
  // 0 before the first folder, then one value after each folder.
  const std::uint32_t folders = session().folder_count;
  ASSERT_EQ(folders, 6u);
  std::vector<int> expected{0};
  for (std::uint32_t i = 1; i <= folders; ++i) {
    expected.push_back(static_cast<int>(i * 100 / folders));
  }
  EXPECT_EQ(file_phase, expected);
}

TEST_F(DeletedFoldersTest, StatusTextsComeInOrder) {
  const std::pair<ScanMode, std::vector<std::string>> cases[] = {
      {ScanMode::Normal,
       {"Mounting volume, please wait...", "Creating Tree Structure, Please wait"}},
      {ScanMode::Extensive,
       {"Mounting volume, please wait...", "Searching for the Directories ...",
        "Searching for the Files ...", "Searching Lost Data ...",
        "Creating Tree Structure, Please wait"}},
  };
  for (const auto& [mode, statuses] : cases) {
    SCOPED_TRACE(static_cast<int>(mode));
    progress.statuses.clear();
    scan(mode);
    EXPECT_EQ(progress.statuses, statuses);
  }
}

TEST_F(ScanTest, StopDuringTheInodeTablesStillRunsTheFilePhase) {
  source_file("top.txt", "top");
  for (int i = 0; i < 10; ++i) {
    source_file("a_dir/file" + std::to_string(i) + ".txt", std::string(i + 1, 'a'));
  }
  source_file("b_dir/late.txt", "late");
  source_folder("b_dir/late_sub");
  make_volume();
  const std::uint32_t a_dir = inode_of("/a_dir");
  // Stop right after the table block holding a_dir; b_dir must lie in a later block.
  const std::uint32_t blocks_before_stop = (a_dir - 1) / kInodesPerTableBlock + 1;
  ASSERT_GT(inode_of("/b_dir"), blocks_before_stop * kInodesPerTableBlock);
  ASSERT_GT(inode_of("/b_dir/late_sub"), blocks_before_stop * kInodesPerTableBlock);

  std::uint32_t table_blocks_read = 0;
  progress.on_progress = [&](int) {
    if (!progress.statuses.empty() && progress.statuses.back() == kSearchingDirectories &&
        ++table_blocks_read == blocks_before_stop) {
      context->session.stop_flag.request();
    }
  };
  scan(ScanMode::Extensive, Outcome::Stopped);

  EXPECT_EQ(table_blocks_read, blocks_before_stop);
  EXPECT_EQ(folder_paths(), (std::set<std::string>{"/a_dir"}));
  std::multiset<std::string> expected_files{"/top.txt"};
  for (int i = 0; i < 10; ++i) {
    expected_files.insert("/a_dir/file" + std::to_string(i) + ".txt");
  }
  EXPECT_EQ(file_paths(), expected_files);
  EXPECT_EQ(progress.statuses,
            (std::vector<std::string>{"Mounting volume, please wait...",
                                      "Searching for the Directories ...",
                                      "Searching for the Files ...", "Searching Lost Data ...",
                                      "Creating Tree Structure, Please wait"}));
}

// Stop in the folder walk of either scan ends it before the next folder: no progress is reported
// in that phase after the Stop, and the scan ends with what it found so far.
TEST_F(ScanTest, StopInTheFolderWalkEndsItBeforeTheNextFolder) {
  constexpr int kFolders = 20;
  for (int i = 0; i < kFolders; ++i) {
    for (int j = 0; j < 3; ++j) {
      source_file("d" + std::to_string(100 + i) + "/f" + std::to_string(j), "x");
    }
  }
  make_volume();
  const std::pair<ScanMode, std::string> cases[] = {
      {ScanMode::Normal, "Mounting volume, please wait..."},
      {ScanMode::Extensive, "Searching for the Files ..."},
  };
  for (const auto& [mode, phase] : cases) {
    SCOPED_TRACE(phase);
    std::uint32_t files_at_stop = 0;
    int values_after_stop = 0;
    progress.on_progress = [&, &phase = phase](int) {
      if (progress.statuses.empty() || progress.statuses.back() != phase) {
        return;
      }
      if (context->session.stop_flag.is_set()) {
        ++values_after_stop;
      } else if (files_at_stop == 0 && context->session.file_count >= 3) {
        files_at_stop = context->session.file_count;
        context->session.stop_flag.request();
      }
    };
    scan(mode, Outcome::Stopped);
    EXPECT_EQ(values_after_stop, 0);
    ASSERT_GT(files_at_stop, 0u);
    EXPECT_EQ(session().file_count, files_at_stop);
    EXPECT_LT(session().file_count, std::uint32_t{kFolders} * 3);
  }
}

// Volumes without the filetype feature store 0 as every entry's type: each entry's kind comes
// from its inode's mode, so folders are walked, "." and ".." are not listed and links are left
// out, as on a volume whose entries are typed.
TEST_F(ScanTest, EntriesWithoutFileTypesTakeTheirKindFromTheInode) {
  source_file("top.txt", "top");
  source_file("docs/in.txt", "inside");
  source_file("docs/deeper/low.txt", "low");
  fs::create_symlink("top.txt", dir / "source" / "shortcut");
  make_volume({"-O", "^filetype"});
  const std::set<std::string> expected_folders{"/docs", "/docs/deeper", "/lost+found"};
  const std::map<std::string, std::uint32_t> expected_files{
      {"/top.txt", inode_of("/top.txt")},
      {"/docs/in.txt", inode_of("/docs/in.txt")},
      {"/docs/deeper/low.txt", inode_of("/docs/deeper/low.txt")}};

  for (const ScanMode mode : {ScanMode::Normal, ScanMode::Extensive}) {
    SCOPED_TRACE(static_cast<int>(mode));
    scan(mode);
    std::set<std::string> folders_listed;
    for (const auto& [path, entry] : folders()) {
      folders_listed.insert(path);
    }
    // The Extensive scan finds folders in the inode tables past the reserved inodes, where
    // lost+found (inode 11) is not, on any volume.
    std::set<std::string> expected = expected_folders;
    if (mode == ScanMode::Extensive) {
      expected.erase("/lost+found");
    }
    EXPECT_EQ(folders_listed, expected);
    std::map<std::string, std::uint32_t> listed;
    for (const auto& [path, entry] : files()) {
      EXPECT_TRUE(listed.emplace(path, entry.inode).second) << path;
    }
    EXPECT_EQ(listed, expected_files);
  }
}

// Inodes of 256 bytes carry two epoch bits beside each time: a file changed after 2038 is listed
// with its time, which a 32-bit signed stamp could not hold.
TEST_F(ScanTest, TimesPast2038ComeFromTheEpochBitsOfLargeInodes) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {"/just_after_2038.txt", 2147483648LL},
      {"/in_2100.txt", 4102444800LL},
      {"/before.txt", 1700000000LL},
  };
  for (const auto& [path, time] : cases) {
    source_file(std::string(path).substr(1), "data");
  }
  make_volume({"-I", "256"});
  for (const auto& [path, time] : cases) {
    change({"sif " + std::string(path) + " mtime @" + std::to_string(time)});
  }

  for (const ScanMode mode : {ScanMode::Normal, ScanMode::Extensive}) {
    scan(mode);
    const auto listed = files();
    for (const auto& [path, time] : cases) {
      ASSERT_EQ(listed.count(path), 1u) << path;
      EXPECT_EQ(listed.find(path)->second.time, time) << path;
    }
  }
}

// An encrypted file (inode flag 0x800) is listed under its stored name and marked; a recovery
// skips it with the reason rather than write its ciphertext as if it were the file.
TEST_F(ScanTest, EncryptedFilesAreListedMarkedAndNotRecovered) {
  source_file("plain.txt", "plain");
  source_file("secret.bin", "ciphertext as stored");
  make_volume({"-O", "encrypt"});
  const std::string stats = run_debugfs(*image, kStartByte, {"stat /secret.bin"});
  const auto at = stats.find("Flags: 0x");
  ASSERT_NE(at, std::string::npos) << stats;
  const unsigned long flags = std::stoul(stats.substr(at + 9), nullptr, 16);
  change({"sif /secret.bin flags " + std::to_string(flags | 0x800)});

  scan(ScanMode::Normal);
  std::map<std::string, bool> encrypted;
  for (const FileRecord& file : session().files()) {
    encrypted[file.name] = file.encrypted;
  }
  EXPECT_EQ(encrypted, (std::map<std::string, bool>{{"plain.txt", false}, {"secret.bin", true}}));

  SaveFlags save_flags;
  const RecoverySummary summary =
      recover_all(*context, (dir / "out").string(), save_flags, nullptr);
  EXPECT_TRUE(fs::exists(dir / "out" / "plain.txt"));
  EXPECT_FALSE(fs::exists(dir / "out" / "secret.bin"));
  ASSERT_EQ(summary.skipped.size(), 1u);
  EXPECT_NE(summary.skipped[0].reason.find("encrypted"), std::string::npos);
}

TEST_F(ScanTest, EntriesWhoseTimeCannotBeShownAreLeftOut) {
  struct TimeCase {
    const char* path;
    std::uint32_t mtime;
    bool listed;
  };
  const TimeCase cases[] = {
      {"/zero.txt", 0, false},
      {"/min_negative.txt", 0x80000000, false},
      {"/minus_one.txt", 0xFFFFFFFF, false},
      {"/one.txt", 1, true},
      {"/max_positive.txt", 0x7FFFFFFF, true},
      {"/zero_folder", 0, false},  // and so its file is never read
      {"/ok_folder", 0x7FFFFFFF, true},
  };
  for (const auto& c : cases) {
    if (std::string(c.path).ends_with("_folder")) {
      source_file(std::string(c.path).substr(1) + "/inner.txt", "inner");
    } else {
      source_file(std::string(c.path).substr(1), "data");
    }
  }
  make_volume();
  for (const auto& c : cases) {
    change({"sif " + std::string(c.path) + " mtime @" + std::to_string(c.mtime)});
    ASSERT_EQ(stat(c.path).mtime, c.mtime) << c.path;
  }

  scan(ScanMode::Normal);

  std::set<std::string> expected_folders{"/lost+found"};
  std::multiset<std::string> expected_files;
  for (const auto& c : cases) {
    if (!c.listed) {
      continue;
    }
    if (std::string(c.path).ends_with("_folder")) {
      expected_folders.insert(c.path);
      expected_files.insert(std::string(c.path) + "/inner.txt");
    } else {
      expected_files.insert(c.path);
    }
  }
  EXPECT_EQ(folder_paths(), expected_folders);
  EXPECT_EQ(file_paths(), expected_files);
  EXPECT_EQ(folders().at("/ok_folder").time, 0x7FFFFFFFu);
  for (const auto& [path, entry] : files()) {
    if (path == "/one.txt") {
      EXPECT_EQ(entry.time, 1u);
    }
  }
}

TEST_F(ScanTest, AFolderLinkedFromTwoFoldersIsListedOnce) {
  source_folder("a");
  source_folder("s");
  make_volume();
  // a1 and T are made after s, so a1 has the higher inode number and Extensive reads it after s.
  const fs::path host_file = dir / "t.txt";
  write_source_file(dir.path(), "t.txt", "twice linked");
  change({"mkdir /a/a1", "mkdir /a/a1/T", "write " + host_file.string() + " /a/a1/T/t.txt",
          "ln /a/a1/T /s/alias"});
  const std::uint32_t s = inode_of("/s");
  const std::uint32_t a1 = inode_of("/a/a1");
  const std::uint32_t target = inode_of("/a/a1/T");
  ASSERT_GT(a1, s);

  struct ModeCase {
    ScanMode mode;
    const char* folder;  // where the linked folder is listed
  };
  // Normal reads breadth-first, so s (one level down) names it before a1 (two levels down) does;
  // Extensive reads folders by inode number and the last name read wins.
  const ModeCase cases[] = {{ScanMode::Normal, "/s/alias"}, {ScanMode::Extensive, "/a/a1/T"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    scan(c.mode);
    int records = 0;
    for (const FileRecord& folder : session().directories()) {
      records += folder.inode == target ? 1 : 0;
    }
    EXPECT_EQ(records, 1);
    EXPECT_EQ(folder_path(target), c.folder);
    EXPECT_EQ(file_paths().count(std::string(c.folder) + "/t.txt"), 1u);
    EXPECT_EQ(file_paths().size(), 1u);
  }
}

}  // namespace
}  // namespace tarvik
