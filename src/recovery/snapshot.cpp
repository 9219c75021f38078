#include "recovery/snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>
#include <vector>

#include "disk/byte_reader.h"
#include "disk/file_device.h"
#include "ext2/inode.h"
#include "ext2/superblock.h"
#include "recovery/filter_table.h"
#include "recovery/mount_and_scan.h"

namespace tarvik {

// The file, every number little-endian:
//   magic "vtr4.02", then the version: "1.0", or "2.0" for a scan that needs 64-bit numbers
//   u16   the disk's slot
//   u32   the number of inode tables n, then n first blocks of the inode tables
//         (u32 each in 1.0, u64 each in 2.0)
//   u16   the volume's index in the volume table; u32 the number of volumes in the table
//   11 geometry values, in the order of geometry_values: u32 each in 1.0; in 2.0 the volume
//         length, volume start, block count, superblock sector and descriptor table sector are
//         u64 and the other six stay u32
//   u32   the folder count, then a record per folder; u32 the file count, then a record per file
// A record is the same in both: u32 its length L (21 + the name's bytes), u32 inode, u32 ordinal,
// u32 parent, the name, u32 time, u32 size, u8 kind.
// A scan whose numbers all fit 32 bits is saved as 1.0, byte for byte as before 2.0 existed, so
// that older copies of the program still read it; 1.0 keeps only the low half of the block count.

namespace {

constexpr std::uint32_t kRecordFixedLength = 21;  // L without the name
constexpr std::uint32_t kRecordMaxLength = kRecordFixedLength + kMaxNameBytes;
constexpr std::uint16_t kDiskSlots = 10;
constexpr std::uint16_t kVolumeSlots = 100;
constexpr std::size_t kGeometryValues = 11;

// Which geometry values 2.0 keeps in 64 bits: the sectors and the block count.
constexpr std::array<bool, kGeometryValues> kWideGeometryValue = {
    true, true, false, true, false, false, false, false, true, false, true};

// Little-endian output.
class SnapshotWriter {
 public:
  void bytes(std::string_view text) { out_.insert(out_.end(), text.begin(), text.end()); }
  void u8(std::uint8_t value) { out_.push_back(value); }
  void u16(std::uint16_t value) { put(value, 2); }
  void u32(std::uint32_t value) { put(value, 4); }
  void put(std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
      out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
  }
  const std::vector<std::uint8_t>& data() const { return out_; }

 private:
  std::vector<std::uint8_t> out_;
};

std::array<std::uint64_t, kGeometryValues> geometry_values(const VolumeGeometry& g) {
  return {g.volume_length,     g.volume_start,      g.sectors_per_block, g.blocks_count,
          g.inodes_count,      g.blocks_per_group,  g.inodes_per_group,  g.group_count,
          g.superblock_sector, g.sectors_per_group, g.gdt_sector};
}

// Whether the scan holds a sector or block number that 1.0 cannot keep whole: a volume that
// starts or ends past sector 2^32 - 1, or one of more than 2^32 - 1 blocks.
bool needs_wide_layout(const ScanSession& session) {
  const auto values = geometry_values(session.geometry);
  for (std::size_t i = 0; i < kGeometryValues; ++i) {
    if (kWideGeometryValue[i] && values[i] > UINT32_MAX) {
      return true;
    }
  }
  return std::any_of(session.inode_tables.begin(), session.inode_tables.end(),
                     [](std::uint64_t table) { return table > UINT32_MAX; });
}

void set_geometry_values(VolumeGeometry& g, const std::array<std::uint64_t, kGeometryValues>& v) {
  // Only the values kWideGeometryValue marks are ever read from more than 32 bits.
  const auto narrow = [](std::uint64_t value) { return static_cast<std::uint32_t>(value); };
  g.volume_length = v[0];
  g.volume_start = v[1];
  g.sectors_per_block = narrow(v[2]);
  g.blocks_count = v[3];
  g.inodes_count = narrow(v[4]);
  g.blocks_per_group = narrow(v[5]);
  g.inodes_per_group = narrow(v[6]);
  g.group_count = narrow(v[7]);
  g.superblock_sector = v[8];
  g.sectors_per_group = narrow(v[9]);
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
    // The file keeps 32 bits; the epoch bits are read again from the inode after a load.
    out.u32(static_cast<std::uint32_t>(record.time));
    out.u32(static_cast<std::uint32_t>(record.size));  // the upper half is read again on load
    out.u8(static_cast<std::uint8_t>(record.kind));
  }
}

// Everything a snapshot holds, read and checked before any of it is used.
struct SnapshotContents {
  bool wide = false;  // the 2.0 layout, whose block count is whole
  std::uint16_t disk_index = 0;
  InodeTableList inode_tables;
  std::uint16_t volume_index = 0;
  std::uint32_t volume_count = 0;
  std::array<std::uint64_t, kGeometryValues> geometry{};
  std::uint32_t folder_count = 0;
  std::vector<FileRecord> folders;
  std::uint32_t file_count = 0;
  std::vector<FileRecord> files;
};

// Reads the fields in file order; every read is checked against the end of the file.
class SnapshotParser {
 public:
  explicit SnapshotParser(std::span<const std::uint8_t> data) : data_(data), bytes_(data) {}

