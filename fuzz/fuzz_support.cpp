#include "fuzz_support.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <unordered_set>
#include <vector>

#include "ext2/folder_tree.h"
#include "volumes/partition_table.h"

namespace tarvik::fuzz {

bool InputDevice::read_at(std::uint64_t byte_offset, std::span<std::uint8_t> out) {
  if (byte_offset >= bytes_.size()) {
    return false;
  }
  const std::size_t available = bytes_.size() - static_cast<std::size_t>(byte_offset);
  const std::size_t length = std::min(available, out.size());
  std::memcpy(out.data(), bytes_.data() + byte_offset, length);
  return length == out.size();
}

void offer_volumes(RecoveryContext& context, std::size_t max_volumes) {
  const PartitionTableReport report = read_partition_table(context.disk, context.volumes);
  FUZZ_REQUIRE(context.volumes.count() <= kVolumeTableCapacity);
  FUZZ_REQUIRE(report.records_read <= kMaxExtendedRecords);
  if (context.volumes.count() == 0) {
    const auto sectors = static_cast<std::uint32_t>(context.disk.sector_count());
    context.volumes.append({std::string(kUnnamedVolume), sectors, 0, 0});
  }
  if (context.volumes.count() > max_volumes) {
    context.volumes.restore_count(max_volumes);
  }
}

namespace {

// The inode a tree item lists the contents of: the root's for the root item.
std::uint32_t item_key(const ScanSession& session, const FolderTree& tree, std::uint32_t item) {
  return item == FolderTree::kRootItem ? kRootInode
                                       : session.directories()[tree.item(item).record].inode;
}

void check_listing(const ScanSession& session, const FolderTree& tree, std::uint32_t parent) {
  const std::vector<EntryRow> rows = list_folder(session, tree, parent, nullptr, nullptr);
  const std::size_t folders = tree.folders_in(parent).size();
  FUZZ_REQUIRE(rows.size() == folders + tree.files_in(parent).size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const EntryRow& row = rows[r];
    FUZZ_REQUIRE(row.name.size() <= kMaxNameBytes);
    FUZZ_REQUIRE((row.kind == RecordKind::Folder) == (r < folders));
    if (row.kind == RecordKind::Folder) {
      FUZZ_REQUIRE(row.record < session.directories().size());
      const FileRecord& folder = session.directories()[row.record];
      FUZZ_REQUIRE(folder.parent == parent);
      FUZZ_REQUIRE(row.key == std::to_string(folder.tree_item));
    } else {
      FUZZ_REQUIRE(row.record < session.files().size());
      const FileRecord& file = session.files()[row.record];
      FUZZ_REQUIRE(file.parent == parent);
      FUZZ_REQUIRE(row.key == std::to_string(file.ordinal));
    }
  }
}

}  // namespace

void check_scan(const RecoveryContext& context, bool normal_scan) {
  const ScanSession& session = context.session;
  const FolderTree& tree = context.folder_tree;
  const auto& folders = session.directories();
  const auto& files = session.files();

  // Counts are what the lists hold, and an ordinal is the record's place in its list: the scans
  // hand out folder_count and file_count as ordinals and count every record they add.
  FUZZ_REQUIRE(session.folder_count == folders.size());
  FUZZ_REQUIRE(session.file_count == files.size());
  std::unordered_set<std::uint32_t> inodes;
  for (std::uint32_t i = 0; i < folders.size(); ++i) {
    const FileRecord& folder = folders[i];
    FUZZ_REQUIRE(folder.ordinal == i);
    FUZZ_REQUIRE(folder.kind == RecordKind::Folder);
    FUZZ_REQUIRE(folder.name.size() <= kMaxNameBytes);
    FUZZ_REQUIRE(folder.inode != 0);
    FUZZ_REQUIRE(inodes.insert(folder.inode).second);
    // A folder's parent is the root or a folder of the list: the Normal scan only reads listed
    // folders, and the Extensive scan's lost-folder pass gives every orphan a placeholder.
    FUZZ_REQUIRE(folder.parent == kRootInode || session.find_directory(folder.parent) != nullptr);
    FUZZ_REQUIRE(session.find_directory(folder.inode) == &folder);
  }
  for (std::uint32_t i = 0; i < files.size(); ++i) {
    FUZZ_REQUIRE(files[i].ordinal == i);
    FUZZ_REQUIRE(files[i].kind == RecordKind::File);
    FUZZ_REQUIRE(files[i].name.size() <= kMaxNameBytes);
    FUZZ_REQUIRE(tree.file_with_ordinal(i) == i);
  }

  check_tree(context);
  for (std::uint32_t i = 0; i < folders.size(); ++i) {
    // The Normal scan lists a folder only from inside its parent, so every one is in the tree.
    FUZZ_REQUIRE(!normal_scan || folders[i].tree_item != 0);
  }
}

void check_tree(const RecoveryContext& context) {
  const ScanSession& session = context.session;
  const FolderTree& tree = context.folder_tree;
  const auto& folders = session.directories();
  for (const FileRecord& record : folders) {
    FUZZ_REQUIRE(record.name.size() <= kMaxNameBytes);
  }
  for (const FileRecord& record : session.files()) {
    FUZZ_REQUIRE(record.name.size() <= kMaxNameBytes);
  }
  // The tree: the root first, every other item below an earlier, expanded item whose folder is
  // the record's parent, and each record in one item at most, which its tree_item names.
  FUZZ_REQUIRE(tree.item_count() >= 1);
  FUZZ_REQUIRE(tree.item(FolderTree::kRootItem).record == FolderTree::kNoRecord);
  FUZZ_REQUIRE(tree.item(FolderTree::kRootItem).parent == 0);
  FUZZ_REQUIRE(session.tree_item_count + 1 == tree.item_count());
  std::vector<bool> placed(folders.size(), false);
  for (std::uint32_t n = 2; n <= tree.item_count(); ++n) {
    const FolderTree::Item& item = tree.item(n);
    FUZZ_REQUIRE(item.record < folders.size());
    FUZZ_REQUIRE(!placed[item.record]);
    placed[item.record] = true;
    FUZZ_REQUIRE(folders[item.record].tree_item == n);
    FUZZ_REQUIRE(item.parent >= 1 && item.parent < n);
    const FolderTree::Item& parent = tree.item(item.parent);
    FUZZ_REQUIRE(parent.expanded);
    FUZZ_REQUIRE(std::count(parent.children.begin(), parent.children.end(), n) == 1);
    FUZZ_REQUIRE(folders[item.record].parent == item_key(session, tree, item.parent));
    const std::string path = item_path(session, tree, n);
    FUZZ_REQUIRE(path.size() <= std::size_t{n} * (kMaxNameBytes + 1));
  }
  for (std::uint32_t i = 0; i < folders.size(); ++i) {
    FUZZ_REQUIRE(placed[i] == (folders[i].tree_item != 0));
  }

  check_listing(session, tree, kRootInode);
  for (const FileRecord& folder : folders) {
    check_listing(session, tree, folder.inode);
  }
}

ScratchFolder::ScratchFolder() {
  std::error_code error;
  const std::filesystem::path base =
      std::filesystem::is_directory("/dev/shm", error) ? std::filesystem::path("/dev/shm")
                                                       : std::filesystem::temp_directory_path();
  std::string pattern = (base / "tarvik-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace tarvik::fuzz
