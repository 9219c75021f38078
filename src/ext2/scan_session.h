#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ext2/block_list.h"
#include "ext2/file_record.h"
#include "ext2/scan_report.h"
#include "port/messages.h"
#include "port/progress.h"
#include "volumes/superblock_fields.h"

namespace tarvik {

inline constexpr std::string_view kOutOfMemory =
    "Out of memory, close other applications and run again";

enum class ScanMode : std::uint16_t { Normal = 1, Extensive = 2 };

// Per-group inode-table block numbers, in group order; the table of group g is element g.
using InodeTableList = std::vector<std::uint64_t>;

// Where the mounted volume lies and how its file system is laid out.
struct VolumeGeometry {
  std::uint64_t volume_length = 0;  // sectors
  std::uint64_t volume_start = 0;   // block b starts at volume_start + b * sectors_per_block
  std::uint32_t sectors_per_block = 0;
  std::uint64_t blocks_count = 0;  // snapshot files keep its low 32 bits
  std::uint32_t inodes_count = 0;
  std::uint32_t blocks_per_group = 0;
  std::uint32_t inodes_per_group = 0;
  std::uint32_t group_count = 0;
  std::uint64_t superblock_sector = 0;
  std::uint32_t sectors_per_group = 0;
  std::uint64_t gdt_sector = 0;
  // Bytes per inode as the superblock records it (128 on the oldest volumes). Not kept in snapshot
  // files: it is read again from the superblock at superblock_sector.
  std::uint32_t inode_size = 128;
  // Whether regular files may be 4 GiB and more (the size's upper half is kept). Like the inode
  // size, read again from the superblock after a snapshot is loaded.
  bool large_files = false;
  // The superblock the geometry was judged from: its features, descriptor size and the rest that
  // snapshot files do not keep, read again after a load as the inode size is.
  SuperblockFields superblock;

  std::uint32_t block_size() const { return sectors_per_block * 512; }
  // The first sector of block b.
  std::uint64_t block_sector(std::uint64_t block) const {
    return volume_start + block * sectors_per_block;
  }
  // Sectors per group, without the 32-bit wrap of sectors_per_group.
  std::uint64_t group_sectors() const {
    return std::uint64_t{blocks_per_group} * sectors_per_block;
  }
  // The block where group g begins: with 1 KiB blocks block 0 is the boot block and the groups
  // start at block 1.
  std::uint64_t first_data_block() const { return sectors_per_block == 2 ? 1 : 0; }
  std::uint64_t group_first_block(std::uint64_t group) const {
    return first_data_block() + group * blocks_per_group;
  }
  // Whether block b can hold data or metadata of the volume: block 0 never does (a zero pointer
  // is a hole), and blocks_count is one past the last.
  bool holds_block(std::uint64_t block) const { return block != 0 && block < blocks_count; }
  // Whether blocks [first, first + count) all lie on the volume.
  bool holds_blocks(std::uint64_t first, std::uint64_t count) const {
    return holds_block(first) && count <= blocks_count - first;
  }
  bool has_incompat(std::uint32_t bit) const { return superblock.has_incompat(bit); }
  bool has_ro_compat(std::uint32_t bit) const { return superblock.has_ro_compat(bit); }
};

// Everything one recovery knows about the chosen volume. There is one per engine context; the
// worker that scans fills it, and the window reads it only while no worker runs.
class ScanSession {
 public:
  explicit ScanSession(Messages&) {}
  ScanSession(const ScanSession&) = delete;
  ScanSession& operator=(const ScanSession&) = delete;

  std::uint16_t disk_index = 0;
  std::uint16_t volume_index = 0;
  VolumeGeometry geometry;
  InodeTableList inode_tables;
  // Inodes each group may hold (fewer where the descriptors say the rest were never used); empty
  // when every group may hold all of them. Not kept in snapshot files.
  std::vector<std::uint32_t> inodes_in_use;
  BlockList blocks;                 // of the inode last prepared for reading
  std::uint64_t prepared_size = 0;  // whole size in bytes of the inode whose blocks are listed
  std::uint32_t folder_count = 0;
  std::uint32_t file_count = 0;
  std::uint32_t tree_item_count = 0;
  ScanMode scan_mode = ScanMode::Normal;
  std::atomic<bool> busy = false;
  StopFlag stop_flag;
  ScanReport report;  // what the last mount and scan met besides what it found

  // Appends a folder unless inode is 0 or already listed (the first record of an inode wins), or
  // memory ran out.
  // Does not change folder_count: the caller counts a successful add.
  bool add_directory_record(std::string_view name, std::uint32_t inode, std::uint32_t parent,
                            std::uint32_t ordinal, std::uint64_t size, std::int64_t time,
                            RecordKind kind, bool encrypted = false);
  // Appends a file; files are not deduplicated (hard links give one record each). The caller
  // counts it in file_count.
  void add_file_record(std::string_view name, std::uint32_t inode, std::uint32_t parent,
                       std::uint32_t ordinal, std::uint64_t size, std::int64_t time,
                       RecordKind kind, bool encrypted = false);
  // Makes room for about expected records of each kind up front, so that the lists do not grow
  // by copying themselves (a list that doubles holds three times its size for a moment). Room
  // that is never filled costs address space, not memory. Too little memory to make room is no
  // failure: the lists then grow as records come.
  void reserve_records(std::uint64_t expected);
  void append_inode_table(std::uint64_t block);
  void append_block(std::uint64_t block);
  void append_blocks(std::uint64_t first, std::uint64_t count);
  void append_holes(std::uint64_t count);
  void append_lost(std::uint64_t count);
  // Empties the folder, file and inode-table lists and the report, and zeroes both counts. The
  // block list is left to whoever prepares the next inode.
  void clear_scan_lists();

  const std::vector<FileRecord>& directories() const { return directories_; }
  const std::vector<FileRecord>& files() const { return files_; }
  const FileRecord* find_directory(std::uint32_t inode) const;
  FileRecord* find_directory(std::uint32_t inode);
  // The folder record at position index of the folder list, for the tree build to mark.
  FileRecord& directory_at(std::size_t index) { return directories_[index]; }
  // Gives the record at position index of its list a new name (cut to kMaxNameBytes bytes), as the
  // user typed it in the file list; recovery writes the file or folder under that name.
  void rename_file(std::size_t index, std::string_view name) {
    files_[index].name = record_name(name);
  }
  void rename_directory(std::size_t index, std::string_view name) {
    directories_[index].name = record_name(name);
  }

 private:
  // Runs an append; when memory runs out, the element is not added, the report says so and the
  // running scan is asked to stop: what it found so far is kept, and the front-end tells the
  // user it is not all.
  template <typename Append>
  bool guarded(Append&& append);

  std::vector<FileRecord> directories_;
  std::vector<FileRecord> files_;
  std::unordered_map<std::uint32_t, std::size_t> directory_by_inode_;
};

}  // namespace tarvik
