// tarvik extract on volumes that mke2fs filled from known folders: every file comes out whole
// (holes as holes, at full size), and a file whose path or name does not fit the destination is
// named in the summary, never dropped without a word.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/command.h"
#include "support/debugfs_stat.h"
#include "support/ext_filesystem.h"
#include "support/file_tree.h"
#include "support/image_file.h"
#include "support/partition_writer.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;
namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;
constexpr std::uint64_t kGiB = 1024 * kMiB;
constexpr std::uint32_t kFirstVolume = 2048;  // sector

CommandResult tarvik(const std::vector<std::string>& args) {
  std::vector<std::string> argv{TARVIK_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv);
}

struct Volume {
  std::uint32_t block_size;
  std::uint64_t blocks;
  fs::path source;
};

std::uint32_t volume_sectors(const Volume& v) {
  return static_cast<std::uint32_t>(v.blocks * (v.block_size / 512));
}

std::uint32_t volume_start(const std::vector<Volume>& volumes, std::size_t index) {
  std::uint32_t start = kFirstVolume;
  for (std::size_t i = 0; i < index; ++i) {
    start += volume_sectors(volumes[i]);
  }
  return start;
}

// An MBR image holding one ext2 volume per entry, each made by mke2fs -d from its source.
std::unique_ptr<ImageFile> make_image(const fs::path& path, const std::vector<Volume>& volumes) {
  const std::uint32_t end = volume_start(volumes, volumes.size());
  auto image =
      std::make_unique<ImageFile>(ImageFile::create(path, std::uint64_t{end} * 512 + kMiB));
  std::vector<PartitionSpec> entries;
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    FilesystemSpec mkfs;
    mkfs.block_size = volumes[i].block_size;
    mkfs.source = volumes[i].source;
    mkfs.offset_bytes = std::uint64_t{volume_start(volumes, i)} * 512;
    mkfs.blocks = volumes[i].blocks;
    make_filesystem(*image, mkfs);
    entries.push_back({kTypeLinux, volume_start(volumes, i), volume_sectors(volumes[i])});
  }
  write_mbr(*image, entries);
  return image;
}

// tarvik extract IMAGE --volume N --to DIR --json ARGS...: the exit status and the summary.
std::pair<int, Json> extract(const ImageFile& image, int volume, const fs::path& to,
                             const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv{
      "extract", image.path().string(), "--volume", std::to_string(volume),
      "--to",    to.string(),           "--json"};
  argv.insert(argv.end(), args.begin(), args.end());
  const CommandResult result = tarvik(argv);
  Json summary = Json::parse(result.out, nullptr, false);
  EXPECT_FALSE(summary.is_discarded()) << "not JSON:\n" << result.out << result.err;
  return {result.exit_code, summary.is_discarded() ? Json::object() : summary};
}

// The paths of one list of the summary ("failed", "skipped", "folders_lost"...).
std::set<std::string> paths_in(const Json& summary, const char* list) {
  std::set<std::string> paths;
  if (summary.contains(list)) {
    for (const Json& entry : summary[list]) {
      paths.insert(entry["path"].get<std::string>());
    }
  }
  return paths;
}

void expect_nothing_left_out(const Json& summary) {
  for (const char* list : {"saved_incomplete", "failed", "folders_lost"}) {
    EXPECT_TRUE(summary.value(list, Json::array()).empty()) << list << ": " << summary[list];
  }
}

// --- Holes ---

class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Writes a file of `size` bytes holding `data` at the given offsets; the rest stays a hole.
void write_sparse(const fs::path& path, std::uint64_t size,
                  const std::vector<std::pair<std::uint64_t, std::string>>& data) {
  const FdCloser fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  ASSERT_GE(fd.get(), 0) << path;
  for (const auto& [at, bytes] : data) {
    ASSERT_LE(at + bytes.size(), size);
    ASSERT_EQ(::pwrite(fd.get(), bytes.data(), bytes.size(), static_cast<off_t>(at)),
              static_cast<ssize_t>(bytes.size()));
  }
  ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(size)), 0);
}

// The byte ranges [first, end) the system holds data for; everything else of the file reads as
// zeros.
std::vector<std::pair<off_t, off_t>> data_regions(int fd, off_t size) {
  std::vector<std::pair<off_t, off_t>> regions;
  for (off_t at = 0; at < size;) {
    const off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0) {
      break;  // only a hole is left
    }
    const off_t hole = ::lseek(fd, data, SEEK_HOLE);
    regions.push_back({data, hole});
    at = hole;
  }
  return regions;
}

