/*
 * Keeps one scan's folder and file lists and its inode-table and block lists. Every append goes
 * through guarded, which turns std::bad_alloc into a report flag and a stop request instead of an
 * exception. directory_by_inode_ maps a folder inode to its position in directories_, and
 * add_directory_record grows both together so find_directory lands on the matching record.
 * clear_scan_lists resets everything but the block list for the next scan.
 */
#include "ext2/scan_session.h"

#include <algorithm>
#include <new>

namespace tarvik {

template <typename Append>
bool ScanSession::guarded(Append&& append) {
  // Only std::bad_alloc is caught. Any other exception leaves this function unchanged.
  try {
    append();
    return true;
  } catch (const std::bad_alloc&) {
    report.out_of_memory = true;
    // Asks the running scan to stop so it ends with what it has, rather than failing on each
    // following append.
    stop_flag.request();
    return false;
  }
}

bool ScanSession::add_directory_record(std::string_view name, std::uint32_t inode,
                                       std::uint32_t parent, std::uint32_t ordinal,
                                       std::uint64_t size, std::int64_t time, RecordKind kind,
                                       bool encrypted) {
  // A duplicate inode returns false without touching the report, so the caller cannot tell it from
  // a failure by the return value alone.
  if (inode == 0 || directory_by_inode_.contains(inode)) {
    return false;
  }
  return guarded([&] {
    directories_.push_back(
        {inode, ordinal, parent, record_name(name), time, size, 0, kind, encrypted});
    try {
      // The index is the position of the record just pushed.
      directory_by_inode_.emplace(inode, directories_.size() - 1);
    } catch (...) {
      directories_.pop_back();  // a record no index finds would be listed but never walked
      // Rethrown so that guarded marks out of memory and requests the stop.
      throw;
    }
  });
}

void ScanSession::add_file_record(std::string_view name, std::uint32_t inode, std::uint32_t parent,
                                  std::uint32_t ordinal, std::uint64_t size, std::int64_t time,
                                  RecordKind kind, bool encrypted) {
  guarded([&] {
    // A failed append leaves the file list as it was, and the caller is not told.
    files_.push_back({inode, ordinal, parent, record_name(name), time, size, 0, kind, encrypted});
  });
}

void ScanSession::reserve_records(std::uint64_t expected) {
  // The count comes from the disk; beyond this the lists grow as they fill.
  constexpr std::uint64_t kMostReserved = std::uint64_t{1} << 24;
  // An eighth more for hard links and what was made since the count was written.
  const auto count =
      static_cast<std::size_t>(std::min(expected + expected / 8 + 64, kMostReserved));
  // If the folder reserve succeeds and the file reserve throws, the folder list keeps its room,
  // and the file list grows as it fills.
  try {
    directories_.reserve(count);
    files_.reserve(count);
  } catch (const std::bad_alloc&) {
  }
}

void ScanSession::append_inode_table(std::uint64_t block) {
  guarded([&] { inode_tables.push_back(block); });
}

void ScanSession::append_block(std::uint64_t block) {
  guarded([&] { blocks.push_back(block); });
}

void ScanSession::append_holes(std::uint64_t count) {
  guarded([&] { blocks.append_holes(count); });
}

void ScanSession::append_blocks(std::uint64_t first, std::uint64_t count) {
  guarded([&] { blocks.append_blocks(first, count); });
}

void ScanSession::append_lost(std::uint64_t count) {
  guarded([&] { blocks.append_lost(count); });
}

void ScanSession::clear_scan_lists() {
  directories_.clear();
  // shrink_to_fit asks to give back the room reserve_records made, so a small next volume does not
  // keep a large one's room.
  directories_.shrink_to_fit();
  files_.clear();
  files_.shrink_to_fit();
  directory_by_inode_.clear();
  inode_tables.clear();
  inodes_in_use.clear();
  folder_count = 0;
  file_count = 0;
  // Resets the report, including out_of_memory and stopped, so outcome() describes only the next
  // scan.
  report = ScanReport{};
}

const FileRecord* ScanSession::find_directory(std::uint32_t inode) const {
  const auto found = directory_by_inode_.find(inode);
  // The pointer is into directories_ and stops being valid once a later add reallocates the
  // vector.
  return found == directory_by_inode_.end() ? nullptr : &directories_[found->second];
}

FileRecord* ScanSession::find_directory(std::uint32_t inode) {
  const auto found = directory_by_inode_.find(inode);
  return found == directory_by_inode_.end() ? nullptr : &directories_[found->second];
}

}  // namespace tarvik
