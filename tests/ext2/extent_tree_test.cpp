// Extent trees of real ext4 volumes, walked by the engine and compared with debugfs's "ex", then
// damaged byte by byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ext2/extent_tree.h"
#include "support/command.h"
#include "support/debugfs_stat.h"
#include "support/ext_filesystem.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;
using Kind = ExtentPiece::Kind;

constexpr std::uint32_t kBlockSize = 1024;
constexpr std::uint64_t kVolumeBlocks = 8192;
constexpr std::size_t kSectorBytes = 512;
constexpr std::uint64_t kInodeBlockOffset = 40;  // i_block within the inode
constexpr std::size_t kFillerFiles = 1600;

// One line of debugfs's "ex": an index (level < depth) or a leaf extent (level == depth).
struct OracleLine {
  unsigned level = 0;
  unsigned depth = 0;
  unsigned entry = 0;  // 1-based position in its node
  std::uint64_t logical = 0;
  std::uint64_t physical = 0;  // the child tree block of an index; the first block of an extent
  std::uint64_t length = 0;
  bool unwritten = false;
  // Indexes only: where the node holding this record lies (0: the inode's i_block), and the end
  // of the logical range the format gives the index: the start of the next index at this level
  // or any level above, else the end of the logical space.
  std::uint64_t parent_block = 0;
  std::uint64_t range_end = 0;

  bool leaf() const { return level == depth; }
};

std::vector<OracleLine> parse_ex(std::string_view text) {
  std::vector<OracleLine> lines;
  std::istringstream in{std::string(text)};
  std::string line;
  std::vector<std::uint64_t> node_at_level{0};  // tree block of the node being listed per level
  while (std::getline(in, line)) {
    if (line.empty() || line.starts_with("Level")) {
      continue;
    }
    const bool unwritten = line.find("Uninit") != std::string::npos;
    std::string numbers = line;
    std::replace_if(
        numbers.begin(), numbers.end(), [](char c) { return c == '/' || c == '-'; }, ' ');
    std::istringstream fields(numbers);
    std::vector<std::uint64_t> values;
    std::uint64_t value = 0;
    while (fields >> value) {
      values.push_back(value);
    }
    if (values.size() < 8) {
      throw std::runtime_error("cannot read debugfs extent line: " + line);
    }
    OracleLine entry;
    entry.level = static_cast<unsigned>(values[0]);
    entry.depth = static_cast<unsigned>(values[1]);
    entry.entry = static_cast<unsigned>(values[2]);
    entry.logical = values[4];
    entry.physical = values[6];
    entry.length = values.back();
    entry.unwritten = unwritten;
    if (!entry.leaf()) {
      node_at_level.resize(entry.level + 2);
      entry.parent_block = node_at_level[entry.level];
      node_at_level[entry.level + 1] = entry.physical;
    }
    lines.push_back(entry);
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    lines[i].range_end = kExtentLogicalLimit;
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
      if (lines[j].level <= lines[i].level) {
        lines[i].range_end = lines[j].logical;
        break;
      }
    }
  }
  return lines;
}

std::vector<ExtentPiece> oracle_pieces(const std::vector<OracleLine>& lines) {
  std::vector<ExtentPiece> pieces;
  for (const auto& line : lines) {
    if (line.leaf()) {
      pieces.push_back({line.logical, line.length, line.physical,
                        line.unwritten ? Kind::Unwritten : Kind::Data});
    }
  }
  return pieces;
}

unsigned oracle_depth(const std::vector<OracleLine>& lines) {
  return lines.empty() ? 0 : lines.front().depth;
}

// Bytes of a file's block: never zero, so that mke2fs -d does not turn the block into a hole.
std::string block_bytes(int file, std::uint64_t block) {
  std::string bytes(kBlockSize, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>((file * 31 + block * 7 + i * 13 + i / 97) % 255 + 1);
  }
  return bytes;
}

std::string dense_contents(int file, std::uint64_t blocks, std::size_t tail) {
  std::string contents;
  for (std::uint64_t b = 0; b < blocks; ++b) {
    contents += block_bytes(file, b);
  }
  return contents + block_bytes(file, blocks).substr(0, tail);
}

