// Inline files and folders of a real ext4 volume with inline_data, decoded from their inodes' raw
// bytes and compared with the source tree and debugfs; then the same inodes damaged byte by byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ext2/inline_data.h"
#include "support/command.h"
#include "support/debugfs_stat.h"
#include "support/ext_filesystem.h"
#include "support/file_tree.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;

constexpr std::uint32_t kBlockSize = 1024;
constexpr std::uint32_t kInodeSize = 256;

// The entries the spill folder's tail holds. mke2fs -d turns a folder into a block-mapped one as
// soon as its entries outgrow i_block, so the tail is grown by hand, as the kernel grows it: the
// entries go into the value of system.data, the last record reaching the value's end, and the size
// becomes 60 plus the value's length. The files are made in another folder and unlinked there, so
// that their link counts stay right and e2fsck passes the volume.
struct TailEntry {
  std::uint32_t record_length;
  std::string name;
};
const std::vector<TailEntry> kSpillTail = {{16, "tail_one"}, {24, "tail_two_longer"}};

using Entries = std::map<std::string, std::uint32_t>;  // name -> inode

struct Volume {
  TempDir dir;
  std::filesystem::path source = dir / "source";
  std::unique_ptr<ImageFile> image;
};

std::string tail_bytes(const std::map<std::string, std::uint32_t>& inodes) {
  std::string bytes;
  for (const auto& entry : kSpillTail) {
    std::string record(entry.record_length, '\0');
    const std::uint32_t inode = inodes.at(entry.name);
    for (int i = 0; i < 4; ++i) {
      record[i] = static_cast<char>(inode >> (8 * i));
    }
    record[4] = static_cast<char>(entry.record_length);
    record[6] = static_cast<char>(entry.name.size());
    record[7] = 1;  // a regular file
    record.replace(8, entry.name.size(), entry.name);
    bytes += record;
  }
  return bytes;
}

// The entries of a folder as debugfs's "ls -l" lists them, "." and ".." apart.
Entries debugfs_entries(const ImageFile& image, const std::string& folder,
                        std::uint32_t* parent = nullptr) {
  std::istringstream lines(run_debugfs(image, 0, {"ls -l " + folder}));
  Entries entries;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::uint32_t inode = 0;
    std::string mode, type, user, group, size, date, time, name;
    if (!(fields >> inode >> mode >> type >> user >> group >> size >> date >> time >> name)) {
      continue;
    }
    if (name == "..") {
      if (parent != nullptr) {
        *parent = inode;
      }
    } else if (name != ".") {
      entries[name] = inode;
    }
  }
  return entries;
}

const Volume& volume() {
  static const std::unique_ptr<Volume> made = [] {
    auto v = std::make_unique<Volume>();
    write_source_file(v->source, "short.txt", hole_free_bytes(19, 1));
    write_source_file(v->source, "exactly_60.bin", hole_free_bytes(60, 2));
    write_source_file(v->source, "medium.txt", hole_free_bytes(120, 3));
    write_source_file(v->source, "empty.txt", "");
    write_source_file(v->source, "large.bin", hole_free_bytes(10000, 4));
    write_source_file(v->source, "outer/small/a", "a");
    write_source_file(v->source, "outer/small/bb", "bb");
    write_source_file(v->source, "spill/first_entry_name_01", "");
    write_source_file(v->source, "spill/first_entry_name_02", "");
    for (const auto& entry : kSpillTail) {
      write_source_file(v->source, "store/" + entry.name, "");
    }
    v->image = std::make_unique<ImageFile>(ImageFile::create(v->dir / "disk.img", 8 << 20));
    FilesystemSpec mkfs;
    mkfs.type = "ext4";
    mkfs.block_size = kBlockSize;
    mkfs.inode_size = kInodeSize;
    mkfs.source = v->source;
    mkfs.blocks = 8192;
    mkfs.extra_options = {"-O", "inline_data"};
    make_filesystem(*v->image, mkfs);

    const auto tail_file = v->dir / "spill_tail.bin";
    write_source_file(v->dir.path(), "spill_tail.bin",
                      tail_bytes(debugfs_entries(*v->image, "/store")));
    const std::uint64_t spill_size = 60 + std::filesystem::file_size(tail_file);
    std::vector<std::string> requests{"ea_set -f " + tail_file.string() + " /spill system.data",
                                      "sif /spill size " + std::to_string(spill_size)};
    for (const auto& entry : kSpillTail) {
      requests.push_back("unlink /store/" + entry.name);
    }
    run_debugfs(*v->image, 0, requests, true);
    const auto check = run_command({"e2fsck", "-fn", e2fs_device(*v->image, 0)});
    if (check.exit_code != 0) {
      throw std::runtime_error("e2fsck rejects the volume:\n" + check.out + check.err);
    }
    return v;
  }();
  return *made;
}

