#include "ext2/volume_scan.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ext2/inline_data.h"
#include "ext2/time_format.h"

namespace tarvik {

namespace {

constexpr std::uint32_t kLastReservedInode = 11;
// Inode-table blocks read per request by the inode-table phase.
constexpr std::uint32_t kTableChunkBlocks = 64;
// A folder's consecutive blocks are read this many at most per request.
constexpr std::uint32_t kRunBlocks = 64;

int capped_percent(std::uint64_t done, std::uint64_t total) {
  return static_cast<int>(std::min<std::uint64_t>(99, total == 0 ? 0 : done * 100 / total));
}

}  // namespace

void VolumeScanner::report_folder(std::string_view name) {
  progress_.set_value(InfoValue::FoldersFound, std::to_string(session_.folder_count));
  progress_.set_value(InfoValue::LastEntry, name);
}

void VolumeScanner::report_file(std::string_view name) {
  progress_.set_value(InfoValue::FilesFound, std::to_string(session_.file_count));
  progress_.set_value(InfoValue::LastEntry, name);
}

void VolumeScanner::report_sector(std::uint64_t sector) {
  progress_.set_value(InfoValue::CurrentSector, std::to_string(sector));
}

void VolumeScanner::scan_normal() {
  scan_directory_normal(kRootInode);
  // Folders found are appended while the walk goes on, so it is breadth-first; a folder is listed
  // once, so it is read once.
  for (std::size_t i = 0; i < session_.directories().size() && !session_.stop_flag.is_set(); ++i) {
    scan_directory_normal(session_.directories()[i].inode);
  }
  session_.report.unreadable_inodes = inodes_.unreadable_inode_reads();
}

void VolumeScanner::scan_extensive() {
  scan_inode_tables();
  if (session_.stop_flag.is_set()) {
    // A Stop ends this phase only, but the listing is then not all there is; memory running out
    // ends the scan.
    if (session_.report.out_of_memory) {
      return;
    }
    session_.report.stopped = true;
  }
  session_.stop_flag.clear();
  progress_.set_status(kSearchingFiles);
  scan_directory_extensive(kRootInode);
  progress_.set_progress(0);
  std::uint64_t step = 0;
  for (std::size_t i = 0; i < session_.directories().size() && !session_.stop_flag.is_set(); ++i) {
    scan_directory_extensive(session_.directories()[i].inode);
    step += 100;
    // Not capped: it reaches 100 at the last folder.
    progress_.set_progress(
        static_cast<int>(step / std::max<std::uint32_t>(1, session_.folder_count)));
  }
  session_.report.unreadable_inodes = inodes_.unreadable_inode_reads();
}

void VolumeScanner::scan_directory_normal(std::uint32_t folder) {
  walk_folder(folder, Mode::Normal);
}

void VolumeScanner::scan_directory_extensive(std::uint32_t folder) {
  walk_folder(folder, Mode::Extensive);
}

void VolumeScanner::note_damage(std::uint32_t folder, FolderLoss loss, std::uint64_t sectors) {
  ScanReport& report = session_.report;
  if (folder == kRootInode && loss != FolderLoss::UnreadableSectors) {
    report.root_unreadable = true;
  }
  if (!report.damaged_folders.empty() && report.damaged_folders.back().inode == folder &&
      report.damaged_folders.back().loss == loss) {
    report.damaged_folders.back().unreadable_sectors += sectors;
    return;
  }
  report.damaged_folders.push_back({folder, loss, sectors});
}

void VolumeScanner::walk_folder(std::uint32_t folder, Mode mode) {
  const VolumeGeometry& geometry = session_.geometry;
  // First the folder's blocks are read and their entries kept; then the inodes those entries
  // name are looked up in inode order, so that a folder whose entries are in hash order still
  // reads its inode tables front to back; then the entries are handled as they were read.
  struct ReadBlock {
    std::uint64_t sector;
    std::size_t end;  // one past the block's last entry in `entries`
  };
  std::vector<ReadBlock> read_blocks;
  entries_.clear();
  names_.clear();
  const auto prepared = inodes_.prepare_block_list(folder, InodeReader::ListEnd::AtFirstHole);
  if (!prepared.inode_read) {
    if (prepared.inode_unreadable || folder == kRootInode) {
      note_damage(folder, FolderLoss::UnreadableInode, 0);
    }
    return;
  }
  if (prepared.unreadable_map_sectors != 0) {
    note_damage(folder, FolderLoss::UnreadableMap, prepared.unreadable_map_sectors);
  }
  if (prepared.inline_data) {
    // A small folder kept in its inode: its entries are read from there, as one block.
    const InlineData data = read_inline_data(inodes_.read_inode_bytes(folder));
    walk_inline_folder(data, session_.stop_flag,
                       [&](const DirectoryEntry& entry) { store_entry(entry); });
    read_blocks.push_back({0, entries_.size()});
  } else if (folder == kRootInode && (session_.blocks.empty() || session_.blocks[0] == 0)) {
    // Every root folder has a first block: without one, nothing of the volume can be listed.
    note_damage(folder, FolderLoss::UnreadableInode, 0);
  }
  // Blocks that follow one another on the volume are read in one request.
  std::uint64_t run_first = 0;
  std::uint32_t run_length = 0;
  const auto read_run = [&] {
    if (run_length == 0) {
      return;
    }
    const std::size_t block_size = geometry.block_size();
    block_.resize(std::size_t{run_length} * block_size);
    const std::uint64_t first_sector = geometry.block_sector(run_first);
    if (const std::uint32_t unreadable = reader_.read_sectors_or_zeros(
            first_sector, run_length * geometry.sectors_per_block, block_)) {
      note_damage(folder, FolderLoss::UnreadableSectors, unreadable);
    }
    for (std::uint32_t i = 0; i < run_length; ++i) {
      walk_directory_block(
          std::span<const std::uint8_t>(block_).subspan(i * block_size, block_size),
          session_.stop_flag, [&](const DirectoryEntry& entry) { store_entry(entry); });
      read_blocks.push_back(
          {first_sector + std::uint64_t{i} * geometry.sectors_per_block, entries_.size()});
    }
    run_length = 0;
  };
  for (const std::uint64_t number : session_.blocks) {
    if (number == 0 || session_.stop_flag.is_set()) {
      break;
    }
    // A block outside the volume, or one that another folder (or this one) already holds, is
    // not read again: a damaged map naming one block a million times costs one read.
    if (number >= geometry.blocks_count || !walked_blocks_.insert(number)) {
      continue;
    }
    if (run_length != 0 && (number != run_first + run_length || run_length == kRunBlocks)) {
      read_run();
    }
    if (run_length == 0) {
      run_first = number;
    }
    ++run_length;
  }
  read_run();
  if (!geometry.has_incompat(kIncompatFiletype)) {
    type_from_modes();
  }
  look_up_times(mode);

  std::size_t next = 0;
  for (const ReadBlock& read : read_blocks) {
    if (session_.stop_flag.is_set()) {
      return;
    }
    for (; next < read.end && !session_.stop_flag.is_set(); ++next) {
      const StoredEntry& stored = entries_[next];
      const DirectoryEntry entry{stored.inode, stored.file_type, stored_name(stored)};
      if (mode == Mode::Normal) {
        handle_normal_entry(folder, entry);
      } else {
        handle_extensive_entry(folder, entry);
      }
    }
    next = read.end;
    if (mode == Mode::Normal) {
      progress_.set_progress(capped_percent(
          std::uint64_t{session_.folder_count} + session_.file_count, geometry.inodes_count));
      if (read.sector != 0) {
        report_sector(read.sector);
      }
    }
  }
}

void VolumeScanner::store_entry(const DirectoryEntry& entry) {
  const std::string_view name = entry.name.substr(0, kMaxNameBytes);
  entries_.push_back(
      {entry.inode, entry.file_type, static_cast<std::uint8_t>(name.size()), names_.size()});
  names_ += name;
}

void VolumeScanner::type_from_modes() {
  std::vector<StoredEntry>& entries = entries_;
  // Volumes without the filetype feature store 0 as every entry's type; the inode's mode says
  // what it is. The inodes are read in inode order, as the time look-up reads them.
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return entries[a].inode < entries[b].inode; });
  for (const std::size_t i : order) {
    const auto inode = inodes_.read_inode(entries[i].inode);
    entries[i].file_type = inode ? entry_type_of_mode(inode->mode) : 0;
  }
}

