// tarvik ls, find and info on volumes that mke2fs filled from a known folder: what the tool lists
// is checked against a walk of that folder, and debugfs where the folder cannot say (sizes of
// folders, inode numbers).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/command.h"
#include "support/debugfs_stat.h"
#include "support/ext_filesystem.h"
#include "support/partition_writer.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;
namespace fs = std::filesystem;

// The volume starts 2048 sectors in, at byte 2048 * 512 = 1048576.
constexpr std::uint32_t kStart = 2048;
constexpr std::uint64_t kStartByte = std::uint64_t{kStart} * 512;
// The first of the times build_source hands out; each later entry adds 86417 seconds.
constexpr std::uint32_t kFirstTime = 1500000000;
constexpr std::size_t kCrowdNameBytes = 248;  // 8 + 248 = 256 bytes of entry: 4 fill a 1 KiB block
// 40 entries of 256 bytes make 10 KiB of names: ten 1 KiB blocks, or 16 to a 4 KiB block, so three
// blocks with the last one half full.
constexpr std::size_t kCrowdFiles = 40;

// Runs the built binary with the given arguments; the caller checks the exit code.
CommandResult tarvik(const std::vector<std::string>& args) {
  std::vector<std::string> argv{TARVIK_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv);
}

// nlohmann's get throws when the value is not a string, so a wrong type fails the test rather than
// passing unseen.
std::string text_of(const nlohmann::json& value) {
  return value.get<std::string>();
}

std::uint32_t number_of(const nlohmann::json& value) {
  return value.get<std::uint32_t>();
}

// Only the bytes a to z change, so UTF-8 sequences pass through untouched: "Grüße_ファイル.txt"
// becomes "GRüßE_ファイル.TXT", as the find test expects.
std::string upper_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return text;
}

// Case-blind and by the last extension only: "NOTES.TXT" matches, "archive.txt.gz" does not.
bool ends_with_txt(const std::string& name) {
  return upper_ascii(name).ends_with(".TXT");
}

// Every name is exactly kCrowdNameBytes long: for index 1, "crowd_01" plus 236 'q' plus ".bin" is
// 8 + 236 + 4 = 248; indexes up to 99 keep an 8-byte head, and even indexes end in ".txt".
std::string crowd_name(std::size_t index) {
  const std::string head = "crowd_" + std::string(index < 10 ? "0" : "") + std::to_string(index);
  const std::string tail = index % 2 == 0 ? ".txt" : ".bin";
  return head + std::string(kCrowdNameBytes - head.size() - tail.size(), 'q') + tail;
}

// 5 + 246 + 4 = 255 bytes, the longest name an ext directory entry can hold, since its length is
// kept in one byte.
const std::string kLongName = "n255_" + std::string(246, 'x') + ".dat";
const std::string kUtf8File = "Grüße_ファイル.txt";
const std::string kUtf8Folder = "Ünïcødé_папка";

