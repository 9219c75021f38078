// Where tarvik extract writes: below the destination only, under the names the volume has, and
// never through what was there before the run (a link, a pipe, a device, the disk image itself).
// Every run here is checked against a canary folder beside the destination and the image's
// checksum.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared_disk.h"
#include "support/command.h"
#include "support/debugfs_stat.h"
#include "support/ext_filesystem.h"
#include "support/file_tree.h"
#include "support/full_folder.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;
namespace fs = std::filesystem;
using Json = nlohmann::json;

// A run still going after this has hung (on a pipe opened for writing, say) and is stopped.
constexpr const char* kRunLimitSeconds = "120";
constexpr int kTimedOut = 124;  // timeout's status when it had to stop the program

CommandResult tarvik(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"timeout", "-k", "5", kRunLimitSeconds, TARVIK_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv);
}

// One `extract --json` run: its status, its summary document and its messages.
struct ExtractRun {
  int exit_code = -1;
  Json summary = Json::object();
  std::string err;
};

ExtractRun extract(const std::string& disk, const fs::path& to,
                   const std::vector<std::string>& more = {}) {
  std::vector<std::string> args{"extract", disk, "--volume", "1", "--to", to.string(), "--json"};
  args.insert(args.end(), more.begin(), more.end());
  const CommandResult result = tarvik(args);
  EXPECT_NE(result.exit_code, kTimedOut) << "the run hung and was stopped\n" << result.err;
  ExtractRun run{result.exit_code, Json::object(), result.err};
  try {
    run.summary = Json::parse(result.out);
  } catch (const std::exception& error) {
    ADD_FAILURE() << "not one JSON document: " << error.what() << "\n" << result.out << result.err;
  }
  return run;
}

std::uint64_t saved(const ExtractRun& run) {
  return run.summary.value("saved", std::uint64_t{0});
}

// The paths of one list of the summary.
std::set<std::string> paths_in(const ExtractRun& run, const char* list) {
  std::set<std::string> paths;
  for (const Json& entry : run.summary.value(list, Json::array())) {
    paths.insert(entry.value("path", ""));
  }
  return paths;
}

// What each path of one list of the summary is said to be: its reason, the name it was saved as,
// or the entries lost below it.
std::map<std::string, std::string> details_in(const ExtractRun& run, const char* list,
                                              const char* key) {
  std::map<std::string, std::string> details;
  for (const Json& entry : run.summary.value(list, Json::array())) {
    const Json detail = entry.value(key, Json());
    details[entry.value("path", "")] =
        detail.is_string() ? detail.get<std::string>() : detail.dump();
  }
  return details;
}

// What is at path, the link itself where it is one: its kind and, for a file, its size and digest,
// for a link its target. Equal states are the same thing, unchanged.
std::string state_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return "nothing";
  }
  if (S_ISREG(info.st_mode)) {
    return "file of " + std::to_string(info.st_size) + " bytes, digest " +
           ImageFile(path).checksum();
  }
  if (S_ISLNK(info.st_mode)) {
    return "link to " + fs::read_symlink(path).string();
  }
  if (S_ISDIR(info.st_mode)) {
    return "folder";
  }
  if (S_ISFIFO(info.st_mode)) {
    return "fifo";
  }
  if (S_ISCHR(info.st_mode)) {
    return "character device " + std::to_string(major(info.st_rdev)) + "," +
           std::to_string(minor(info.st_rdev));
  }
  return "something else";
}

// The state of root and of everything below it, by path relative to root ("." for root). Links
// are not followed.
std::map<std::string, std::string> tree_state(const fs::path& root) {
  std::map<std::string, std::string> states{{".", state_of(root)}};
  if (!fs::is_directory(fs::symlink_status(root))) {
    return states;
  }
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    states[entry.path().lexically_relative(root).generic_string()] = state_of(entry.path());
  }
  return states;
}

// A folder beside the destination that no run may touch: a file, a folder with a file, and an
// empty folder that a planted link may point at.
void make_canary(const fs::path& outside) {
  write_source_file(outside, "canary.txt", "the canary's own bytes\n");
  write_source_file(outside, "folder/inner.bin", hole_free_bytes(2000, 99));
  fs::create_directories(outside / "elsewhere");
}