  // contents.wide says which layout the file's version names.
  std::string parse(SnapshotContents& contents) {
    at_ = kSnapshotMagic.size() + kSnapshotVersion.size();
    const std::size_t table_width = contents.wide ? 8 : 4;
    contents.disk_index = u16();
    const std::uint32_t tables = u32();
    if (failed_ || std::uint64_t{tables} * table_width > data_.size() - at_) {
      return "the inode-table list runs past the end of the file";
    }
    for (std::uint32_t i = 0; i < tables; ++i) {
      contents.inode_tables.push_back(take(table_width));
    }
    contents.volume_index = u16();
    contents.volume_count = u32();
    for (std::size_t i = 0; i < kGeometryValues; ++i) {
      contents.geometry[i] = take(contents.wide && kWideGeometryValue[i] ? 8 : 4);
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
      record.time = static_cast<std::int32_t>(u32());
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
                                : width == 4 ? bytes_.u32(at_)
                                             : bytes_.u64(at_);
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

// The first fault of a geometry no mount can have given, or nothing. Every later read of the disk
// is placed by these values, so a file that holds impossible ones is refused rather than trusted.
std::string geometry_fault(const VolumeGeometry& g, const InodeTableList& inode_tables) {
  const std::uint32_t spb = g.sectors_per_block;
  if (spb < 2 || spb > 128 || (spb & (spb - 1)) != 0) {
    return "its blocks of " + std::to_string(spb) + " sectors are not 1, 2, 4 ... 64 KiB";
  }
  const std::pair<const char*, std::uint64_t> counts[] = {
      {"block count", g.blocks_count},          {"inode count", g.inodes_count},
      {"blocks per group", g.blocks_per_group}, {"inodes per group", g.inodes_per_group},
      {"group count", g.group_count},
  };
  for (const auto& [name, value] : counts) {
    if (value == 0) {
      return std::string("its ") + name + " is 0";
    }
  }
  // With 1 KiB blocks the superblock takes block 1 and the groups start there.
  const std::uint64_t first_data_block = spb == 2 ? 1 : 0;
  if (g.blocks_count <= first_data_block) {
    return "its " + std::to_string(g.blocks_count) + " blocks hold no group";
  }
  const std::uint64_t groups =
      (g.blocks_count - first_data_block + g.blocks_per_group - 1) / g.blocks_per_group;
  if (g.group_count != groups) {
    return "its " + std::to_string(g.blocks_count) + " blocks of " +
           std::to_string(g.blocks_per_group) + " a group make " + std::to_string(groups) +
           " groups, not " + std::to_string(g.group_count);
  }
  if (g.inodes_count != std::uint64_t{g.inodes_per_group} * g.group_count) {
    return "its " + std::to_string(g.inodes_count) + " inodes are not " +
           std::to_string(g.inodes_per_group) + " for each of " + std::to_string(g.group_count) +
           " groups";
  }
  if (g.sectors_per_group != g.group_sectors()) {
    return "its " + std::to_string(g.sectors_per_group) + " sectors per group are not " +
           std::to_string(g.blocks_per_group) + " blocks of " + std::to_string(spb);
  }
  if (inode_tables.size() != g.group_count) {
    return "it lists " + std::to_string(inode_tables.size()) + " inode tables for " +
           std::to_string(g.group_count) + " groups";
  }
  // The group descriptors are only taken where the tables strictly increase; a list that does not
  // cannot come from a scan. A group no copy described soundly has 0.
  std::uint64_t previous = 0;
  for (const std::uint64_t table : inode_tables) {
    if (table == 0) {
      continue;
    }
    if (table <= previous) {
      return "its inode tables do not follow each other through the volume";
    }
    previous = table;
  }
  // A superblock is read at sector 2 of the volume, or as a backup at the start of a later group
  // (after the boot block when blocks are 1 KiB); it cannot be anywhere else.
  const std::uint64_t boot_block = spb == 2 ? 2 : 0;
  const std::uint64_t offset = std::uint64_t{g.superblock_sector} - g.volume_start;
  const bool primary = g.superblock_sector >= g.volume_start && offset == kSuperblockSectorOffset;
  const bool backup = g.superblock_sector >= g.volume_start && offset > boot_block &&
                      (offset - boot_block) % g.group_sectors() == 0;
  if (!primary && !backup) {
    return "its superblock sector " + std::to_string(g.superblock_sector) +
           " is not where a volume starting at sector " + std::to_string(g.volume_start) +
           " keeps one";
  }
  // A volume length of 0 was not known when it was mounted.
  const std::uint64_t volume_end = std::uint64_t{g.volume_start} + g.volume_length;
  if (g.volume_length != 0 && g.superblock_sector >= volume_end) {
    return "its superblock sector " + std::to_string(g.superblock_sector) +
           " lies past the end of its volume";
  }
  if (g.volume_length != 0 && (g.gdt_sector < g.volume_start || g.gdt_sector >= volume_end)) {
    return "its group descriptors at sector " + std::to_string(g.gdt_sector) +
           " lie outside its volume";
  }
  return {};
}

// Reads a device the loader has opened but not yet made the context's disk.
class DeviceReader final : public SectorReader {
 public:
  DeviceReader(SectorDevice& device, std::uint16_t retry_count)
      : device_(device), retry_count_(retry_count) {}
  bool read_sectors(std::uint64_t first_sector, std::uint32_t count,
                    std::span<std::uint8_t> buffer) override {
    return tarvik::read_sectors(&device_, first_sector, count, buffer, retry_count_);
  }
  std::uint64_t sector_count() const override { return device_.size_bytes() / kSectorSize; }

 private:
  SectorDevice& device_;
  std::uint16_t retry_count_;
};

std::string describe(const VolumeGeometry& g) {
  return std::to_string(g.blocks_count) + " blocks of " + std::to_string(g.block_size()) +
         " bytes and " + std::to_string(g.inodes_count) + " inodes, in " +
         std::to_string(g.group_count) + " groups of " + std::to_string(g.blocks_per_group) +
         " blocks and " + std::to_string(g.inodes_per_group) + " inodes";
}

// Reads the superblock the snapshot names from the disk that will be read, and judges whether it
// is the one of the scanned volume. On success the superblock's own geometry is in found.
// A 1.0 file (wide false) keeps only the low half of the block count.
std::string disk_fault(SectorReader& disk, const VolumeGeometry& stored, bool wide,
                       VolumeGeometry& found) {
  const std::uint64_t disk_sectors = disk.sector_count();
  if (disk_sectors != 0 && stored.volume_start >= disk_sectors) {
    return "its volume starts at sector " + std::to_string(stored.volume_start) +
           ", past the end of the disk (" + std::to_string(disk_sectors) + " sectors)";
  }
  const std::string where =
      "its volume's superblock at sector " + std::to_string(stored.superblock_sector);
  if (disk_sectors != 0 && stored.superblock_sector >= disk_sectors) {
    return where + " lies past the end of the disk (" + std::to_string(disk_sectors) + " sectors)";
  }
  std::array<std::uint8_t, kSectorSize> sector{};
  if (!disk.read_sectors(stored.superblock_sector, 1, sector)) {
    return where + " cannot be read";
  }
  if (!validate_superblock(stored.superblock_sector, sector, found)) {
    return where + " is not a superblock";
  }
  if (found.sectors_per_block != stored.sectors_per_block ||
      (wide ? found.blocks_count : found.blocks_count & 0xFFFFFFFF) != stored.blocks_count ||
      found.inodes_count != stored.inodes_count ||
      found.blocks_per_group != stored.blocks_per_group ||
      found.inodes_per_group != stored.inodes_per_group ||
      found.group_count != stored.group_count) {
    return where + " describes " + describe(found) + ", the snapshot " + describe(stored);
  }
  return {};
}

// A large file's size and a time past 2038 are kept in the snapshot as their low 32 bits; the
// rest is read again from the inode, but only while the inode still holds what the scan saw.
void reread_wide_fields(SectorReader& disk, Messages& messages, const VolumeGeometry& geometry,
                        const InodeTableList& inode_tables, std::vector<FileRecord>& files,
                        std::vector<FileRecord>& folders) {
  // Only inodes larger than 128 bytes hold the epoch bits of their times.
  const bool wide_times = geometry.inode_size > kOldestInodeBytes;
  if (!geometry.large_files && !wide_times) {
    return;
  }
  ScanSession volume(messages);
  volume.geometry = geometry;
  volume.inode_tables = inode_tables;
  InodeReader inodes(disk, volume);
  const auto low = [](std::int64_t time) { return static_cast<std::uint32_t>(time); };
  const auto reread = [&](FileRecord& record, bool file) {
    const auto inode = inodes.read_inode(record.inode);
    if (!inode) {
      return;
    }
    if (file && geometry.large_files && inode->size == record.size) {
      record.size = inode->full_size(true);
    }
    // Folders found in the inode tables carry the inode's ctime, all others its mtime.
    if (wide_times && low(inode->mtime) == low(record.time)) {
      record.time = inode->mtime;
    } else if (wide_times && !file && low(inode->ctime) == low(record.time)) {
      record.time = inode->ctime;
    }
  };
  for (FileRecord& file : files) {
    reread(file, true);
  }
  for (FileRecord& folder : folders) {
    reread(folder, false);
  }
}

void restore(RecoveryContext& context, const SnapshotContents& contents,
             const VolumeGeometry& geometry) {
  ScanSession& session = context.session;
  session.clear_scan_lists();
  session.disk_index = contents.disk_index;
  for (const std::uint64_t table : contents.inode_tables) {
    session.append_inode_table(table);
  }
  session.volume_index = contents.volume_index;
  context.volumes.restore_count(contents.volume_count);
  if (context.volumes.count() <= contents.volume_index) {
    context.volumes.restore_count(contents.volume_index + 1u);
  }
  context.volumes[contents.volume_index].name.clear();
  session.geometry = geometry;
  for (const FileRecord& r : contents.folders) {
    session.add_directory_record(r.name, r.inode, r.parent, r.ordinal, r.size, r.time, r.kind);
  }
  for (const FileRecord& r : contents.files) {
    session.add_file_record(r.name, r.inode, r.parent, r.ordinal, r.size, r.time, r.kind);
  }
  session.folder_count = contents.folder_count;
  session.file_count = contents.file_count;
}

// The whole file at path, read with the system's own calls so that every failure has its reason
// (a folder, a device, a read error), never a library's text. Empty on success, else why not.
std::string read_snapshot_file(const std::string& path, std::vector<std::uint8_t>& data) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return std::strerror(errno);
  }
  struct stat info {};
  std::string error;
  if (::fstat(fd, &info) != 0) {
    error = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a file";
  } else {
    try {
      data.resize(static_cast<std::size_t>(info.st_size));
    } catch (const std::bad_alloc&) {
      error = "there is not enough memory for it";
    }
    for (std::size_t done = 0; error.empty() && done < data.size();) {
      const ssize_t got = ::read(fd, data.data() + done, data.size() - done);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        error = got < 0 ? std::strerror(errno) : "it became shorter while it was read";
        break;
      }
      done += static_cast<std::size_t>(got);
    }
  }
  ::close(fd);
  return error;
}

// A descriptor closed when it goes out of scope, unless it was closed by hand to see the result.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  int get() const { return fd_; }
  // Closes now; a failed close can mean that written data never reached the disk.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

struct SaveFailure {
  SnapshotSaveFault fault = SnapshotSaveFault::None;
  std::string reason;
};

SaveFailure failure(SnapshotSaveFault fault, std::string reason) {
  return {fault, std::move(reason)};
}

SaveFailure system_failure(SnapshotSaveFault fault) {
  return {fault, std::strerror(errno)};
}

// Why a name given for the snapshot is no file's name, or nothing. Such a name would otherwise
// become a hidden ".VTRZ" in the folder.
std::string folder_name_fault(const std::string& chosen) {
  const std::string name = std::filesystem::path(chosen).filename().string();
  if (chosen.empty()) {
    return "no file name was given";
  }
  if (name.empty() || name == "." || name == "..") {
    return "it names a folder, not a file";
  }
  if (to_upper_ascii(name) == kSnapshotExtension) {
    return std::string("it has no name before ") + std::string(kSnapshotExtension);
  }
  return {};
}

std::string not_regular_reason(mode_t mode) {
  const char* what = S_ISLNK(mode)    ? "a symbolic link"
                     : S_ISDIR(mode)  ? "a folder"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISCHR(mode)  ? "a character device"
                     : S_ISFIFO(mode) ? "a FIFO"
                     : S_ISSOCK(mode) ? "a socket"
                                      : "of an unknown kind";
  return std::string("it is not a regular file but ") + what;
}

// A name for the new file beside the final one that no other file has yet: a dot (hidden while it
// is written), the final name cut to fit, and random letters.
std::string temporary_name(const std::string& name) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
  std::uniform_int_distribution<std::size_t> letter(0, sizeof(kLetters) - 2);
  constexpr std::size_t kRandomLetters = 6;
  std::string temporary = "." + name.substr(0, NAME_MAX - kRandomLetters - 2) + ".";
  for (std::size_t i = 0; i < kRandomLetters; ++i) {
    temporary += kLetters[letter(random)];
  }
  return temporary;
}