// The folder mke2fs copies in: every kind of entry the listing must handle.
void build_source(const fs::path& root) {
  write_source_file(root, "readme.txt", "hello\n");
  write_source_file(root, "NOTES.TXT", "upper-case extension\n");
  write_source_file(root, "archive.txt.gz", "not a text file by its last extension");
  write_source_file(root, "empty.txt", "");
  // 1536 KiB plus 3 bytes, so the size is not a whole number of blocks; byte i is i * 131 % 251,
  // for example 2 * 131 % 251 = 11, so the file is not all zeros.
  std::string big(1536 * 1024 + 3, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) {
    big[i] = static_cast<char>(i * 131 % 251);
  }
  write_source_file(root, "big.bin", big);
  write_source_file(root, kUtf8File, "utf-8 name");
  write_source_file(root, fs::path(kUtf8Folder) / "inside.txt", "in a folder with a utf-8 name");
  write_source_file(root, kLongName, "the longest name a directory entry holds");
  fs::create_directories(root / "empty_folder");
  write_source_file(root, "d1/d2/d3/d4/d5/d6/deep.txt", "six folders down");
  write_source_file(root, "docs/original.txt", "linked twice");
  // Two names of one host inode; the listing test checks that they share one volume inode.
  fs::create_hard_link(root / "docs/original.txt", root / "hardlink.txt");
  // Neither link is walked by walk_source, so a listing must not show them as files; the directory
  // iterator also does not descend into docs_link by default.
  fs::create_symlink("readme.txt", root / "shortcut");
  fs::create_directory_symlink("docs", root / "docs_link");
  for (std::size_t i = 1; i <= kCrowdFiles; ++i) {
    write_source_file(root, fs::path("crowd") / crowd_name(i), std::to_string(i));
  }
  // Distinct known times, set after everything exists: a folder's time changes when an entry is
  // added to it.
  std::uint32_t time = kFirstTime;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Links are skipped, so only real files and folders get the known times.
    if (entry.is_symlink()) {
      continue;
    }
    // A day plus 17 seconds per entry makes both the date and the clock differ from one entry to
    // the next; the first entry gets 1500086417.
    time += 86400 + 17;
    // Access and modification time are set to the same value.
    const timespec times[2] = {{time, 0}, {time, 0}};
    if (::utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
      throw std::runtime_error("cannot set the times of " + entry.path().string());
    }
  }
}

// One expected record; host_inode is the inode on the host file system, used to group hard-linked
// names.
struct SourceEntry {
  std::string path;  // from "/"
  std::string name;
  bool folder = false;
  std::uint64_t size = 0;  // files only
  std::uint32_t mtime = 0;
  ino_t host_inode = 0;
};

// Every folder and file under root, symbolic links left out, as the volume should list them.
std::vector<SourceEntry> walk_source(const fs::path& root) {
  std::vector<SourceEntry> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_symlink()) {
      continue;
    }
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) != 0) {
      throw std::runtime_error("cannot stat " + entry.path().string());
    }
    const bool folder = entry.is_directory();
    // The path is relative to root with a leading slash, for example "/d1/d2"; folders get size 0
    // because their size on the volume comes from debugfs instead.
    entries.push_back({"/" + fs::relative(entry.path(), root).generic_string(),
                       entry.path().filename().string(), folder,
                       folder ? 0 : static_cast<std::uint64_t>(info.st_size),
                       static_cast<std::uint32_t>(info.st_mtime), info.st_ino});
  }
  return entries;
}

// The folder above a path: "/readme.txt" gives "/", "/docs/original.txt" gives "/docs".
std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The date and clock texts of a time in UTC, worked out apart from the tool.
std::pair<std::string, std::string> utc_texts(std::uint32_t time) {
  // gmtime_r and strftime in the default C locale, so the month is an English abbreviation,
  // independent of the tool's own code.
  const std::time_t value = time;
  std::tm parts{};
  ::gmtime_r(&value, &parts);
  char date[32];
  char clock[32];
  std::strftime(date, sizeof date, "%d-%b-%Y", &parts);
  std::strftime(clock, sizeof clock, "%H:%M:%S", &parts);
  return {date, clock};
}

struct VolumeCase {
  const char* name;
  const char* type;
  std::uint32_t block_size;
  std::uint32_t inode_size;
  std::uint64_t blocks;
};

// Lets GoogleTest print a case by its name instead of by its bytes.
void PrintTo(const VolumeCase& c, std::ostream* out) {
  *out << c.name;
}