// Whether the file at path holds exactly bytes.
::testing::AssertionResult holds(const fs::path& path, const std::string& bytes) {
  const std::string state = state_of(path);
  if (!state.starts_with("file")) {
    return ::testing::AssertionFailure() << path << " is " << state;
  }
  if (read_file(path) != bytes) {
    return ::testing::AssertionFailure() << path << " does not hold the expected bytes";
  }
  return ::testing::AssertionSuccess();
}

// A shared disk that no test may change: its checksum after every test is the one it was made
// with.
template <typename Self>
class SafeWriteTest : public SharedDiskTest<Self> {
 protected:
  using Base = SharedDiskTest<Self>;

  static void SetUpTestSuite() {
    Base::SetUpTestSuite();
    if (Base::has_disk()) {
      checksum_ = Base::shared_disk().image.checksum();
    }
  }

  void SetUp() override { ASSERT_TRUE(Base::has_disk()) << "the suite's disk was not made"; }

  void TearDown() override {
    if (Base::has_disk()) {
      EXPECT_EQ(Base::shared_disk().image.checksum(), checksum_) << "tarvik changed the image";
    }
  }

  static const std::string& image_checksum() { return checksum_; }

 private:
  static inline std::string checksum_;
};

// ---------------------------------------------------------------------------------------------
// Names as the volume has them.

class NamesKeptTest : public SafeWriteTest<NamesKeptTest> {
 public:
  static void make_disk() {
    const fs::path root = source();
    // Two names that one made-safe name would merge.
    write_source_file(root, "report:v1.txt", "the first report\n");
    write_source_file(root, "report_v1.txt", "the second report, a longer one\n");
    int seed = 0;
    for (const char c : std::string_view(":*?\"<>|\\")) {
      write_source_file(root, std::string("name") + c + "file.txt",
                        hole_free_bytes(100 + static_cast<std::size_t>(seed), seed));
      ++seed;
    }
    // A folder whose made-safe name would be the file's beside it.
    write_source_file(root, "x:y/inside.txt", "in the folder x:y\n");
    write_source_file(root, "x_y", "the file x_y\n");
    // Bytes that are not UTF-8 are a name all the same.
    write_source_file(root, "latin1_\xe9t\xe9.txt", "a Latin-1 name\n");
    set_disk(std::make_unique<Disk>(scratch() / "disk.img", root, 1024, 4096));
  }
};

TEST_F(NamesKeptTest, EveryNameComesOutUnchangedWithItsOwnBytes) {
  // What the volume holds, by debugfs, is what the source tree says.
  const std::string listing = run_debugfs(shared_disk().image, Disk::offset(), {"ls -l /"});
  for (const char* name : {" report:v1.txt\n", " report_v1.txt\n", " x:y\n", " x_y\n"}) {
    ASSERT_NE(listing.find(name), std::string::npos) << name << " is not on the volume\n"
                                                     << listing;
  }
  std::map<std::string, std::string> expected = tree_state(source());
  expected.erase(".");
  expected["lost+found"] = "folder";

  const MountedTmpfs tmpfs(out / "tmpfs");
  struct Destination {
    const char* name;
    fs::path to;
  };
  const Destination destinations[] = {{"the temporary folder's file system", out / "disk" / "to"},
                                      {"a tmpfs", out / "tmpfs" / "to"}};
  for (const Destination& destination : destinations) {
    SCOPED_TRACE(destination.name);
    if (destination.to.parent_path() == out / "tmpfs" && !tmpfs.mounted()) {
      ADD_FAILURE() << "cannot mount a tmpfs here: " << tmpfs.error();
      continue;
    }
    const ExtractRun run = extract(disk(), destination.to);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::map<std::string, std::string> got = tree_state(destination.to);
    got.erase(".");
    EXPECT_EQ(got, expected);
    const auto files = std::count_if(expected.begin(), expected.end(), [](const auto& entry) {
      return entry.second.starts_with("file");
    });
    EXPECT_EQ(saved(run), static_cast<std::uint64_t>(files));
    EXPECT_TRUE(paths_in(run, "renamed").empty()) << run.summary.dump(2);
    EXPECT_TRUE(paths_in(run, "failed").empty()) << run.summary.dump(2);
  }
}

// ---------------------------------------------------------------------------------------------
// What was in the destination before the run, under the recovered file's name, by duplicate
// mode.

constexpr const char* kRecovered = "the bytes of docs/a.txt on the volume\n";

