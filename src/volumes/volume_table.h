#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "disk/detail_line.h"
#include "volumes/superblock_fields.h"

namespace tarvik {

inline constexpr std::size_t kVolumeTableCapacity = 100;
inline constexpr std::string_view kUnnamedVolume = "Can't Find";

// Where a listed volume's place on the disk came from.
enum class VolumeScheme : std::uint8_t { Mbr, Gpt, GptBackup, None };

// "mbr", "gpt", "gpt-backup" or "none".
const char* volume_scheme_name(VolumeScheme scheme);

struct VolumeEntry {
  VolumeEntry() = default;
  VolumeEntry(std::string name_, std::uint64_t size_, std::uint64_t start_,
              std::uint32_t tree_item_ = 0, std::optional<FilesystemKind> filesystem_ = {})
      : name(std::move(name_)),
        size(size_),
        start(start_),
        tree_item(tree_item_),
        filesystem(filesystem_) {}

  std::string name;             // the ext2 volume name (at most 16 bytes), or "Can't Find"
  std::uint64_t size = 0;       // sectors
  std::uint64_t start = 0;      // absolute first sector on the disk
  std::uint32_t tree_item = 0;  // the entry's item in the volume tree, set by whoever shows it
  // ext2, ext3 or ext4, as its superblock's features say; nothing when no superblock was read.
  std::optional<FilesystemKind> filesystem;
  // The table the entry was read from; None for a whole volume and for volumes found by search.
  VolumeScheme scheme = VolumeScheme::None;
  // The MBR type byte ("0x83") or the GPT type GUID in upper case; empty when no table names it.
  std::string type;
  // The name a GPT entry gives itself; nothing for MBR entries and whole volumes.
  std::optional<std::string> partition_name;
  // Bytes per sector of the disk the table was read at: 512, or 4096 for 4 KiB disks. Start and
  // size are in 512-byte sectors whatever it is.
  std::uint32_t sector_size = 512;
};

// The Linux volumes found on the chosen disk, by the partition table or by the superblock search.
class VolumeTable {
 public:
  // Appends an entry; false (and nothing changes) when the table already holds its capacity.
  bool append(VolumeEntry entry);
  void clear() { entries_.clear(); }
  // Makes the table hold count entries (at most its capacity), keeping the first ones as they
  // are and adding empty ones; a snapshot restores the count but not the entries.
  void restore_count(std::size_t count);

  std::size_t count() const { return entries_.size(); }
  bool full() const { return entries_.size() >= kVolumeTableCapacity; }
  const VolumeEntry& operator[](std::size_t index) const { return entries_[index]; }
  VolumeEntry& operator[](std::size_t index) { return entries_[index]; }
  std::span<const VolumeEntry> entries() const { return entries_; }

 private:
  std::vector<VolumeEntry> entries_;
};

// The label of entry index (0-based) in the volume tree: "Linux Partition 1 ( data ) ", or
// "Linux Partition 2" for an entry named "Can't Find".
std::string volume_tree_label(std::size_t index, const VolumeEntry& entry);

// The caption/value pairs of the details panel for a selected volume: its type, name, start, size
// and file system ("ext2", "ext3", "ext4", or "Unknown" when no superblock was read).
std::vector<DetailLine> volume_details(const VolumeEntry& entry);

// The entry's type as people read it: a GPT type by its name where it is known here ("Linux
// filesystem"), else by its GUID; an MBR type byte as it is ("0x83"); empty when no table named it.
std::string partition_type_text(const VolumeEntry& entry);

// The rows under those that say where the volume was read from: the partition table (and whether
// its backup copy was read), the entry's type and name, and the disk's sector size.
std::vector<DetailLine> volume_table_details(const VolumeEntry& entry);

}  // namespace tarvik
