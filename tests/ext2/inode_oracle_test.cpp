// Inodes and block maps of real ext2/ext3 volumes, read by the engine and compared with debugfs.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "disk/disk.h"
#include "ext2/inode.h"
#include "ext2/volume_geometry.h"
#include "support/debugfs_stat.h"
#include "support/ext_filesystem.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;

constexpr std::uint32_t kStartSector = 2048;
constexpr std::uint32_t kModeTypeBits = 0xF000;
constexpr std::uint32_t kModeRegular = 0x8000;
constexpr std::uint32_t kModeDirectory = 0x4000;

class RecordingMessages final : public Messages {
 public:
  void show_message(MessageKind kind, std::string_view text) override {
    shown.emplace_back(kind, std::string(text));
  }
  Answer ask_yes_no(MessageKind, std::string_view) override { return Answer::No; }
  std::vector<std::pair<MessageKind, std::string>> shown;
};

struct VolumeConfig {
  const char* name;
  const char* type;
  std::uint32_t block_size;
  std::uint32_t inode_size;
  std::uint32_t blocks;
  std::uint32_t blocks_per_group;
};

// Small groups and few inodes per group, so that the files land in several groups.
constexpr VolumeConfig kConfigs[] = {
    {"Ext2Block1kInode128", "ext2", 1024, 128, 8192, 2048},
    {"Ext2Block2kInode256", "ext2", 2048, 256, 4096, 1024},
    {"Ext3Block4kInode256", "ext3", 4096, 256, 8192, 2048},
    {"Ext3Block1kInode256", "ext3", 1024, 256, 8192, 2048},
    {"Ext2Block4kInode128", "ext2", 4096, 128, 8192, 2048},
};

std::uint64_t pointers_per_block(std::uint32_t block_size) {
  return block_size / 4;
}

// Logical blocks written into the deep sparse file: the whole direct range, the first block of
// the single indirect range, data under double indirect entries 0, 1 and 3 (2 stays empty), and
// under the triple indirect one: indirect blocks 0, 1 and 3 of its first double indirect entry,
// and its entry 2 (1 stays empty). A zero map entry ends the list, so the blocks after each gap
// are not listed.
std::vector<std::uint64_t> deep_sparse_logicals(std::uint32_t block_size) {
  const std::uint64_t p = pointers_per_block(block_size);
  std::vector<std::uint64_t> logicals;
  for (std::uint64_t l = 0; l <= kDirectPointers; ++l) {
    logicals.push_back(l);
  }
  const std::uint64_t double_start = kDirectPointers + p;
  const std::uint64_t triple_start = double_start + p * p;
  logicals.insert(logicals.end(),
                  {double_start, double_start + p, double_start + 3 * p, triple_start,
                   triple_start + p, triple_start + 3 * p, triple_start + 2 * p * p});
  return logicals;
}

// Bytes of logical block l of a file: distinct per file and per block.
std::string block_bytes(std::uint32_t block_size, int file, std::uint64_t l) {
  std::string bytes(block_size, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>((file * 37 + l * 11 + i / 512 + 1) % 251 + 1);
  }
  return bytes;
}

std::string dense_contents(std::uint32_t block_size, int file, std::uint64_t blocks,
                           std::size_t tail) {
  std::string contents;
  for (std::uint64_t l = 0; l < blocks; ++l) {
    contents += block_bytes(block_size, file, l);
  }
  contents += block_bytes(block_size, file, blocks).substr(0, tail);
  return contents;
}

void set_mtime(const std::filesystem::path& path, std::uint32_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    throw std::runtime_error("cannot set the time of " + path.string());
  }
}

void write_sparse_file(const std::filesystem::path& path, std::uint32_t block_size, int file,
                       const std::vector<std::uint64_t>& logicals) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    throw std::runtime_error("cannot make " + path.string());
  }
  bool ok = true;
  for (std::size_t i = 0; i < logicals.size(); ++i) {
    const std::string bytes = block_bytes(block_size, file, logicals[i]);
    const std::size_t length = i + 1 == logicals.size() ? block_size / 2 : block_size;
    ok = ok && ::pwrite(fd, bytes.data(), length, static_cast<off_t>(logicals[i] * block_size)) ==
                   static_cast<ssize_t>(length);
  }
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