class DuplicateTest : public SafeWriteTest<DuplicateTest> {
 public:
  static void make_disk() {
    write_source_file(source(), "top.txt", "at the top\n");
    write_source_file(source(), "docs/a.txt", kRecovered);
    write_source_file(source(), "docs/b.txt", hole_free_bytes(3000, 1));
    write_source_file(source(), "docs/sub/c.txt", "one folder down\n");
    set_disk(std::make_unique<Disk>(scratch() / "disk.img", source(), 1024, 4096));
  }

 protected:
  // The files of the volume besides docs/a.txt: whatever was planted, they come out whole.
  static void expect_the_others_whole(const fs::path& to) {
    for (const char* other : {"top.txt", "docs/b.txt", "docs/sub/c.txt"}) {
      EXPECT_TRUE(holds(to / other, read_file(source() / other))) << other;
    }
  }
};

// What the recovered docs/a.txt becomes.
enum class Becomes {
  Renamed,   // saved as "Copy (1 ) of a.txt", what was there untouched
  Skipped,   // listed as skipped, what was there untouched
  Replaced,  // what was there replaced by a new file of the recovered bytes
  Failed,    // listed as failed with a reason, what was there untouched
};

struct Planted {
  const char* name;
  // Puts something at target, the recovered file's name in the destination, before the run;
  // outside is the canary folder beside the destination.
  std::function<void(const fs::path& target, const fs::path& outside)> plant;
  Becomes on_overwrite;
  bool image_at_target = false;  // what is there is the disk image, and the run reads it there
};