// Byte for byte equality without reading the holes both files share: every range that either
// file holds data for is compared; outside them both read as zeros.
void expect_same_bytes(const fs::path& source, const fs::path& output) {
  const FdCloser a(::open(source.c_str(), O_RDONLY));
  const FdCloser b(::open(output.c_str(), O_RDONLY));
  ASSERT_GE(a.get(), 0) << source;
  ASSERT_GE(b.get(), 0) << output << " was not saved";
  struct stat sa {};
  struct stat sb {};
  ASSERT_EQ(::fstat(a.get(), &sa), 0);
  ASSERT_EQ(::fstat(b.get(), &sb), 0);
  ASSERT_EQ(sb.st_size, sa.st_size) << output << " is not at its full size";
  auto regions = data_regions(a.get(), sa.st_size);
  const auto more = data_regions(b.get(), sb.st_size);
  regions.insert(regions.end(), more.begin(), more.end());
  std::vector<char> chunk_a(kMiB);
  std::vector<char> chunk_b(kMiB);
  for (const auto& [first, end] : regions) {
    for (off_t at = first; at < end;) {
      const auto length = static_cast<std::size_t>(std::min<off_t>(end - at, kMiB));
      ASSERT_EQ(::pread(a.get(), chunk_a.data(), length, at), static_cast<ssize_t>(length));
      ASSERT_EQ(::pread(b.get(), chunk_b.data(), length, at), static_cast<ssize_t>(length));
      ASSERT_TRUE(std::equal(chunk_a.begin(), chunk_a.begin() + static_cast<off_t>(length),
                             chunk_b.begin()))
          << output << " differs from its source in bytes " << at << "-" << at + length - 1;
      at += static_cast<off_t>(length);
    }
  }
}

struct HoleFile {
  const char* name;
  std::uint64_t size;
  std::vector<std::pair<std::uint64_t, std::string>> data;  // written; the rest is a hole
  bool zeros_written = false;  // written as zeros from start to end instead
  // What the volume must keep of it: at most this many data blocks (mke2fs -d leaves blocks of
  // zeros out), so that the case really reaches the reader as holes.
  std::size_t max_data_blocks;
};

std::vector<HoleFile> hole_files() {
  return {
      {"trailing_hole.bin", 70000 + 123, {{0, hole_free_bytes(9000, 1)}}, false, 9},
      {"written_zeros.bin", 20000 + 7, {}, true, 0},
      {"only_hole.bin", 100000, {}, false, 0},
      {"middle_hole.bin",
       300000 + 11,
       {{0, hole_free_bytes(5000, 2)}, {250000, hole_free_bytes(50011, 3)}},
       false,
       5 + 50 + 2},
      // Data at its start, across a block boundary in its middle, and up to its last byte: the
      // end lies past every 32-bit byte count and in the triple indirect range of both block
      // sizes.
      {"five_gib.bin",
       5 * kGiB,
       {{0, hole_free_bytes(4000, 4)},
        {5 * kGiB / 2 - 100, hole_free_bytes(3000, 5)},
        {5 * kGiB - 1000, hole_free_bytes(1000, 6)}},
       false,
       12},
  };
}

void build_hole_source(const fs::path& root) {
  fs::create_directories(root);
  for (const HoleFile& file : hole_files()) {
    if (file.zeros_written) {
      std::ofstream(root / file.name, std::ios::binary) << std::string(file.size, '\0');
    } else {
      write_sparse(root / file.name, file.size, file.data);
    }
  }
}