bool write_whole(int fd, std::span<const std::uint8_t> data) {
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t wrote = ::write(fd, data.data() + done, data.size() - done);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      if (wrote == 0) {
        errno = EIO;
      }
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// Puts data under name in the folder: refused when the name is taken by anything but a regular
// file, or by the disk being read; otherwise written whole to a new file beside it, flushed, and
// renamed over it, the new file removed again on any failure.
SaveFailure replace_file(int folder, const std::string& name, std::span<const std::uint8_t> data,
                         const std::optional<FileIdentity>& disk) {
  struct stat existing {};
  if (::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(existing.st_mode)) {
      return failure(SnapshotSaveFault::Refused, not_regular_reason(existing.st_mode));
    }
    if (disk && identity_of(existing) == *disk) {
      return failure(SnapshotSaveFault::Refused, "it is the disk or image being read");
    }
  } else if (errno != ENOENT) {
    return system_failure(SnapshotSaveFault::NotCreated);
  }

  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = temporary_name(name);
    fd = ::openat(folder, temporary.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0 && errno != EEXIST) {
      break;
    }
  }
  if (fd < 0) {
    return system_failure(SnapshotSaveFault::NotCreated);
  }
  Descriptor file(fd);
  SaveFailure result;
  if (!write_whole(file.get(), data) || ::fsync(file.get()) != 0) {
    result = system_failure(SnapshotSaveFault::NotWritten);
  }
  if (!file.close() && result.fault == SnapshotSaveFault::None) {
    result = system_failure(SnapshotSaveFault::NotWritten);
  }
  if (result.fault == SnapshotSaveFault::None &&
      ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
    result = system_failure(SnapshotSaveFault::NotWritten);
  }
  if (result.fault != SnapshotSaveFault::None) {
    ::unlinkat(folder, temporary.c_str(), 0);
    return result;
  }
  // The new name is only lasting once the folder is flushed too; a file system that cannot flush
  // folders still has the file.
  ::fsync(folder);
  return result;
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

