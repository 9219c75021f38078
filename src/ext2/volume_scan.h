#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "disk/read_sectors.h"
#include "ext2/block_set.h"
#include "ext2/directory_entries.h"
#include "ext2/inode.h"
#include "ext2/scan_session.h"
#include "port/progress.h"

namespace tarvik {

inline constexpr std::string_view kSearchingDirectories = "Searching for the Directories ...";
inline constexpr std::string_view kSearchingFiles = "Searching for the Files ...";

// The two ways of finding a mounted volume's folders and files. Normal follows the directory tree
// from the root; Extensive first finds every folder inode in the inode tables, then reads the
// entries of every folder found.
class VolumeScanner {
 public:
  VolumeScanner(SectorReader& reader, ScanSession& session, Progress& progress)
      : reader_(reader), session_(session), progress_(progress), inodes_(reader, session) {}

  // Normal mode: the root, then every folder found, breadth-first, until Stop.
  void scan_normal();
  // Extensive mode without the lost-folder pass: the inode tables, then the entries of the root and
  // of every folder found. A Stop ends the running phase only.
  void scan_extensive();

  void scan_directory_normal(std::uint32_t folder);
  void scan_inode_tables();
  void scan_directory_extensive(std::uint32_t folder);

  InodeReader& inodes() { return inodes_; }

 private:
  enum class Mode { Normal, Extensive };
  // An entry as its folder block gave it; its name is kept in names_.
  struct StoredEntry {
    std::uint32_t inode;
    std::uint8_t file_type;
    std::uint8_t name_length;
    std::size_t name_offset;
  };
  struct TimeAndSize {
    std::int64_t time = 0;
    bool encrypted = false;
    std::uint64_t size = 0;  // the whole size, both halves for a large regular file
  };

  // Lists the blocks of folder up to its first hole and walks them, handing each entry to the
  // mode's handler. Normal mode reports progress after each block.
  void walk_folder(std::uint32_t folder, Mode mode);
  void handle_normal_entry(std::uint32_t folder, const DirectoryEntry& entry);
  void handle_extensive_entry(std::uint32_t folder, const DirectoryEntry& entry);
  void add_file(std::uint32_t folder, const DirectoryEntry& entry);
  // Reads, in inode order, the time and size of every inode the entries will be tested on.
  void look_up_times(Mode mode);
  // Keeps entry in entries_, its name in names_.
  void store_entry(const DirectoryEntry& entry);
  std::string_view stored_name(const StoredEntry& entry) const {
    return std::string_view(names_).substr(entry.name_offset, entry.name_length);
  }
  // Reads the time, whole size and encryption of inode n into found; leaves it when unreadable.
  void read_time_and_size(std::uint32_t n, TimeAndSize& found);
  // The time test: the inode's mtime and size, or nothing when the time cannot be shown.
  std::optional<TimeAndSize> timed_inode(std::uint32_t inode);
  // Lists the folders among the inodes of one inode-table block; inodes past last_in_use were
  // never used and are passed over.
  void scan_inode_table_block(std::span<const std::uint8_t> block, std::uint32_t& inode,
                              std::uint32_t last_in_use);
  // Whether an inode whose mode says folder holds one: its first block starts with ".", or it
  // keeps its entries inline.
  bool is_folder_inode(std::uint32_t inode, const Inode& fields);
  // Gives every entry the type its inode's mode says, for volumes whose entries carry none.
  void type_from_modes();
  // Records in the session's report that folder was not read whole.
  void note_damage(std::uint32_t folder, FolderLoss loss, std::uint64_t sectors);
  void report_folder(std::string_view name);
  void report_file(std::string_view name);
  void report_sector(std::uint64_t sector);

  SectorReader& reader_;
  ScanSession& session_;
  Progress& progress_;
  InodeReader inodes_;
  std::vector<std::pair<std::uint32_t, TimeAndSize>> times_;  // sorted by inode
  BlockSet walked_blocks_;                                    // folder blocks read by this scan
  // The folder being walked: its entries and their names, kept from folder to folder so that
  // walking one allocates nothing once they have grown.
  std::vector<StoredEntry> entries_;
  std::string names_;
  std::vector<std::uint8_t> block_;
};

}  // namespace tarvik