// Data at the given blocks, zeros elsewhere, ending half-way through the last block.
std::string sparse_contents(int file, const std::vector<std::uint64_t>& blocks) {
  std::string contents((blocks.back() + 1) * kBlockSize, '\0');
  for (const std::uint64_t b : blocks) {
    contents.replace(b * kBlockSize, kBlockSize, block_bytes(file, b));
  }
  contents.resize(contents.size() - kBlockSize / 2);
  return contents;
}

// An ext4 volume with 1 KiB blocks holding one file per tree shape. The fillers are written one
// block each and every other one removed, so the files written afterwards fall into one-block
// holes and need many extents.
struct Ext4Volume {
  TempDir dir;
  ImageFile image = ImageFile::create(dir / "ext4.img", kVolumeBlocks* kBlockSize);
  std::filesystem::path source = dir / "source";
  std::map<std::string, std::string> contents;           // by file name
  std::map<std::string, std::vector<OracleLine>> trees;  // by file name
  std::map<std::string, std::uint64_t> root_offsets;     // of i_block in the image, by file name

  Ext4Volume() {
    contents["contig"] = dense_contents(1, 290, 100);
    contents["sparse_root"] = sparse_contents(2, {2, 3, 7});
    contents["sparse"] = sparse_contents(3, {3, 4, 5, 10, 11, 40, 100, 101, 102, 103, 500});
    contents["prealloc"] = dense_contents(4, 10, 0);
    contents["frag"] = dense_contents(5, 200, 300);
    contents["deep"] = dense_contents(6, 500, 1);
    for (const char* name : {"contig", "sparse_root", "sparse", "prealloc"}) {
      write_source_file(source, name, contents[name]);
    }
    for (std::size_t i = 0; i < kFillerFiles; ++i) {
      write_source_file(source, filler(i), block_bytes(7, i));
    }
    FilesystemSpec mkfs;
    mkfs.type = "ext4";
    mkfs.block_size = kBlockSize;
    mkfs.inode_size = 256;
    mkfs.source = source;
    mkfs.blocks = kVolumeBlocks;
    // Metadata packed at the start leaves the free space after it whole, so that the first file
    // lies in one extent. This -E replaces make_filesystem's, whose offset is 0 too.
    mkfs.extra_options = {"-N",           "2048", "-O",
                          "^has_journal", "-E",   "offset=0,packed_meta_blocks=1"};
    make_filesystem(image, mkfs);
    std::ofstream removals(dir / "removals");
    for (std::size_t i = 1; i < kFillerFiles; i += 2) {
      removals << "rm /" << filler(i).string() << '\n';
    }
    removals.close();
    run_checked({"debugfs", "-w", "-f", (dir / "removals").string(), e2fs_device(image, 0)});
    for (const char* name : {"frag", "deep"}) {
      write_source_file(dir.path(), name, contents[name]);
      run_debugfs(image, 0, {"write " + (dir / name).string() + " " + name}, true);
    }
    // Unwritten blocks past the file's end, after a hole.
    run_debugfs(image, 0, {"fallocate /prealloc 20 39"}, true);
    for (const auto& [name, bytes] : contents) {
      trees[name] = parse_ex(run_debugfs(image, 0, {"ex /" + name}));
      const auto where = parse_debugfs_imap(run_debugfs(image, 0, {"imap /" + name}));
      root_offsets[name] = where.block * kBlockSize + where.offset + kInodeBlockOffset;
    }
  }

  static std::filesystem::path filler(std::size_t i) { return "fill/f" + std::to_string(i); }
};

// Reads tree blocks from an image file, reporting every sector of the blocks in unreadable (and
// the second sector of those in half_unreadable) as unreadable, and counting the reads.
struct ImageTreeReader {
  const ImageFile* image = nullptr;
  std::set<std::uint64_t> unreadable;
  std::set<std::uint64_t> half_unreadable;
  std::map<std::uint64_t, int> reads;