// The block list the engine's rules give for a block map as debugfs shows it. mke2fs allocates no
// map block for a range without data, so a pointer or map entry is nonzero exactly when some block
// of its range is mapped.
BlockList expected_block_list(const DebugfsInode& inode, std::uint32_t block_size,
                              std::uint64_t volume_blocks) {
  // Every block at its place in the file, holes as 0: the list runs from logical block 0 to the
  // file's last mapped block, or past the indirect range to the end of the indirect block that
  // maps it; but never further than the volume's or the file's number of blocks, whichever is
  // more.
  const std::uint64_t p = pointers_per_block(block_size);
  const auto& map = inode.data_blocks;
  if (map.empty()) {
    return {};
  }
  const std::uint64_t last = map.rbegin()->first;
  const std::uint64_t end =
      last < kDirectPointers ? last + 1 : kDirectPointers + ((last - kDirectPointers) / p + 1) * p;
  const std::uint64_t limit = std::max(volume_blocks, (inode.size + block_size - 1) / block_size);
  BlockList list;
  for (std::uint64_t l = 0; l < std::min(end, limit); ++l) {
    const auto at = map.find(l);
    list.push_back(at == map.end() ? 0 : at->second);
  }
  return list;
}

// One inode the tests compare: how debugfs names it, what debugfs says of it, and for files whose
// bytes are known, those bytes.
struct Target {
  std::string request;  // "<2>" or "/path"
  DebugfsInode stat;
  DebugfsInodeLocation location;
  const std::string* contents = nullptr;
};

// A volume built from a small tree, and what debugfs says of it. Built once per configuration.
struct BuiltVolume {
  explicit BuiltVolume(const VolumeConfig& config);

  VolumeConfig config;
  TempDir dir;
  std::optional<ImageFile> image;
  std::uint64_t offset_bytes = std::uint64_t{kStartSector} * 512;
  std::map<std::string, std::string> contents;  // by debugfs path, for files without holes
  struct SparseFile {
    std::string path;
    std::vector<std::uint64_t> written;  // logical blocks, ascending
    int file = 0;                        // what block_bytes was given for it
  };
  std::vector<SparseFile> sparse_files;  // the deep one first
  DebugfsStats stats;
  std::vector<Target> targets;

  const Target& target(const std::string& request) const {
    for (const auto& t : targets) {
      if (t.request == request) {
        return t;
      }
    }
    throw std::runtime_error("no target " + request);
  }
};

constexpr int kFillerCount = 24;

