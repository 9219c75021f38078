// Recovery snapshots: a saved scan loads back as the same scan, the file has the agreed layout
// byte for byte, and a file that is not a snapshot, or a damaged one, is refused without changing
// anything in memory, however it is damaged.
#include "recovery/snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "ext2/folder_tree.h"
#include "recovery/mount_and_scan.h"
#include "recovery/recovery_context.h"
#include "recovery/recovery_run.h"
#include "support/ext_filesystem.h"
#include "support/recorders.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;
namespace fs = std::filesystem;

constexpr std::uint32_t kStart = 2048;
constexpr std::uint64_t kStartByte = std::uint64_t{kStart} * 512;
constexpr std::uint64_t kBlocks = 2048;  // of 4 KiB
constexpr std::size_t kEmptySnapshotBytes = 74;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Always a new file: a file cut to nothing and written again is flushed on close, which is slow.
void write_file(const fs::path& path, const std::string& contents) {
  fs::remove(path);
  std::ofstream(path, std::ios::binary) << contents;
}

std::array<std::uint32_t, 12> geometry_of(const VolumeGeometry& g) {
  return {g.volume_length,     g.volume_start,      g.sectors_per_block, g.blocks_count,
          g.inodes_count,      g.blocks_per_group,  g.inodes_per_group,  g.group_count,
          g.superblock_sector, g.sectors_per_group, g.gdt_sector,        g.inode_size};
}

using RecordFields = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::string,
                                std::uint32_t, std::uint32_t, std::uint32_t, RecordKind>;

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
  std::uint16_t disk_index = 0;
  std::uint16_t volume_index = 0;
  std::array<std::uint32_t, 12> geometry{};
  InodeTableList inode_tables;
  std::vector<RecordFields> folders;
  std::vector<RecordFields> files;
  std::uint32_t folder_count = 0;
  std::uint32_t file_count = 0;
  std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> volumes;
  std::vector<std::vector<RowFields>> rows;  // the root's, then each folder record's
  std::vector<std::string> paths;            // of each folder record in the tree

  bool operator==(const ContextState&) const = default;
};

std::vector<RowFields> rows_of(const RecoveryContext& context, std::uint32_t parent) {
  std::vector<RowFields> rows;
  for (const EntryRow& row :
       list_folder(context.session, context.folder_tree, parent, nullptr, nullptr)) {
    rows.emplace_back(row.kind, row.record, row.name, row.type, row.size, row.date, row.clock,
                      row.key);
  }
  return rows;
}

ContextState capture(const RecoveryContext& context) {
  const ScanSession& s = context.session;
  ContextState state{s.disk_index,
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

// Writes snapshot fields in the agreed layout, so tests can make any file they like.
class SnapshotBytes {
 public:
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
    u32(length.value_or(static_cast<std::uint32_t>(name.size()) + 21));
    u32(inode).u32(7).u32(parent).text(name).u32(1600000000).u32(1234);
    return u8(static_cast<std::uint8_t>(kind));
  }
  // The header of a well-formed file: magic, version, disk and volume, three inode tables,
  // geometry, up to the folder count.
  SnapshotBytes& header(std::uint16_t disk_index = 0, std::uint16_t volume_index = 0,
                        std::uint32_t volume_count = 1) {
    text("vtr4.02").text("1.0").u16(disk_index).u32(3).u32(5).u32(8197).u32(16389);
    u16(volume_index).u32(volume_count);
    for (const std::uint32_t value :
         {16384u, 2048u, 8u, 2048u, 512u, 8192u, 512u, 3u, 2050u, 65536u, 2056u}) {
      u32(value);
    }
    return *this;
  }
  std::string bytes() const { return bytes_; }

 private:
  SnapshotBytes& put(std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) {
      bytes_.push_back(static_cast<char>(v >> (8 * i)));
    }
    return *this;
  }
  std::string bytes_;
};

// A well-formed file of one folder and one file below it.
std::string small_snapshot() {
  return SnapshotBytes()
      .header()
      .u32(1)
      .record(12, kRootInode, "folder", RecordKind::Folder)
      .u32(1)
      .record(13, 12, "file.txt", RecordKind::File)
      .bytes();
}