void VolumeScanner::look_up_times(Mode mode) {
  times_.clear();
  for (const StoredEntry& entry : entries_) {
    const bool folder = entry.file_type == kEntryTypeDirectory;
    const bool dots = is_dot_or_dot_dot(stored_name(entry));
    const bool timed = entry.file_type != kEntryTypeSymlink &&
                       (mode == Mode::Normal ? !(folder && dots) : !folder && !dots);
    if (timed) {
      times_.push_back({entry.inode, {}});
    }
  }
  const auto by_inode = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::sort(times_.begin(), times_.end(), by_inode);
  times_.erase(std::unique(times_.begin(), times_.end(),
                           [](const auto& a, const auto& b) { return a.first == b.first; }),
               times_.end());
  for (auto& [inode, found] : times_) {
    read_time_and_size(inode, found);
  }
}

void VolumeScanner::read_time_and_size(std::uint32_t n, TimeAndSize& found) {
  if (const auto inode = inodes_.read_inode(n)) {
    found.time = inode->mtime;
    found.size = inode->full_size(session_.geometry.large_files);
    found.encrypted = inode->is_encrypted();
  }
}

std::optional<VolumeScanner::TimeAndSize> VolumeScanner::timed_inode(std::uint32_t inode) {
  TimeAndSize result;
  const auto found =
      std::lower_bound(times_.begin(), times_.end(), inode,
                       [](const auto& entry, std::uint32_t n) { return entry.first < n; });
  if (found != times_.end() && found->first == inode) {
    result = found->second;
  } else {
    read_time_and_size(inode, result);
  }
  // The time test of every entry added from a directory: an inode whose time stamp cannot be
  // shown (0, negative, or an inode outside the volume) is left out.
  if (!is_showable_time(result.time)) {
    return std::nullopt;
  }
  return result;
}

