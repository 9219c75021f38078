#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "port/outcome.h"

namespace tarvik {

// Why the entries of a folder were not all read.
enum class FolderLoss : std::uint8_t {
  UnreadableSectors,  // some sectors of its blocks could not be read: their entries are missing
  UnreadableInode,    // its inode could not be read, so none of its blocks are known
  UnreadableMap,      // a block of its block map could not be read: the blocks it named are missing
  TooManyBlocks,  // its block map names more blocks than a folder can hold; the rest were not read
};

struct DamagedFolder {
  std::uint32_t inode = 0;
  FolderLoss loss = FolderLoss::UnreadableSectors;
  std::uint64_t unreadable_sectors = 0;
};

// What a mount and scan met on its way, besides what it found: the engine goes on past damage and
// gathers it here, and the front-end turns it into a status line, a summary and an exit status.
struct ScanReport {
  bool root_unreadable = false;  // the root folder's inode or blocks could not be read
  bool stopped = false;          // by the user
  bool out_of_memory = false;    // the lists could not grow; what was found so far is kept
  std::uint64_t unreadable_inode_sectors = 0;  // of the inode tables read
  std::uint64_t unreadable_inodes = 0;  // entries left out because their inode was unreadable
  std::vector<DamagedFolder> damaged_folders;  // in the order met
  // Groups whose inode table no copy of the descriptors gave soundly: their inodes are unreadable.
  std::vector<std::uint32_t> damaged_groups;
  std::uint64_t undescribed_groups = 0;  // groups the copy taken was too short to describe

  Outcome outcome() const {
    if (out_of_memory) {
      return Outcome::OutOfMemory;
    }
    if (stopped) {
      return Outcome::Stopped;
    }
    const bool damaged = root_unreadable || unreadable_inode_sectors != 0 ||
                         unreadable_inodes != 0 || !damaged_folders.empty() ||
                         !damaged_groups.empty() || undescribed_groups != 0;
    return damaged ? Outcome::Damaged : Outcome::Ok;
  }
};

// One line for the user: what was missed, e.g. "2 folders could not be read whole (5 unreadable
// sectors); 3 entries left out: their inodes could not be read". Empty when nothing was.
std::string describe_scan_damage(const ScanReport& report);

}  // namespace tarvik
