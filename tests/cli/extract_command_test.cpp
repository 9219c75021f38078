// tarvik extract and tarvik snapshot on an image of two volumes that mke2fs filled from known
// folders: what comes out must be those folders again, byte for byte, with names made safe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kDirectBlocks = 12;

CommandResult tarvik(const std::vector<std::string>& args) {
  std::vector<std::string> argv{TARVIK_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv);
}

struct VolumeLayout {
  const char* type;
  std::uint32_t block_size;
  std::uint32_t inode_size;
  std::uint32_t start;  // sector
  std::uint32_t blocks;
};

// Volume 1 and volume 2 of the image.
constexpr VolumeLayout kVolumes[] = {
    {"ext2", 1024, 128, 2048, 16384},
    {"ext3", 4096, 256, 2048 + 32768, 4096},
};

std::uint32_t volume_sectors(const VolumeLayout& v) {
  return v.blocks * (v.block_size / 512);
}

// A file of `size` bytes whose only data are the given logical blocks (the last one cut at the
// size); every other block is a hole in the source, and so on the volume.
void write_sparse(const fs::path& path, std::uint32_t block_size, std::uint64_t size,
                  const std::vector<std::uint64_t>& blocks, int seed) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  for (const std::uint64_t block : blocks) {
    const std::uint64_t at = block * block_size;
    ASSERT_LT(at, size);
    const std::string bytes =
        hole_free_bytes(static_cast<std::size_t>(std::min<std::uint64_t>(block_size, size - at)),
                        seed + static_cast<int>(block % 1000));
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)),
              static_cast<ssize_t>(bytes.size()));
  }
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}

// The whole direct range written, for the sparse files whose holes lie inside indirect blocks.
std::vector<std::uint64_t> direct_range() {
  std::vector<std::uint64_t> blocks;
  for (std::uint64_t b = 0; b < kDirectBlocks; ++b) {
    blocks.push_back(b);
  }
  return blocks;
}

// First logical block of the triple indirect range of a 1 KiB-block volume.
constexpr std::uint64_t kTripleStart1k = kDirectBlocks + 256 + 256 * 256;

void build_source(const fs::path& root, const VolumeLayout& v) {
  write_source_file(root, "readme.txt", "hello\n");
  write_source_file(root, "empty.txt", "");
  // Longer than one read of consecutive blocks, with a partial last block.
  write_source_file(root, "big.bin", hole_free_bytes(300 * 1024 + 5, 1));
  write_source_file(root, "docs/original.txt", "linked twice\n");
  write_source_file(root, "docs/notes.md", hole_free_bytes(5000, 2));
  write_source_file(root, "docs/empty_in_docs.txt", "");
  write_source_file(root, "docs/sub/inner.txt", "one level down\n");
  fs::create_hard_link(root / "docs/original.txt", root / "hardlink.txt");
  fs::create_symlink("readme.txt", root / "shortcut");
  fs::create_directory_symlink("docs", root / "docs_link");
  write_source_file(root, "Grüße_ファイル.txt", "utf-8 name");
  write_source_file(root, "Ünïcødé_папка/inside.txt", "in a folder with a utf-8 name");
  // Names with the nine characters the system replaces by underscores.
  write_source_file(root, "a:b?c*.txt", "unsafe name");
  write_source_file(root, "q\"<>|\\x", "all the other unsafe characters");
  write_source_file(root, "odd:folder/in?side.txt", "unsafe folder and file names");
  fs::create_directories(root / "empty_folder");
  write_source_file(root, "d1/d2/d3/deep.txt", "three folders down");

  // Holes inside the single indirect range.
  const std::uint64_t p = v.block_size / 4;
  auto sparse = direct_range();
  sparse.insert(sparse.end(), {kDirectBlocks, kDirectBlocks + p / 2, kDirectBlocks + p - 1});
  write_sparse(root / "sparse.bin", v.block_size, (kDirectBlocks + p - 1) * v.block_size + 333,
               sparse, 3);
  // A file as sparse files come: a hole in the direct range, one under the first double indirect
  // entry only after many empty ones, and on 1 KiB blocks one in the triple indirect range; each
  // block must come out at its own offset.
  std::vector<std::uint64_t> natural{0, 2, kDirectBlocks + 3, kDirectBlocks + p + 5 * p + 9};
  if (v.block_size == 1024) {
    natural.push_back(kTripleStart1k + 3 * p * p + 17);
  }
  write_sparse(root / "natural_sparse.bin", v.block_size, (natural.back() + 1) * v.block_size - 9,
               natural, 6);
  if (v.block_size == 1024) {
    // Above 64 MiB: direct, single, every double indirect entry (one block under each, and one
    // in the middle), and two indirect blocks under the triple indirect one.
    auto huge = direct_range();
    huge.insert(huge.end(), {kDirectBlocks, kDirectBlocks + 150});
    for (std::uint64_t entry = 0; entry < p; ++entry) {
      huge.push_back(kDirectBlocks + p + entry * p);
    }
    huge.push_back(kDirectBlocks + p + p * p / 2 + 7);
    huge.insert(huge.end(), {kTripleStart1k, kTripleStart1k + p + 40});
    write_sparse(root / "huge_sparse.bin", v.block_size, (kTripleStart1k + p + 40) * 1024 + 321,
                 huge, 4);
  } else {
    // Into the double indirect range of 4 KiB blocks.
    auto deep = direct_range();
    deep.insert(deep.end(), {kDirectBlocks, kDirectBlocks + p, kDirectBlocks + 2 * p + 100});
    write_sparse(root / "deep_sparse.bin", v.block_size,
                 (kDirectBlocks + 2 * p + 100) * v.block_size + 77, deep, 5);
  }
}