std::optional<std::string> save_snapshot(const RecoveryContext& context, const std::string& chosen,
                                         SnapshotSaveFault* fault) {
  const ScanSession& session = context.session;
  const bool wide = needs_wide_layout(session);
  SnapshotWriter out;
  out.bytes(kSnapshotMagic);
  out.bytes(wide ? kSnapshotWideVersion : kSnapshotVersion);
  out.u16(session.disk_index);
  out.u32(static_cast<std::uint32_t>(session.inode_tables.size()));
  for (const std::uint64_t table : session.inode_tables) {
    out.put(table, wide ? 8 : 4);
  }
  out.u16(session.volume_index);
  out.u32(static_cast<std::uint32_t>(context.volumes.count()));
  const auto geometry = geometry_values(session.geometry);
  for (std::size_t i = 0; i < kGeometryValues; ++i) {
    out.put(geometry[i], wide && kWideGeometryValue[i] ? 8 : 4);
  }
  write_records(out, session.directories());
  write_records(out, session.files());

  const auto refuse = [&](const std::string& what, const SaveFailure& why) {
    if (fault) {
      *fault = why.fault;
    }
    context.messages.show_message(MessageKind::Error,
                                  std::string(kSnapshotNotSaved) + " " + what + ": " + why.reason);
    return std::nullopt;
  };
  if (const std::string why = folder_name_fault(chosen); !why.empty()) {
    return refuse(chosen.empty() ? std::string("\"\"") : chosen,
                  failure(SnapshotSaveFault::Refused, why));
  }
  const std::string path = snapshot_path(chosen);
  const std::filesystem::path parts(path);
  const std::string folder_path = parts.has_parent_path() ? parts.parent_path().string() : ".";
  const int folder_fd = ::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) {
    return refuse(path, system_failure(SnapshotSaveFault::NotCreated));
  }
  Descriptor folder(folder_fd);
  if (const SaveFailure failed = replace_file(folder.get(), parts.filename().string(), out.data(),
                                              context.disk.identity());
      failed.fault != SnapshotSaveFault::None) {
    return refuse(path, failed);
  }
  if (fault) {
    *fault = SnapshotSaveFault::None;
  }
  return path;
}