TEST(WholeFilesTest, HolesComeOutAsZerosAtFullSizeAndStayHoles) {
  TempDir dir;
  const fs::path source = dir / "source";
  build_hole_source(source);
  const std::vector<Volume> volumes = {{1024, 8192, source}, {4096, 2048, source}};
  const auto image = make_image(dir / "holes.img", volumes);

  std::uint64_t total = 0;
  for (const HoleFile& file : hole_files()) {
    total += file.size;
  }
  for (std::size_t v = 0; v < volumes.size(); ++v) {
    SCOPED_TRACE("block size " + std::to_string(volumes[v].block_size));
    // The volume stores the holes as holes, and the large file's end through its triple
    // indirect block; otherwise the case would not be shown.
    const std::uint64_t offset = std::uint64_t{volume_start(volumes, v)} * 512;
    for (const HoleFile& file : hole_files()) {
      const DebugfsInode inode =
          parse_debugfs_stat(run_debugfs(*image, offset, {std::string("stat /") + file.name}));
      ASSERT_EQ(inode.size, file.size) << file.name;
      ASSERT_LE(inode.data_blocks.size(), file.max_data_blocks) << file.name;
    }
    const std::uint64_t p = volumes[v].block_size / 4;
    const DebugfsInode huge =
        parse_debugfs_stat(run_debugfs(*image, offset, {"stat /five_gib.bin"}));
    ASSERT_FALSE(huge.data_blocks.empty());
    ASSERT_GE(huge.data_blocks.rbegin()->first, 12 + p + p * p);

    const fs::path to = dir / ("out" + std::to_string(v + 1));
    const auto [status, summary] = extract(*image, static_cast<int>(v + 1), to);
    EXPECT_EQ(status, 0) << summary.dump(2);
    EXPECT_EQ(summary.value("saved", std::size_t{0}), hole_files().size());
    EXPECT_EQ(summary.value("bytes", std::uint64_t{0}), total);
    expect_nothing_left_out(summary);
    for (const HoleFile& file : hole_files()) {
      SCOPED_TRACE(file.name);
      expect_same_bytes(source / file.name, to / file.name);
    }
    // Written as holes, not as 5 GiB of zeros.
    struct stat info {};
    ASSERT_EQ(::stat((to / "five_gib.bin").c_str(), &info), 0);
    EXPECT_LE(std::uint64_t(info.st_blocks) * 512, kMiB);
  }
}

// --- Long paths ---

// A file of the deep tree: the folders above it, counted from the root, and its name.
struct DeepFile {
  std::size_t depth;
  std::string name;
  std::string contents;
};

std::string level_name(std::size_t depth) {
  char name[32];
  std::snprintf(name, sizeof name, "level_%03zu_abcdefghij", depth);
  return name;  // 20 bytes
}

constexpr std::size_t kDepth = 300;
constexpr std::size_t kLevelBytes = 20 + 1;  // a folder's name and the slash after it

// The path below the root of a file or folder of the deep tree.
std::string deep_path(std::size_t depth, const std::string& name = {}) {
  std::string path;
  for (std::size_t d = 1; d <= depth; ++d) {
    path += (d == 1 ? "" : "/") + level_name(d);
  }
  if (name.empty() || path.empty()) {
    return path + name;
  }
  return path + "/" + name;
}