// The host name the system gives a name from the volume: on Linux only "/" and NUL would need
// replacing, and no source tree holds them.
std::string safe(std::string name) {
  return name;
}

std::string safe_path(const fs::path& relative) {
  std::string out;
  for (const auto& part : relative) {
    out += (out.empty() ? "" : "/") + safe(part.string());
  }
  return out;
}

// A tree of folders and files by path relative to its root; files map to where their expected
// bytes are.
struct Tree {
  std::set<std::string> folders;
  std::map<std::string, fs::path> files;
};

// What extracting the source tree must give: every folder (lost+found too), every file, empty
// ones included. Symbolic links are never created: they are not regular files of the scan.
Tree expected_tree(const fs::path& source, const std::string& below = "") {
  Tree tree;
  if (below.empty()) {
    tree.folders.insert("lost+found");
  }
  for (const auto& entry : fs::recursive_directory_iterator(source)) {
    const std::string relative = safe_path(fs::relative(entry.path(), source));
    const std::string path = below.empty() ? relative : below + "/" + relative;
    if (entry.is_symlink()) {
      continue;
    }
    if (entry.is_directory()) {
      tree.folders.insert(path);
    } else {
      tree.files.emplace(path, entry.path());
    }
  }
  return tree;
}

Tree walk_output(const fs::path& root) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = fs::relative(entry.path(), root).generic_string();
    EXPECT_FALSE(entry.is_symlink()) << path;
    if (entry.is_directory()) {
      tree.folders.insert(path);
    } else {
      EXPECT_TRUE(entry.is_regular_file()) << path;
      tree.files.emplace(path, entry.path());
    }
  }
  return tree;
}

std::set<std::string> keys(const std::map<std::string, fs::path>& files) {
  std::set<std::string> names;
  for (const auto& [name, path] : files) {
    names.insert(name);
  }
  return names;
}

void expect_same_tree(const fs::path& output, const Tree& expected) {
  const Tree got = walk_output(output);
  EXPECT_EQ(got.folders, expected.folders);
  EXPECT_EQ(keys(got.files), keys(expected.files));
  for (const auto& [name, source] : expected.files) {
    const auto out = got.files.find(name);
    if (out != got.files.end()) {
      EXPECT_TRUE(same_contents(out->second, source)) << name << " differs from its source";
    }
  }
}