BuiltVolume::BuiltVolume(const VolumeConfig& volume_config) : config(volume_config) {
  const std::uint32_t bs = config.block_size;
  const std::uint64_t p = pointers_per_block(bs);
  const auto source = dir / "source";
  std::filesystem::create_directories(source);

  int file = 0;
  const auto add_dense = [&](const std::string& name, std::uint64_t blocks, std::size_t tail) {
    const std::string& bytes = contents["/" + name] = dense_contents(bs, ++file, blocks, tail);
    write_source_file(source, name, bytes);
    set_mtime(source / name, 1'000'000'000 + 86'400 * file);
  };
  add_dense("note.txt", 0, 13);
  add_dense("empty", 0, 0);
  add_dense("twelve.bin", kDirectPointers, 0);
  add_dense("thirteen.bin", kDirectPointers + 1, 0);
  add_dense("double.bin", kDirectPointers + p + 3, bs / 3);
  // Long names spread the folder over several blocks; the fillers' inodes run into later groups.
  for (int i = 0; i < kFillerCount; ++i) {
    add_dense("folder/filler-" + std::to_string(i) + "-" + std::string(200, 'x'),
              static_cast<std::uint64_t>(i % 3), 7 * static_cast<std::size_t>(i));
  }
  // Besides the deep one: a hole in the direct range, which ends the direct part, and a file
  // whose direct range is all holes; the single indirect pointer of both is still followed.
  sparse_files = {{"deep.bin", deep_sparse_logicals(bs)},
                  {"gap.bin", {0, 1, 2, 4, 5, kDirectPointers + 1}},
                  {"late.bin", {kDirectPointers, kDirectPointers + 2}}};
  for (auto& sparse : sparse_files) {
    sparse.file = ++file;
    write_sparse_file(source / sparse.path, bs, sparse.file, sparse.written);
    set_mtime(source / sparse.path, 1'500'000'000 + file);
    sparse.path.insert(0, "/");
  }
  set_mtime(source / "folder", 1'600'000'000);

  image.emplace(
      ImageFile::create(dir / "disk.img", offset_bytes + std::uint64_t{config.blocks} * bs));
  FilesystemSpec mkfs;
  mkfs.type = config.type;
  mkfs.block_size = bs;
  mkfs.inode_size = config.inode_size;
  mkfs.label = "oracle";
  mkfs.source = source;
  mkfs.offset_bytes = offset_bytes;
  mkfs.blocks = config.blocks;
  mkfs.extra_options = {"-g", std::to_string(config.blocks_per_group), "-N", "64"};
  make_filesystem(*image, mkfs);

  std::vector<std::string> names = {"<2>", "<11>", "/folder"};
  for (const auto& sparse : sparse_files) {
    names.push_back(sparse.path);
  }
  if (std::string(config.type) == "ext3") {
    names.push_back("<8>");  // the journal: a long file without holes
  }
  for (const auto& [path, bytes] : contents) {
    names.push_back(path);
  }
  std::vector<std::string> requests = {"stats"};
  for (const auto& name : names) {
    requests.push_back("stat " + name);
    requests.push_back("imap " + name);
  }
  const auto outputs =
      run_debugfs_batch(*image, offset_bytes, requests, (dir / "debugfs.cmd").string());
  stats = parse_debugfs_stats(outputs[0]);
  for (std::size_t i = 0; i < names.size(); ++i) {
    Target target{names[i], parse_debugfs_stat(outputs[1 + 2 * i]),
                  parse_debugfs_imap(outputs[2 + 2 * i])};
    if (const auto known = contents.find(names[i]); known != contents.end()) {
      target.contents = &known->second;
    }
    targets.push_back(std::move(target));
  }
}

class InodeOracleTest : public ::testing::TestWithParam<VolumeConfig> {
 protected:
  static void TearDownTestSuite() { built_.clear(); }

  void SetUp() override {
    auto& slot = built_[GetParam().name];
    if (!slot) {
      slot = std::make_unique<BuiltVolume>(GetParam());
    }
    volume = slot.get();
    ASSERT_EQ(disk.open(volume->image->path()), "");
    NoProgress progress;
    const VolumeEntry entry{"oracle", GetParam().blocks * (GetParam().block_size / 512),
                            kStartSector, 0};
    ASSERT_TRUE(is_mounted(read_volume_geometry(disk, entry, session, progress, messages)));
    ASSERT_TRUE(messages.shown.empty());
  }

  // What the engine reads back through the block list of inode n, cut to size bytes.
  std::string read_through_block_list(std::uint32_t n, std::uint64_t size) {
    InodeReader reader(disk, session);
    reader.prepare_block_list(n);
    const std::uint32_t bs = session.geometry.block_size();
    std::string bytes;
    std::vector<std::uint8_t> block(bs);
    for (const std::uint64_t b : session.blocks) {
      if (bytes.size() >= size) {
        break;
      }
      std::fill(block.begin(), block.end(), 0);
      if (b != 0) {
        disk.read_sectors(session.geometry.block_sector(b), bs / 512, block);
      }
      bytes.append(block.begin(), block.end());
    }
    return bytes.substr(0, std::min<std::uint64_t>(size, bytes.size()));
  }

  static inline std::map<std::string, std::unique_ptr<BuiltVolume>> built_;

  BuiltVolume* volume = nullptr;
  RecordingMessages messages;
  Disk disk{[] { return std::uint16_t{3}; }};
  ScanSession session{messages};
};

TEST_P(InodeOracleTest, GeometryAndInodeTablesMatchDebugfs) {
  const VolumeGeometry& g = session.geometry;
  EXPECT_EQ(volume->stats.inode_size, GetParam().inode_size);
  EXPECT_EQ(g.inode_size, GetParam().inode_size);
  EXPECT_EQ(g.block_size(), volume->stats.block_size);
  EXPECT_EQ(g.blocks_count, volume->stats.block_count);
  EXPECT_EQ(g.inodes_count, volume->stats.inode_count);
  EXPECT_EQ(g.inodes_per_group, volume->stats.inodes_per_group);
  EXPECT_EQ(g.volume_start, kStartSector);
  EXPECT_EQ(g.group_count, volume->stats.inode_tables.size());
  EXPECT_EQ(session.inode_tables, volume->stats.inode_tables);
}

// The fixture is only worth something if the tree reached every map level and kept its holes.
TEST_P(InodeOracleTest, TheVolumeHoldsTheMapShapesTheTestsNeed) {
  const std::uint64_t p = pointers_per_block(GetParam().block_size);
  for (const auto& sparse : volume->sparse_files) {
    SCOPED_TRACE(sparse.path);
    std::vector<std::uint64_t> mapped;
    for (const auto& [logical, physical] : volume->target(sparse.path).stat.data_blocks) {
      mapped.push_back(logical);
    }
    EXPECT_EQ(mapped, sparse.written);
  }
  const DebugfsInode& deep = volume->target("/deep.bin").stat;
  // IND; DIND with three INDs; TIND with two DINDs, holding three INDs and one.
  EXPECT_EQ(deep.map_blocks.size(), 1u + 4u + 7u);
  EXPECT_GT(deep.size, (kDirectPointers + p + p * p) * GetParam().block_size);

  const DebugfsInode& twelve = volume->target("/twelve.bin").stat;
  EXPECT_EQ(twelve.data_blocks.size(), kDirectPointers);
  EXPECT_TRUE(twelve.map_blocks.empty());
  EXPECT_EQ(volume->target("/thirteen.bin").stat.map_blocks.size(), 1u);
  const DebugfsInode& dense = volume->target("/double.bin").stat;
  EXPECT_EQ(dense.data_blocks.size(), kDirectPointers + p + 4);
  EXPECT_EQ(dense.map_blocks.size(), 3u);
  EXPECT_GT(volume->target("/folder").stat.data_blocks.size(), 1u);

  // Inodes in more than one group, so that the group arithmetic is exercised.
  std::set<std::uint32_t> groups;
  for (const auto& t : volume->targets) {
    groups.insert(t.location.group);
  }
  EXPECT_GE(groups.size(), 2u);
}

TEST_P(InodeOracleTest, InodesLieWhereDebugfsFindsThem) {
  const VolumeGeometry& g = session.geometry;
  for (const auto& t : volume->targets) {
    SCOPED_TRACE(t.request);
    const auto position = locate_inode(g, session.inode_tables, t.stat.number);
    ASSERT_TRUE(position.has_value());
    EXPECT_EQ(position->sector, g.block_sector(t.location.block) + t.location.offset / 512);
    EXPECT_EQ(position->offset, t.location.offset % 512);
  }
}

TEST_P(InodeOracleTest, InodeFieldsMatchDebugfs) {
  InodeReader reader(disk, session);
  for (const auto& t : volume->targets) {
    SCOPED_TRACE(t.request);
    const auto inode = reader.read_inode(t.stat.number);
    ASSERT_TRUE(inode.has_value());
    const std::uint32_t type = t.stat.type == "directory" ? kModeDirectory : kModeRegular;
    EXPECT_EQ(inode->mode & kModeTypeBits, type);
    EXPECT_EQ(inode->mode & 07777u, t.stat.permissions);
    EXPECT_EQ(inode->size, static_cast<std::uint32_t>(t.stat.size));
    EXPECT_EQ(inode->ctime, t.stat.ctime);
    EXPECT_EQ(inode->mtime, t.stat.mtime);

    std::int64_t time = 0;
    std::uint64_t size = 0;
    reader.read_inode_info(t.stat.number, time, size);
    EXPECT_EQ(time, t.stat.mtime);
    EXPECT_EQ(size, t.stat.size);

    const auto first = t.stat.data_blocks.find(0);
    const std::uint64_t expected_first = first == t.stat.data_blocks.end() ? 0 : first->second;
    EXPECT_EQ(inode->block[0], expected_first);
    EXPECT_EQ(reader.first_data_block(t.stat.number), expected_first);
  }
}

TEST_P(InodeOracleTest, BlockListsFollowTheBlockMaps) {
  InodeReader reader(disk, session);
  for (const auto& t : volume->targets) {
    SCOPED_TRACE(t.request);
    reader.prepare_block_list(t.stat.number);
    EXPECT_EQ(session.blocks,
              expected_block_list(t.stat, GetParam().block_size, session.geometry.blocks_count));
    for (const std::uint64_t map_block : t.stat.map_blocks) {
      EXPECT_EQ(std::count(session.blocks.begin(), session.blocks.end(), map_block), 0)
          << "map block " << map_block << " listed as data";
    }
  }
}

TEST_P(InodeOracleTest, BlockListsReadBackTheFilesBytes) {
  for (const auto& t : volume->targets) {
    if (t.contents == nullptr) {
      continue;
    }
    SCOPED_TRACE(t.request);
    const std::string bytes = read_through_block_list(t.stat.number, t.contents->size());
    ASSERT_EQ(bytes.size(), t.contents->size());
    EXPECT_TRUE(bytes == *t.contents) << "the bytes read differ from the source file " << t.request;
  }
  // The deep sparse file: each written block at its place in the file. Its holes run to
  // hundreds of megabytes, so only the written blocks are read back; that the rest are holes is
  // what BlockListsFollowTheBlockMaps checks.
  const std::uint32_t bs = GetParam().block_size;
  const auto& deep = volume->sparse_files.front();
  const DebugfsInode& stat = volume->target(deep.path).stat;
  InodeReader reader(disk, session);
  reader.prepare_block_list(stat.number);
  std::vector<std::uint8_t> block(bs);
  for (const std::uint64_t l : deep.written) {
    ASSERT_LT(l, session.blocks.size()) << "logical block " << l;
    ASSERT_NE(session.blocks[l], 0u) << "logical block " << l;
    disk.read_sectors(session.geometry.block_sector(session.blocks[l]), bs / 512, block);
    // The file may end inside its last block.
    const std::uint64_t in_file = std::min<std::uint64_t>(bs, stat.size - l * bs);
    EXPECT_TRUE(std::string(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(in_file)) ==
                block_bytes(bs, deep.file, l).substr(0, in_file))
        << "logical block " << l;
  }
}

TEST_P(InodeOracleTest, InodesOutsideTheVolumeGiveNothing) {
  InodeReader reader(disk, session);
  const std::uint32_t last = session.geometry.group_count * session.geometry.inodes_per_group;
  EXPECT_TRUE(locate_inode(session.geometry, session.inode_tables, last).has_value());
  for (const std::uint32_t n : {0u, last + 1, last + session.geometry.inodes_per_group}) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(locate_inode(session.geometry, session.inode_tables, n).has_value());
    EXPECT_FALSE(reader.read_inode(n).has_value());
    std::int64_t time = 111;
    std::uint64_t size = 222;
    reader.read_inode_info(n, time, size);
    EXPECT_EQ(time, 111);
    EXPECT_EQ(size, 222u);
    EXPECT_EQ(reader.first_data_block(n), 0u);
    session.blocks = {7, 8, 9};
    reader.prepare_block_list(n);
    EXPECT_TRUE(session.blocks.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(InodeOracle, InodeOracleTest, ::testing::ValuesIn(kConfigs),
                         [](const auto& info) { return std::string(info.param.name); });

// A sparse file may span more logical blocks than the whole volume holds: its list, holes
// included, is longer than blocks_count and must still be complete.
TEST(InodeOracleSparse, AListLongerThanTheVolumeKeepsEveryBlock) {
  TempDir dir;
  constexpr std::uint32_t kBlockSize = 4096;
  constexpr std::uint64_t p = kBlockSize / 4;
  const auto source = dir / "source";
  std::filesystem::create_directories(source);
  // Direct blocks, then one block in the single indirect range and one under each of the first
  // two double indirect entries: 12 + 1024 + 2 * 1024 list entries in a volume of 2048 blocks.
  std::vector<std::uint64_t> logicals;
  for (std::uint64_t l = 0; l <= kDirectPointers; ++l) {
    logicals.push_back(l);
  }
  logicals.insert(logicals.end(), {kDirectPointers + p, kDirectPointers + 2 * p});
  write_sparse_file(source / "sparse.bin", kBlockSize, 1, logicals);
  const std::uint64_t offset = std::uint64_t{kStartSector} * 512;
  const ImageFile image = ImageFile::create(dir / "disk.img", offset + 2048ULL * kBlockSize);
  FilesystemSpec mkfs;
  mkfs.block_size = kBlockSize;
  mkfs.source = source;
  mkfs.offset_bytes = offset;
  mkfs.blocks = 2048;
  // Two groups: a single group would be larger than the volume, which the mount refuses.
  mkfs.extra_options = {"-g", "1024"};
  make_filesystem(image, mkfs);
  const DebugfsInode stat = parse_debugfs_stat(run_debugfs(image, offset, {"stat /sparse.bin"}));
  ASSERT_EQ(stat.data_blocks.size(), logicals.size());

  RecordingMessages messages;
  ScanSession session{messages};
  Disk disk([] { return std::uint16_t{3}; });
  ASSERT_EQ(disk.open(image.path()), "");
  NoProgress progress;
  ASSERT_TRUE(is_mounted(read_volume_geometry(disk, VolumeEntry{"", 2048 * 8, kStartSector, 0},
                                              session, progress, messages)));
  InodeReader reader(disk, session);
  reader.prepare_block_list(stat.number);
  const auto expected = expected_block_list(stat, kBlockSize, session.geometry.blocks_count);
  // Holes past the end of the file are not kept: the list stops at the file's last block when
  // that lies beyond the volume's block count.
  const std::uint64_t file_blocks = (stat.size + kBlockSize - 1) / kBlockSize;
  ASSERT_GT(file_blocks, session.geometry.blocks_count);
  ASSERT_EQ(expected.size(), file_blocks);
  EXPECT_EQ(session.blocks, expected);
  EXPECT_EQ(session.blocks[session.blocks.size() - 1], stat.data_blocks.rbegin()->second);
}

}  // namespace
}  // namespace tarvik