// Makes kDepth nested folders below root, the files in theirs, through folder handles: the
// paths are longer than any one call takes.
void build_deep_source(const fs::path& root, const std::vector<DeepFile>& files) {
  fs::create_directories(root);
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (std::size_t depth = 0; depth <= kDepth; ++depth) {
    for (const DeepFile& file : files) {
      if (file.depth == depth) {
        const FdCloser out(::openat(fd, file.name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
        ASSERT_GE(out.get(), 0) << file.name;
        ASSERT_EQ(::write(out.get(), file.contents.data(), file.contents.size()),
                  static_cast<ssize_t>(file.contents.size()));
      }
    }
    if (depth < kDepth) {
      const std::string next = level_name(depth + 1);
      ASSERT_EQ(::mkdirat(fd, next.c_str(), 0755), 0);
      const int child = ::openat(fd, next.c_str(), O_RDONLY | O_DIRECTORY);
      ::close(fd);
      fd = child;
      ASSERT_GE(fd, 0);
    }
  }
  ::close(fd);
}

// The contents of the file at relative below root, reached one folder at a time; nothing when it
// is not there.
std::optional<std::string> read_below(const fs::path& root, const std::string& relative) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  std::size_t start = 0;
  while (fd >= 0) {
    const auto slash = relative.find('/', start);
    const std::string part = relative.substr(start, slash - start);
    const int next = ::openat(
        fd, part.c_str(), O_RDONLY | O_NOFOLLOW | (slash == std::string::npos ? 0 : O_DIRECTORY));
    ::close(fd);
    fd = next;
    if (slash == std::string::npos) {
      break;
    }
    start = slash + 1;
  }
  if (fd < 0) {
    return std::nullopt;
  }
  std::string contents;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    contents.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return contents;
}

// Removes a tree too deep for calls that take whole paths.
struct DeepTreeRemover {
  fs::path root;
  ~DeepTreeRemover() { run_command({"rm", "-rf", root.string()}); }
};

TEST(WholeFilesTest, FilesPastThePathLimitAreNamedNeverSilentlyDropped) {
  TempDir dir;
  const DeepTreeRemover remover{dir.path()};
  // A destination of a known length, so that a folder's path ends just short of the limit and
  // leaves room for a name of a few bytes in it.
  constexpr std::size_t kDestinationBytes = 200;
  const std::size_t padding = kDestinationBytes - dir.path().string().size() - 1;
  ASSERT_GT(padding, 0u);
  ASSERT_LE(padding, 255u);
  const std::string to = (dir / std::string(padding, 'd')).string();
  ASSERT_EQ(to.size(), kDestinationBytes);

  // The deepest folder whose path the system still takes, and the room left in it for a name.
  const std::size_t last_depth = (PATH_MAX - 1 - to.size()) / kLevelBytes;
  const std::size_t room = PATH_MAX - 1 - (to.size() + last_depth * kLevelBytes) - 1;
  ASSERT_GE(room, 2u);
  ASSERT_LT(last_depth + 1, kDepth);
  std::vector<DeepFile> files = {{0, "top.txt", ""},
                                 {1, "first.txt", ""},
                                 {120, "middle.txt", ""},
                                 {last_depth, std::string(room, 'f'), ""},
                                 {last_depth, std::string(room + 1, 'g'), ""},
                                 {last_depth + 1, "past.txt", ""},
                                 {250, "deeper.txt", ""},
                                 {kDepth, "bottom.txt", ""}};
  for (DeepFile& file : files) {
    file.contents = "at depth " + std::to_string(file.depth) + ": " + file.name + "\n";
  }
  const fs::path source = dir / "source";
  build_deep_source(source, files);
  const auto image = make_image(dir / "deep.img", {{1024, 4096, source}});

  const auto [status, summary] = extract(*image, 1, to);
  const std::set<std::string> failed = paths_in(summary, "failed");
  EXPECT_TRUE(summary.value("saved_incomplete", Json::array()).empty());

  std::size_t missing = 0;
  std::uint64_t saved = 0;
  for (const DeepFile& file : files) {
    const std::string relative = deep_path(file.depth, file.name);
    const std::string path = to + "/" + relative;
    const bool fits = path.size() < PATH_MAX;
    SCOPED_TRACE(relative.substr(relative.size() > 60 ? relative.size() - 60 : 0) + " (" +
                 std::to_string(path.size()) + " bytes)");
    const std::optional<std::string> got = read_below(to, relative);
    if (got) {
      EXPECT_EQ(*got, file.contents);
      ++saved;
      continue;
    }
    ++missing;
    EXPECT_FALSE(fits) << "a file whose path fits was not saved";
    // Named: as failed, or below a folder the summary gives as lost.
    bool named = failed.contains(path);
    for (const Json& folder : summary.value("folders_lost", Json::array())) {
      named = named || path.starts_with(folder["path"].get<std::string>() + "/");
    }
    EXPECT_TRUE(named) << "left out without a word";
  }
  EXPECT_EQ(summary.value("saved", std::uint64_t{0}), saved);
  // Every folder given as lost is one whose path is too long, with the count of the folders and
  // files below it.
  for (const Json& folder : summary.value("folders_lost", Json::array())) {
    const std::string path = folder["path"].get<std::string>();
    ASSERT_TRUE(path.starts_with(to + "/")) << path;
    EXPECT_GE(path.size(), std::size_t{PATH_MAX});
    const std::size_t depth =
        static_cast<std::size_t>(std::count(path.begin() + to.size(), path.end(), '/'));
    ASSERT_EQ(path, to + "/" + deep_path(depth));
    const auto files_below = std::count_if(files.begin(), files.end(),
                                           [&](const DeepFile& f) { return f.depth >= depth; });
    EXPECT_EQ(folder["entries"].get<std::uint64_t>(), (kDepth - depth) + files_below);
  }
  // The limit is reached in this tree; unless the product reaches past it, files are missing and
  // the run says it is incomplete.
  EXPECT_EQ(status, missing == 0 ? 0 : 3) << missing << " files missing";
}

// --- A duplicate of a 255-byte name ---

constexpr std::string_view kCopyPrefix = "Copy (1 ) of ";
constexpr std::size_t kNameMax = 255;

std::string utf8_stem(std::size_t bytes) {
  // "é" is two bytes: with an odd first byte, any cut at an even length splits one of them.
  std::string stem = "a";
  while (stem.size() + 2 <= bytes) {
    stem += "\xC3\xA9";
  }
  return stem;
}

struct LongName {
  std::string name;
  std::string extension;  // what the copy's name must end with; empty when it has none
};

std::vector<LongName> long_names() {
  return {
      {std::string(kNameMax, 'n'), ""},
      {std::string(kNameMax - 4, 't') + ".txt", ".txt"},
      // The cut of the stem falls inside a two-byte character.
      {utf8_stem(kNameMax - 4) + ".txt", ".txt"},
  };
}

// Checks the copy of name saved beside it, and returns its name.
std::string expect_renamed_copy(const Json& summary, const fs::path& to, const LongName& file,
                                const fs::path& source) {
  const std::string original = (to / file.name).string();
  std::string as;
  for (const Json& entry : summary.value("renamed", Json::array())) {
    if (entry["path"] == original) {
      as = entry["as"].get<std::string>();
    }
  }
  EXPECT_FALSE(as.empty()) << "not listed among renamed files";
  const std::string copy = fs::path(as).filename().string();
  EXPECT_EQ(fs::path(as).parent_path(), to);
  EXPECT_LE(copy.size(), kNameMax);
  EXPECT_TRUE(copy.starts_with(kCopyPrefix)) << copy;
  EXPECT_TRUE(copy.ends_with(file.extension)) << copy;
  // What is kept of the name is its start, cut at a character boundary.
  const std::size_t kept = copy.size() - kCopyPrefix.size() - file.extension.size();
  EXPECT_EQ(copy.substr(kCopyPrefix.size(), kept), file.name.substr(0, kept));
  EXPECT_NO_THROW(static_cast<void>(Json(copy).dump())) << "not UTF-8: " << copy;
  EXPECT_EQ(read_file(to / copy), read_file(source / file.name));
  return copy;
}

TEST(WholeFilesTest, DuplicatesOfA255ByteNameAreRenamedSkippedOrOverwritten) {
  TempDir dir;
  const fs::path source = dir / "source";
  int seed = 10;
  for (const LongName& file : long_names()) {
    ASSERT_EQ(file.name.size(), kNameMax);
    write_source_file(source, file.name,
                      hole_free_bytes(3000 + static_cast<std::size_t>(seed), seed));
    ++seed;
  }
  const auto image = make_image(dir / "names.img", {{1024, 4096, source}});

  struct Case {
    const char* mode;
    bool tampered_kept;  // the first run's files, changed since, are left alone
    bool skipped;        // and listed as skipped
  };
  const Case cases[] = {{"rename", true, false}, {"skip", true, true}, {"overwrite", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const fs::path to = dir / c.mode;
    const auto [first_status, first] = extract(*image, 1, to, {"--duplicates", c.mode});
    ASSERT_EQ(first_status, 0) << first.dump(2);
    ASSERT_EQ(first.value("saved", std::size_t{0}), long_names().size());
    for (const LongName& file : long_names()) {
      std::ofstream(to / file.name, std::ios::binary | std::ios::trunc) << "changed";
    }

    const auto [status, summary] = extract(*image, 1, to, {"--duplicates", c.mode});
    EXPECT_EQ(status, 0) << summary.dump(2);
    expect_nothing_left_out(summary);
    const std::set<std::string> skipped = paths_in(summary, "skipped");
    std::set<std::string> copies;
    for (const LongName& file : long_names()) {
      const std::string path = (to / file.name).string();
      EXPECT_EQ(read_file(path), c.tampered_kept ? "changed" : read_file(source / file.name));
      EXPECT_EQ(skipped.contains(path), c.skipped) << "skipped list";
      if (std::string_view(c.mode) == "rename") {
        copies.insert(expect_renamed_copy(summary, to, file, source));
      }
    }
    if (std::string_view(c.mode) != "rename") {
      EXPECT_TRUE(summary.value("renamed", Json::array()).empty());
    }
    EXPECT_EQ(summary.value("saved", std::size_t{0}), c.skipped ? 0 : long_names().size());
    // Nothing else was written: the files, their copies, lost+found.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(to)) {
      names.insert(entry.path().filename().string());
    }
    std::set<std::string> expected = copies;
    expected.insert("lost+found");
    for (const LongName& file : long_names()) {
      expected.insert(file.name);
    }
    EXPECT_EQ(names, expected);
  }
}

}  // namespace
}  // namespace tarvik