struct Counts {
  std::uint64_t saved = 0;
  std::uint64_t skipped = 0;
  std::uint64_t failed = 0;
  std::uint64_t bytes = 0;
  bool operator==(const Counts&) const = default;
};

void PrintTo(const Counts& c, std::ostream* out) {
  *out << "{saved " << c.saved << ", skipped " << c.skipped << ", failed " << c.failed << ", bytes "
       << c.bytes << "}";
}

// The count lines of the summary extract prints; the lists under some of them are skipped.
Counts parse_counts(const std::string& out) {
  Counts counts;
  const std::pair<const char*, std::uint64_t*> fields[] = {{"files saved: ", &counts.saved},
                                                           {"files skipped: ", &counts.skipped},
                                                           {"files failed: ", &counts.failed},
                                                           {"bytes written: ", &counts.bytes}};
  for (const auto& [label, value] : fields) {
    std::istringstream lines(out);
    std::string line;
    bool found = false;
    while (!found && std::getline(lines, line)) {
      if (line.starts_with(label)) {
        *value = std::stoull(line.substr(std::string_view(label).size()));
        found = true;
      }
    }
    if (!found) {
      ADD_FAILURE() << "no line \"" << label << "\" in:\n" << out;
    }
  }
  return counts;
}

// What extract must count for a source tree: empty files are skipped, the rest saved.
Counts source_counts(const fs::path& source) {
  Counts counts;
  for (const auto& entry : fs::recursive_directory_iterator(source)) {
    if (entry.is_symlink() || !entry.is_regular_file()) {
      continue;
    }
    ++counts.saved;
    counts.bytes += entry.file_size();
  }
  return counts;
}

// One image for the whole suite: the volumes are only read.
class ExtractCommandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    shared_ = std::make_unique<Shared>();
    const VolumeLayout& last = kVolumes[1];
    shared_->image = std::make_unique<ImageFile>(
        ImageFile::create(shared_->dir / "two volumes.img",
                          (std::uint64_t{last.start} + volume_sectors(last)) * 512 + kMiB));
    for (std::size_t i = 0; i < 2; ++i) {
      const VolumeLayout& v = kVolumes[i];
      const fs::path source = source_of(i + 1);
      build_source(source, v);
      FilesystemSpec mkfs;
      mkfs.type = v.type;
      mkfs.block_size = v.block_size;
      mkfs.inode_size = v.inode_size;
      mkfs.source = source;
      mkfs.offset_bytes = std::uint64_t{v.start} * 512;
      mkfs.blocks = v.blocks;
      make_filesystem(*shared_->image, mkfs);
    }
    write_mbr(*shared_->image, {{kTypeLinux, kVolumes[0].start, volume_sectors(kVolumes[0])},
                                {kTypeLinux, kVolumes[1].start, volume_sectors(kVolumes[1])}});
    shared_->checksum = shared_->image->checksum();
  }
  static void TearDownTestSuite() { shared_.reset(); }

  void TearDown() override {
    EXPECT_EQ(image().checksum(), shared_->checksum) << "tarvik changed the image";
  }

  static fs::path source_of(std::size_t volume) {
    return shared_->dir / ("source" + std::to_string(volume));
  }
  static const ImageFile& image() { return *shared_->image; }

  // tarvik COMMAND IMAGE ARGS...
  static CommandResult run(const std::string& command, const std::vector<std::string>& args) {
    std::vector<std::string> argv{command, image().path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return tarvik(argv);
  }

  // Extracts into `to` (made first) and returns the counts printed; the run must succeed.
  static Counts extract(const fs::path& to, std::vector<std::string> args) {
    fs::create_directories(to);
    args.insert(args.end(), {"--to", to.string()});
    const CommandResult result = run("extract", args);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return parse_counts(result.out);
  }

  TempDir out;

 private:
  struct Shared {
    TempDir dir;
    std::unique_ptr<ImageFile> image;
    std::string checksum;
  };
  static std::unique_ptr<Shared> shared_;
};