TEST_F(DuplicateTest, WhatWasThereBeforeTheRunIsRenamedSkippedOrReplacedNeverWrittenThrough) {
  const Planted planted[] = {
      {"a file, with a hard link to it kept outside",
       [](const fs::path& target, const fs::path& outside) {
         write_source_file(target.parent_path(), target.filename(), "the old bytes\n");
         fs::create_hard_link(target, outside / "kept link to the old file");
       },
       Becomes::Replaced},
      {"a hard link to a file outside",
       [](const fs::path& target, const fs::path& outside) {
         fs::create_hard_link(outside / "canary.txt", target);
       },
       Becomes::Replaced},
      {"a link to a file outside",
       [](const fs::path& target, const fs::path& outside) {
         fs::create_symlink(outside / "canary.txt", target);
       },
       Becomes::Failed},
      {"a dangling link to a name outside",
       [](const fs::path& target, const fs::path& outside) {
         fs::create_symlink(outside / "not there yet.txt", target);
       },
       Becomes::Failed},
      {"a FIFO",
       [](const fs::path& target, const fs::path&) {
         ASSERT_EQ(::mkfifo(target.c_str(), 0666), 0) << std::strerror(errno);
       },
       Becomes::Failed},
      {"a character device (/dev/null's numbers)",
       [](const fs::path& target, const fs::path&) {
         ASSERT_EQ(::mknod(target.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0)
             << std::strerror(errno);
       },
       Becomes::Failed},
      {"the disk image, hard-linked",
       [](const fs::path& target, const fs::path&) { fs::create_hard_link(disk(), target); },
       Becomes::Failed, true},
      {"the disk image, moved there",
       [](const fs::path& target, const fs::path&) { fs::copy_file(disk(), target); },
       Becomes::Failed, true},
  };
  const std::map<std::string, Becomes> modes = {
      {"rename", Becomes::Renamed}, {"skip", Becomes::Skipped}, {"overwrite", Becomes::Replaced}};
  int index = 0;
  for (const Planted& p : planted) {
    for (const auto& [mode, by_mode] : modes) {
      SCOPED_TRACE(std::string(p.name) + ", --duplicates " + mode);
      const Becomes becomes = mode == "overwrite" ? p.on_overwrite : by_mode;
      const fs::path base = out / std::to_string(++index);
      const fs::path to = base / "to";
      const fs::path outside = base / "outside";
      make_canary(outside);
      const fs::path target = to / "docs/a.txt";
      fs::create_directories(target.parent_path());
      p.plant(target, outside);
      if (HasFatalFailure()) {
        return;
      }
      const auto canary = tree_state(outside);
      const std::string before = state_of(target);

      const ExtractRun run =
          extract(p.image_at_target ? target.string() : disk(), to, {"--duplicates", mode});

      EXPECT_EQ(tree_state(outside), canary) << "something outside the destination changed";
      EXPECT_EQ(ImageFile(disk()).checksum(), image_checksum()) << "the image changed";
      EXPECT_EQ(run.exit_code, becomes == Becomes::Failed ? 3 : 0) << run.err;
      expect_the_others_whole(to);

      const fs::path copy = to / "docs/Copy (1 ) of a.txt";
      std::map<std::string, std::string> renamed;
      std::set<std::string> skipped;
      std::set<std::string> failed;
      switch (becomes) {
        case Becomes::Renamed:
          renamed[target.string()] = copy.string();
          EXPECT_TRUE(holds(copy, kRecovered));
          break;
        case Becomes::Skipped:
          skipped.insert(target.string());
          break;
        case Becomes::Replaced:
          EXPECT_TRUE(holds(target, kRecovered));
          break;
        case Becomes::Failed:
          failed.insert(target.string());
          for (const auto& [path, reason] : details_in(run, "failed", "reason")) {
            EXPECT_FALSE(reason.empty()) << path << " failed with no reason";
          }
          break;
      }
      if (becomes != Becomes::Replaced) {
        EXPECT_EQ(state_of(target), before) << "what was at the name changed";
      }
      if (becomes != Becomes::Renamed) {
        EXPECT_EQ(state_of(copy), "nothing");
      }
      EXPECT_EQ(details_in(run, "renamed", "as"), renamed);
      EXPECT_EQ(paths_in(run, "skipped"), skipped);
      EXPECT_EQ(paths_in(run, "failed"), failed);
      EXPECT_TRUE(paths_in(run, "folders_lost").empty()) << run.summary.dump(2);
      const bool counted = becomes == Becomes::Renamed || becomes == Becomes::Replaced;
      EXPECT_EQ(saved(run), counted ? 4u : 3u);
    }
  }
}

TEST_F(DuplicateTest, AFolderLinkedOutOfTheDestinationIsLostWithWhatIsBelowIt) {
  std::uint64_t below_docs = 0;
  for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(source() / "docs")) {
    ++below_docs;
  }
  ASSERT_EQ(below_docs, 4u);  // a.txt, b.txt, sub, sub/c.txt
  for (const char* mode : {"rename", "skip", "overwrite"}) {
    SCOPED_TRACE(std::string("--duplicates ") + mode);
    const fs::path base = out / mode;
    const fs::path to = base / "to";
    const fs::path outside = base / "outside";
    make_canary(outside);
    fs::create_directories(to);
    fs::create_directory_symlink(outside / "elsewhere", to / "docs");
    const auto canary = tree_state(outside);

    const ExtractRun run = extract(disk(), to, {"--duplicates", mode});

    EXPECT_EQ(tree_state(outside), canary) << "something was written outside the destination";
    EXPECT_EQ(run.exit_code, 3) << run.err;
    EXPECT_EQ(
        details_in(run, "folders_lost", "entries"),
        (std::map<std::string, std::string>{{(to / "docs").string(), std::to_string(below_docs)}}));
    EXPECT_EQ(state_of(to / "docs"), "link to " + (outside / "elsewhere").string());
    EXPECT_TRUE(holds(to / "top.txt", read_file(source() / "top.txt")));
    EXPECT_EQ(saved(run), 1u);
    EXPECT_TRUE(paths_in(run, "failed").empty()) << run.summary.dump(2);
  }
}

// ---------------------------------------------------------------------------------------------
// Two entries of the volume that come to one name on the host.

class SameNameTest : public SafeWriteTest<SameNameTest> {
 public:
  static void make_disk() {
    for (const auto& [name, bytes] : kFiles) {
      write_source_file(source(), name, bytes);
    }
    set_disk(std::make_unique<Disk>(scratch() / "disk.img", source(), 1024, 4096));
    // No file system lets these names be made: one byte of each is changed in the root's folder
    // block, the entries' lengths left as they are.
    const Disk& made = shared_disk();
    const std::string blocks = run_debugfs(made.image, Disk::offset(), {"blocks /"});
    const std::uint64_t root_block = std::stoull(blocks);
    const std::uint64_t at = Disk::offset() + root_block * made.block_size;
    const auto bytes = made.image.read_bytes(at, made.block_size);
    const std::string block(bytes.begin(), bytes.end());
    for (const auto& [from, to] : kPlanted) {
      const auto found = block.find(from);
      ASSERT_NE(found, std::string::npos) << from << " is not in the root's block";
      ASSERT_EQ(block.find(from, found + 1), std::string::npos) << from << " is there twice";
      made.image.write_bytes(
          at + found, std::span(reinterpret_cast<const std::uint8_t*>(to.data()), to.size()));
    }
    // debugfs reads the entries under their new names (it prints a NUL as \x00).
    const std::string listing = run_debugfs(made.image, Disk::offset(), {"ls -l /"});
    for (const char* name : {" slash/here.txt\n", " nul\\x00here.txt\n", " ...\n"}) {
      ASSERT_NE(listing.find(name), std::string::npos) << name << " not planted:\n" << listing;
    }
  }