// Unlike the other suites, each test builds its own source tree and image in SetUp, so a test may
// rely on a fresh volume.
class LsCommandTest : public ::testing::TestWithParam<VolumeCase> {
 protected:
  void SetUp() override {
    // Dates are printed in the local zone; the child tools inherit this one.
    if (const char* zone = std::getenv("TZ")) {
      saved_zone_ = zone;
    }
    ::setenv("TZ", "UTC", 1);

    const VolumeCase& c = GetParam();
    build_source(dir / "source");
    source_ = walk_source(dir / "source");
    // ext2_1k gives 8192 * 1024 / 512 = 16384 sectors and ext3_4k gives 4096 * 4096 / 512 = 32768.
    volume_sectors_ = static_cast<std::uint32_t>(c.blocks * c.block_size / 512);
    // Room for the 1 MiB before the volume, the volume itself and 64 KiB after it.
    image_.emplace(
        ImageFile::create(dir / "disk.img", kStartByte + c.blocks * c.block_size + 64 * 1024));
    FilesystemSpec mkfs;
    mkfs.type = c.type;
    mkfs.block_size = c.block_size;
    mkfs.inode_size = c.inode_size;
    mkfs.label = "recover";
    mkfs.source = dir / "source";
    mkfs.offset_bytes = kStartByte;
    mkfs.blocks = c.blocks;
    make_filesystem(*image_, mkfs);
    write_mbr(*image_, {{kTypeLinux, kStart, volume_sectors_}});
    // Taken after the MBR is written, so every later run_json compares against the finished image.
    checksum_ = image_->checksum();
  }