std::unique_ptr<ExtractCommandTest::Shared> ExtractCommandTest::shared_;

TEST_F(ExtractCommandTest, EveryVolumeComesOutAsItsSourceTree) {
  // The fixture only shows the large-file case if the volume maps the huge file's last blocks
  // through its triple indirect block, holes left as holes.
  const DebugfsInode huge = parse_debugfs_stat(
      run_debugfs(image(), kVolumes[0].start * 512ULL, {"stat /huge_sparse.bin"}));
  ASSERT_GT(huge.size, 64 * kMiB);
  ASSERT_GE(huge.data_blocks.rbegin()->first, kTripleStart1k);
  ASSERT_LT(huge.data_blocks.size(), 400u);

  for (std::size_t volume = 1; volume <= 2; ++volume) {
    SCOPED_TRACE("volume " + std::to_string(volume));
    const fs::path to = out / ("volume" + std::to_string(volume));
    const Counts counts = extract(to, {"--volume", std::to_string(volume)});
    EXPECT_EQ(counts, source_counts(source_of(volume)));
    expect_same_tree(to, expected_tree(source_of(volume)));
  }
  // Names with characters other systems refuse come out as the volume has them.
  EXPECT_EQ(read_file(out / "volume1/a:b?c*.txt"), "unsafe name");
  EXPECT_EQ(read_file(out / "volume2/q\"<>|\\x"), "all the other unsafe characters");
  EXPECT_EQ(read_file(out / "volume2/odd:folder/in?side.txt"), "unsafe folder and file names");
  // An empty file is recovered: its name may be all anyone needs of it.
  EXPECT_TRUE(fs::is_regular_file(out / "volume1/empty.txt"));
  EXPECT_EQ(fs::file_size(out / "volume1/empty.txt"), 0u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(out / "volume1/shortcut")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(out / "volume1/docs_link")));
}

TEST_F(ExtractCommandTest, DuplicateModesOnASecondRunIntoTheSameFolder) {
  const fs::path source = source_of(2) / "docs";
  const std::vector<std::string> with_data = {"original.txt", "notes.md", "sub/inner.txt",
                                              "empty_in_docs.txt"};
  struct Case {
    const char* mode;
    int runs;
    // Written over docs/original.txt after the first run, or nothing.
    const char* tampered;
    int copies;  // "Copy (N ) of" files expected per file
    bool tampered_kept;
    Counts last_run;
  };
  const std::uint64_t docs_bytes = 13 + 5000 + 15;
  const Case cases[] = {
      {"rename", 3, nullptr, 2, false, {4, 0, 0, docs_bytes}},
      {"overwrite",
       2,
       "a much longer text than the file had, which must not survive",
       0,
       false,
       {4, 0, 0, docs_bytes}},
      {"skip", 2, "kept", 0, true, {0, 4, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const fs::path to = out / c.mode;
    Counts counts;
    for (int run = 1; run <= c.runs; ++run) {
      counts = extract(to, {"--volume", "2", "--duplicates", c.mode, "docs"});
      if (run == 1 && c.tampered) {
        std::ofstream(to / "docs/original.txt", std::ios::binary | std::ios::trunc) << c.tampered;
      }
    }
    EXPECT_EQ(counts, c.last_run);

    Tree expected;
    expected.folders = {"docs", "docs/sub"};
    for (const std::string& file : with_data) {
      const fs::path relative = fs::path("docs") / file;
      expected.files.emplace(relative.generic_string(), source / file);
      for (int n = 1; n <= c.copies; ++n) {
        const fs::path copy = relative.parent_path() / ("Copy (" + std::to_string(n) + " ) of " +
                                                        relative.filename().string());
        expected.files.emplace(copy.generic_string(), source / file);
      }
    }
    if (c.tampered_kept) {
      EXPECT_EQ(read_file(to / "docs/original.txt"), c.tampered);
      expected.files.erase("docs/original.txt");
      fs::remove(to / "docs/original.txt");
    }
    expect_same_tree(to, expected);
  }
}

TEST_F(ExtractCommandTest, APathExtractsOnlyWhatItNames) {
  const fs::path source = source_of(2);
  struct Case {
    std::vector<std::string> paths;
    Tree expected;
  };
  Tree docs = expected_tree(source / "docs", "docs");
  docs.folders.insert("docs");
  Tree d2 = expected_tree(source / "d1/d2", "d2");
  d2.folders.insert("d2");
  Tree docs_and_readme = docs;
  docs_and_readme.files.emplace("readme.txt", source / "readme.txt");
  const Case cases[] = {
      {{"docs"}, docs},
      {{"/docs/"}, docs},
      // A folder deeper down is re-created under its own name, without the folders above it.
      {{"d1/d2"}, d2},
      {{"docs/sub/inner.txt"}, {{}, {{"inner.txt", source / "docs/sub/inner.txt"}}}},
      {{"Ünïcødé_папка/inside.txt"}, {{}, {{"inside.txt", source / "Ünïcødé_папка/inside.txt"}}}},
      {{"docs", "readme.txt"}, docs_and_readme},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paths.front());
    const fs::path to = out / std::to_string(++index);
    std::vector<std::string> args{"--volume", "2"};
    args.insert(args.end(), c.paths.begin(), c.paths.end());
    extract(to, args);
    expect_same_tree(to, c.expected);
  }

  for (const char* missing : {"nothing_here", "docs/nothing_here", "readme.txt/below"}) {
    SCOPED_TRACE(missing);
    const fs::path to = out / "missing";
    fs::create_directories(to);
    const CommandResult result =
        run("extract", {"--volume", "2", "--to", to.string(), "docs", missing});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("no folder or file"), std::string::npos) << result.err;
    EXPECT_TRUE(fs::is_empty(to)) << "nothing is copied when a path is not in the scan";
  }
}