bool load_snapshot(RecoveryContext& context, const std::string& path, Progress& progress,
                   bool reopen_disk) {
  std::vector<std::uint8_t> data;
  if (const std::string error = read_snapshot_file(path, data); !error.empty()) {
    context.messages.show_message(MessageKind::Error,
                                  "The recovery snapshot " + path + " cannot be read: " + error);
    return false;
  }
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
  const std::string version_text(version.begin(), version.end());
  const bool wide = equal_ignoring_case(version_text, kSnapshotWideVersion);
  if (!wide && !equal_ignoring_case(version_text, kSnapshotVersion)) {
    context.messages.show_message(MessageKind::Error, kSnapshotWrongVersion);
    return false;
  }
  SnapshotContents contents;
  contents.wide = wide;
  if (const std::string damage = SnapshotParser(data).parse(contents); !damage.empty()) {
    context.messages.show_message(
        MessageKind::Error,
        "The recovery snapshot " + path + " is damaged: " + damage + ". Nothing was loaded.");
    return false;
  }
  const auto refuse = [&](const std::string& why) {
    context.messages.show_message(MessageKind::Error,
                                  "The recovery snapshot " + path + why + ". Nothing was loaded.");
    return false;
  };
  VolumeGeometry geometry;
  set_geometry_values(geometry, contents.geometry);
  if (const std::string fault = geometry_fault(geometry, contents.inode_tables); !fault.empty()) {
    return refuse(" is damaged: " + fault);
  }

  // The snapshot is judged against the disk it will be read from: with reopen_disk that is the
  // disk of its slot, opened aside so that a refusal leaves the open disk as it was.
  std::optional<std::string> disk_path;
  OpenedDevice opened;
  if (reopen_disk) {
    disk_path = context.disk_table.path(contents.disk_index);
    if (!disk_path) {
      return refuse(" names disk " + std::to_string(contents.disk_index) +
                    ", which is not in the disk list");
    }
    opened = open_file_device(*disk_path);
    if (!opened.device) {
      return refuse(" names the disk " + *disk_path + ", which cannot be opened: " + opened.error);
    }
  }
  VolumeGeometry found;
  std::string fault;
  if (opened.device) {
    DeviceReader reader(*opened.device, context.settings.retry_count);
    fault = disk_fault(reader, geometry, contents.wide, found);
  } else {
    fault = disk_fault(context.disk, geometry, contents.wide, found);
  }
  if (!fault.empty()) {
    return refuse(" does not belong to this disk: " + fault);
  }

  if (opened.device) {
    context.disk.attach(std::move(opened.device), *disk_path);
  }
  // None of these is kept in the file: they come from the superblock just read, the block count
  // whole where the file keeps its low half.
  geometry.inode_size = found.inode_size;
  geometry.large_files = found.large_files;
  geometry.superblock = found.superblock;
  geometry.blocks_count = found.blocks_count;
  reread_wide_fields(context.disk, context.messages, geometry, contents.inode_tables,
                     contents.files, contents.folders);
  restore(context, contents, geometry);

  context.session.stop_flag.clear();
  progress.enter_stage(ScanStage::BuildingTree);
  progress.set_status(kCreatingTree);
  context.folder_tree = build_folder_tree(context.session, progress);
  context.session.busy = false;
  progress.enter_stage(ScanStage::Browsing);
  return true;
}

}  // namespace tarvik