  ReadTreeBlock callback() {
    return [this](std::uint64_t block, std::span<std::uint8_t> out) -> std::uint64_t {
      ++reads[block];
      const auto bytes = image->read_bytes(block * kBlockSize, out.size());
      std::copy(bytes.begin(), bytes.end(), out.begin());
      if (unreadable.contains(block)) {
        std::fill(out.begin(), out.end(), 0);
        return out.size() / kSectorBytes;
      }
      if (half_unreadable.contains(block)) {
        std::fill(out.begin() + kSectorBytes, out.begin() + 2 * kSectorBytes, 0);
        return 1;
      }
      return 0;
    };
  }
};

constexpr ExtentTreeLimits kLimits{kVolumeBlocks, kBlockSize, 1'000'000};

struct WalkResult {
  ExtentWalk walk;
  std::vector<ExtentPiece> pieces;
};

class ExtentTreeTest : public ::testing::Test {
 protected:
  // Made once for all the suites below, which only read it or damage copies of it.
  static void SetUpTestSuite() {
    static Ext4Volume shared;
    volume = &shared;
  }

  static std::vector<std::uint8_t> root_of(const ImageFile& image, const std::string& file) {
    return image.read_bytes(volume->root_offsets.at(file), kExtentRootBytes);
  }

  // Walks file's tree in image, checking that no tree block was read twice.
  static WalkResult walk_file(const ImageFile& image, const std::string& file,
                              ImageTreeReader reader = {},
                              const ExtentTreeLimits& limits = kLimits) {
    reader.image = &image;
    WalkResult result;
    result.walk = walk_extent_tree(root_of(image, file), limits, reader.callback(), result.pieces);
    for (const auto& [block, count] : reader.reads) {
      EXPECT_EQ(count, 1) << "tree block " << block << " read more than once";
    }
    return result;
  }

  // A copy of the volume's image to damage.
  ImageFile copy() {
    const auto path = scratch / "damaged.img";
    std::filesystem::copy_file(volume->image.path(), path,
                               std::filesystem::copy_options::overwrite_existing);
    return ImageFile(path);
  }

  inline static Ext4Volume* volume = nullptr;
  TempDir scratch;
};

// The file's bytes as the pieces map them, holes and unwritten blocks reading as zeros.
std::string assemble(const ImageFile& image, const std::vector<ExtentPiece>& pieces,
                     std::size_t size) {
  std::string bytes(size, '\0');
  for (const auto& piece : pieces) {
    if (piece.kind != Kind::Data) {
      continue;
    }
    const std::uint64_t start = piece.logical * kBlockSize;
    if (start >= size) {
      continue;
    }
    const std::size_t length = std::min<std::uint64_t>(piece.length * kBlockSize, size - start);
    const auto data = image.read_bytes(piece.physical * kBlockSize, length);
    std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(start));
  }
  return bytes;
}

void expect_ordered(const std::vector<ExtentPiece>& pieces) {
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    EXPECT_LE(pieces[i - 1].end(), pieces[i].logical) << "piece " << i;
  }
}

struct ShapeCase {
  const char* file;
  unsigned depth;  // what the case is meant to cover, checked against debugfs
};

class ExtentTreeShapeTest : public ExtentTreeTest,
                            public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(ExtentTreeShapeTest, PiecesMatchDebugfsAndRebuildTheFile) {
  const ShapeCase shape = GetParam();
  const auto& tree = volume->trees.at(shape.file);
  ASSERT_EQ(oracle_depth(tree), shape.depth);
  const auto [walked, pieces] = walk_file(volume->image, shape.file);
  EXPECT_FALSE(walked.damaged);
  EXPECT_FALSE(walked.piece_limit_reached);
  EXPECT_EQ(walked.unreadable_sectors, 0u);
  EXPECT_EQ(pieces, oracle_pieces(tree));
  expect_ordered(pieces);
  const std::string& expected = volume->contents.at(shape.file);
  EXPECT_TRUE(assemble(volume->image, pieces, expected.size()) == expected);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ExtentTreeShapeTest,
                         ::testing::Values(ShapeCase{"contig", 0}, ShapeCase{"sparse_root", 0},
                                           ShapeCase{"prealloc", 0}, ShapeCase{"sparse", 1},
                                           ShapeCase{"frag", 1}, ShapeCase{"deep", 2}),
                         [](const auto& info) { return std::string(info.param.file); });