// The on-disk bytes of the inode at path, in a buffer of exactly the inode's size so that the
// sanitizer build catches any read past it.
std::vector<std::uint8_t> inode_bytes(const std::string& path) {
  const auto where = parse_debugfs_imap(run_debugfs(*volume().image, 0, {"imap " + path}));
  return volume().image->read_bytes(where.block * kBlockSize + where.offset, kInodeSize);
}

std::string text(std::span<const std::uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

bool inside(std::span<const std::uint8_t> part, std::span<const std::uint8_t> whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

Entries walk(const InlineData& data, std::uint32_t& parent) {
  StopFlag stop;
  Entries entries;
  parent = walk_inline_folder(data, stop, [&](const DirectoryEntry& entry) {
    entries[std::string(entry.name)] = entry.inode;
  });
  return entries;
}

TEST(InlineDataTest, FilesReadAsTheSourceTreeHoldsThem) {
  for (const char* name : {"short.txt", "exactly_60.bin", "medium.txt", "empty.txt"}) {
    SCOPED_TRACE(name);
    const std::string expected = read_file(volume().source / name);
    const auto inode = inode_bytes(std::string("/") + name);
    ASSERT_TRUE(has_inline_data(inode));
    const InlineData data = read_inline_data(inode);
    EXPECT_FALSE(data.damaged);
    EXPECT_EQ(data.head.size(), 60u);
    EXPECT_TRUE(inside(data.head, inode) && inside(data.tail, inode));
    EXPECT_EQ(data.tail.size() != 0, expected.size() > 60);

    std::vector<std::uint8_t> out;
    EXPECT_EQ(copy_inline_file(data, expected.size(), out), expected.size());
    EXPECT_EQ(text(out), expected);
    // A shorter size cuts the bytes; a longer one than the inode holds leaves the rest unknown.
    const std::size_t cut = expected.size() / 2;
    EXPECT_EQ(copy_inline_file(data, cut, out), cut);
    EXPECT_EQ(text(out), expected.substr(0, cut));
    const std::uint64_t known = std::max<std::uint64_t>(expected.size(), 60);
    EXPECT_EQ(copy_inline_file(data, std::numeric_limits<std::uint64_t>::max(), out), known);
    EXPECT_EQ(text(out).substr(0, expected.size()), expected);
  }
}

TEST(InlineDataTest, LargeFileHasNoInlineFlag) {
  EXPECT_FALSE(has_inline_data(inode_bytes("/large.bin")));
}

TEST(InlineDataTest, FoldersListWhatDebugfsLists) {
  for (const char* folder : {"/outer/small", "/spill"}) {
    SCOPED_TRACE(folder);
    std::uint32_t expected_parent = 0;
    const Entries expected = debugfs_entries(*volume().image, folder, &expected_parent);
    const auto inode = inode_bytes(folder);
    ASSERT_TRUE(has_inline_data(inode));
    const InlineData data = read_inline_data(inode);
    EXPECT_FALSE(data.damaged);
    std::uint32_t parent = 0;
    EXPECT_EQ(walk(data, parent), expected);
    EXPECT_EQ(parent, expected_parent);
  }
  // The spill folder's last entries are only in its tail.
  EXPECT_EQ(read_inline_data(inode_bytes("/spill")).tail.size(), 40u);
}

TEST(InlineDataTest, DamagedHeadRecordLeavesTheTailEntries) {
  auto inode = inode_bytes("/spill");
  Entries expected = debugfs_entries(*volume().image, "/spill");
  for (const auto& head_file : std::filesystem::directory_iterator(volume().source / "spill")) {
    expected.erase(head_file.path().filename().string());
  }
  ASSERT_EQ(expected.size(), kSpillTail.size());
  inode[40 + 4 + 4] = 3;  // the first head record's length: impossible
  std::uint32_t parent = 0;
  EXPECT_EQ(walk(read_inline_data(inode), parent), expected);
}

TEST(InlineDataTest, StopEndsTheFolderWalk) {
  StopFlag stop;
  stop.request();
  int visited = 0;
  walk_inline_folder(read_inline_data(inode_bytes("/spill")), stop,
                     [&](const DirectoryEntry&) { ++visited; });
  EXPECT_EQ(visited, 0);
}

// Offsets in the medium file's inode, whose system.data value ends where the inode ends.
struct Layout {
  std::size_t extra;  // i_extra_isize
  std::size_t magic;  // the attribute area's header
  std::size_t entry;  // the first entry
  std::size_t area;   // bytes from the first entry to the inode's end
};

Layout layout_of(const std::vector<std::uint8_t>& inode) {
  const std::size_t extra = inode[128] | inode[129] << 8;
  return {extra, 128 + extra, 128 + extra + 4, inode.size() - (128 + extra + 4)};
}

void put_le(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) {
    bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

struct DamageCase {
  const char* name;
  void (*patch)(std::vector<std::uint8_t>& inode, const Layout& at);
  bool damaged;
};

const DamageCase kDamageCases[] = {
    {"untouched", [](auto&, const auto&) {}, false},
    {"empty value", [](auto& b, const auto& at) { put_le(b, at.entry + 8, 0, 4); }, false},
    // ea_inode volumes keep large values in inodes of their own; only system.data must be here.
    {"another attribute's value in its own inode",
     [](auto& b, const auto& at) {
       std::copy(b.begin() + at.entry, b.begin() + at.entry + 20, b.begin() + at.entry + 20);
       put_le(b, at.entry + 20 + 2, 44, 2);
       put_le(b, at.entry + 20 + 8, at.area - 44, 4);
       std::fill(b.begin() + at.entry, b.begin() + at.entry + 20, 0);
       b[at.entry] = 4;
       b[at.entry + 1] = 1;  // user.
       put_le(b, at.entry + 4, 7, 4);
       put_le(b, at.entry + 8, 100000, 4);
       std::copy_n("abcd", 4, b.begin() + at.entry + 16);
       put_le(b, at.entry + 40, 0, 4);
     },
     false},
    {"bad magic", [](auto& b, const auto& at) { b[at.magic + 3] ^= 0x01; }, true},
    {"extra isize odd", [](auto& b, const auto&) { put_le(b, 128, 33, 2); }, true},
    // The attribute header is 4-aligned; the kernel and e2fsck refuse any other extra size, even
    // with the whole area moved to match it.
    {"extra isize even but not a multiple of 4",
     [](auto& b, const auto& at) {
       std::copy(b.begin() + at.magic, b.end(), b.begin() + at.magic - 2);
       put_le(b, 128, at.extra - 2, 2);
     },
     true},
    {"extra isize zero", [](auto& b, const auto&) { put_le(b, 128, 0, 2); }, true},
    {"extra isize leaves no room for the magic",
     [](auto& b, const auto&) { put_le(b, 128, kInodeSize - 128, 2); }, true},
    {"extra isize past the inode",
     [](auto& b, const auto&) { put_le(b, 128, kInodeSize - 128 + 4, 2); }, true},
    {"extra isize huge", [](auto& b, const auto&) { put_le(b, 128, 0xFFFC, 2); }, true},
    {"value offset past the inode",
     [](auto& b, const auto& at) { put_le(b, at.entry + 2, 0xFFFF, 2); }, true},
    {"value one byte too long",
     [](auto& b, const auto& at) {
       const std::size_t offset = b[at.entry + 2] | b[at.entry + 3] << 8;
       put_le(b, at.entry + 8, at.area - offset + 1, 4);
     },
     true},
    {"value size huge", [](auto& b, const auto& at) { put_le(b, at.entry + 8, 0xFFFFFFFF, 4); },
     true},
    {"value in another inode", [](auto& b, const auto& at) { put_le(b, at.entry + 4, 5, 4); },
     true},
    {"name length past the area", [](auto& b, const auto& at) { b[at.entry] = 255; }, true},
    {"no system.data", [](auto& b, const auto& at) { b[at.entry + 1] = 1; }, true},
    // A second entry whose name runs to the area's end, leaving no room for the end marker.
    {"no end marker",
     [](auto& b, const auto& at) {
       const std::size_t second = at.entry + 20;
       std::fill(b.begin() + second, b.begin() + second + 16, 0);
       b[second] = static_cast<std::uint8_t>(at.area - 20 - 16);
       b[second + 1] = 1;
     },
     true},
};

TEST(InlineDataTest, DamagedAttributeAreas) {
  const auto original = inode_bytes("/medium.txt");
  const Layout at = layout_of(original);
  // What the cases assume of mke2fs's layout: one entry, named "data", whose value ends at the
  // inode's end.
  ASSERT_EQ(at.extra % 4, 0u);
  ASSERT_EQ(original[at.entry], 4);
  ASSERT_EQ((original[at.entry + 2] | original[at.entry + 3] << 8) + 60u, at.area);
  const std::vector<std::uint8_t> head(original.begin() + 40, original.begin() + 100);

  for (const auto& damage : kDamageCases) {
    SCOPED_TRACE(damage.name);
    auto inode = original;
    damage.patch(inode, at);
    const InlineData data = read_inline_data(inode);
    EXPECT_EQ(data.damaged, damage.damaged);
    EXPECT_TRUE(inside(data.head, inode) && inside(data.tail, inode));
    EXPECT_EQ(std::vector<std::uint8_t>(data.head.begin(), data.head.end()), head);
    if (damage.damaged) {
      EXPECT_TRUE(data.tail.empty());
    }
    std::vector<std::uint8_t> out;
    EXPECT_EQ(copy_inline_file(data, std::numeric_limits<std::uint64_t>::max(), out),
              60 + data.tail.size());
    // The same bytes taken as a folder: the walk stays inside them.
    StopFlag stop;
    walk_inline_folder(data, stop, [&](const DirectoryEntry& entry) {
      const std::span<const std::uint8_t> name(
          reinterpret_cast<const std::uint8_t*>(entry.name.data()), entry.name.size());
      EXPECT_TRUE(inside(name, inode));
    });
  }
}

TEST(InlineDataTest, ShortInodes) {
  const auto original = inode_bytes("/medium.txt");
  struct Cut {
    std::size_t length;
    bool has_head;
  };
  // 128: no extra space, so no system.data; 99: i_block itself is cut.
  for (const Cut cut : {Cut{128, true}, Cut{100, true}, Cut{99, false}, Cut{0, false}}) {
    SCOPED_TRACE(cut.length);
    const std::vector<std::uint8_t> inode(original.begin(), original.begin() + cut.length);
    const InlineData data = read_inline_data(inode);
    EXPECT_TRUE(data.damaged);
    EXPECT_TRUE(data.tail.empty());
    EXPECT_EQ(data.head.size(), cut.has_head ? 60u : 0u);
    std::vector<std::uint8_t> out;
    EXPECT_EQ(copy_inline_file(data, 120, out), cut.has_head ? 60u : 0u);
    std::uint32_t parent = 0;
    walk(data, parent);
    if (!cut.has_head) {
      EXPECT_EQ(parent, 0u);
    }
  }
}

}  // namespace
}  // namespace tarvik