class SnapshotTest : public ::testing::Test {
 protected:
  // An ext3 volume of 4 KiB blocks and 256-byte inodes, the second entry of the volume table.
  void make_and_scan() {
    const fs::path source = dir / "source";
    write_source_file(source, "readme.txt", "hello\n");
    write_source_file(source, "empty.txt", "");
    write_source_file(source, "docs/report.txt", std::string(9000, 'r'));
    write_source_file(source, "docs/sub/deep.txt", "deep");
    write_source_file(source, "Ünïcødé_папка/Grüße.txt", "utf-8");
    fs::create_directories(source / "empty_folder");
    image.emplace(ImageFile::create(dir / "disk.img", kStartByte + kBlocks * 4096));
    FilesystemSpec mkfs;
    mkfs.type = "ext3";
    mkfs.block_size = 4096;
    mkfs.inode_size = 256;
    mkfs.source = source;
    mkfs.offset_bytes = kStartByte;
    mkfs.blocks = kBlocks;
    mkfs.extra_options = {"-g", "1024"};  // two groups: two inode tables
    make_filesystem(*image, mkfs);

    scanned = std::make_unique<RecoveryContext>(messages);
    ASSERT_EQ(scanned->disk.open(image->path().string()), "");
    scanned->volumes.append({"first", 100, 63, 0});
    scanned->volumes.append({"scanned", static_cast<std::uint32_t>(kBlocks * 8), kStart, 0});
    scanned->session.volume_index = 1;
    NoProgress quiet;
    ASSERT_TRUE(mount_and_scan(*scanned, quiet));
    ASSERT_TRUE(messages.shown.empty());
    scanned->session.disk_index = 3;  // as if the image were the fourth disk
  }

  // A context with the image open and nothing scanned.
  std::unique_ptr<RecoveryContext> fresh_context() {
    auto context = std::make_unique<RecoveryContext>(messages);
    EXPECT_EQ(context->disk.open(image->path().string()), "");
    return context;
  }

  std::string save() {
    const auto path = save_snapshot(*scanned, (dir / "scan").string());
    EXPECT_TRUE(path.has_value());
    return path.value_or("");
  }

  TempDir dir;
  RecordingMessages messages;
  std::optional<ImageFile> image;
  std::unique_ptr<RecoveryContext> scanned;
};

TEST_F(SnapshotTest, ASavedScanLoadsBackAsTheSameScan) {
  make_and_scan();
  const std::string path = save();
  EXPECT_EQ(path, (dir / "SCAN.VTRZ").string());
  ASSERT_EQ(scanned->session.inode_tables.size(), 2u);
  ASSERT_GE(scanned->session.directories().size(), 5u);

  // The volume table of the disk as it was listed before the load.
  auto loaded = fresh_context();
  for (const char* name : {"zero", "one", "two"}) {
    loaded->volumes.append({name, 1000, 2000, 0});
  }
  RecordingProgress progress;
  ASSERT_TRUE(load_snapshot(*loaded, path, progress, false));
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_NE(std::find(progress.statuses.begin(), progress.statuses.end(), kCreatingTree),
            progress.statuses.end());

  ContextState expected = capture(*scanned);
  // The snapshot keeps the number of volumes, not the entries: those listed stay as they are,
  // except that the chosen one loses its name.
  expected.volumes = {{"zero", 1000, 2000}, {"", 1000, 2000}};
  EXPECT_EQ(capture(*loaded), expected);
  EXPECT_EQ(loaded->session.geometry.inode_size, 256u) << "read again from the superblock";
  EXPECT_FALSE(loaded->session.busy);

  // A second load replaces the first instead of adding to it.
  ASSERT_TRUE(load_snapshot(*loaded, path, progress, false));
  EXPECT_EQ(capture(*loaded), expected);

  // Files are read from the disk where the snapshot says.
  std::string name;
  const auto report = std::find_if(loaded->session.files().begin(), loaded->session.files().end(),
                                   [](const FileRecord& f) { return f.name == "report.txt"; });
  ASSERT_NE(report, loaded->session.files().end());
  ASSERT_TRUE(save_file_quietly(
      *loaded, static_cast<std::uint32_t>(report - loaded->session.files().begin()),
      dir.path().string(), name));
  EXPECT_TRUE(read_file(dir / name) == std::string(9000, 'r')) << "report.txt differs";
}

