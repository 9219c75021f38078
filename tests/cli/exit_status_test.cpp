// The exit status of the built program when the work cannot be done whole: a destination that
// cannot take every file, Ctrl-C, memory running out, a root folder that cannot be read. However a
// run ends, a file it counts as saved is in the destination whole, and nothing there is cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "shared_disk.h"
#include "support/command.h"
#include "support/debugfs_stat.h"
#include "support/ext_filesystem.h"
#include "support/file_tree.h"
#include "support/full_folder.h"
#include "support/partition_writer.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;
namespace fs = std::filesystem;
using Json = nlohmann::json;

std::vector<std::string> tarvik_argv(const std::vector<std::string>& args) {
  std::vector<std::string> argv{TARVIK_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

CommandResult tarvik(const std::vector<std::string>& args) {
  return run_command(tarvik_argv(args));
}

// tarvik run by prlimit with one limit set, e.g. "--fsize=40960". The program is left to deal
// with SIGXFSZ itself, as it must when a user sets such a limit.
CommandResult limited_tarvik(const std::string& limit, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"prlimit", limit};
  const auto program = tarvik_argv(args);
  argv.insert(argv.end(), program.begin(), program.end());
  return run_command(argv);
}

// The regular files below root by their path relative to it.
std::map<std::string, fs::path> paths_below(const fs::path& root) {
  std::map<std::string, fs::path> files;
  if (!fs::exists(root)) {
    return files;
  }
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) {
      EXPECT_TRUE(entry.is_regular_file()) << entry.path();
      files.emplace(fs::relative(entry.path(), root).generic_string(), entry.path());
    }
  }
  return files;
}

// The paths ls prints for the source tree: every folder and file, lost+found too.
std::set<std::string> volume_paths(const fs::path& source) {
  std::set<std::string> paths{"/lost+found"};
  for (const auto& entry : fs::recursive_directory_iterator(source)) {
    paths.insert("/" + fs::relative(entry.path(), source).generic_string());
  }
  return paths;
}

// The source files that hold data: the ones extract writes.
std::map<std::string, std::uint64_t> data_files(const fs::path& source) {
  std::map<std::string, std::uint64_t> files;
  for (const auto& entry : fs::recursive_directory_iterator(source)) {
    if (entry.is_regular_file() && entry.file_size() > 0) {
      files.emplace(fs::relative(entry.path(), source).generic_string(), entry.file_size());
    }
  }
  return files;
}