TEST_F(ExtractCommandTest, AMissingDestinationIsMadeWithTheFoldersAboveIt) {
  const fs::path to = out / "not" / "there" / "yet";
  const CommandResult result =
      run("extract", {"--volume", "1", "--to", to.string(), "/readme.txt"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(fs::is_regular_file(to / "readme.txt"));
  const fs::path all = out / "all" / "of" / "it";
  ASSERT_EQ(run("extract", {"--volume", "1", "--to", all.string()}).exit_code, 0);
  EXPECT_TRUE(fs::is_regular_file(all / "readme.txt"));
}

TEST_F(ExtractCommandTest, ALinkPlantedAtTheDestinationIsNotWrittenThrough) {
  const fs::path to = out / "linked";
  extract(to, {"--volume", "2", "docs"});
  const fs::path victim = out / "victim.txt";
  std::ofstream(victim, std::ios::binary) << "must stay";
  fs::remove(to / "docs/original.txt");
  fs::create_symlink(victim, to / "docs/original.txt");
  fs::remove(to / "docs/notes.md");

  const CommandResult result =
      run("extract", {"--volume", "2", "--duplicates", "overwrite", "--to", to.string(), "docs"});
  // A file that cannot be created leaves the run incomplete, and the run goes on past it.
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(parse_counts(result.out), (Counts{3, 0, 1, 5000 + 15}));  // the empty file too
  EXPECT_NE(result.err.find("Error creating file : " + (to / "docs/original.txt").string() +
                            ".  Continue Recovery ?"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(read_file(victim), "must stay");
  EXPECT_TRUE(fs::is_symlink(to / "docs/original.txt"));
  EXPECT_TRUE(same_contents(to / "docs/notes.md", source_of(2) / "docs/notes.md"));
}

TEST_F(ExtractCommandTest, ASavedSnapshotExtractsTheSameTree) {
  const CommandResult saved = run("snapshot", {"--volume", "2", "--save", (out / "scan").string()});
  ASSERT_EQ(saved.exit_code, 0) << saved.err;
  const fs::path snapshot = out / "SCAN.VTRZ";
  EXPECT_EQ(saved.out, snapshot.string() + "\n");
  ASSERT_TRUE(fs::is_regular_file(snapshot));

  // Loaded, it lists exactly what the scan listed, for a Normal and an Extensive scan alike.
  for (const bool extensive : {false, true}) {
    std::vector<std::string> scan{"--volume", "2", "--json"};
    std::vector<std::string> save{"--volume", "2", "--save", (out / "mode").string()};
    if (extensive) {
      scan.push_back("--extensive");
      save.push_back("--extensive");
    }
    ASSERT_EQ(run("snapshot", save).exit_code, 0);
    const CommandResult scanned = run("ls", scan);
    const CommandResult loaded = run("ls", {"--snapshot", (out / "MODE.VTRZ").string(), "--json"});
    ASSERT_EQ(scanned.exit_code, 0) << scanned.err;
    ASSERT_EQ(loaded.exit_code, 0) << loaded.err;
    EXPECT_EQ(loaded.out, scanned.out) << "extensive " << extensive;
  }

  const fs::path to = out / "from snapshot";
  const Counts counts = extract(to, {"--snapshot", snapshot.string()});
  EXPECT_EQ(counts, source_counts(source_of(2)));
  expect_same_tree(to, expected_tree(source_of(2)));

  // A file that is not a snapshot is refused before anything is written.
  std::ofstream(out / "NOT.VTRZ", std::ios::binary) << "notasnapshot";
  const fs::path refused = out / "refused";
  fs::create_directories(refused);
  const CommandResult bad =
      run("extract", {"--snapshot", (out / "NOT.VTRZ").string(), "--to", refused.string()});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_NE(bad.err.find("Invalid version of the file found : notasna"), std::string::npos)
      << bad.err;
  EXPECT_TRUE(fs::is_empty(refused));
}

// snapshot --save writes nothing through a link or over the image being read, refuses a folder's
// name, and keeps the old file when the new one does not fit; each says why on stderr. A name it
// cannot write to exits 2, as a file that cannot be opened; a file it could not write whole, 3.
TEST_F(ExtractCommandTest, SnapshotRefusesUnsafeNamesAndKeepsTheOldFileOnAFailedSave) {
  std::optional<FullFolder> full;
  struct Case {
    const char* what;
    std::function<fs::path()> make;  // makes what the name meets; the path shown, or empty to skip
    std::string save;                // --save's argument
    int exit_code;
    std::string reason;
  };
  const Case cases[] = {
      {"a link to the image",
       [&] {
         fs::create_symlink(image().path(), out / "LINK.VTRZ");
         return out / "LINK.VTRZ";
       },
       (out / "link").string(), 2, "it is not a regular file but a symbolic link"},
      {"the image under a second name",
       [&] {
         fs::create_hard_link(image().path(), out / "HARD.VTRZ");
         return out / "HARD.VTRZ";
       },
       (out / "hard").string(), 2, "it is the disk or image being read"},
      {"a folder's name",
       [&] {
         fs::create_directories(out / "snaps");
         return fs::path((out / "snaps").string() + "/");
       },
       (out / "snaps").string() + "/", 2, "it names a folder, not a file"},
      {"a full folder",
       [&] {
         full.emplace(out / "full");
         if (!full->mounted()) {
           return fs::path();
         }
         std::ofstream(out / "full/SCAN.VTRZ", std::ios::binary) << "an old snapshot";
         EXPECT_TRUE(full->fill());
         return out / "full/SCAN.VTRZ";
       },
       (out / "full/scan").string(), 3, std::strerror(ENOSPC)},
  };
  std::string skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path shown = c.make();
    if (shown.empty()) {
      skipped = full->error();
      continue;
    }
    const auto before = folder_listing(out.path());
    const CommandResult result = run("snapshot", {"--volume", "1", "--save", c.save});
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("tarvik: error: Unable to save the recovery snapshot. " +
                              shown.string() + ": " + c.reason + "\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(folder_listing(out.path()), before) << "something was written";
  }
  if (!skipped.empty()) {
    GTEST_SKIP() << "the full folder was not tried: " << skipped;
  }
}

}  // namespace
}  // namespace tarvik