// Reads the file as the layout describes it, apart from the loader.
class LayoutReader {
 public:
  explicit LayoutReader(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t take(int width) {
    EXPECT_LE(at_ + static_cast<std::size_t>(width), bytes_.size()) << "the file ends early";
    std::uint64_t value = 0;
    for (int i = 0; i < width && at_ < bytes_.size(); ++i, ++at_) {
      value |= std::uint64_t{static_cast<std::uint8_t>(bytes_[at_])} << (8 * i);
    }
    return value;
  }
  std::string text(std::size_t length) {
    const std::string t = bytes_.substr(at_, length);
    at_ += length;
    return t;
  }
  std::size_t at() const { return at_; }
  std::size_t size() const { return bytes_.size(); }

  // A record: its fields (tree_item 0, not stored) and the bytes it took.
  std::pair<RecordFields, std::size_t> record() {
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

TEST_F(SnapshotTest, TheFileHoldsTheScanInTheAgreedLayout) {
  make_and_scan();
  const ScanSession& s = scanned->session;
  LayoutReader file(read_file(save()));
  EXPECT_EQ(file.text(7), "vtr4.02");
  EXPECT_EQ(file.text(3), "1.0");
  EXPECT_EQ(file.take(2), 3u);
  const std::uint64_t n = file.take(4);
  ASSERT_EQ(n, s.inode_tables.size());
  for (const std::uint64_t table : s.inode_tables) {
    EXPECT_EQ(file.take(4), table);
  }
  EXPECT_EQ(file.at(), 16 + 4 * n);
  EXPECT_EQ(file.take(2), 1u);
  EXPECT_EQ(file.take(4), 2u);
  const auto g = geometry_of(s.geometry);
  for (std::size_t i = 0; i < 11; ++i) {
    EXPECT_EQ(file.take(4), g[i]) << "geometry value " << i;
  }
  EXPECT_EQ(file.at(), 70 + 4 * n - 4);

  for (const auto* list : {&s.directories(), &s.files()}) {
    ASSERT_EQ(file.take(4), list->size());
    for (const FileRecord& record : *list) {
      const auto [fields, length] = file.record();
      FileRecord stored = record;
      stored.tree_item = 0;
      EXPECT_EQ(fields, fields_of({stored})[0]);
      EXPECT_EQ(length, record.name.size() + 25);
      if (record.name == "lost+found") {
        EXPECT_EQ(length, 35u);
        EXPECT_EQ(std::get<0>(fields), 11u);
      }
    }
  }
  EXPECT_EQ(file.at(), file.size()) << "bytes after the last record";
}

TEST_F(SnapshotTest, AnEmptyScanIs74BytesAndFourPerInodeTable) {
  make_and_scan();
  for (const std::size_t tables : {0u, 1u, 3u}) {
    SCOPED_TRACE(tables);
    RecoveryContext empty(messages);
    for (std::size_t i = 0; i < tables; ++i) {
      empty.session.append_inode_table(100 + i);
    }
    empty.volumes.append({"only", 10, 20, 0});
    empty.session.geometry.blocks_count = 4242;
    const auto path = save_snapshot(empty, (dir / ("empty" + std::to_string(tables))).string());
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(fs::file_size(*path), kEmptySnapshotBytes + 4 * tables);

    auto loaded = fresh_context();
    NoProgress progress;
    ASSERT_TRUE(load_snapshot(*loaded, *path, progress, false));
    EXPECT_EQ(loaded->session.inode_tables, empty.session.inode_tables);
    EXPECT_EQ(loaded->session.geometry.blocks_count, 4242u);
    EXPECT_TRUE(loaded->session.directories().empty());
    EXPECT_TRUE(loaded->session.files().empty());
    EXPECT_EQ(loaded->folder_tree.item_count(), 1u);
    EXPECT_TRUE(rows_of(*loaded, kRootInode).empty());
  }
}

TEST(SnapshotPath, OnlyTheFileNameIsUpperCasedAndTheExtensionAddedOnce) {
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
  EXPECT_FALSE(save_snapshot(*scanned, (dir / "no such folder/scan").string()).has_value());
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].kind, MessageKind::Error);
  EXPECT_EQ(messages.shown[0].text, kSnapshotNotSaved);
}

struct RefusalCase {
  const char* what;
  std::string bytes;
  std::string message;  // exact, or empty for the damage message
};

std::vector<RefusalCase> refusal_cases() {
  const std::string wrong_magic(kSnapshotWrongMagic);
  const std::string wrong_version(kSnapshotWrongVersion);
  const std::string good = small_snapshot();
  // Offsets in the small snapshot: 3 inode tables, so the folder count is at 70 + 12 - 4.
  const std::size_t folder_count_at = 78;
  const std::size_t folder_record_at = folder_count_at + 4;
  const std::size_t file_count_at = folder_record_at + 4 + 21 + 6;
  const std::size_t file_record_at = file_count_at + 4;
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
  return {
      {"another file", "PK\x03\x04zip and more", wrong_magic + "PK\x03\x04zip"},
      {"a magic cut at a NUL", std::string("vtr\0.021.0", 10), wrong_magic + "vtr"},
      {"an older magic", "vtr4.011.0" + good.substr(10), wrong_magic + "vtr4.01"},
      {"shorter than a magic", "vtr", wrong_magic + "vtr"},
      {"an empty file", "", wrong_magic},
      {"another version", "vtr4.021.1" + good.substr(10), wrong_version},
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
           .header()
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
      {"a volume number beyond the volume table", with_u16(28, 100), ""},
  };
}

TEST_F(SnapshotTest, AFileThatIsNoSnapshotOrIsDamagedIsRefusedAndNothingChanges) {
  make_and_scan();
  const std::string good_path = save();
  auto target = fresh_context();
  NoProgress progress;
  ASSERT_TRUE(load_snapshot(*target, good_path, progress, false));
  target->volumes[0].name = "kept";
  const ContextState before = capture(*target);

  const fs::path path = dir / "BAD.VTRZ";
  for (const RefusalCase& c : refusal_cases()) {
    SCOPED_TRACE(c.what);
    write_file(path, c.bytes);
    messages.shown.clear();
    EXPECT_FALSE(load_snapshot(*target, path.string(), progress, false));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].kind, MessageKind::Error);
    if (!c.message.empty()) {
      EXPECT_EQ(messages.shown[0].text, c.message);
    } else {
      const std::string& text = messages.shown[0].text;
      EXPECT_TRUE(text.starts_with("The recovery snapshot " + path.string() + " is damaged: "))
          << text;
      EXPECT_TRUE(text.ends_with(". Nothing was loaded.")) << text;
    }
    EXPECT_TRUE(capture(*target) == before) << "the refused file changed what was loaded";
  }

  // A file that cannot be read at all.
  messages.shown.clear();
  EXPECT_FALSE(load_snapshot(*target, (dir / "MISSING.VTRZ").string(), progress, false));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_NE(messages.shown[0].text.find((dir / "MISSING.VTRZ").string()), std::string::npos);
  EXPECT_TRUE(capture(*target) == before);
}