TEST_F(ExtentTreeTest, FixturesHoldTheShapesTheyAreMeantTo) {
  const auto frag = oracle_pieces(volume->trees.at("frag"));
  EXPECT_GT(frag.size(), 4u);
  EXPECT_FALSE(std::ranges::any_of(frag, [](const auto& p) { return p.kind != Kind::Data; }));
  const auto prealloc = oracle_pieces(volume->trees.at("prealloc"));
  EXPECT_TRUE(std::ranges::any_of(prealloc, [](const auto& p) { return p.kind == Kind::Data; }));
  EXPECT_TRUE(
      std::ranges::any_of(prealloc, [](const auto& p) { return p.kind == Kind::Unwritten; }));
  EXPECT_EQ(oracle_pieces(volume->trees.at("contig")).size(), 1u);
  const auto sparse = oracle_pieces(volume->trees.at("sparse"));
  EXPECT_GT(sparse.front().logical, 0u);  // a hole before the first piece too
}

// The oracle's pieces with [lo, hi) lost instead.
std::vector<ExtentPiece> with_lost(std::vector<ExtentPiece> pieces, std::uint64_t lo,
                                   std::uint64_t hi) {
  std::erase_if(pieces, [&](const ExtentPiece& p) { return p.end() > lo && p.logical < hi; });
  pieces.push_back({lo, hi - lo, 0, Kind::Lost});
  std::ranges::sort(pieces, {}, &ExtentPiece::logical);
  return pieces;
}

enum class Harm {
  BadMagic,        // the child's header magic
  EntriesOverMax,  // the child's entries one past its max
  DepthMismatch,   // the child's depth one more than its parent's minus one
  Unreadable,      // every sector of the child
  HalfUnreadable,  // the child's second sector only: its header still reads
  PointsAtParent,  // the index points at the tree block holding it
  SharedChild,     // the index points at the previous index's child
};

enum class Which { First, Middle, Last };

struct IndexDamageCase {
  const char* name;
  const char* file;
  unsigned level;  // of the index line whose child is harmed
  Which which;
  Harm harm;
};

class ExtentIndexDamageTest : public ExtentTreeTest,
                              public ::testing::WithParamInterface<IndexDamageCase> {};