 protected:
  static inline const std::map<std::string, std::string> kFiles = {
      {"slash_here.txt", "the file whose name has an underscore\n"},
      {"slash~here.txt", "the file whose name will hold a slash, longer\n"},
      {"nul_here.txt", "the other file with an underscore\n"},
      {"nul~here.txt", "the file whose name will hold a NUL byte\n"},
      {"~~~", "the file whose name will be three dots\n"},
      {"keep.txt", "a plain name\n"},
  };
  static inline const std::map<std::string, std::string> kPlanted = {
      {"slash~here.txt", "slash/here.txt"},
      {"nul~here.txt", std::string("nul\0here.txt", 12)},
      {"~~~", "..."},
  };
};

TEST_F(SameNameTest, BothEntriesAreKeptOneUnderACopyNameWhateverTheMode) {
  for (const char* mode : {"rename", "skip", "overwrite"}) {
    SCOPED_TRACE(std::string("--duplicates ") + mode);
    const fs::path to = out / mode;
    const ExtractRun run = extract(disk(), to, {"--duplicates", mode});
    EXPECT_EQ(run.exit_code, 0) << run.err;

    std::map<std::string, std::string> expected{{".", "folder"}, {"lost+found", "folder"}};
    for (const char* name : {"keep.txt", "slash_here.txt", "nul_here.txt"}) {
      expected[name] = state_of(source() / name);
    }
    expected["Copy (1 ) of slash_here.txt"] = state_of(source() / "slash~here.txt");
    expected["Copy (1 ) of nul_here.txt"] = state_of(source() / "nul~here.txt");
    expected["___"] = state_of(source() / "~~~");  // a name of only dots
    const auto got = tree_state(to);
    std::set<std::string> got_names;
    std::set<std::string> expected_names;
    for (const auto& [name, state] : got) {
      got_names.insert(name);
    }
    for (const auto& [name, state] : expected) {
      expected_names.insert(name);
    }
    ASSERT_EQ(got_names, expected_names);
    // Which of the two holding one name came first is the scan's order: each pair of names
    // holds the pair of files, each whole.
    for (const auto& [plain, planted] : {std::pair{"slash_here.txt", "slash~here.txt"},
                                         std::pair{"nul_here.txt", "nul~here.txt"}}) {
      const std::set<std::string> out_states{got.at(plain),
                                             got.at("Copy (1 ) of " + std::string(plain))};
      const std::set<std::string> in_states{state_of(source() / plain),
                                            state_of(source() / planted)};
      EXPECT_EQ(out_states, in_states) << plain;
    }
    EXPECT_EQ(got.at("keep.txt"), expected.at("keep.txt"));
    EXPECT_EQ(got.at("___"), expected.at("___"));
    EXPECT_EQ(details_in(run, "renamed", "as"),
              (std::map<std::string, std::string>{
                  {(to / "slash_here.txt").string(), (to / "Copy (1 ) of slash_here.txt").string()},
                  {(to / "nul_here.txt").string(), (to / "Copy (1 ) of nul_here.txt").string()}}));
    EXPECT_EQ(saved(run), kFiles.size());
    EXPECT_TRUE(paths_in(run, "skipped").empty()) << run.summary.dump(2);
    EXPECT_TRUE(paths_in(run, "failed").empty()) << run.summary.dump(2);
  }
}

// ---------------------------------------------------------------------------------------------
// Empty files, times and permission bits.

struct SourceEntry {
  const char* path;
  const char* contents;  // nullptr: a folder
  ::mode_t mode;
};

