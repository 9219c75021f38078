#include "recovery/snapshot.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "disk/byte_reader.h"
#include "ext2/superblock.h"
#include "recovery/filter_table.h"
#include "recovery/mount_and_scan.h"

namespace tarvik {

namespace {

constexpr std::uint32_t kRecordFixedLength = 21;  // L without the name
constexpr std::uint32_t kRecordMaxLength = kRecordFixedLength + kMaxNameBytes;
constexpr std::uint16_t kDiskSlots = 10;
constexpr std::uint16_t kVolumeSlots = 100;
constexpr std::size_t kGeometryValues = 11;

// Little-endian output.
class SnapshotWriter {
 public:
  void bytes(std::string_view text) { out_.insert(out_.end(), text.begin(), text.end()); }
  void u8(std::uint8_t value) { out_.push_back(value); }
  void u16(std::uint16_t value) { put(value, 2); }
  void u32(std::uint32_t value) { put(value, 4); }
  const std::vector<std::uint8_t>& data() const { return out_; }

 private:
  void put(std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
      out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
  }
  std::vector<std::uint8_t> out_;
};

std::array<std::uint32_t, kGeometryValues> geometry_values(const VolumeGeometry& g) {
  return {g.volume_length,     g.volume_start,      g.sectors_per_block, g.blocks_count,
          g.inodes_count,      g.blocks_per_group,  g.inodes_per_group,  g.group_count,
          g.superblock_sector, g.sectors_per_group, g.gdt_sector};
}

void set_geometry_values(VolumeGeometry& g, const std::array<std::uint32_t, kGeometryValues>& v) {
  g.volume_length = v[0];
  g.volume_start = v[1];
  g.sectors_per_block = v[2];
  g.blocks_count = v[3];
  g.inodes_count = v[4];
  g.blocks_per_group = v[5];
  g.inodes_per_group = v[6];
  g.group_count = v[7];
  g.superblock_sector = v[8];
  g.sectors_per_group = v[9];
  g.gdt_sector = v[10];
}

void write_records(SnapshotWriter& out, const std::vector<FileRecord>& records) {
  out.u32(static_cast<std::uint32_t>(records.size()));
  for (const FileRecord& record : records) {
    out.u32(static_cast<std::uint32_t>(record.name.size()) + kRecordFixedLength);
    out.u32(record.inode);
    out.u32(record.ordinal);
    out.u32(record.parent);
    out.bytes(record.name);
    out.u32(record.time);
    out.u32(record.size);
    out.u8(static_cast<std::uint8_t>(record.kind));
  }
}

// Everything a snapshot holds, read and checked before any of it is used.
struct SnapshotContents {
  std::uint16_t disk_index = 0;
  InodeTableList inode_tables;
  std::uint16_t volume_index = 0;
  std::uint32_t volume_count = 0;
  std::array<std::uint32_t, kGeometryValues> geometry{};
  std::uint32_t folder_count = 0;
  std::vector<FileRecord> folders;
  std::uint32_t file_count = 0;
  std::vector<FileRecord> files;
};

// Reads the fields in file order; every read is checked against the end of the file.
class SnapshotParser {
 public:
  explicit SnapshotParser(std::span<const std::uint8_t> data) : data_(data), bytes_(data) {}

  std::string parse(SnapshotContents& contents) {
    at_ = kSnapshotMagic.size() + kSnapshotVersion.size();
    contents.disk_index = u16();
    const std::uint32_t tables = u32();
    if (failed_ || std::uint64_t{tables} * 4 > data_.size() - at_) {
      return "the inode-table list runs past the end of the file";
    }
    for (std::uint32_t i = 0; i < tables; ++i) {
      contents.inode_tables.push_back(u32());
    }
    contents.volume_index = u16();
    contents.volume_count = u32();
    for (auto& value : contents.geometry) {
      value = u32();
    }
    if (failed_) {
      return "it ends inside its header";
    }
    if (contents.disk_index >= kDiskSlots) {
      return "its disk number " + std::to_string(contents.disk_index) + " is not 0 to 9";
    }
    if (contents.volume_index >= kVolumeSlots) {
      return "its volume number " + std::to_string(contents.volume_index) + " is not 0 to 99";
    }
    if (std::string error = records(contents.folder_count, contents.folders, "folder");
        !error.empty()) {
      return error;
    }
    return records(contents.file_count, contents.files, "file");
  }

 private:
  std::string records(std::uint32_t& count, std::vector<FileRecord>& out, const char* kind) {
    count = u32();
    if (failed_) {
      return std::string("it ends before its ") + kind + " count";
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t length = u32();
      if (failed_ || length < kRecordFixedLength || length > kRecordMaxLength ||
          length > data_.size() - at_) {
        return std::string("its ") + kind + " record " + std::to_string(i + 1) +
               (failed_ || length <= kRecordMaxLength ? " runs past the end of the file"
                                                      : " is longer than any record can be");
      }
      const std::size_t name_length = length - kRecordFixedLength;
      FileRecord record;
      record.inode = u32();
      record.ordinal = u32();
      record.parent = u32();
      const auto name = bytes_.bytes(at_, name_length);
      record.name.assign(name.begin(), name.end());
      at_ += name_length;
      record.time = u32();
      record.size = u32();
      record.kind = static_cast<RecordKind>(u8());
      out.push_back(std::move(record));
    }
    return {};
  }