  void TearDown() override {
    // Restores the zone that was set before the test, or removes TZ if there was none.
    if (saved_zone_) {
      ::setenv("TZ", saved_zone_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
  }

  // Runs tarvik on the image; it must succeed and leave every byte of the image as it was.
  nlohmann::json run_json(std::vector<std::string> args) {
    // The image and volume go right after the command word: {"ls", "--filter", "*.TXT"} becomes
    // {"ls", image, "--volume", "1", "--filter", "*.TXT", "--json"}.
    args.insert(args.begin() + 1, {image_->path().string(), "--volume", "1"});
    args.push_back("--json");
    const CommandResult result = tarvik(args);
    // EXPECT rather than ASSERT, so the image check still runs; output that is not JSON makes
    // parse throw, which fails the test.
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(image_->checksum(), checksum_) << "tarvik changed the image";
    return nlohmann::json::parse(result.out);
  }

  // Counts the source's folders or its file names; lost+found is not among them, and each name of
  // the hard link counts once.
  std::size_t count(bool folders) const {
    return static_cast<std::size_t>(std::count_if(
        source_.begin(), source_.end(), [&](const SourceEntry& e) { return e.folder == folders; }));
  }

  // debugfs's view of each path, from one debugfs run.
  std::map<std::string, DebugfsInode> debugfs_stats(const std::vector<std::string>& paths) {
    // All requests go to one debugfs run, and outputs[i] answers paths[i], so the map pairs them
    // by index.
    std::vector<std::string> requests;
    for (const auto& path : paths) {
      requests.push_back("stat " + path);
    }
    const auto outputs =
        run_debugfs_batch(*image_, kStartByte, requests, (dir / "debugfs.cmd").string());
    std::map<std::string, DebugfsInode> stats;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      stats[paths[i]] = parse_debugfs_stat(outputs[i]);
    }
    return stats;
  }

  TempDir dir;
  std::vector<SourceEntry> source_;
  std::optional<ImageFile> image_;
  std::uint32_t volume_sectors_ = 0;
  std::string checksum_;
  std::optional<std::string> saved_zone_;
};

TEST_P(LsCommandTest, NormalListingIsExactlyTheSourceTreeAndLostFound) {
  const nlohmann::json listing = run_json({"ls"});
  // A healthy volume leaves no folder outside the tree.
  ASSERT_TRUE(listing["folders_not_in_tree"].empty());

  std::vector<std::string> paths;
  for (const auto& entry : source_) {
    paths.push_back(entry.path);
  }
  // mke2fs makes lost+found itself; it is not in the source, but debugfs is asked for it too.
  paths.push_back("/lost+found");
  const auto stats = debugfs_stats(paths);

  // Folders: each once, with its own time and the size the volume records.
  std::map<std::string, const nlohmann::json*> folders;
  for (const auto& folder : listing["folders"]) {
    // A second record for the same path fails here, so each folder is listed once.
    ASSERT_TRUE(folders.emplace(text_of(folder["path"]), &folder).second) << folder["path"];
  }
  std::set<std::string> expected_folders{"/lost+found"};
  for (const auto& entry : source_) {
    if (!entry.folder) {
      continue;
    }
    expected_folders.insert(entry.path);
    SCOPED_TRACE(entry.path);
    ASSERT_TRUE(folders.contains(entry.path));
    const nlohmann::json& folder = *folders[entry.path];
    EXPECT_EQ(folder["name"], entry.name);
    EXPECT_EQ(folder["time"], entry.mtime);
    EXPECT_EQ(folder["size"], stats.at(entry.path).size);
    EXPECT_EQ(folder["inode"], stats.at(entry.path).number);
  }
  std::set<std::string> listed_folders;
  for (const auto& [path, folder] : folders) {
    listed_folders.insert(path);
  }
  EXPECT_EQ(listed_folders, expected_folders);
  // mke2fs gives lost+found inode 11, the first after the reserved inodes.
  EXPECT_EQ((*folders["/lost+found"])["inode"], 11);

  // Files: one record per name, hard links included, symbolic links left out.
  std::map<std::string, const nlohmann::json*> files;
  for (const auto& file : listing["files"]) {
    ASSERT_TRUE(files.emplace(text_of(file["path"]), &file).second) << file["path"];
  }
  std::map<ino_t, std::uint32_t> volume_inode_of;
  for (const auto& entry : source_) {
    if (entry.folder) {
      continue;
    }
    SCOPED_TRACE(entry.path);
    ASSERT_TRUE(files.contains(entry.path));
    const nlohmann::json& file = *files[entry.path];
    EXPECT_EQ(file["name"], entry.name);
    EXPECT_EQ(file["size"], entry.size);
    EXPECT_EQ(file["time"], entry.mtime);
    EXPECT_EQ(file["inode"], stats.at(entry.path).number);
    // Names of the same source inode share one volume inode, and no other name has it.
    const auto at = volume_inode_of.emplace(entry.host_inode, number_of(file["inode"])).first;
    EXPECT_EQ(file["inode"], at->second);
  }
  // Exactly as many file records as source names, so no symbolic link or other extra record
  // slipped in.
  EXPECT_EQ(files.size(), count(false));
  std::set<std::uint32_t> distinct_inodes;
  for (const auto& [host, inode] : volume_inode_of) {
    distinct_inodes.insert(inode);
  }
  // Distinct host inodes must map to distinct volume inodes.
  EXPECT_EQ(distinct_inodes.size(), volume_inode_of.size());
  EXPECT_EQ((*files["/hardlink.txt"])["inode"], (*files["/docs/original.txt"])["inode"]);

  // Every record hangs from the folder its path names, and its texts are its time in UTC.
  for (const auto* list : {&listing["folders"], &listing["files"]}) {
    for (const auto& record : *list) {
      const std::string path = text_of(record["path"]);
      SCOPED_TRACE(path);
      const std::string parent = folder_of(path);
      EXPECT_EQ(number_of(record["parent"]),
                parent == "/" ? 2u : number_of((*folders.at(parent))["inode"]));
      const auto [date, clock] = utc_texts(number_of(record["time"]));
      EXPECT_EQ(record["date"], date);
      EXPECT_EQ(record["clock"], clock);
    }
  }

  // Folders come depth-first: each one right inside a folder on the path to the one before it.
  std::vector<std::string> open{"/"};
  for (const auto& folder : listing["folders"]) {
    const std::string parent = folder_of(text_of(folder["path"]));
    // Pops back to the new folder's parent: after /d1 and /d1/d2, /docs pops both down to "/", and
    // if the stack empties the parent was not on the current path.
    while (!open.empty() && open.back() != parent) {
      open.pop_back();
    }
    ASSERT_FALSE(open.empty()) << folder["path"] << " is out of depth-first order";
    open.push_back(text_of(folder["path"]));
  }
}

TEST_P(LsCommandTest, NamesFillingADirectoryBlockToItsLastByteComeBackWhole) {
  const VolumeCase& c = GetParam();
  // The fixture only shows the case when some block of the crowded folder ends with a name that
  // runs up to its last byte, so check the layout mke2fs gave it first.
  const DebugfsInode crowd = debugfs_stats({"/crowd"}).at("/crowd");
  int names_at_block_end = 0;
  for (const auto& [logical, physical] : crowd.data_blocks) {
    // The physical block number times the block size, plus the volume's offset on the disk.
    const auto block = image_->read_bytes(kStartByte + physical * c.block_size, c.block_size);
    std::size_t pos = 0;
    // An ext directory entry keeps its record length in the little-endian bytes 4 and 5 and its
    // name length in byte 6, and the name starts at byte 8.
    while (pos + 8 <= block.size()) {
      const std::size_t length = block[pos + 4] | (block[pos + 5] << 8);
      // A zero record length would never advance, so the walk stops.
      if (length == 0) {
        break;
      }
      // The entry ends at the block's last byte and has no padding: record length = name length +
      // 8, as with the 256-byte crowd entries.
      if (pos + length == block.size() && std::size_t{block[pos + 6]} + 8 == length) {
        ++names_at_block_end;
      }
      pos += length;
    }
  }
  ASSERT_GT(names_at_block_end, 0) << "no block of /crowd ends with a name";

  // The listing must hold each crowd name whole, compared as full names.
  const nlohmann::json listing = run_json({"ls"});
  std::set<std::string> listed;
  for (const auto& file : listing["files"]) {
    if (text_of(file["path"]).starts_with("/crowd/")) {
      listed.insert(text_of(file["name"]));
    }
  }
  std::set<std::string> expected;
  for (std::size_t i = 1; i <= kCrowdFiles; ++i) {
    expected.insert(crowd_name(i));
  }
  EXPECT_EQ(listed, expected);
}

TEST_P(LsCommandTest, AFilterKeepsMatchingFilesAndEveryFolder) {
  const nlohmann::json all = run_json({"ls"});
  // "*.TXT" is expected to match regardless of case, so readme.txt is in the expected set too.
  const nlohmann::json filtered = run_json({"ls", "--filter", "*.TXT"});

  // Folders are kept whether or not anything in them matches.
  EXPECT_EQ(filtered["folders"], all["folders"]);
  std::multiset<std::string> expected;
  for (const auto& entry : source_) {
    if (!entry.folder && ends_with_txt(entry.name)) {
      expected.insert(entry.path);
    }
  }
  std::multiset<std::string> listed;
  for (const auto& file : filtered["files"]) {
    listed.insert(text_of(file["path"]));
  }
  EXPECT_EQ(listed, expected);
  // The filter also keeps what it lets through as it was.
  for (const auto& file : filtered["files"]) {
    // Each filtered record must equal some record of the unfiltered listing, field for field.
    const auto same = std::find(all["files"].begin(), all["files"].end(), file);
    EXPECT_NE(same, all["files"].end()) << file["path"];
  }
}

TEST_P(LsCommandTest, FindGivesUpperCaseNamesWithTheirFolders) {
  // find reports each name upper-cased in ASCII, with the folder that holds it as its path and its
  // size.
  const nlohmann::json found = run_json({"find", "*.txt"});
  using Hit = std::tuple<std::string, std::string, std::uint64_t>;
  std::multiset<Hit> expected;
  for (const auto& entry : source_) {
    if (!entry.folder && ends_with_txt(entry.name)) {
      expected.insert({upper_ascii(entry.name), folder_of(entry.path), entry.size});
    }
  }
  std::multiset<Hit> listed;
  for (const auto& file : found["files"]) {
    listed.insert(
        {text_of(file["name"]), text_of(file["path"]), file["size"].get<std::uint64_t>()});
  }
  EXPECT_EQ(listed, expected);
  EXPECT_TRUE(listed.contains({"GRüßE_ファイル.TXT", "/", 10}));
  // "six folders down" is 16 bytes, and "utf-8 name" above is 10.
  EXPECT_TRUE(listed.contains({"DEEP.TXT", "/d1/d2/d3/d4/d5/d6", 16}));

  // A pattern no name of the source tree matches finds nothing, and says so by its status.
  const CommandResult none =
      tarvik({"find", image_->path().string(), "--volume", "1", "no-such-name-*", "--json"});
  EXPECT_EQ(none.exit_code, 1) << none.err;
  EXPECT_EQ(nlohmann::json::parse(none.out), nlohmann::json::parse(R"({"files": []})"));
}

TEST_P(LsCommandTest, InfoCountsWhatEachScanFound) {
  const VolumeCase& c = GetParam();
  struct ModeCase {
    const char* recovery_type;
    std::vector<std::string> args;
    std::size_t folders;  // lost+found is listed by its name in the root, never by its inode
  };
  // sectors_per_block below is 2 for 1 KiB blocks and 8 for 4 KiB blocks.
  const ModeCase modes[] = {{"Normal", {"info"}, count(true) + 1},
                            {"Extensive", {"info", "--extensive"}, count(true)}};
  for (const ModeCase& mode : modes) {
    SCOPED_TRACE(mode.recovery_type);
    nlohmann::json info = run_json(mode.args);
    // The features are held against dumpe2fs in filesystem_kind_test.cpp.
    EXPECT_FALSE(info["features"].empty()) << info;
    info.erase("features");
    // The superblock sits 1024 bytes into the volume, 2 sectors past its start.
    const nlohmann::json expected = {{"volume_name", "recover"},
                                     {"volume_start", kStart},
                                     {"volume_size", volume_sectors_},
                                     {"sectors_per_block", c.block_size / 512},
                                     {"superblock_sector", kStart + 2},
                                     {"total_files", count(false)},
                                     {"total_folders", mode.folders},
                                     {"recovery_type", mode.recovery_type},
                                     {"filesystem", c.type}};
    EXPECT_EQ(info, expected);
  }
}

TEST_P(LsCommandTest, ExtensiveFindsTheSameTreeOnAHealthyVolume) {
  const nlohmann::json normal = run_json({"ls"});
  const nlohmann::json extensive = run_json({"ls", "--extensive"});
  EXPECT_TRUE(extensive["folders_not_in_tree"].empty());

  std::set<std::string> normal_folders;
  for (const auto& folder : normal["folders"]) {
    // lost+found is dropped from the normal listing, since the extensive scan does not list it.
    if (folder["path"] != "/lost+found") {
      normal_folders.insert(text_of(folder["path"]));
    }
  }
  std::set<std::string> extensive_folders;
  for (const auto& folder : extensive["folders"]) {
    extensive_folders.insert(text_of(folder["path"]));
  }
  EXPECT_EQ(extensive_folders, normal_folders);

  using FileKey = std::tuple<std::string, std::uint32_t, std::uint32_t, std::uint32_t>;
  // Path, inode, size and time must match as a multiset; the largest file, about 1.5 MiB, fits the
  // 32-bit size.
  const auto file_keys = [](const nlohmann::json& listing) {
    std::multiset<FileKey> keys;
    for (const auto& file : listing["files"]) {
      keys.insert({text_of(file["path"]), number_of(file["inode"]), number_of(file["size"]),
                   number_of(file["time"])});
    }
    return keys;
  };
  EXPECT_EQ(file_keys(extensive), file_keys(normal));
}

// ext2 with 1 KiB blocks over 8 MiB and ext3 with 4 KiB blocks over 16 MiB; the case name becomes
// the test name's suffix.
INSTANTIATE_TEST_SUITE_P(Volumes, LsCommandTest,
                         ::testing::Values(VolumeCase{"ext2_1k", "ext2", 1024, 128, 8192},
                                           VolumeCase{"ext3_4k", "ext3", 4096, 256, 4096}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvik
