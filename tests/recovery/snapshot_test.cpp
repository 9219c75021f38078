// Recovery snapshots: a saved scan loads back as the same scan, the file has the agreed layout
// byte for byte, and a file that is not a snapshot, or a damaged one, is refused without changing
// anything in memory, however it is damaged. A save writes nothing through a link or over anything
// but an ordinary file or the disk being read, and a failed one keeps the old file.
#include "recovery/snapshot.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ext2/folder_tree.h"
#include "recovery/mount_and_scan.h"
#include "recovery/recovery_context.h"
#include "recovery/recovery_run.h"
#include "support/debugfs_stat.h"
#include "support/ext_filesystem.h"
#include "support/file_tree.h"
#include "support/full_folder.h"
#include "support/recorders.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;
namespace fs = std::filesystem;

// The volume starts 2048 sectors, 1 MiB, into the image; its 2048 blocks of 8 sectors take 16384
// sectors after that.
constexpr std::uint32_t kStart = 2048;
constexpr std::uint64_t kStartByte = std::uint64_t{kStart} * 512;
constexpr std::uint64_t kBlocks = 2048;  // of 4 KiB
// With 2048 blocks this makes two groups, so the volume has two inode tables.
constexpr std::uint32_t kBlocksPerGroup = 1024;
// A scan with no inode tables, folders or files: 7 bytes of magic, 3 of version, 2 of disk index,
// 4 of table count, 2 of volume index, 4 of volume count, 44 of geometry and two 4-byte counts,
// 7+3+2+4+2+4+44+4+4 = 74.
constexpr std::size_t kEmptySnapshotBytes = 74;

// Always a new file: a file cut to nothing and written again is flushed on close, which is slow.
void write_file(const fs::path& path, const std::string& contents) {
  // Removing a name that does not exist is not an error, so the first write to a path goes through
  // the same steps.
  fs::remove(path);
  std::ofstream(path, std::ios::binary) << contents;
}

// The values as the 1.0 layout keeps them: every volume here lies below sector 2^32.
std::array<std::uint32_t, 12> geometry_of(const VolumeGeometry& g) {
  // Keeps the low 32 bits of each 64-bit value; the volume length of 16384 and start of 2048 here
  // pass unchanged. The twelfth value, inode_size, is one the file does not hold, so comparisons
  // of files use only the first 11.
  const auto low = [](std::uint64_t value) { return static_cast<std::uint32_t>(value); };
  return {low(g.volume_length),     low(g.volume_start), g.sectors_per_block, low(g.blocks_count),
          g.inodes_count,           g.blocks_per_group,  g.inodes_per_group,  g.group_count,
          low(g.superblock_sector), g.sectors_per_group, low(g.gdt_sector),   g.inode_size};
}

using RecordFields = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::string,
                                std::uint32_t, std::uint64_t, std::uint32_t, RecordKind>;

// Turns each record into a tuple so whole lists compare with one EXPECT_EQ and a mismatch prints
// field by field.
std::vector<RecordFields> fields_of(const std::vector<FileRecord>& records) {
  std::vector<RecordFields> fields;
  for (const FileRecord& r : records) {
    fields.emplace_back(r.inode, r.ordinal, r.parent, r.name, r.time, r.size, r.tree_item, r.kind);
  }
  return fields;
}

using RowFields = std::tuple<RecordKind, std::uint32_t, std::string, std::string, std::string,
                             std::string, std::string, std::string>;

// Everything a load replaces, and what the browse step shows of it: the rows of every folder.
struct ContextState {
  std::string disk;  // the path of the open disk
  std::uint16_t disk_index = 0;
  std::uint16_t volume_index = 0;
  std::array<std::uint32_t, 12> geometry{};
  InodeTableList inode_tables;
  std::vector<RecordFields> folders;
  std::vector<RecordFields> files;
  std::uint32_t folder_count = 0;
  std::uint32_t file_count = 0;
  // The name, size and start of each volume table entry.
  std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> volumes;
  std::vector<std::vector<RowFields>> rows;  // the root's, then each folder record's
  std::vector<std::string> paths;            // of each folder record in the tree

  // Compares every member in order, so any difference, down to one row of one folder, makes two
  // captures unequal.
  bool operator==(const ContextState&) const = default;
};

// Lists a folder the way the browse step does, through list_folder with null for its last two
// arguments, and keeps every field of each row.
std::vector<RowFields> rows_of(const RecoveryContext& context, std::uint32_t parent) {
  std::vector<RowFields> rows;
  for (const EntryRow& row :
       list_folder(context.session, context.folder_tree, parent, nullptr, nullptr)) {
    rows.emplace_back(row.kind, row.record, row.name, row.type, row.size, row.date, row.clock,
                      row.key);
  }
  return rows;
}

// The volume list comes from the volume table; the root's rows go first, then, in the order of
// directories(), each folder record's rows and its path in the folder tree.
ContextState capture(const RecoveryContext& context) {
  const ScanSession& s = context.session;
  ContextState state{context.disk.path(),
                     s.disk_index,
                     s.volume_index,
                     geometry_of(s.geometry),
                     s.inode_tables,
                     fields_of(s.directories()),
                     fields_of(s.files()),
                     s.folder_count,
                     s.file_count,
                     {},
                     {rows_of(context, kRootInode)},
                     {}};
  for (const VolumeEntry& v : context.volumes.entries()) {
    state.volumes.emplace_back(v.name, v.size, v.start);
  }
  for (const FileRecord& folder : s.directories()) {
    state.rows.push_back(rows_of(context, folder.inode));
    state.paths.push_back(item_path(s, context.folder_tree, folder.tree_item));
  }
  return state;
}

// The geometry and inode tables of a volume, as a snapshot stores them.
struct VolumeLayout {
  // The 11 stored geometry values, in the order oracle_layout fills them; inode size is not among
  // them.
  std::array<std::uint32_t, 11> geometry{};
  std::vector<std::uint32_t> inode_tables;

  // Offsets in a snapshot of this layout.
  std::size_t volume_index_at() const { return 16 + 4 * inode_tables.size(); }
  // The volume index follows 16 bytes of magic, version, disk index and table count plus 4 per
  // table, 24 with two tables; geometry value i follows that index and the 4-byte volume count, so
  // with two tables value 0 lies at 30 and value 10 at 70.
  std::size_t geometry_at(std::size_t value) const {
    return 22 + 4 * inode_tables.size() + 4 * value;
  }
  // Right after the 44 bytes of geometry: 22 + 44 + 4n, so 74 with two tables.
  std::size_t folder_count_at() const { return 66 + 4 * inode_tables.size(); }
};

// Writes snapshot fields in the agreed layout, so tests can make any file they like.
class SnapshotBytes {
 public:
  // Appends the bytes as given, with no length or terminator, so the magic and version are
  // fixed-width only because callers pass 7 and 3 bytes.
  SnapshotBytes& text(std::string_view t) {
    bytes_.append(t);
    return *this;
  }
  SnapshotBytes& u8(std::uint8_t v) { return put(v, 1); }
  SnapshotBytes& u16(std::uint16_t v) { return put(v, 2); }
  SnapshotBytes& u32(std::uint32_t v) { return put(v, 4); }
  // One record; length overrides L.
  SnapshotBytes& record(std::uint32_t inode, std::uint32_t parent, const std::string& name,
                        RecordKind kind, std::optional<std::uint32_t> length = {}) {
    // The default length counts everything after the length field: inode, ordinal, parent, time
    // and size of 4 bytes each, the kind byte and the name, so "folder" gives 27; an override
    // changes only this field, not the bytes that follow.
    u32(length.value_or(static_cast<std::uint32_t>(name.size()) + 21));
    // Every record built here gets ordinal 7 and the same time and size.
    u32(inode).u32(7).u32(parent).text(name).u32(1600000000).u32(1234);
    return u8(static_cast<std::uint8_t>(kind));
  }
  // The header of a well-formed file of a volume laid out so: magic, version, disk and volume,
  // inode tables, geometry, up to the folder count.
  SnapshotBytes& header(const VolumeLayout& layout, std::uint16_t disk_index = 0,
                        std::uint16_t volume_index = 0, std::uint32_t volume_count = 1) {
    // Nothing separates the magic, the three version bytes and the little-endian disk index, which
    // lands at offset 10.
    text("vtr4.02").text("1.0").u16(disk_index);
    u32(static_cast<std::uint32_t>(layout.inode_tables.size()));
    for (const std::uint32_t table : layout.inode_tables) {
      u32(table);
    }
    // The volume count, 1 by default, follows the volume index; the geometry values follow it at
    // 22 + 4n.
    u16(volume_index).u32(volume_count);
    for (const std::uint32_t value : layout.geometry) {
      u32(value);
    }
    return *this;
  }
  std::string bytes() const { return bytes_; }

 private:
  // Little-endian, low byte first: u16(0x0102) appends 0x02 then 0x01, and bytes of v above width
  // are dropped.
  SnapshotBytes& put(std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) {
      bytes_.push_back(static_cast<char>(v >> (8 * i)));
    }
    return *this;
  }
  std::string bytes_;
};

// A well-formed file of one folder and one file below it.
std::string small_snapshot(const VolumeLayout& layout) {
  // A folder, inode 12, under the root, and a file, inode 13, whose parent is that folder, each
  // list led by its count of 1.
  return SnapshotBytes()
      .header(layout)
      .u32(1)
      .record(12, kRootInode, "folder", RecordKind::Folder)
      .u32(1)
      .record(13, 12, "file.txt", RecordKind::File)
      .bytes();
}

// The layout of the 4 KiB-block volume at kStart, as debugfs reads it.
VolumeLayout oracle_layout(const ImageFile& image) {
  // debugfs stats on the volume's byte offset give the block size, counts, inodes per group and
  // each group's inode table, read without the code under test.
  const DebugfsStats stats = parse_debugfs_stats(run_debugfs(image, kStartByte, {"stats"}));
  // 4096-byte blocks give 8 sectors per block.
  const std::uint32_t sectors_per_block = stats.block_size / 512;
  VolumeLayout layout;
  // In stored order: length 2048 × 8 = 16384 sectors, start, sectors per block, blocks, inodes,
  // blocks per group, inodes per group, groups counted as the inode tables debugfs lists,
  // superblock sector, sectors per group 1024 × 8 = 8192, and descriptor sector 2048 + 8 = 2056.
  layout.geometry = {static_cast<std::uint32_t>(kBlocks * sectors_per_block),
                     kStart,
                     sectors_per_block,
                     static_cast<std::uint32_t>(stats.block_count),
                     static_cast<std::uint32_t>(stats.inode_count),
                     kBlocksPerGroup,
                     stats.inodes_per_group,
                     static_cast<std::uint32_t>(stats.inode_tables.size()),
                     kStart + 2,  // the superblock, 1 KiB into the volume
                     kBlocksPerGroup * sectors_per_block,
                     kStart + sectors_per_block};  // the descriptors, in block 1
  for (const std::uint64_t table : stats.inode_tables) {
    // Table block numbers are kept as 32 bits, as the 1.0 layout stores them.
    layout.inode_tables.push_back(static_cast<std::uint32_t>(table));
  }
  return layout;
}

class SnapshotTest : public ::testing::Test {
 protected:
  // An ext3 volume of 4 KiB blocks and 256-byte inodes, the second entry of the volume table.
  void make_and_scan() {
    // Files in the root and in nested folders, an empty file, one of 9000 bytes that spans three 4
    // KiB blocks, non-ASCII names and an empty folder.
    const fs::path source = dir / "source";
    write_source_file(source, "readme.txt", "hello\n");
    write_source_file(source, "empty.txt", "");
    write_source_file(source, "docs/report.txt", std::string(9000, 'r'));
    write_source_file(source, "docs/sub/deep.txt", "deep");
    write_source_file(source, "Ünïcødé_папка/Grüße.txt", "utf-8");
    fs::create_directories(source / "empty_folder");
    // 1 MiB before the volume and exactly the volume's 8 MiB after it.
    image.emplace(ImageFile::create(dir / "disk.img", kStartByte + kBlocks * 4096));
    FilesystemSpec mkfs;
    mkfs.type = "ext3";
    mkfs.block_size = 4096;
    mkfs.inode_size = 256;
    mkfs.source = source;
    mkfs.offset_bytes = kStartByte;
    mkfs.blocks = kBlocks;
    mkfs.extra_options = {"-g", std::to_string(kBlocksPerGroup)};  // two groups: two inode tables
    make_filesystem(*image, mkfs);
    // Read now, so later tests can build snapshot files from the volume's true values.
    layout = oracle_layout(*image);

    scanned = std::make_unique<RecoveryContext>(messages);
    ASSERT_EQ(scanned->disk.open(image->path().string()), "");
    // An entry before the scanned one makes the stored volume index 1 rather than 0; the scanned
    // entry gives the volume's length in sectors, 2048 × 8, and its start.
    scanned->volumes.append({"first", 100, 63, 0});
    scanned->volumes.append({"scanned", static_cast<std::uint32_t>(kBlocks * 8), kStart, 0});
    scanned->session.volume_index = 1;
    NoProgress quiet;
    ASSERT_EQ(mount_and_scan(*scanned, quiet), Outcome::Ok);
    // Any message during the scan fails the setup.
    ASSERT_TRUE(messages.shown.empty());
    // Set after the scan, so the saved header carries disk index 3, which the layout test reads
    // back at offset 10.
    scanned->session.disk_index = 3;  // as if the image were the fourth disk
  }

  // A context with the image open and nothing scanned.
  std::unique_ptr<RecoveryContext> fresh_context() {
    // No volumes and nothing scanned; each call makes a new context that shares the fixture's
    // message recorder.
    auto context = std::make_unique<RecoveryContext>(messages);
    EXPECT_EQ(context->disk.open(image->path().string()), "");
    return context;
  }

  // Every call saves to dir/scan, which becomes dir/SCAN.VTRZ and replaces the save made before
  // it; a failure is recorded and an empty path returned.
  std::string save() {
    const auto path = save_snapshot(*scanned, (dir / "scan").string());
    EXPECT_TRUE(path.has_value());
    return path.value_or("");
  }

  // A disk of the same size whose volume at kStart holds the same files, made with other options,
  // and the snapshot of its scan.
  std::string other_disk_snapshot(const std::string& name, const FilesystemSpec& options) {
    // The same byte size as the fixture's image, so only the file system inside differs.
    const ImageFile other = ImageFile::create(dir / (name + ".img"), kStartByte + kBlocks * 4096);
    FilesystemSpec mkfs = options;
    mkfs.source = dir / "source";
    mkfs.offset_bytes = kStartByte;
    // Keeps the volume at 8 MiB whatever the block size: 1 KiB blocks give 8192 of them.
    mkfs.blocks = kBlocks * 4096 / mkfs.block_size;
    make_filesystem(other, mkfs);
    RecoveryContext context(messages);
    EXPECT_EQ(context.disk.open(other.path().string()), "");
    // The volume's single table entry, with the same length and start as the fixture's volume.
    context.volumes.append({"other", static_cast<std::uint32_t>(kBlocks * 8), kStart, 0});
    NoProgress quiet;
    EXPECT_EQ(mount_and_scan(context, quiet), Outcome::Ok);
    // Saved beside the image under the upper-cased name, e.g. "other0" as OTHER0.VTRZ.
    const auto path = save_snapshot(context, (dir / name).string());
    EXPECT_TRUE(path.has_value());
    return path.value_or("");
  }

  TempDir dir;
  RecordingMessages messages;
  // Empty until make_and_scan builds the image, so tests without a scan make none.
  std::optional<ImageFile> image;
  VolumeLayout layout;
  std::unique_ptr<RecoveryContext> scanned;
};

// Reads the file as the layout describes it, apart from the loader.
class LayoutReader {
 public:
  explicit LayoutReader(std::string bytes) : bytes_(std::move(bytes)) {}
  // Reads width bytes low byte first; past the end it fails the test and returns only the bytes
  // that were there, without reading beyond the string.
  std::uint64_t take(int width) {
    EXPECT_LE(at_ + static_cast<std::size_t>(width), bytes_.size()) << "the file ends early";
    std::uint64_t value = 0;
    for (int i = 0; i < width && at_ < bytes_.size(); ++i, ++at_) {
      value |= std::uint64_t{static_cast<std::uint8_t>(bytes_[at_])} << (8 * i);
    }
    return value;
  }
  // A fixed length with no terminator, as SnapshotBytes::text writes it.
  std::string text(std::size_t length) {
    const std::string t = bytes_.substr(at_, length);
    at_ += length;
    return t;
  }
  std::size_t at() const { return at_; }
  std::size_t size() const { return bytes_.size(); }

  // A record: its fields (tree_item 0, not stored) and the bytes it took.
  std::pair<RecordFields, std::size_t> record() {
    // The name takes the stored length less 21: "lost+found" is stored with 31 and takes 35 bytes
    // in all, which is at_ - start, the length plus its own 4 bytes.
    const std::size_t start = at_;
    const auto length = static_cast<std::uint32_t>(take(4));
    const auto inode = static_cast<std::uint32_t>(take(4));
    const auto ordinal = static_cast<std::uint32_t>(take(4));
    const auto parent = static_cast<std::uint32_t>(take(4));
    const std::string name = text(length - 21);
    const auto time = static_cast<std::uint32_t>(take(4));
    const auto size = static_cast<std::uint32_t>(take(4));
    const auto kind = static_cast<RecordKind>(take(1));
    return {{inode, ordinal, parent, name, time, size, 0, kind}, at_ - start};
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

TEST_F(SnapshotTest, ASavedScanLoadsBackAsTheSameScan) {
  make_and_scan();
  const std::string path = save();
  // The chosen name gains the extension and capitals.
  EXPECT_EQ(path, (dir / "SCAN.VTRZ").string());
  ASSERT_EQ(scanned->session.inode_tables.size(), 2u);
  ASSERT_GE(scanned->session.directories().size(), 5u);
  // The file stores the volume as debugfs sees it, which the tests below build their files from.
  LayoutReader file(read_file(path));
  // Skips magic, version and disk index, 12 bytes.
  file.text(12);
  // The table count sizes the vector, then each table number is read into it.
  std::vector<std::uint32_t> tables(file.take(4));
  for (std::uint32_t& table : tables) {
    table = static_cast<std::uint32_t>(file.take(4));
  }
  EXPECT_EQ(tables, layout.inode_tables);
  // Skips the volume index and volume count, 6 bytes, to the geometry.
  file.text(6);
  for (std::size_t i = 0; i < layout.geometry.size(); ++i) {
    EXPECT_EQ(file.take(4), layout.geometry[i]) << "geometry value " << i;
  }

  // The volume table of the disk as it was listed before the load.
  auto loaded = fresh_context();
  // Three entries, one more than the file's volume count of 2, none of them like the fixture's.
  for (const char* name : {"zero", "one", "two"}) {
    loaded->volumes.append({name, 1000, 2000, 0});
  }
  RecordingProgress progress;
  ASSERT_TRUE(load_snapshot(*loaded, path, progress, false));
  EXPECT_TRUE(messages.shown.empty());
  // The tree-building status must be reported at some point during the load.
  EXPECT_NE(std::find(progress.statuses.begin(), progress.statuses.end(), kCreatingTree),
            progress.statuses.end());

  ContextState expected = capture(*scanned);
  // The snapshot keeps the number of volumes, not the entries: those listed stay as they are,
  // except that the chosen one loses its name.
  expected.volumes = {{"zero", 1000, 2000}, {"", 1000, 2000}};
  // The third entry, beyond the file's count of 2, is dropped.
  EXPECT_EQ(capture(*loaded), expected);
  // Inode size is not in the file, so 256 can only come from the superblock on the disk.
  EXPECT_EQ(loaded->session.geometry.inode_size, 256u) << "read again from the superblock";
  // The session is no longer marked busy once the load returns.
  EXPECT_FALSE(loaded->session.busy);

  // A second load replaces the first instead of adding to it.
  ASSERT_TRUE(load_snapshot(*loaded, path, progress, false));
  EXPECT_EQ(capture(*loaded), expected);

  // Files are read from the disk where the snapshot says.
  std::string name;
  const auto report = std::find_if(loaded->session.files().begin(), loaded->session.files().end(),
                                   [](const FileRecord& f) { return f.name == "report.txt"; });
  ASSERT_NE(report, loaded->session.files().end());
  // The file is named by its index in files(), and the name it is written under comes back in
  // name; its 9000 bytes are read from the image through the loaded geometry and inode tables.
  ASSERT_TRUE(save_file_quietly(
      *loaded, static_cast<std::uint32_t>(report - loaded->session.files().begin()),
      dir.path().string(), name));
  // EXPECT_TRUE rather than EXPECT_EQ, so a mismatch does not print 9000 bytes.
  EXPECT_TRUE(read_file(dir / name) == std::string(9000, 'r')) << "report.txt differs";
}

TEST_F(SnapshotTest, TheFileHoldsTheScanInTheAgreedLayout) {
  make_and_scan();
  const ScanSession& s = scanned->session;
  LayoutReader file(read_file(save()));
  EXPECT_EQ(file.text(7), "vtr4.02");
  EXPECT_EQ(file.text(3), "1.0");
  // The disk index make_and_scan set.
  EXPECT_EQ(file.take(2), 3u);
  const std::uint64_t n = file.take(4);
  ASSERT_EQ(n, s.inode_tables.size());
  for (const std::uint64_t table : s.inode_tables) {
    EXPECT_EQ(file.take(4), table);
  }
  // 16 + 4n: 12 bytes before the table count, 4 of count, 4 per table; 24 with two tables.
  EXPECT_EQ(file.at(), 16 + 4 * n);
  // Volume index 1 and volume count 2, from the two entries the fixture appended.
  EXPECT_EQ(file.take(2), 1u);
  EXPECT_EQ(file.take(4), 2u);
  const auto g = geometry_of(s.geometry);
  // Only 11 of the 12 values; inode size is not written.
  for (std::size_t i = 0; i < 11; ++i) {
    EXPECT_EQ(file.take(4), g[i]) << "geometry value " << i;
  }
  // 70 + 4n - 4 is the folder count's offset 66 + 4n, 74 with two tables.
  EXPECT_EQ(file.at(), 70 + 4 * n - 4);

  // Folders first, then files, each list a u32 count followed by its records in the scan's order.
  for (const auto* list : {&s.directories(), &s.files()}) {
    ASSERT_EQ(file.take(4), list->size());
    for (const FileRecord& record : *list) {
      const auto [fields, length] = file.record();
      FileRecord stored = record;
      // tree_item is not stored, so the expected fields carry 0 there, as LayoutReader::record
      // returns.
      stored.tree_item = 0;
      EXPECT_EQ(fields, fields_of({stored})[0]);
      // 4 bytes of length field, 21 of fixed fields and the name.
      EXPECT_EQ(length, record.name.size() + 25);
      if (record.name == "lost+found") {
        // "lost+found" is 10 bytes, so 35 in all, and mkfs gives it inode 11.
        EXPECT_EQ(length, 35u);
        EXPECT_EQ(std::get<0>(fields), 11u);
      }
    }
  }
  // The file ends right after the last file record.
  EXPECT_EQ(file.at(), file.size()) << "bytes after the last record";
}

// An empty scan of the volume is 74 bytes and four per inode table; it loads into an empty tree
// when the tables are the volume's, and is refused when there are more or fewer than its groups.
TEST_F(SnapshotTest, AnEmptyScanIs74BytesAndFourPerInodeTable) {
  make_and_scan();
  const std::size_t groups = layout.inode_tables.size();
  // groups is 2, so the cases are 0, 1, 2 and 3 tables, and only 2 matches the volume.
  for (const std::size_t tables : {std::size_t{0}, std::size_t{1}, groups, groups + 1}) {
    SCOPED_TRACE(tables);
    RecoveryContext empty(messages);
    for (std::size_t i = 0; i < tables; ++i) {
      // Tables beyond the volume's groups get made-up block numbers from 100000 on.
      empty.session.append_inode_table(i < groups ? layout.inode_tables[i] : 100000 + i);
    }
    empty.volumes.append({"only", 10, 20, 0});
    const auto& g = layout.geometry;
    // The volume's own 11 values with inode size 128, not the volume's 256; the comparison with
    // the scan below then shows the loaded inode size comes from the superblock.
    empty.session.geometry = {g[0], g[1], g[2], g[3],  g[4], g[5],  g[6],
                              g[7], g[8], g[9], g[10], 128,  false, {}};
    const auto path = save_snapshot(empty, (dir / ("empty" + std::to_string(tables))).string());
    ASSERT_TRUE(path.has_value());
    // 74 bytes plus 4 per table.
    EXPECT_EQ(fs::file_size(*path), kEmptySnapshotBytes + 4 * tables);

    auto loaded = fresh_context();
    NoProgress progress;
    messages.shown.clear();
    // A table count other than 2 is refused with one message that names the count the file has.
    if (tables != groups) {
      EXPECT_FALSE(load_snapshot(*loaded, *path, progress, false));
      ASSERT_EQ(messages.shown.size(), 1u);
      EXPECT_NE(messages.shown[0].text.find(std::to_string(tables) + " inode tables"),
                std::string::npos)
          << messages.shown[0].text;
      continue;
    }
    ASSERT_TRUE(load_snapshot(*loaded, *path, progress, false));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(loaded->session.inode_tables, empty.session.inode_tables);
    EXPECT_EQ(geometry_of(loaded->session.geometry), geometry_of(scanned->session.geometry));
    EXPECT_TRUE(loaded->session.directories().empty());
    EXPECT_TRUE(loaded->session.files().empty());
    // An empty scan leaves the tree with the root item alone and nothing listed under it.
    EXPECT_EQ(loaded->folder_tree.item_count(), 1u);
    EXPECT_TRUE(rows_of(*loaded, kRootInode).empty());
  }
}

TEST(SnapshotPath, OnlyTheFileNameIsUpperCasedAndTheExtensionAddedOnce) {
  // Only the last path component is upper-cased, so folders keep their case and spaces; a .vtrz
  // extension in any case is kept once, ".vtrz.bak" is not that extension and gains one, and ü and
  // ß stay as they are.
  const std::pair<std::string, std::string> cases[] = {
      {"scan", "SCAN.VTRZ"},
      {"old.vtrz", "OLD.VTRZ"},
      {"OLD.VTRZ", "OLD.VTRZ"},
      {"Mixed.Vtrz", "MIXED.VTRZ"},
      {"scan.vtrz.bak", "SCAN.VTRZ.BAK.VTRZ"},
      {"/home/User/My Scans/monday", "/home/User/My Scans/MONDAY.VTRZ"},
      {"rel/dir/x.vtrz", "rel/dir/X.VTRZ"},
      {"Grüße", "GRüßE.VTRZ"},
  };
  for (const auto& [chosen, path] : cases) {
    EXPECT_EQ(snapshot_path(chosen), path) << chosen;
  }
}

TEST_F(SnapshotTest, ASnapshotThatCannotBeWrittenIsReported) {
  make_and_scan();
  messages.shown.clear();
  SnapshotSaveFault fault = SnapshotSaveFault::None;
  // The folder does not exist, so the file cannot be created: NotCreated, and one error naming the
  // final upper-cased path with ENOENT's text.
  EXPECT_FALSE(save_snapshot(*scanned, (dir / "no such folder/scan").string(), &fault));
  EXPECT_EQ(fault, SnapshotSaveFault::NotCreated);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].kind, MessageKind::Error);
  EXPECT_EQ(messages.shown[0].text, std::string(kSnapshotNotSaved) + " " +
                                        (dir / "no such folder/SCAN.VTRZ").string() + ": " +
                                        std::strerror(ENOENT));
}

// A name already taken by anything but an ordinary file would have the save write through it (a
// link's target, a device, a FIFO that blocks the save for good) or fail on it (a folder); a name
// of the disk being read would lose the disk. Each is refused before a byte is written.
TEST_F(SnapshotTest, ANameTakenByAnythingButAnOrdinaryFileIsRefusedAndLeftAlone) {
  make_and_scan();
  const fs::path saves = dir / "saves";
  const fs::path target = saves / "SCAN.VTRZ";
  const fs::path outside = dir / "outside.txt";
  const fs::path unmade = dir / "made through the link";
  const fs::path fifo = dir / "fifo";
  write_file(outside, "not a snapshot");
  // The FIFO one case links to, outside saves; it must still be a FIFO after every case.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // Taken before any case, to show that no case writes into the image.
  const std::string image_checksum = image->checksum();
  const std::string link = "it is not a regular file but a symbolic link";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string reason;
  };
  // Each case turns saves/SCAN.VTRZ into something else; the first five are symbolic links,
  // refused with one reason whatever they point at, even at nothing.
  const Case cases[] = {
      {"a link to a file outside", [&] { fs::create_symlink(outside, target); }, link},
      {"a link to nothing yet", [&] { fs::create_symlink(unmade, target); }, link},
      {"a link to a FIFO", [&] { fs::create_symlink(fifo, target); }, link},
      {"a link to a device", [&] { fs::create_symlink("/dev/null", target); }, link},
      {"a link to the image being read", [&] { fs::create_symlink(image->path(), target); }, link},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0); },
       "it is not a regular file but a FIFO"},
      {"a folder", [&] { write_source_file(target, "inside.txt", "kept"); },
       "it is not a regular file but a folder"},
      {"the image being read, under a second name",
       [&] { fs::create_hard_link(image->path(), target); }, "it is the disk or image being read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // saves is rebuilt empty for each case, so each save meets only that case's target.
    fs::remove_all(saves);
    fs::create_directories(saves);
    c.make();
    // Taken after the target is made, so a file the save adds or changes, temporary or not, shows
    // in the comparison.
    const auto before = folder_listing(saves);
    messages.shown.clear();
    SnapshotSaveFault fault = SnapshotSaveFault::None;
    // Refused, not NotCreated: the name is judged before any file is opened.
    EXPECT_FALSE(save_snapshot(*scanned, (saves / "scan").string(), &fault));
    EXPECT_EQ(fault, SnapshotSaveFault::Refused);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].kind, MessageKind::Error);
    EXPECT_EQ(messages.shown[0].text,
              std::string(kSnapshotNotSaved) + " " + target.string() + ": " + c.reason);
    EXPECT_EQ(folder_listing(saves), before) << "nothing is written, not even a temporary file";
    EXPECT_EQ(read_file(outside), "not a snapshot");
    // symlink_status, so even a dangling link at that name would count as something created
    // through the link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(unmade)));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(image->checksum(), image_checksum);
  }
}