// Folders come before what they hold.
constexpr SourceEntry kAttributed[] = {
    {"marker", "", 0644},
    {"shared.txt", "anyone may write this\n", 0666},  // more than the umask lets through
    {"secret.txt", "only the owner\n", 0600},
    {"setuid_tool", "#!/bin/sh\necho tool\n", 04755},
    {"pkg", nullptr, 0750},
    {"pkg/__init__.py", "", 0644},
    {"pkg/module.py", "print('module')\n", 0640},
    {"pkg/run.sh", "#!/bin/sh\n", 0755},
    {"setgid_group", nullptr, 02775},
    {"setgid_group/notes.txt", "in a setgid folder\n", 0664},
    {"sticky_tmp", nullptr, 01777},
    {"read_only", nullptr, 0555},
    {"read_only/inside.txt", "in a folder nobody may write\n", 0444},
};

class AttributesTest : public SafeWriteTest<AttributesTest> {
 public:
  static void make_disk() {
    const fs::path root = source();
    for (const SourceEntry& entry : kAttributed) {
      if (entry.contents == nullptr) {
        fs::create_directories(root / entry.path);
      } else {
        write_source_file(root, entry.path, entry.contents);
      }
    }
    fs::create_symlink("pkg/run.sh", root / "link_to_run");
    // Modes and times last: making an entry changes its folder's time.
    std::time_t when = 1'100'000'000;
    for (const SourceEntry& entry : kAttributed) {
      const fs::path path = root / entry.path;
      ASSERT_EQ(::chmod(path.c_str(), entry.mode), 0) << path;
      when += 86'400 + 7;
      const ::timespec times[2] = {{when, 0}, {when, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }
    set_disk(std::make_unique<Disk>(scratch() / "disk.img", root, 1024, 4096));
  }

 protected:
  // The volume's own word for each of the paths: debugfs's stat.
  static std::map<std::string, DebugfsInode> volume_inodes(const std::vector<std::string>& paths,
                                                           const fs::path& command_file) {
    std::vector<std::string> requests;
    for (const std::string& path : paths) {
      requests.push_back("stat /" + path);
    }
    const auto outputs =
        run_debugfs_batch(shared_disk().image, Disk::offset(), requests, command_file.string());
    std::map<std::string, DebugfsInode> inodes;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      inodes[paths[i]] = parse_debugfs_stat(outputs[i]);
    }
    return inodes;
  }

  // The entry at `at` has the volume's permission bits (never setuid, setgid or sticky) and
  // modification time.
  static void expect_attributes(const fs::path& at, const DebugfsInode& inode) {
    struct stat info {};
    ASSERT_EQ(::lstat(at.c_str(), &info), 0) << at << " was not made";
    EXPECT_EQ(info.st_mode & 07777, inode.permissions & 0777) << at;
    EXPECT_EQ(info.st_mtim.tv_sec, static_cast<std::time_t>(inode.mtime)) << at;
  }
};

TEST_F(AttributesTest, EmptyFilesAreMadeAndEveryEntryHasTheVolumesTimeAndPermissionBits) {
  std::vector<std::string> paths{"lost+found"};
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  for (const SourceEntry& entry : kAttributed) {
    paths.push_back(entry.path);
    if (entry.contents != nullptr) {
      ++files;
      bytes += std::string_view(entry.contents).size();
    }
  }
  const auto inodes = volume_inodes(paths, out / "stat requests");
  // The fixture shows the cases only if the volume carries the special bits and the times given.
  ASSERT_EQ(inodes.at("setuid_tool").permissions, 04755u);
  ASSERT_EQ(inodes.at("setgid_group").permissions, 02775u);
  ASSERT_EQ(inodes.at("sticky_tmp").permissions, 01777u);
  ASSERT_EQ(inodes.at("marker").size, 0u);
  struct stat source_info {};
  ASSERT_EQ(::stat((source() / "pkg").c_str(), &source_info), 0);
  ASSERT_EQ(static_cast<std::time_t>(inodes.at("pkg").mtime), source_info.st_mtim.tv_sec);

  const fs::path to = out / "to";
  const ExtractRun run = extract(disk(), to);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(saved(run), files) << run.summary.dump(2);
  EXPECT_EQ(run.summary.value("bytes", std::uint64_t{0}), bytes);
  EXPECT_TRUE(paths_in(run, "skipped").empty()) << run.summary.dump(2);
  for (const SourceEntry& entry : kAttributed) {
    SCOPED_TRACE(entry.path);
    if (entry.contents != nullptr) {
      EXPECT_TRUE(holds(to / entry.path, entry.contents));
    } else {
      EXPECT_EQ(state_of(to / entry.path), "folder");
    }
  }
  for (const std::string& path : paths) {
    expect_attributes(to / path, inodes.at(path));
  }
  EXPECT_EQ(state_of(to / "link_to_run"), "nothing") << "symbolic links are not made";
}

TEST_F(AttributesTest, AnEmptyFileChosenByItsPathIsMade) {
  const auto inodes = volume_inodes({"pkg/__init__.py", "marker"}, out / "stat requests");
  const fs::path to = out / "to";
  const ExtractRun run = extract(disk(), to, {"pkg/__init__.py", "/marker"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(saved(run), 2u) << run.summary.dump(2);
  EXPECT_EQ(tree_state(to),
            (std::map<std::string, std::string>{{".", "folder"},
                                                {"__init__.py", state_of(source() / "marker")},
                                                {"marker", state_of(source() / "marker")}}));
  expect_attributes(to / "__init__.py", inodes.at("pkg/__init__.py"));
  expect_attributes(to / "marker", inodes.at("marker"));
}

// ---------------------------------------------------------------------------------------------
// A folder linked twice.

class LinkedTwiceTest : public SafeWriteTest<LinkedTwiceTest> {
 public:
  static void make_disk() {
    write_source_file(source(), "root_one.txt", "the root's first file\n");
    write_source_file(source(), "root_two.txt", hole_free_bytes(1500, 1));
    write_source_file(source(), "sub/in_sub.txt", "in sub\n");
    write_source_file(source(), "sub/deeper/in_deeper.txt", "two folders down\n");
    set_disk(std::make_unique<Disk>(scratch() / "disk.img", source(), 1024, 4096));
    // Entries that lead back up the tree: to the root, and from deeper to sub.
    const Disk& made = shared_disk();
    run_debugfs(made.image, Disk::offset(), {"ln <2> /sub/back", "ln /sub /sub/deeper/up"}, true);
    const DebugfsInode back =
        parse_debugfs_stat(run_debugfs(made.image, Disk::offset(), {"stat /sub/back"}));
    ASSERT_EQ(back.number, 2u);
    const DebugfsInode up =
        parse_debugfs_stat(run_debugfs(made.image, Disk::offset(), {"stat /sub/deeper/up"}));
    const DebugfsInode linked =
        parse_debugfs_stat(run_debugfs(made.image, Disk::offset(), {"stat /sub"}));
    ASSERT_EQ(up.number, linked.number);
  }
};

TEST_F(LinkedTwiceTest, EachFolderComesOutOnceAndTheRepeatsAreListedAsSkipped) {
  const fs::path to = out / "to";
  const ExtractRun run = extract(disk(), to);
  EXPECT_EQ(run.exit_code, 0) << run.err;

  // Every file once, at its own path, and nothing else.
  std::map<std::string, std::string> files;
  for (const auto& [path, state] : tree_state(to)) {
    if (state != "folder") {
      files[path] = state;
    }
  }
  std::map<std::string, std::string> expected;
  for (const auto& [path, state] : tree_state(source())) {
    if (state != "folder") {
      expected[path] = state;
    }
  }
  EXPECT_EQ(files, expected);
  EXPECT_EQ(saved(run), expected.size());
  // A repeat may be made as a folder, but an empty one.
  for (const char* repeat : {"sub/back", "sub/deeper/up"}) {
    const std::string state = state_of(to / repeat);
    EXPECT_TRUE(state == "nothing" || (state == "folder" && fs::is_empty(to / repeat)))
        << repeat << " is " << state;
  }
  // The repeat of the root is listed. The scan keeps one place for any other folder, so its
  // second entry may never reach the run; listed, it is listed as skipped too.
  const std::set<std::string> skipped = paths_in(run, "skipped");
  EXPECT_TRUE(skipped.contains((to / "sub/back").string())) << run.summary.dump(2);
  for (const std::string& path : skipped) {
    EXPECT_TRUE(path == (to / "sub/back").string() || path == (to / "sub/deeper/up").string())
        << path;
  }
  EXPECT_TRUE(paths_in(run, "failed").empty()) << run.summary.dump(2);
  EXPECT_TRUE(paths_in(run, "folders_lost").empty()) << run.summary.dump(2);
}

}  // namespace
}  // namespace tarvik