// Whatever goes wrong below an index, the walk says so and loses exactly that index's range.
TEST_P(ExtentIndexDamageTest, LosesTheRangeOfTheHarmedIndexOnly) {
  const IndexDamageCase c = GetParam();
  const auto& tree = volume->trees.at(c.file);
  std::vector<OracleLine> indexes;
  std::ranges::copy_if(tree, std::back_inserter(indexes),
                       [&](const OracleLine& l) { return !l.leaf() && l.level == c.level; });
  ASSERT_GE(indexes.size(), c.which == Which::Middle ? 3u : 1u);
  const std::size_t at = c.which == Which::First    ? 0
                         : c.which == Which::Middle ? indexes.size() / 2
                                                    : indexes.size() - 1;
  const OracleLine& index = indexes[at];
  const ImageFile damaged = copy();
  const std::uint64_t child = index.physical * kBlockSize;
  const std::uint64_t record = (index.parent_block == 0 ? volume->root_offsets.at(c.file)
                                                        : index.parent_block * kBlockSize) +
                               12 * index.entry;
  ImageTreeReader reader;
  switch (c.harm) {
    case Harm::BadMagic:
      damaged.write_le16(child, 0xF30B);
      break;
    case Harm::EntriesOverMax:
      damaged.write_le16(child + 2, static_cast<std::uint16_t>(damaged.read_le(child + 4, 2) + 1));
      break;
    case Harm::DepthMismatch:
      damaged.write_le16(child + 6, static_cast<std::uint16_t>(damaged.read_le(child + 6, 2) + 1));
      break;
    case Harm::Unreadable:
      reader.unreadable.insert(index.physical);
      break;
    case Harm::HalfUnreadable:
      reader.half_unreadable.insert(index.physical);
      break;
    case Harm::PointsAtParent:
      ASSERT_NE(index.parent_block, 0u);
      damaged.write_le32(record + 4, static_cast<std::uint32_t>(index.parent_block));
      damaged.write_le16(record + 8, 0);
      break;
    case Harm::SharedChild:
      ASSERT_GT(at, 0u);
      damaged.write_le32(record + 4, static_cast<std::uint32_t>(indexes[at - 1].physical));
      damaged.write_le16(record + 8, 0);
      break;
  }
  const auto [walked, pieces] = walk_file(damaged, c.file, reader);
  EXPECT_TRUE(walked.damaged);
  EXPECT_EQ(walked.unreadable_sectors, c.harm == Harm::Unreadable       ? kBlockSize / kSectorBytes
                                       : c.harm == Harm::HalfUnreadable ? 1u
                                                                        : 0u);
  EXPECT_EQ(pieces, with_lost(oracle_pieces(tree), index.logical, index.range_end));
  expect_ordered(pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, ExtentIndexDamageTest,
    ::testing::Values(
        IndexDamageCase{"LeafBadMagic", "deep", 1, Which::Middle, Harm::BadMagic},
        IndexDamageCase{"InnerBadMagic", "deep", 0, Which::First, Harm::BadMagic},
        IndexDamageCase{"RootChildBadMagic", "frag", 0, Which::Middle, Harm::BadMagic},
        IndexDamageCase{"LeafEntriesOverMax", "sparse", 0, Which::First, Harm::EntriesOverMax},
        IndexDamageCase{"InnerEntriesOverMax", "deep", 0, Which::First, Harm::EntriesOverMax},
        IndexDamageCase{"LeafDepthMismatch", "deep", 1, Which::First, Harm::DepthMismatch},
        IndexDamageCase{"InnerDepthMismatch", "deep", 0, Which::First, Harm::DepthMismatch},
        IndexDamageCase{"MiddleLeafUnreadable", "deep", 1, Which::Middle, Harm::Unreadable},
        IndexDamageCase{"LastLeafUnreadable", "deep", 1, Which::Last, Harm::Unreadable},
        IndexDamageCase{"InnerUnreadable", "deep", 0, Which::First, Harm::Unreadable},
        IndexDamageCase{"LeafSectorUnreadable", "frag", 0, Which::First, Harm::HalfUnreadable},
        IndexDamageCase{"IndexPointsAtItsOwnBlock", "deep", 1, Which::Middle, Harm::PointsAtParent},
        IndexDamageCase{"LastIndexPointsAtItsOwnBlock", "deep", 1, Which::Last,
                        Harm::PointsAtParent},
        IndexDamageCase{"TwoIndexesShareALeaf", "deep", 1, Which::Middle, Harm::SharedChild}),
    [](const auto& info) { return std::string(info.param.name); });

// Damage to the root in the inode: nothing of the file's map can be trusted.
struct RootDamageCase {
  const char* name;
  const char* file;
  std::uint64_t offset;  // into i_block
  std::uint16_t value;
};

class ExtentRootDamageTest : public ExtentTreeTest,
                             public ::testing::WithParamInterface<RootDamageCase> {};

TEST_P(ExtentRootDamageTest, LosesTheWholeFile) {
  const RootDamageCase c = GetParam();
  const ImageFile damaged = copy();
  damaged.write_le16(volume->root_offsets.at(c.file) + c.offset, c.value);
  const auto [walked, pieces] = walk_file(damaged, c.file);
  EXPECT_TRUE(walked.damaged);
  EXPECT_EQ(pieces, (std::vector<ExtentPiece>{{0, kExtentLogicalLimit, 0, Kind::Lost}}));
}

INSTANTIATE_TEST_SUITE_P(Damage, ExtentRootDamageTest,
                         ::testing::Values(RootDamageCase{"BadMagic", "contig", 0, 0x0AF3},
                                           RootDamageCase{"EntriesOverMax", "sparse_root", 2, 5},
                                           RootDamageCase{"MaxPastRoom", "frag", 4, 5},
                                           RootDamageCase{"TooDeep", "deep", 6, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

// Patches a leaf extent's record; returns the oracle line it belongs to.
struct ExtentRecord {
  OracleLine line;
  std::uint64_t offset = 0;  // of the record in the image
};

ExtentRecord leaf_record(const std::vector<OracleLine>& tree, std::uint64_t root_offset,
                         std::size_t nth_leaf) {
  std::uint64_t node = root_offset;
  std::size_t seen = 0;
  for (const auto& line : tree) {
    if (!line.leaf()) {
      node = line.physical * kBlockSize;
    } else if (seen++ == nth_leaf) {
      return {line, node + 12 * line.entry};
    }
  }
  throw std::runtime_error("no such extent");
}

TEST_F(ExtentTreeTest, ExtentPastTheVolumeEndIsLostAndTheRestKept) {
  for (const char* file : {"contig", "frag"}) {
    SCOPED_TRACE(file);
    const auto oracle = oracle_pieces(volume->trees.at(file));
    const auto record =
        leaf_record(volume->trees.at(file), volume->root_offsets.at(file), oracle.size() / 2);
    const ImageFile damaged = copy();
    // Its last block is the volume's last one plus one.
    damaged.write_le32(record.offset + 8,
                       static_cast<std::uint32_t>(kVolumeBlocks - record.line.length + 1));
    const auto [walked, pieces] = walk_file(damaged, file);
    EXPECT_TRUE(walked.damaged);
    EXPECT_EQ(pieces,
              with_lost(oracle, record.line.logical, record.line.logical + record.line.length));
  }
}

TEST_F(ExtentTreeTest, ExtentWithHighBitsPastTheVolumeIsLost) {
  const auto oracle = oracle_pieces(volume->trees.at("sparse"));
  const auto record = leaf_record(volume->trees.at("sparse"), volume->root_offsets.at("sparse"), 0);
  const ImageFile damaged = copy();
  damaged.write_le16(record.offset + 6, 1);  // ee_start_hi
  const auto [walked, pieces] = walk_file(damaged, "sparse");
  EXPECT_TRUE(walked.damaged);
  EXPECT_EQ(pieces,
            with_lost(oracle, record.line.logical, record.line.logical + record.line.length));
}

TEST_F(ExtentTreeTest, ExtentOverlappingThePreviousOneIsDropped) {
  const auto oracle = oracle_pieces(volume->trees.at("frag"));
  const std::size_t nth = oracle.size() / 2;
  const auto record = leaf_record(volume->trees.at("frag"), volume->root_offsets.at("frag"), nth);
  const ImageFile damaged = copy();
  damaged.write_le32(record.offset, static_cast<std::uint32_t>(oracle[nth - 1].logical));
  const auto [walked, pieces] = walk_file(damaged, "frag");
  EXPECT_TRUE(walked.damaged);
  auto expected = oracle;
  expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(nth));
  EXPECT_EQ(pieces, expected);
}

TEST_F(ExtentTreeTest, IndexOutOfOrderIsDroppedWithItsLeaf) {
  // The middle leaf index of the deep file's inner node starts where the one before it does.
  const auto& tree = volume->trees.at("deep");
  std::vector<OracleLine> leaves;
  std::ranges::copy_if(tree, std::back_inserter(leaves),
                       [](const OracleLine& l) { return !l.leaf() && l.level == 1; });
  ASSERT_GE(leaves.size(), 3u);
  const OracleLine& index = leaves[leaves.size() / 2];
  const ImageFile damaged = copy();
  damaged.write_le32(index.parent_block * kBlockSize + 12 * index.entry,
                     static_cast<std::uint32_t>(leaves[leaves.size() / 2 - 1].logical));
  const auto [walked, pieces] = walk_file(damaged, "deep");
  EXPECT_TRUE(walked.damaged);
  auto expected = oracle_pieces(tree);
  std::erase_if(expected, [&](const ExtentPiece& p) {
    return p.logical >= index.logical && p.logical < index.range_end;
  });
  EXPECT_EQ(pieces, expected);
}

// ee_len 32768 is the longest initialized extent; one more is an unwritten extent of 1 block.
TEST_F(ExtentTreeTest, LengthAtTheUnwrittenBiasIsInitialized) {
  const auto oracle = oracle_pieces(volume->trees.at("contig"));
  ASSERT_EQ(oracle.size(), 1u);
  const std::uint64_t physical = oracle.front().physical;
  const auto record = leaf_record(volume->trees.at("contig"), volume->root_offsets.at("contig"), 0);
  const ImageFile damaged = copy();
  damaged.write_le16(record.offset + 4, 32769);
  WalkResult result = walk_file(damaged, "contig");
  EXPECT_FALSE(result.walk.damaged);
  EXPECT_EQ(result.pieces, (std::vector<ExtentPiece>{{0, 1, physical, Kind::Unwritten}}));
  // 32768 blocks do not fit on this volume: initialized, so lost rather than unwritten or empty.
  damaged.write_le16(record.offset + 4, 32768);
  result = walk_file(damaged, "contig");
  EXPECT_TRUE(result.walk.damaged);
  EXPECT_EQ(result.pieces, (std::vector<ExtentPiece>{{0, 32768, 0, Kind::Lost}}));
  // With room for them, they are data.
  ExtentTreeLimits roomy = kLimits;
  roomy.blocks_count = physical + 32768;
  result = walk_file(damaged, "contig", {}, roomy);
  EXPECT_FALSE(result.walk.damaged);
  EXPECT_EQ(result.pieces, (std::vector<ExtentPiece>{{0, 32768, physical, Kind::Data}}));
}

TEST_F(ExtentTreeTest, ZeroLengthExtentIsSkipped) {
  const auto oracle = oracle_pieces(volume->trees.at("sparse_root"));
  const auto record =
      leaf_record(volume->trees.at("sparse_root"), volume->root_offsets.at("sparse_root"), 0);
  const ImageFile damaged = copy();
  damaged.write_le16(record.offset + 4, 0);
  const auto [walked, pieces] = walk_file(damaged, "sparse_root");
  EXPECT_EQ(pieces, std::vector<ExtentPiece>(oracle.begin() + 1, oracle.end()));
}

TEST_F(ExtentTreeTest, StopsAtMaxPiecesAndSaysSo) {
  const auto oracle = oracle_pieces(volume->trees.at("deep"));
  ExtentTreeLimits few = kLimits;
  few.max_pieces = 100;
  ASSERT_GT(oracle.size(), few.max_pieces);
  const auto [walked, pieces] = walk_file(volume->image, "deep", {}, few);
  EXPECT_TRUE(walked.piece_limit_reached);
  EXPECT_FALSE(walked.damaged);
  EXPECT_EQ(pieces, std::vector<ExtentPiece>(oracle.begin(), oracle.begin() + 100));
}

TEST_F(ExtentTreeTest, TreeBlocksNeedABlockSizeInRangeAndAReader) {
  const std::vector<ExtentPiece> all_lost{{0, kExtentLogicalLimit, 0, Kind::Lost}};
  for (const std::uint32_t block_size : {0u, 512u, 131072u}) {
    ExtentTreeLimits odd = kLimits;
    odd.block_size = block_size;
    const auto [walked, pieces] = walk_file(volume->image, "frag", {}, odd);
    EXPECT_TRUE(walked.damaged) << block_size;
    EXPECT_EQ(pieces, all_lost);
  }
  std::vector<ExtentPiece> pieces;
  EXPECT_TRUE(walk_extent_tree(root_of(volume->image, "frag"), kLimits, {}, pieces).damaged);
  EXPECT_EQ(pieces, all_lost);
}

}  // namespace
}  // namespace tarvik