// A name with nothing after its folder would become a hidden ".VTRZ" in that folder.
TEST_F(SnapshotTest, ANameWithoutAFileNameIsRefused) {
  make_and_scan();
  const fs::path saves = dir / "saves";
  fs::create_directories(saves);
  const std::string folder = "it names a folder, not a file";
  const std::string no_name = "it has no name before .VTRZ";
  // "/", "/." and "/.." name folders, ".vtrz" and ".VTRZ" are an extension with no name before it,
  // and the empty string names nothing.
  const std::pair<std::string, std::string> cases[] = {
      {saves.string() + "/", folder},       {saves.string() + "/.", folder},
      {saves.string() + "/..", folder},     {saves.string() + "/.vtrz", no_name},
      {saves.string() + "/.VTRZ", no_name}, {"", "no file name was given"},
  };
  // Lists dir itself, to catch a file made beside saves rather than in it.
  const auto names_in_dir = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  };
  const std::set<std::string> before = names_in_dir();
  for (const auto& [chosen, reason] : cases) {
    SCOPED_TRACE(chosen);
    messages.shown.clear();
    SnapshotSaveFault fault = SnapshotSaveFault::None;
    EXPECT_FALSE(save_snapshot(*scanned, chosen, &fault));
    EXPECT_EQ(fault, SnapshotSaveFault::Refused);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, std::string(kSnapshotNotSaved) + " " +
                                          (chosen.empty() ? "\"\"" : chosen) + ": " + reason);
    EXPECT_TRUE(fs::is_empty(saves));
    EXPECT_EQ(names_in_dir(), before);
  }
  // A relative path, so this looks in the process's working folder.
  EXPECT_FALSE(fs::exists(fs::symlink_status(".VTRZ"))) << "written in the working folder";
}

// Limits the size of files this process writes while it lives; a write past the limit then fails
// with EFBIG instead of killing the process.
class FileSizeLimit {
 public:
  // Only the soft limit is lowered, the hard one kept as read; SIGXFSZ is ignored because its
  // default action ends the process.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_limit_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, old_limit_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Puts back both the limit and the handler read in the constructor.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_limit_);
    std::signal(SIGXFSZ, old_handler_);
  }
  // Not copyable, so the old limit and handler are put back once.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_limit_{};
  void (*old_handler_)(int) = SIG_DFL;
};