  std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(take(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
  std::uint64_t take(std::size_t width) {
    if (!bytes_.fits(at_, width)) {
      failed_ = true;
      return 0;
    }
    const std::uint64_t value = width == 1   ? bytes_.u8(at_)
                                : width == 2 ? bytes_.u16(at_)
                                             : bytes_.u32(at_);
    at_ += width;
    return value;
  }

  std::span<const std::uint8_t> data_;
  ByteReader bytes_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

std::string text_until_nul(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    if (byte == 0) {
      break;
    }
    text.push_back(static_cast<char>(byte));
  }
  return text;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return to_upper_ascii(a) == to_upper_ascii(b);
}

// The inode size and the large-file flag are not in the file: they are read again from the
// volume's superblock.
void reread_superblock_extras(RecoveryContext& context) {
  std::array<std::uint8_t, kSectorSize> sector{};
  VolumeGeometry& geometry = context.session.geometry;
  context.disk.read_sectors(geometry.superblock_sector, 1, sector);
  VolumeGeometry probe;
  if (!validate_superblock(geometry.superblock_sector, sector, probe)) {
    probe = VolumeGeometry{};
  }
  geometry.inode_size = probe.inode_size;
  geometry.large_files = probe.large_files;
}

void restore(RecoveryContext& context, SnapshotContents& contents, bool reopen_disk) {
  ScanSession& session = context.session;
  session.clear_scan_lists();
  session.disk_index = contents.disk_index;
  if (reopen_disk) {
    context.open_selected_disk();
  }
  for (const std::uint64_t table : contents.inode_tables) {
    session.append_inode_table(table);
  }
  session.volume_index = contents.volume_index;
  context.volumes.restore_count(contents.volume_count);
  if (context.volumes.count() <= contents.volume_index) {
    context.volumes.restore_count(contents.volume_index + 1u);
  }
  context.volumes[contents.volume_index].name.clear();
  set_geometry_values(session.geometry, contents.geometry);
  reread_superblock_extras(context);
  for (const FileRecord& r : contents.folders) {
    session.add_directory_record(r.name, r.inode, r.parent, r.ordinal, r.size, r.time, r.kind);
  }
  for (const FileRecord& r : contents.files) {
    session.add_file_record(r.name, r.inode, r.parent, r.ordinal, r.size, r.time, r.kind);
  }
  session.folder_count = contents.folder_count;
  session.file_count = contents.file_count;
}

}  // namespace

std::string snapshot_path(const std::string& chosen) {
  const std::filesystem::path path(chosen);
  std::string name = to_upper_ascii(path.filename().string());
  if (!name.ends_with(kSnapshotExtension)) {
    name += kSnapshotExtension;
  }
  return (path.parent_path() / name).string();
}

std::optional<std::string> save_snapshot(const RecoveryContext& context,
                                         const std::string& chosen) {
  const ScanSession& session = context.session;
  SnapshotWriter out;
  out.bytes(kSnapshotMagic);
  out.bytes(kSnapshotVersion);
  out.u16(session.disk_index);
  out.u32(static_cast<std::uint32_t>(session.inode_tables.size()));
  for (const std::uint64_t table : session.inode_tables) {
    out.u32(static_cast<std::uint32_t>(table));
  }
  out.u16(session.volume_index);
  out.u32(static_cast<std::uint32_t>(context.volumes.count()));
  for (const std::uint32_t value : geometry_values(session.geometry)) {
    out.u32(value);
  }
  write_records(out, session.directories());
  write_records(out, session.files());

  const std::string path = snapshot_path(chosen);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data().data()),
             static_cast<std::streamsize>(out.data().size()));
  file.close();
  if (!file) {
    context.messages.show_message(MessageKind::Error, kSnapshotNotSaved);
    return std::nullopt;
  }
  return path;
}

bool load_snapshot(RecoveryContext& context, const std::string& path, Progress& progress,
                   bool reopen_disk) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    context.messages.show_message(
        MessageKind::Error,
        "The recovery snapshot " + path + " cannot be opened: " + std::strerror(errno));
    return false;
  }
  const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(file),
                                       std::istreambuf_iterator<char>()};
  const auto magic =
      std::span<const std::uint8_t>(data).first(std::min(data.size(), kSnapshotMagic.size()));
  const std::string magic_text(magic.begin(), magic.end());
  if (!equal_ignoring_case(magic_text, kSnapshotMagic)) {
    context.messages.show_message(MessageKind::Error,
                                  std::string(kSnapshotWrongMagic) + text_until_nul(magic));
    return false;
  }
  const auto version = std::span<const std::uint8_t>(data).subspan(
      magic.size(), std::min(data.size() - magic.size(), kSnapshotVersion.size()));
  if (!equal_ignoring_case(std::string(version.begin(), version.end()), kSnapshotVersion)) {
    context.messages.show_message(MessageKind::Error, kSnapshotWrongVersion);
    return false;
  }
  SnapshotContents contents;
  if (const std::string damage = SnapshotParser(data).parse(contents); !damage.empty()) {
    context.messages.show_message(
        MessageKind::Error,
        "The recovery snapshot " + path + " is damaged: " + damage + ". Nothing was loaded.");
    return false;
  }
  restore(context, contents, reopen_disk);

  context.session.stop_flag.clear();
  progress.enter_stage(ScanStage::BuildingTree);
  progress.set_status(kCreatingTree);
  context.folder_tree = build_folder_tree(context.session, progress);
  context.session.busy = false;
  progress.enter_stage(ScanStage::Browsing);
  return true;
}

}  // namespace tarvik