// Every file in the destination is a whole copy of the source file of the same path, or of the one
// `sources` names for it (an empty name: a file not to be checked); returns the bytes of them all.
std::uint64_t expect_whole_copies(const fs::path& to, const fs::path& source,
                                  const std::map<std::string, std::string>& sources = {}) {
  std::uint64_t bytes = 0;
  for (const auto& [relative, path] : paths_below(to)) {
    const auto named = sources.find(relative);
    if (named != sources.end() && named->second.empty()) {
      continue;
    }
    const fs::path original = source / (named != sources.end() ? named->second : relative);
    EXPECT_TRUE(fs::is_regular_file(original)) << relative << " is not a file of the volume";
    if (fs::is_regular_file(original)) {
      EXPECT_TRUE(same_contents(path, original)) << relative << " is not a whole copy";
    }
    bytes += fs::file_size(path);
  }
  return bytes;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The path of each complete line of an ls listing: its last column, from the root's slash. A line
// that a failure cut short carries no path that can be trusted and is left out.
std::vector<std::string> listed_paths(const std::string& listing) {
  std::vector<std::string> paths;
  const auto complete = listing.substr(0, listing.rfind('\n') + 1);
  for (const std::string& line : lines_of(complete)) {
    const auto slash = line.find('/');
    paths.push_back(slash == std::string::npos ? line : line.substr(slash));
  }
  return paths;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// One line of a summary list: a path and what is said of it (the reason, the unreadable sector
// count, the entries lost below a folder, or the name a file was saved as).
struct Entry {
  std::string path;
  std::string detail;
  bool operator==(const Entry&) const = default;
};

// What extract's summary says, read from the text or from the --json document.
struct Summary {
  std::uint64_t saved = 0;
  std::vector<Entry> saved_incomplete;
  std::vector<Entry> failed;
  std::uint64_t skipped = 0;
  std::vector<Entry> renamed;
  std::vector<Entry> folders_lost;
  std::uint64_t bytes = 0;
  bool operator==(const Summary&) const = default;
};

std::ostream& operator<<(std::ostream& out, const std::vector<Entry>& entries) {
  for (const Entry& entry : entries) {
    out << " [" << entry.path << " | " << entry.detail << "]";
  }
  return out;
}

void PrintTo(const Summary& s, std::ostream* out) {
  *out << "{saved " << s.saved << ", incomplete" << s.saved_incomplete << ", failed" << s.failed
       << ", skipped " << s.skipped << ", renamed" << s.renamed << ", folders lost"
       << s.folders_lost << ", bytes " << s.bytes << "}";
}

// A name as the text summary prints it: quoted when it holds a blank or a special character.
std::string unquoted(const std::string& text) {
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

Summary parse_text_summary(const std::string& out) {
  Summary summary;
  std::vector<Entry>* list = nullptr;
  std::regex item;
  std::map<std::string, std::uint64_t> counts;
  const std::regex count_line("^([a-z ]+): ([0-9]+)$");
  for (const std::string& line : lines_of(out)) {
    std::smatch match;
    if (line.starts_with("  ")) {
      if (list == nullptr || !std::regex_match(line, match, item)) {
        ADD_FAILURE() << "a list line where none belongs: " << line << "\n" << out;
        continue;
      }
      list->push_back({unquoted(match[1]), match[2].matched ? match[2].str() : "0"});
      continue;
    }
    if (!std::regex_match(line, match, count_line)) {
      ADD_FAILURE() << "not a summary line: " << line << "\n" << out;
      continue;
    }
    const std::string label = match[1];
    counts[label] = std::stoull(match[2]);
    list = nullptr;
    if (label == "files saved with unreadable parts") {
      list = &summary.saved_incomplete;
      item = std::regex("^  (.+?): ([0-9]+) unreadable sector\\(s\\).*$");
    } else if (label == "files failed") {
      list = &summary.failed;
      item = std::regex("^  (.+?): (.+)$");
    } else if (label == "files renamed") {
      list = &summary.renamed;
      item = std::regex("^  (.+) as (.+)$");
    } else if (label == "folders lost") {
      list = &summary.folders_lost;
      item = std::regex("^  (.+?): .*?(?: \\(([0-9]+) entries below it not recovered\\))?$");
    }
  }
  for (Entry& entry : summary.renamed) {
    entry.detail = unquoted(entry.detail);
  }
  summary.saved = counts["files saved"];
  summary.skipped = counts["files skipped"];
  summary.bytes = counts["bytes written"];
  EXPECT_EQ(counts.size(), 7u) << out;
  EXPECT_EQ(counts["files saved with unreadable parts"], summary.saved_incomplete.size()) << out;
  EXPECT_EQ(counts["files failed"], summary.failed.size()) << out;
  EXPECT_EQ(counts["files renamed"], summary.renamed.size()) << out;
  EXPECT_EQ(counts["folders lost"], summary.folders_lost.size()) << out;
  return summary;
}

Summary parse_json_summary(const Json& document) {
  Summary summary;
  summary.saved = document.at("saved").get<std::uint64_t>();
  for (const auto& file : document.at("saved_incomplete")) {
    summary.saved_incomplete.push_back(
        {file.at("path"), std::to_string(file.at("unreadable_sectors").get<std::uint64_t>())});
  }
  for (const auto& file : document.at("failed")) {
    summary.failed.push_back({file.at("path"), file.at("reason")});
  }
  summary.skipped = document.at("skipped").size();
  for (const auto& file : document.at("renamed")) {
    summary.renamed.push_back({file.at("path"), file.at("as")});
  }
  for (const auto& folder : document.at("folders_lost")) {
    summary.folders_lost.push_back(
        {folder.at("path"), std::to_string(folder.at("entries").get<std::uint64_t>())});
  }
  summary.bytes = document.at("bytes").get<std::uint64_t>();
  return summary;
}

// The summary of an extract run in either form; a --json run prints exactly one document.
Summary parse_summary(const std::string& out, bool json) {
  if (!json) {
    return parse_text_summary(out);
  }
  Json document;
  try {
    document = Json::parse(out);
  } catch (const std::exception& error) {
    ADD_FAILURE() << "not one JSON document: " << error.what() << "\n" << out;
    return {};
  }
  return parse_json_summary(document);
}

// ---------------------------------------------------------------------------------------------
// A destination that cannot take every file.

constexpr std::uint64_t kFileSizeLimit = 40 * 1024;
// 64 pages: the root's files (43 pages) fit, the folders' files after them (52 more) do not.
constexpr std::uint64_t kTmpfsBytes = 256 * 1024;

void build_limit_source(const fs::path& root) {
  write_source_file(root, "small.txt", hole_free_bytes(100, 1));
  write_source_file(root, "exact.bin", hole_free_bytes(kFileSizeLimit, 2));  // fits to the byte
  write_source_file(root, "big.bin", hole_free_bytes(3 * kFileSizeLimit + 7, 3));
  // Its one block of data fits; its size, holes after that block, does not.
  write_source_file(root, "sparse_tail.bin", hole_free_bytes(1000, 4));
  fs::resize_file(root / "sparse_tail.bin", 5 * kFileSizeLimit);
  write_source_file(root, "a/one_over.bin", hole_free_bytes(kFileSizeLimit + 1, 5));
  write_source_file(root, "a/tiny.txt", "tiny");
  for (int i = 0; i < 20; ++i) {
    write_source_file(root, "many/file_" + std::to_string(i) + ".bin",
                      hole_free_bytes(5000, 10 + i));
  }
}

class DestinationLimitTest : public SharedDiskTest<DestinationLimitTest> {
 public:
  static void make_disk() {
    build_limit_source(source());
    set_disk(std::make_unique<Disk>(scratch() / "disk.img", source(), 1024, 8192));
  }

 protected:
  // What every run that could not write everything shows: status 3, each failed file named with
  // the system's reason and not left in the destination, and every file there a whole copy of its
  // source, the summary counting exactly those.
  static Summary expect_incomplete_run(const CommandResult& result, bool json, const fs::path& to,
                                       int error) {
    EXPECT_EQ(result.exit_code, 3) << result.err;
    const Summary summary = parse_summary(result.out, json);
    EXPECT_FALSE(summary.failed.empty()) << result.out;
    for (const Entry& failed : summary.failed) {
      EXPECT_TRUE(failed.path.starts_with(to.string() + "/")) << failed.path;
      EXPECT_NE(failed.detail.find(std::strerror(error)), std::string::npos) << failed.detail;
      EXPECT_FALSE(fs::exists(fs::symlink_status(failed.path))) << failed.path << " was left";
    }
    EXPECT_TRUE(summary.saved_incomplete.empty()) << result.out;
    EXPECT_EQ(paths_below(to).size(), summary.saved) << result.out;
    EXPECT_EQ(expect_whole_copies(to, source()), summary.bytes) << result.out;
    EXPECT_EQ(result.err.find("Continue Recovery"), std::string::npos) << result.err;
    return summary;
  }
};

TEST_F(DestinationLimitTest, AFileSizeLimitFailsEachFileOverItWithItsReasonAndTheRunGoesOn) {
  std::set<std::string> too_big;
  std::uint64_t fitting = 0;
  for (const auto& [path, size] : data_files(source())) {
    if (size > kFileSizeLimit) {
      too_big.insert(path);
    } else {
      ++fitting;
    }
  }
  ASSERT_EQ(too_big.size(), 3u);  // big.bin, sparse_tail.bin, a/one_over.bin

  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    const fs::path to = out / (json ? "json" : "text");
    std::vector<std::string> args{"extract", disk(), "--volume", "1", "--to", to.string()};
    if (json) {
      args.push_back("--json");
    }
    const CommandResult result = limited_tarvik("--fsize=" + std::to_string(kFileSizeLimit), args);
    const Summary summary = expect_incomplete_run(result, json, to, EFBIG);
    std::set<std::string> failed;
    for (const Entry& entry : summary.failed) {
      failed.insert(fs::relative(entry.path, to).generic_string());
    }
    EXPECT_EQ(failed, too_big);
    EXPECT_EQ(summary.saved, fitting);
    // A file too large for the limit is not a full destination: nothing says so.
    EXPECT_EQ(result.err.find("destination is full"), std::string::npos) << result.err;
  }
}

TEST_F(DestinationLimitTest, AFullTmpfsEndsTheRunWithOneMessage) {
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    const fs::path mount_point = out / (json ? "json" : "text");
    const MountedTmpfs tmpfs(mount_point, "size=" + std::to_string(kTmpfsBytes));
    if (!tmpfs.mounted()) {
      GTEST_SKIP() << "cannot mount a tmpfs here: " << tmpfs.error();
    }
    const fs::path to = mount_point / "recovered";
    std::vector<std::string> args{"extract", disk(), "--volume", "1", "--to", to.string()};
    if (json) {
      args.push_back("--json");
    }
    const CommandResult result = tarvik(args);
    const Summary summary = expect_incomplete_run(result, json, to, ENOSPC);
    // The file that met the full destination is the only failure: the run ended there.
    EXPECT_EQ(summary.failed.size(), 1u) << result.out;
    EXPECT_GT(summary.saved, 0u) << "the root's files fit and come first";
    EXPECT_LT(summary.saved + summary.failed.size(), data_files(source()).size());
    EXPECT_EQ(occurrences(result.err, "the destination is full"), 1u) << result.err;
  }
}

// ---------------------------------------------------------------------------------------------
// Ctrl-C.

// A volume with a 4 GiB inode table that is almost all holes, which the Extensive scan reads
// through, and a file large enough that copying it takes a while.
class InterruptTest : public SharedDiskTest<InterruptTest> {
 public:
  static void make_disk() {
    const fs::path root = source();
    write_source_file(root, "first.txt", hole_free_bytes(3000, 1));
    write_source_file(root, "second.txt", hole_free_bytes(9000, 2));
    write_source_file(root, "zz/after.txt", hole_free_bytes(100, 3));
    fs::create_directories(root / "z");
    std::ofstream big(root / "z/big.bin", std::ios::binary);
    const std::string chunk = hole_free_bytes(1 << 20, 4);
    for (std::uint64_t written = 0; written < kBigFileBytes; written += chunk.size()) {
      big.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    big.close();
    ASSERT_TRUE(big) << "cannot write the large file";
    set_disk(std::make_unique<Disk>(scratch() / "disk.img", root, 4096, 1ULL << 20,
                                    std::vector<std::string>{"-N", "4000000"}));
  }

 protected:
  static constexpr std::uint64_t kBigFileBytes = 192ULL << 20;
};

// Waits until path exists, for at most 20 s.
bool wait_for_file(const fs::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(path)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST_F(InterruptTest, CtrlCEndsWith130AndANoteAndLeavesOnlyWholeFiles) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after DISK --volume 1
    bool extract;
    bool while_copying;  // Ctrl-C once the large file is being written, else at once
    const char* note;
  };
  const Case cases[] = {
      {"ls, during the Extensive scan",
       {"ls", "--extensive"},
       false,
       false,
       "the scan was stopped"},
      {"extract, during its scan", {"extract", "--extensive"}, true, false, "the scan was stopped"},
      {"extract, while copying a large file",
       {"extract", "--json"},
       true,
       true,
       "the recovery was stopped"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path to = out / std::to_string(++index);
    std::vector<std::string> argv{TARVIK_BINARY, c.args.front(), disk(), "--volume", "1"};
    argv.insert(argv.end(), c.args.begin() + 1, c.args.end());
    if (c.extract) {
      argv.insert(argv.end(), {"--to", to.string()});
    }
    ChildProcess child(argv, StandardOutput::Pipe);
    if (c.while_copying) {
      ASSERT_TRUE(wait_for_file(to / "z/big.bin")) << "the large file was never begun";
    } else {
      ASSERT_TRUE(child.wait_until_catching(SIGINT));
    }
    child.send(SIGINT);
    const ChildResult result = child.finish();

    EXPECT_EQ(result.exit_code, 130) << result.err;
    EXPECT_NE(result.err.find("tarvik: note: " + std::string(c.note)), std::string::npos)
        << result.err;
    if (!c.extract) {
      // What was found so far is listed, and it is all on the volume.
      const std::set<std::string> on_volume = volume_paths(source());
      for (const std::string& path : listed_paths(result.out)) {
        EXPECT_TRUE(on_volume.contains(path)) << path;
      }
      continue;
    }
    const bool json = c.args.back() == "--json";
    const Summary summary = parse_summary(result.out, json);
    EXPECT_EQ(paths_below(to).size(), summary.saved) << result.out;
    EXPECT_EQ(expect_whole_copies(to, source()), summary.bytes) << result.out;
    EXPECT_LT(summary.saved, data_files(source()).size()) << result.out;
    EXPECT_TRUE(summary.failed.empty()) << result.out;
    if (c.while_copying) {
      // The file cut short is named, and gone.
      const Json document = Json::parse(result.out);
      const auto& skipped = document.at("skipped");
      EXPECT_TRUE(std::any_of(skipped.begin(), skipped.end(), [&](const Json& file) {
        return file.at("path") == (to / "z/big.bin").string() &&
               file.at("reason").get<std::string>().starts_with("stopped");
      })) << result.out;
      EXPECT_FALSE(fs::exists(to / "z/big.bin"));
    } else {
      // Nothing is copied from a scan the user stopped.
      EXPECT_EQ(summary.saved, 0u) << result.out;
      EXPECT_TRUE(paths_below(to).empty());
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Memory running out.

constexpr int kManyFolders = 100;
constexpr int kEntriesPerFolder = 400;

// A volume whose scan needs more memory than the program needs to start: 40,000 entries, one in
// forty with data.
class OutOfMemoryTest : public SharedDiskTest<OutOfMemoryTest> {
 public:
  static void make_disk() {
    const fs::path root = source();
    for (int folder = 0; folder < kManyFolders; ++folder) {
      const fs::path dir = root / ("folder_" + std::to_string(folder));
      fs::create_directories(dir);
      for (int entry = 0; entry < kEntriesPerFolder; ++entry) {
        std::ofstream file(dir / ("an_entry_with_a_longer_name_" + std::to_string(entry) + ".txt"),
                           std::ios::binary);
        if (entry % 40 == 0) {
          file << "folder " << folder << " entry " << entry << '\n';
        }
      }
    }
    set_disk(std::make_unique<Disk>(scratch() / "disk.img", root, 1024, 32768,
                                    std::vector<std::string>{"-N", "45000"}));
  }

 protected:
};

TEST_F(OutOfMemoryTest, TooLittleAddressSpaceEndsWith3AndAMessageNotACrash) {
  const std::set<std::string> on_volume = volume_paths(source());
  // Unlimited, the whole volume is listed: the limits below are what cut the runs short.
  const CommandResult whole = tarvik({"ls", disk(), "--volume", "1"});
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  ASSERT_EQ(listed_paths(whole.out).size(), on_volume.size());

  // The program starts in about 7 MiB and needs some 21 MiB for this volume. Memory runs out at
  // different steps under these limits: before the scan, in it, and in listing or copying.
  for (const int mebibytes : {8, 11, 13, 16}) {
    for (const bool extract : {false, true}) {
      SCOPED_TRACE(std::to_string(mebibytes) + " MiB, " + (extract ? "extract" : "ls"));
      const fs::path to = out / (std::to_string(mebibytes) + (extract ? "extract" : "ls"));
      std::vector<std::string> args{extract ? "extract" : "ls", disk(), "--volume", "1"};
      if (extract) {
        args.insert(args.end(), {"--to", to.string()});
      }
      const CommandResult result = limited_tarvik("--as=" + std::to_string(mebibytes << 20), args);
      ASSERT_EQ(result.err.find("error while loading shared libraries"), std::string::npos)
          << "the limit is too small for the program to start here: " << result.err;
      EXPECT_EQ(result.exit_code, 3) << "-1 is a death by a signal\n" << result.err;
      EXPECT_NE(result.err.find("memory"), std::string::npos) << result.err;
      EXPECT_EQ(result.err.find("terminate called"), std::string::npos) << result.err;
      if (!extract) {
        const std::vector<std::string> listed = listed_paths(result.out);
        EXPECT_LT(listed.size(), on_volume.size());
        for (const std::string& path : listed) {
          EXPECT_TRUE(on_volume.contains(path)) << path;
        }
        continue;
      }
      const std::uint64_t bytes = expect_whole_copies(to, source());
      if (result.out.find("bytes written: ") != std::string::npos) {
        const Summary summary = parse_summary(result.out, false);
        EXPECT_EQ(paths_below(to).size(), summary.saved) << result.out;
        EXPECT_EQ(bytes, summary.bytes);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// A root folder that cannot be read, and the --json summary against the text one.

class DamagedVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_source_file(source(), "readme.txt", hole_free_bytes(700, 1));
    write_source_file(source(), "empty.txt", "");
    write_source_file(source(), "big.bin", hole_free_bytes(3 * kFileSizeLimit, 2));
    write_source_file(source(), "damaged.bin", hole_free_bytes(1024, 3));
    write_source_file(source(), "dup.txt", hole_free_bytes(500, 4));
    write_source_file(source(), "sub/a.txt", hole_free_bytes(10, 5));
    write_source_file(source(), "sub/b.txt", hole_free_bytes(20, 6));
    write_source_file(source(), "sub/deeper/c.txt", hole_free_bytes(30, 7));
    disk = std::make_unique<Disk>(dir / "disk.img", source(), 1024, 4096);
  }

  fs::path source() const { return dir / "source"; }
  // Where the group descriptors start: the block after the superblock's.
  std::uint64_t group_descriptor() const { return Disk::offset() + 2048; }

  TempDir dir;
  std::unique_ptr<Disk> disk;
};

TEST_F(DamagedVolumeTest, AnUnreadableRootEndsLsExtractAndSnapshotWith3) {
  const DebugfsStats stats =
      parse_debugfs_stats(run_debugfs(disk->image, Disk::offset(), {"stats"}));
  // The field moved is the one that says where group 0's inodes are.
  ASSERT_EQ(disk->image.read_le(group_descriptor() + 8, 4), stats.inode_tables.at(0));
  const std::string free_block =
      run_debugfs(disk->image, Disk::offset(), {"ffb 1 " + std::to_string(disk->blocks - 64)});
  std::smatch found;
  ASSERT_TRUE(std::regex_search(free_block, found, std::regex("found: ([0-9]+)"))) << free_block;
  struct Damage {
    const char* name;
    std::uint64_t inode_table;
  };
  const Damage damages[] = {{"past the end of the volume", disk->blocks + 1000},
                            {"onto free blocks of zeros", std::stoull(found[1])}};
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    disk->image.write_le32(group_descriptor() + 8, static_cast<std::uint32_t>(damage.inode_table));
    // debugfs cannot read the root's inode either.
    try {
      run_debugfs(disk->image, Disk::offset(), {"ls /"});
      ADD_FAILURE() << "debugfs read the root folder";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find("reading inode 2"), std::string::npos)
          << error.what();
    }
    const std::string damaged = disk->image.checksum();
    const fs::path to = dir / "out" / damage.name;
    fs::create_directories(to);
    const std::vector<std::vector<std::string>> commands = {
        {"ls", disk->path(), "--volume", "1"},
        {"ls", disk->path(), "--volume", "1", "--json"},
        {"extract", disk->path(), "--volume", "1", "--to", to.string()},
        {"snapshot", disk->path(), "--volume", "1", "--save", (to / "scan").string()},
    };
    for (const auto& command : commands) {
      SCOPED_TRACE(command.front() + " " + command.back());
      const CommandResult result = tarvik(command);
      EXPECT_EQ(result.exit_code, 3) << result.err;
      EXPECT_NE(result.err.find("the root folder cannot be read"), std::string::npos) << result.err;
    }
    EXPECT_TRUE(fs::is_regular_file(to / "SCAN.VTRZ")) << "the snapshot is saved all the same";
    EXPECT_EQ(paths_below(to).size(), 1u) << "nothing but the snapshot was written";
    EXPECT_EQ(disk->image.checksum(), damaged) << "tarvik changed the image";
  }
}

TEST_F(DamagedVolumeTest, TheJsonSummaryHasTheDocumentedKeysAndAgreesWithTheText) {
  // damaged.bin's one block is moved where the image has been cut off: its bytes are unreadable.
  const std::uint64_t cut_at = disk->blocks - 100;
  run_debugfs(disk->image, Disk::offset(),
              {"sif /damaged.bin block[0] " + std::to_string(cut_at + 50)}, true);
  fs::resize_file(disk->image.path(), Disk::offset() + cut_at * disk->block_size);

  // Every kind of entry the summary has: a file over the size limit fails, dup.txt is already there
  // and gets renamed, and sub cannot be made where a file is.
  std::map<bool, Summary> summaries;
  std::map<bool, fs::path> destinations;
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    const fs::path to = dir / (json ? "json" : "text");
    destinations[json] = to;
    write_source_file(to, "dup.txt", "already here");
    write_source_file(to, "sub", "a file where the folder would go");
    std::vector<std::string> args{"extract", disk->path(), "--volume", "1", "--to", to.string()};
    if (json) {
      args.push_back("--json");
    }
    const CommandResult result = limited_tarvik("--fsize=" + std::to_string(kFileSizeLimit), args);
    EXPECT_EQ(result.exit_code, 3) << result.err;
    if (json) {
      Json document;
      ASSERT_NO_THROW(document = Json::parse(result.out)) << result.out;
      std::set<std::string> keys;
      for (const auto& [key, value] : document.items()) {
        keys.insert(key);
      }
      EXPECT_EQ(keys, (std::set<std::string>{"saved", "saved_incomplete", "failed", "skipped",
                                             "renamed", "folders_lost", "bytes"}));
      for (const char* list :
           {"saved_incomplete", "failed", "skipped", "renamed", "folders_lost"}) {
        EXPECT_TRUE(document.at(list).is_array()) << list;
      }
      for (const auto& skipped : document.at("skipped")) {
        EXPECT_TRUE(skipped.contains("path") && skipped.contains("reason")) << skipped;
      }
    }
    summaries[json] = parse_summary(result.out, json);

    // Every file present but the two put there first is a whole copy, and counted.
    const std::uint64_t bytes = expect_whole_copies(
        to, source(),
        {{"dup.txt", ""}, {"sub", ""}, {"damaged.bin", ""}, {"Copy (1 ) of dup.txt", "dup.txt"}});
    const Summary& summary = summaries[json];
    EXPECT_EQ(summary.saved, 3u);  // readme.txt, the empty file, and dup.txt under its new name
    EXPECT_EQ(summary.bytes, bytes + fs::file_size(source() / "damaged.bin"));
    EXPECT_EQ(fs::file_size(to / "damaged.bin"), fs::file_size(source() / "damaged.bin"));
    EXPECT_EQ(summary.saved_incomplete, (std::vector<Entry>{{(to / "damaged.bin").string(), "2"}}));
    ASSERT_EQ(summary.failed.size(), 1u);
    EXPECT_EQ(summary.failed[0].path, (to / "big.bin").string());
    EXPECT_NE(summary.failed[0].detail.find(std::strerror(EFBIG)), std::string::npos);
    EXPECT_EQ(summary.skipped, 0u);  // the empty file is recovered too
    EXPECT_EQ(
        summary.renamed,
        (std::vector<Entry>{{(to / "dup.txt").string(), (to / "Copy (1 ) of dup.txt").string()}}));
    // sub holds a.txt, b.txt, deeper and deeper/c.txt.
    EXPECT_EQ(summary.folders_lost, (std::vector<Entry>{{(to / "sub").string(), "4"}}));
  }

  // The same run, told in both forms, says the same, destination aside.
  Summary text = summaries[false];
  const std::string from = destinations[false].string();
  const std::string into = destinations[true].string();
  for (auto* list : {&text.saved_incomplete, &text.failed, &text.renamed, &text.folders_lost}) {
    for (Entry& entry : *list) {
      entry.path.replace(0, from.size(), into);
      if (entry.detail.starts_with(from)) {
        entry.detail.replace(0, from.size(), into);
      }
    }
  }
  EXPECT_EQ(text, summaries[true]);
}

}  // namespace
}  // namespace tarvik