// A save that fails part way leaves the snapshot saved before under that name as it was, byte for
// byte, and no piece of the new one beside it.
TEST_F(SnapshotTest, ASaveThatFailsLeavesTheOldSnapshotAsItWas) {
  make_and_scan();
  // 256 bytes hold the 74-byte empty snapshot but not the scan.
  constexpr rlim_t kLimit = 256;
  // save() writes dir/SCAN.VTRZ, outside the two folders used below.
  ASSERT_GT(fs::file_size(save()), kLimit) << "the scan must not fit under the limit";
  // The old snapshot: an empty scan, which fits.
  RecoveryContext empty(messages);
  empty.volumes.append({"only", 10, 20, 0});

  std::string skipped;
  // EFBIG comes from the size limit and ENOSPC from a full tmpfs; when tmpfs cannot be mounted
  // that case is skipped and the reason kept for the end.
  for (const int error : {EFBIG, ENOSPC}) {
    const bool full = error == ENOSPC;
    SCOPED_TRACE(full ? "a full file system" : "a file size limit");
    const fs::path folder = dir / (full ? "full" : "limited");
    std::optional<FullFolder> tmpfs;
    if (full) {
      tmpfs.emplace(folder);
      if (!tmpfs->mounted()) {
        skipped = tmpfs->error();
        continue;
      }
    } else {
      fs::create_directories(folder);
    }
    const std::string chosen = (folder / "scan").string();
    const fs::path old_path = folder / "SCAN.VTRZ";
    // The old snapshot is saved before the fill or the limit takes effect.
    ASSERT_TRUE(save_snapshot(empty, chosen));
    const std::string old = read_file(old_path);
    ASSERT_EQ(old.size(), kEmptySnapshotBytes);
    if (full) {
      ASSERT_TRUE(tmpfs->fill());
    }
    const auto before = folder_listing(folder);

    messages.shown.clear();
    SnapshotSaveFault fault = SnapshotSaveFault::None;
    std::optional<std::string> saved;
    if (full) {
      saved = save_snapshot(*scanned, chosen, &fault);
    } else {
      // The limit lives only through this save, so the reads and checks below run without it.
      const FileSizeLimit limit(kLimit);
      saved = save_snapshot(*scanned, chosen, &fault);
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(fault, SnapshotSaveFault::NotWritten);
    ASSERT_EQ(messages.shown.size(), 1u);
    // The message names the final path, not a temporary one, with the error's text.
    EXPECT_EQ(messages.shown[0].text, std::string(kSnapshotNotSaved) + " " + old_path.string() +
                                          ": " + std::strerror(error));
    EXPECT_EQ(folder_listing(folder), before) << "the old file changed or a temporary one is left";
    EXPECT_TRUE(read_file(old_path) == old) << "the old snapshot changed";
  }
  // The skip is reported after the loop, so the size-limit case still counts.
  if (!skipped.empty()) {
    GTEST_SKIP() << "only the file size limit was tried: " << skipped;
  }
}

// A save over an old snapshot gives the name a new file rather than writing into the old one:
// another name of the old file keeps its bytes, and the new file loads back as the scan.
TEST_F(SnapshotTest, ASaveOverAnOldSnapshotReplacesItAndLoadsBack) {
  make_and_scan();
  const fs::path saves = dir / "saves";
  fs::create_directories(saves);
  write_file(saves / "SCAN.VTRZ", "an old snapshot");
  // A second name for the old file; a save that wrote into the old file would change what this
  // name reads.
  fs::create_hard_link(saves / "SCAN.VTRZ", dir / "old copy");

  const auto path = save_snapshot(*scanned, (saves / "scan").string());
  ASSERT_EQ(path, (saves / "SCAN.VTRZ").string());
  EXPECT_EQ(read_file(dir / "old copy"), "an old snapshot") << "the old file was written into";
  // The same bytes as a save to a fresh name, here dir/SCAN.VTRZ.
  EXPECT_TRUE(read_file(*path) == read_file(save())) << "it differs from a save to a new name";
  EXPECT_EQ(folder_listing(saves).size(), 1u) << "a temporary file is left";
  // The new file must at least be readable by its owner.
  EXPECT_EQ(fs::status(*path).permissions() & fs::perms::owner_read, fs::perms::owner_read);

  auto loaded = fresh_context();
  NoProgress progress;
  ASSERT_TRUE(load_snapshot(*loaded, *path, progress, false));
  EXPECT_EQ(fields_of(loaded->session.directories()), fields_of(scanned->session.directories()));
  EXPECT_EQ(fields_of(loaded->session.files()), fields_of(scanned->session.files()));
}

struct RefusalCase {
  const char* what;
  std::string bytes;
  std::string message;  // exact, or empty for the damage message
};

// Offsets in small_snapshot: the folder count at 66 + 4n, the "folder" record 4 + 21 + 6 = 31
// bytes long, so the file count 31 bytes after that record starts, and the file record after its
// 4-byte count.
std::vector<RefusalCase> refusal_cases(const VolumeLayout& layout) {
  const std::string wrong_magic(kSnapshotWrongMagic);
  const std::string wrong_version(kSnapshotWrongVersion);
  const std::string good = small_snapshot(layout);
  const std::size_t folder_count_at = layout.folder_count_at();
  const std::size_t folder_record_at = folder_count_at + 4;
  const std::size_t file_count_at = folder_record_at + 4 + 21 + 6;
  const std::size_t file_record_at = file_count_at + 4;
  // A copy of the good file with value written little-endian at at.
  const auto with_u32 = [&](std::size_t at, std::uint32_t value) {
    std::string bytes = good;
    for (int i = 0; i < 4; ++i) {
      bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    }
    return bytes;
  };
  const auto with_u16 = [&](std::size_t at, std::uint16_t value) {
    std::string bytes = good;
    bytes[at] = static_cast<char>(value);
    bytes[at + 1] = static_cast<char>(value >> 8);
    return bytes;
  };
  // Magic and version faults get exact messages, the magic shown only up to a NUL; every other
  // case only the damage wording. Record lengths run from 21 to 276, a 255-byte name plus 21, so
  // 20, 277 and a 256-byte name are refused; 0xFFFFFFFF at 12 is the table count; disk index 10
  // and volume index 100 lie just past slots 0 to 9 and 0 to 99, the last ones the edge test
  // loads.
  return {
      {"another file", "PK\x03\x04zip and more", wrong_magic + "PK\x03\x04zip"},
      {"a magic cut at a NUL", std::string("vtr\0.021.0", 10), wrong_magic + "vtr"},
      {"an older magic", "vtr4.011.0" + good.substr(10), wrong_magic + "vtr4.01"},
      {"shorter than a magic", "vtr", wrong_magic + "vtr"},
      {"an empty file", "", wrong_magic},
      {"another version", "vtr4.021.1" + good.substr(10), wrong_version},
      {"a version after 2.0", "vtr4.023.0" + good.substr(10), wrong_version},
      // 2.0 reads the inode tables and the sectors in 64 bits: a 1.0 body is not taken for one.
      {"a 1.0 body under version 2.0", "vtr4.022.0" + good.substr(10), ""},
      {"the version cut short", "vtr4.021.", wrong_version},
      {"no version at all", "vtr4.02", wrong_version},
      {"the header cut in the disk number", good.substr(0, 11), ""},
      {"the inode tables cut short", good.substr(0, 20), ""},
      {"more inode tables than the file holds", with_u32(12, 0xFFFFFFFF), ""},
      {"the geometry cut short", good.substr(0, 60), ""},
      {"no folder count", good.substr(0, folder_count_at), ""},
      {"a record length below 21", with_u32(folder_record_at, 20), ""},
      {"a record length above 276", with_u32(folder_record_at, 277), ""},
      {"a whole record with a name of 256 bytes",
       SnapshotBytes()
           .header(layout)
           .u32(1)
           .record(12, kRootInode, std::string(256, 'n'), RecordKind::Folder)
           .u32(0)
           .bytes(),
       ""},
      {"the largest record length", with_u32(file_record_at, 0xFFFFFFFF), ""},
      {"a record running past the end", with_u32(file_record_at, 276), ""},
      {"more folders than records", with_u32(folder_count_at, 2), ""},
      {"more files than records", with_u32(file_count_at, 2), ""},
      {"no file count", good.substr(0, file_count_at), ""},
      {"a record cut in its name", good.substr(0, file_record_at + 4 + 12 + 3), ""},
      {"a record cut before its kind", good.substr(0, good.size() - 1), ""},
      {"a disk number beyond the disk table", with_u16(10, 10), ""},
      {"the largest disk number", with_u16(10, 0xFFFF), ""},
      {"a volume number beyond the volume table", with_u16(layout.volume_index_at(), 100), ""},
  };
}

TEST_F(SnapshotTest, AFileThatIsNoSnapshotOrIsDamagedIsRefusedAndNothingChanges) {
  make_and_scan();
  const std::string good_path = save();
  auto target = fresh_context();
  NoProgress progress;
  // A good file is loaded first, so each refusal is compared with a real loaded state.
  ASSERT_TRUE(load_snapshot(*target, good_path, progress, false));
  target->volumes[0].name = "kept";
  const ContextState before = capture(*target);

  const fs::path path = dir / "BAD.VTRZ";
  for (const RefusalCase& c : refusal_cases(layout)) {
    SCOPED_TRACE(c.what);
    // One path, rewritten for each case.
    write_file(path, c.bytes);
    messages.shown.clear();
    EXPECT_FALSE(load_snapshot(*target, path.string(), progress, false));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].kind, MessageKind::Error);
    if (!c.message.empty()) {
      EXPECT_EQ(messages.shown[0].text, c.message);
    } else {
      const std::string& text = messages.shown[0].text;
      // Damage messages are checked only at their start and end.
      EXPECT_TRUE(text.starts_with("The recovery snapshot " + path.string() + " is damaged: "))
          << text;
      EXPECT_TRUE(text.ends_with(". Nothing was loaded.")) << text;
    }
    EXPECT_TRUE(capture(*target) == before) << "the refused file changed what was loaded";
  }

  // A file that cannot be read at all.
  messages.shown.clear();
  // A file that does not exist is refused with a message that names its path.
  EXPECT_FALSE(load_snapshot(*target, (dir / "MISSING.VTRZ").string(), progress, false));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_NE(messages.shown[0].text.find((dir / "MISSING.VTRZ").string()), std::string::npos);
  EXPECT_TRUE(capture(*target) == before);
}