void VolumeScanner::handle_normal_entry(std::uint32_t folder, const DirectoryEntry& entry) {
  if (entry.file_type == kEntryTypeSymlink) {
    return;
  }
  if (entry.file_type != kEntryTypeDirectory) {
    add_file(folder, entry);
    return;
  }
  if (is_dot_or_dot_dot(entry.name)) {
    return;
  }
  const auto timed = timed_inode(entry.inode);
  if (!timed) {
    return;
  }
  if (session_.add_directory_record(entry.name, entry.inode, folder, session_.folder_count,
                                    timed->size, timed->time, RecordKind::Folder,
                                    timed->encrypted)) {
    ++session_.folder_count;
    report_folder(entry.name);
  }
}

void VolumeScanner::handle_extensive_entry(std::uint32_t folder, const DirectoryEntry& entry) {
  if (entry.file_type == kEntryTypeSymlink || is_dot_or_dot_dot(entry.name)) {
    return;
  }
  if (entry.file_type != kEntryTypeDirectory) {
    add_file(folder, entry);
    return;
  }
  // Only folders the inode-table phase accepted are named and placed; the last directory read
  // that names a folder decides.
  if (FileRecord* record = session_.find_directory(entry.inode)) {
    record->parent = folder;
    record->name = record_name(entry.name);
  }
}

void VolumeScanner::add_file(std::uint32_t folder, const DirectoryEntry& entry) {
  const auto timed = timed_inode(entry.inode);
  if (!timed) {
    return;
  }
  session_.add_file_record(entry.name, entry.inode, folder, session_.file_count, timed->size,
                           timed->time, RecordKind::File, timed->encrypted);
  ++session_.file_count;
  report_file(entry.name);
}