TEST_F(SnapshotTest, TheEdgesOfWhatIsAcceptedLoad) {
  make_and_scan();
  const std::string name255(255, 'n');
  struct Case {
    const char* what;
    std::string bytes;
    std::function<void(const RecoveryContext&)> check;
  };
  const Case cases[] = {
      {"a magic in capitals", "VTR4.02" + small_snapshot().substr(7),
       [](const RecoveryContext& c) { EXPECT_EQ(c.session.files()[0].name, "file.txt"); }},
      {"names of 0 and 255 bytes",
       SnapshotBytes()
           .header()
           .u32(1)
           .record(12, kRootInode, "", RecordKind::Folder)
           .u32(1)
           .record(13, 12, name255, RecordKind::File)
           .bytes(),
       [&](const RecoveryContext& c) {
         EXPECT_EQ(c.session.directories()[0].name, "");
         EXPECT_EQ(c.session.files()[0].name, name255);
       }},
      {"the last disk and volume slots", SnapshotBytes().header(9, 99, 1).u32(0).u32(0).bytes(),
       [](const RecoveryContext& c) {
         EXPECT_EQ(c.session.disk_index, 9u);
         EXPECT_EQ(c.session.volume_index, 99u);
         EXPECT_EQ(c.volumes.count(), 100u);
         EXPECT_EQ(c.volumes[99].name, "");
       }},
      {"more volumes than the table holds",
       SnapshotBytes().header(0, 2, 5000).u32(0).u32(0).bytes(),
       [](const RecoveryContext& c) { EXPECT_EQ(c.volumes.count(), 100u); }},
      {"a folder listed twice keeps its first record, the count stays as read",
       SnapshotBytes()
           .header()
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
  std::vector<std::size_t> offsets{10, 12};
  file.text(4 * n);
  offsets.push_back(file.at());  // volume index
  file.text(6 + 44);
  for (int list = 0; list < 2; ++list) {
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

  std::mt19937 random(20240611);
  const auto below = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  const std::uint32_t interesting[] = {0,   1,   20,         21,         22,         275,
                                       276, 277, 0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE, 100};
  int refused = 0;
  int loaded = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = good;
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
        for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i) {
          bytes[at + i] = static_cast<char>(value >> (8 * i));
        }
        break;
      }
      case 4:  // random bytes after a valid magic and version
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
      ASSERT_TRUE(capture(*target) == before) << "round " << round << " changed the context";
    }
  }
  // The mutations must have exercised both outcomes.
  EXPECT_GT(refused, 1000);
  EXPECT_GT(loaded, 100);
}

}  // namespace
}  // namespace tarvik