// A file whose geometry no mount can give, or that describes another volume than the one its
// superblock sector holds on this disk, is refused before anything is read by it.
TEST_F(SnapshotTest, ImpossibleGeometryOrAnotherVolumeIsRefusedAndNothingChanges) {
  make_and_scan();
  const std::string saved = save();
  const std::string good = read_file(saved);
  auto target = fresh_context();
  NoProgress progress;
  ASSERT_TRUE(load_snapshot(*target, saved, progress, false));
  target->volumes[0].name = "kept";
  const ContextState before = capture(*target);

  const auto& g = layout.geometry;
  // 2048 + 16384 = 18432 sectors; beyond is 8 sectors past the end.
  const std::uint32_t disk_sectors = static_cast<std::uint32_t>(image->size() / 512);
  const std::uint32_t beyond = disk_sectors + 8;
  // Indexes of the stored geometry values, in oracle_layout's order.
  enum Value : std::size_t {
    kLength,
    kStartValue,
    kSpb,
    kBlocksValue,
    kInodes,
    kBpg,
    kIpg,
    kGroups,
    kSuperblock,
    kSpg,
    kGdt
  };
  struct Case {
    const char* what;
    std::vector<std::pair<std::size_t, std::uint32_t>> values;  // geometry values replaced
    const char* refusal;  // how the message goes on after the path
  };
  const char* damaged = " is damaged: ";
  const char* foreign = " does not belong to this disk: ";
  // The damaged cases hold values no volume can have: 0, 1, 3, 16 or 65536 sectors per block,
  // zeros, a group count other than 2048 / 1024, more inodes than groups hold, a superblock not 2
  // sectors into its volume or outside it, descriptors before the volume. The foreign cases hold
  // consistent values that do not fit the disk or that the superblock at that sector contradicts,
  // such as 2 KiB blocks with sectors per group changed to match.
  const Case cases[] = {
      {"0 sectors per block", {{kSpb, 0}}, damaged},
      {"3 sectors per block", {{kSpb, 3}}, damaged},
      {"65536 sectors per block", {{kSpb, 65536}}, damaged},
      {"1 sector per block", {{kSpb, 1}}, damaged},
      {"16 sectors per block", {{kSpb, 16}}, damaged},
      {"0 inodes per group", {{kIpg, 0}}, damaged},
      {"0 blocks per group", {{kBpg, 0}}, damaged},
      {"0 blocks", {{kBlocksValue, 0}}, damaged},
      {"0 inodes and 0 groups", {{kInodes, 0}, {kGroups, 0}}, damaged},
      {"a volume starting at sector 0xFFFFFFFF", {{kStartValue, 0xFFFFFFFF}}, damaged},
      {"one group more than the blocks make", {{kGroups, g[kGroups] + 1}}, damaged},
      {"one group fewer", {{kGroups, g[kGroups] - 1}}, damaged},
      {"an inode more than the groups hold", {{kInodes, g[kInodes] + 1}}, damaged},
      {"sectors per group that are not its blocks", {{kSpg, g[kSpg] / 2}}, damaged},
      {"a superblock sector a superblock cannot have", {{kSuperblock, kStart + 3}}, damaged},
      {"a superblock sector before its volume", {{kSuperblock, kStart - 6}}, damaged},
      {"a superblock sector past its volume",
       {{kLength, 2 * g[kSpg]}, {kSuperblock, kStart + 2 * g[kSpg]}},
       damaged},
      {"group descriptors outside the volume", {{kGdt, kStart - 1}}, damaged},
      {"a volume past the end of the disk",
       {{kStartValue, beyond}, {kSuperblock, beyond + 2}, {kGdt, beyond + 8}},
       foreign},
      {"a volume 8 sectors further on, where no superblock is",
       {{kStartValue, kStart + 8}, {kSuperblock, kStart + 10}, {kGdt, kStart + 16}},
       foreign},
      {"a block fewer than the superblock has", {{kBlocksValue, g[kBlocksValue] - 1}}, foreign},
      {"twice the inodes in every group",
       {{kIpg, 2 * g[kIpg]}, {kInodes, 2 * g[kInodes]}},
       foreign},
      {"2 KiB blocks", {{kSpb, 4}, {kSpg, g[kBpg] * 4}}, foreign},
  };
  const fs::path path = dir / "HOSTILE.VTRZ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    // Each replacement is written little-endian at 22 + 4n + 4 × its index.
    for (const auto& [value, replacement] : c.values) {
      for (std::size_t i = 0; i < 4; ++i) {
        bytes[layout.geometry_at(value) + i] = static_cast<char>(replacement >> (8 * i));
      }
    }
    write_file(path, bytes);
    messages.shown.clear();
    EXPECT_FALSE(load_snapshot(*target, path.string(), progress, false));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].kind, MessageKind::Error);
    const std::string& text = messages.shown[0].text;
    EXPECT_TRUE(text.starts_with("The recovery snapshot " + path.string() + c.refusal)) << text;
    EXPECT_TRUE(text.ends_with(". Nothing was loaded.")) << text;
    EXPECT_TRUE(capture(*target) == before) << "the refused file changed what was loaded";
  }

  // Inode tables out of order, as no descriptor table the mount takes lists them.
  std::string swapped = good;
  // The first two table numbers, at 16 and 20, change places.
  const std::size_t tables_at = 16;
  std::swap_ranges(swapped.begin() + tables_at, swapped.begin() + tables_at + 4,
                   swapped.begin() + tables_at + 4);
  write_file(path, swapped);
  messages.shown.clear();
  EXPECT_FALSE(load_snapshot(*target, path.string(), progress, false));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_NE(messages.shown[0].text.find(" is damaged: "), std::string::npos);
  EXPECT_TRUE(capture(*target) == before);
}

// A scan of another disk, whose volume was made with other options, names the same superblock
// sector; what is there does not describe its volume.
TEST_F(SnapshotTest, ASnapshotOfAnotherDiskIsRefusedAndNothingChanges) {
  make_and_scan();
  auto target = fresh_context();
  NoProgress progress;
  ASSERT_TRUE(load_snapshot(*target, save(), progress, false));
  const ContextState before = capture(*target);

  // Three volumes of the same files: 1 KiB-block ext2, single-group ext3, and two-group ext3 with
  // 4000 inodes; each has its superblock 1 KiB into the volume, at sector 2050, the one the
  // message names.
  FilesystemSpec small_blocks;
  small_blocks.type = "ext2";
  small_blocks.block_size = 1024;
  small_blocks.inode_size = 128;
  FilesystemSpec one_group;
  one_group.type = "ext3";
  one_group.block_size = 4096;
  one_group.inode_size = 256;
  FilesystemSpec more_inodes = one_group;
  more_inodes.extra_options = {"-g", std::to_string(kBlocksPerGroup), "-N", "4000"};
  const std::pair<const char*, FilesystemSpec> others[] = {
      {"ext2 of 1 KiB blocks", small_blocks},
      {"ext3 of one group", one_group},
      {"ext3 of two groups with more inodes", more_inodes},
  };
  // Numbers each case's image and snapshot so none overwrites another.
  int n = 0;
  for (const auto& [what, options] : others) {
    SCOPED_TRACE(what);
    const std::string path = other_disk_snapshot("other" + std::to_string(n++), options);
    messages.shown.clear();
    EXPECT_FALSE(load_snapshot(*target, path, progress, false));
    ASSERT_EQ(messages.shown.size(), 1u);
    const std::string& text = messages.shown[0].text;
    EXPECT_TRUE(text.starts_with("The recovery snapshot " + path +
                                 " does not belong to this disk: its volume's superblock at "
                                 "sector " +
                                 std::to_string(kStart + 2)))
        << text;
    EXPECT_TRUE(capture(*target) == before) << "the refused file changed what was loaded";
  }
}