void VolumeScanner::scan_inode_tables() {
  progress_.set_status(kSearchingDirectories);
  session_.folder_count = 0;
  session_.file_count = 0;
  const VolumeGeometry& geometry = session_.geometry;
  if (session_.inode_tables.empty() || geometry.inode_size == 0) {
    return;
  }
  const std::uint64_t table_blocks = std::uint64_t{geometry.inodes_per_group} *
                                     geometry.inode_size / kSectorSize / geometry.sectors_per_block;
  const std::uint32_t block_size = geometry.block_size();
  std::vector<std::uint8_t> chunk;
  std::uint64_t group = 0;
  for (const std::uint64_t table : session_.inode_tables) {
    // Numbered from the group, so a table cut short by the end of the volume cannot shift the
    // numbers of the groups after it.
    auto inode = static_cast<std::uint32_t>(group * geometry.inodes_per_group + 1);
    ++group;
    // The table is read in large pieces but walked block by block; blocks past the end of the
    // file system hold nothing to read.
    // Inodes the descriptors say were never used hold nothing (and may never have been written).
    const std::uint32_t in_use = group - 1 < session_.inodes_in_use.size()
                                     ? session_.inodes_in_use[group - 1]
                                     : geometry.inodes_per_group;
    const std::uint64_t used_blocks =
        (std::uint64_t{in_use} * geometry.inode_size + block_size - 1) / block_size;
    const std::uint32_t last_in_use = inode - 1 + in_use;
    const std::uint64_t readable =
        geometry.holds_block(table)
            ? std::min({table_blocks, used_blocks, geometry.blocks_count - table})
            : 0;
    for (std::uint64_t j = 0; j < readable && !session_.stop_flag.is_set();) {
      const auto blocks =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(kTableChunkBlocks, readable - j));
      chunk.resize(std::size_t{blocks} * block_size);
      session_.report.unreadable_inode_sectors += reader_.read_sectors_or_zeros(
          geometry.block_sector(table + j), blocks * geometry.sectors_per_block, chunk);
      for (std::uint32_t b = 0; b < blocks && !session_.stop_flag.is_set(); ++b, ++j) {
        scan_inode_table_block(
            std::span<const std::uint8_t>(chunk).subspan(std::size_t{b} * block_size, block_size),
            inode, last_in_use);
        progress_.set_progress(capped_percent(inode, geometry.inodes_count));
        report_sector(geometry.block_sector(table + j));
      }
    }
    if (session_.stop_flag.is_set()) {
      return;
    }
  }
}

void VolumeScanner::scan_inode_table_block(std::span<const std::uint8_t> block,
                                           std::uint32_t& inode, std::uint32_t last_in_use) {
  const std::uint32_t inode_size = session_.geometry.inode_size;
  for (std::size_t at = 0; at + inode_size <= block.size() && !session_.stop_flag.is_set();
       at += inode_size, ++inode) {
    if (inode > last_in_use) {
      continue;
    }
    const Inode fields = decode_inode(block.subspan(at, inode_size));
    if (!fields.is_directory() || inode <= kLastReservedInode || !is_folder_inode(inode, fields)) {
      continue;
    }
    const std::string name = "Inode" + std::to_string(inode);
    if (session_.add_directory_record(name, inode, kRootInode, session_.folder_count, fields.size,
                                      fields.ctime, RecordKind::Folder, fields.is_encrypted())) {
      ++session_.folder_count;
      report_folder(name);
    }
  }
}

bool VolumeScanner::is_folder_inode(std::uint32_t inode, const Inode& fields) {
  if (fields.has_inline_data()) {
    // An inline folder has no block to check; its first four bytes name its parent, which must be
    // an inode of the volume.
    const std::uint32_t parent = ByteReader(fields.block_bytes).u32(0);
    return parent != 0 && parent <= session_.geometry.inodes_count;
  }
  if (!fields.has_extents() && fields.block[0] == 0) {
    return false;
  }
  return inodes_.is_directory_block(inodes_.first_data_block(inode));
}

}  // namespace tarvik