// With the disk reopened, the snapshot is judged against the disk of its slot, and a refusal
// keeps the disk that was open.
TEST_F(SnapshotTest, AReopenedDiskIsTheSnapshotsOrTheOpenDiskStays) {
  make_and_scan();
  FilesystemSpec other;
  other.type = "ext2";
  other.block_size = 1024;
  other.inode_size = 128;
  // Only the image it makes is used, as slot 0 of the disk table; its snapshot is not loaded.
  other_disk_snapshot("other", other);
  const std::string other_disk = (dir / "other.img").string();
  const std::string own_disk = image->path().string();
  struct Case {
    const char* what;
    std::uint16_t slot;  // the snapshot's disk_index
    std::string open_before;
    bool loads;
  };
  // Slots: 0 the other disk, 1 this one, 2 a disk that is gone.
  const Case cases[] = {
      {"its slot holds this disk", 1, other_disk, true},
      {"its slot holds another disk", 0, own_disk, false},
      {"its slot holds a disk that cannot be opened", 2, own_disk, false},
      {"its slot is empty", 7, own_disk, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the saved scan's disk index changes, and each save gets its own name, e.g. SLOT1.VTRZ.
    scanned->session.disk_index = c.slot;
    const std::string path =
        save_snapshot(*scanned, (dir / ("slot" + std::to_string(c.slot))).string()).value_or("");
    RecoveryContext context(messages);
    context.disk_table.add(other_disk);
    context.disk_table.add(own_disk);
    context.disk_table.add((dir / "gone.img").string());
    ASSERT_EQ(context.disk.open(c.open_before), "");
    const ContextState before = capture(context);
    messages.shown.clear();
    NoProgress progress;
    // True here, unlike every other load in this file; a load must end with the disk of the
    // snapshot's slot open.
    ASSERT_EQ(load_snapshot(context, path, progress, true), c.loads);
    if (!c.loads) {
      ASSERT_EQ(messages.shown.size(), 1u);
      EXPECT_TRUE(messages.shown[0].text.starts_with("The recovery snapshot " + path))
          << messages.shown[0].text;
      EXPECT_TRUE(capture(context) == before) << "the refused file changed what was loaded";
      EXPECT_EQ(context.disk.path(), c.open_before);
      continue;
    }
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(context.disk.path(), own_disk);
    // The loaded disk index is the snapshot's slot.
    EXPECT_EQ(context.session.disk_index, 1u);
    // Files are read from the disk just opened.
    const auto report = std::find_if(context.session.files().begin(), context.session.files().end(),
                                     [](const FileRecord& f) { return f.name == "report.txt"; });
    ASSERT_NE(report, context.session.files().end());
    std::string name;
    const fs::path out = dir / "out";
    fs::create_directories(out);
    ASSERT_TRUE(save_file_quietly(
        context, static_cast<std::uint32_t>(report - context.session.files().begin()), out.string(),
        name));
    EXPECT_TRUE(read_file(out / name) == std::string(9000, 'r')) << "report.txt differs";
  }
}

TEST_F(SnapshotTest, TheEdgesOfWhatIsAcceptedLoad) {
  make_and_scan();
  const std::string name255(255, 'n');
  struct Case {
    const char* what;
    std::string bytes;
    std::function<void(const RecoveryContext&)> check;
  };
  // A magic in capitals, names of 0 and 255 bytes (lengths 21 and 276), the last slots disk 9 and
  // volume 99, a volume count of 1 while the table grows to 100 to hold volume 99, a count of 5000
  // held to 100, and a folder inode listed twice that keeps the first record but the count as
  // read.
  const Case cases[] = {
      {"a magic in capitals", "VTR4.02" + small_snapshot(layout).substr(7),
       [](const RecoveryContext& c) { EXPECT_EQ(c.session.files()[0].name, "file.txt"); }},
      {"names of 0 and 255 bytes",
       SnapshotBytes()
           .header(layout)
           .u32(1)
           .record(12, kRootInode, "", RecordKind::Folder)
           .u32(1)
           .record(13, 12, name255, RecordKind::File)
           .bytes(),
       [&](const RecoveryContext& c) {
         EXPECT_EQ(c.session.directories()[0].name, "");
         EXPECT_EQ(c.session.files()[0].name, name255);
       }},
      {"the last disk and volume slots",
       SnapshotBytes().header(layout, 9, 99, 1).u32(0).u32(0).bytes(),
       [](const RecoveryContext& c) {
         EXPECT_EQ(c.session.disk_index, 9u);
         EXPECT_EQ(c.session.volume_index, 99u);
         EXPECT_EQ(c.volumes.count(), 100u);
         EXPECT_EQ(c.volumes[99].name, "");
       }},
      {"more volumes than the table holds",
       SnapshotBytes().header(layout, 0, 2, 5000).u32(0).u32(0).bytes(),
       [](const RecoveryContext& c) { EXPECT_EQ(c.volumes.count(), 100u); }},
      {"a folder listed twice keeps its first record, the count stays as read",
       SnapshotBytes()
           .header(layout)
           .u32(2)
           .record(12, kRootInode, "first", RecordKind::Folder)
           .record(12, kRootInode, "second", RecordKind::Folder)
           .u32(0)
           .bytes(),
       [](const RecoveryContext& c) {
         ASSERT_EQ(c.session.directories().size(), 1u);
         EXPECT_EQ(c.session.directories()[0].name, "first");
         EXPECT_EQ(c.session.folder_count, 2u);
       }},
  };
  const fs::path path = dir / "EDGE.VTRZ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path, c.bytes);
    auto context = fresh_context();
    messages.shown.clear();
    NoProgress progress;
    ASSERT_TRUE(load_snapshot(*context, path.string(), progress, false));
    EXPECT_TRUE(messages.shown.empty());
    c.check(*context);
  }
}

// Where the length and count fields of a well-formed snapshot lie.
std::vector<std::size_t> field_offsets(const std::string& bytes) {
  LayoutReader file(bytes);
  file.text(12);
  const std::uint64_t n = file.take(4);
  // 10 and 12 are the disk index and the table count.
  std::vector<std::size_t> offsets{10, 12};
  file.text(4 * n);
  offsets.push_back(file.at());  // volume index
  // Skips volume index, volume count and 44 bytes of geometry, to the folder count.
  file.text(6 + 44);
  for (int list = 0; list < 2; ++list) {
    // Each list's count, then each record's length field.
    offsets.push_back(file.at());
    const std::uint64_t count = file.take(4);
    for (std::uint64_t i = 0; i < count; ++i) {
      offsets.push_back(file.at());
      file.record();
    }
  }
  return offsets;
}

TEST_F(SnapshotTest, MutatedSnapshotsNeverCrashTheLoaderAndARefusalChangesNothing) {
  make_and_scan();
  const std::string good = read_file(save());
  const std::vector<std::size_t> fields = field_offsets(good);
  auto target = fresh_context();
  NoProgress progress;
  const fs::path path = dir / "FUZZ.VTRZ";
  write_file(path, good);
  ASSERT_TRUE(load_snapshot(*target, path.string(), progress, false));

  // A fixed seed, so every run tries the same mutations and a failing round can be found again by
  // its number.
  std::mt19937 random(20240611);
  // A value from 0 to n - 1; n is never 0 here, as every mutation starts from the full good file.
  const auto below = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  // Values at and either side of the record length limits 21 and 276, the sign and all-ones edges,
  // and 100.
  const std::uint32_t interesting[] = {0,   1,   20,         21,         22,         275,
                                       276, 277, 0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE, 100};
  int refused = 0;
  int loaded = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = good;
    // Six kinds of mutation in turn.
    switch (round % 6) {
      case 0:  // a few bits flipped anywhere
        for (std::size_t flips = 1 + below(4); flips > 0; --flips) {
          bytes[below(bytes.size())] ^= static_cast<char>(1 << below(8));
        }
        break;
      case 1:  // cut anywhere
        bytes.resize(below(bytes.size()));
        break;
      case 2:  // a length or count field set to a value at or across a limit
      case 3: {
        const std::size_t at = fields[below(fields.size())];
        const std::uint32_t value = round % 6 == 2
                                        ? interesting[below(std::size(interesting))]
                                        : std::uniform_int_distribution<std::uint32_t>()(random);
        // Writes stop at the file's end, though every offset in fields lies inside good.
        for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i) {
          bytes[at + i] = static_cast<char>(value >> (8 * i));
        }
        break;
      }
      case 4:  // random bytes after a valid magic and version
        // Keeps the 10 bytes of magic and version, then 0 to 199 random bytes.
        bytes.resize(10 + below(200));
        for (std::size_t i = 10; i < bytes.size(); ++i) {
          bytes[i] = static_cast<char>(below(256));
        }
        break;
      case 5: {  // a piece removed or repeated
        const std::size_t from = below(bytes.size());
        const std::size_t length = 1 + below(std::min<std::size_t>(40, bytes.size() - from));
        if (round % 2 == 0) {
          bytes.erase(from, length);
        } else {
          bytes.insert(from, bytes.substr(from, length));
        }
        break;
      }
    }
    write_file(path, bytes);
    // Captured anew each round, since a round that loads changes the target.
    const ContextState before = capture(*target);
    const std::size_t shown = messages.shown.size();
    if (load_snapshot(*target, path.string(), progress, false)) {
      ++loaded;
      EXPECT_EQ(messages.shown.size(), shown) << "round " << round;
      // Whatever loaded must be browsable.
      capture(*target);
    } else {
      ++refused;
      ASSERT_EQ(messages.shown.size(), shown + 1) << "round " << round;
      // ASSERT stops the test at the first round that changes the context on a refusal.
      ASSERT_TRUE(capture(*target) == before) << "round " << round << " changed the context";
    }
  }
  // The mutations must have exercised both outcomes.
  EXPECT_GT(refused, 1000);
  EXPECT_GT(loaded, 100);
}

}  // namespace
}  // namespace tarvik
