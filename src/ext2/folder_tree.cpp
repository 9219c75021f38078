/*
 * Builds and queries the folder tree of a scan. build_folder_tree groups folder records by parent
 * inode, packs file records into per-parent groups, then walks the folders depth-first from the
 * root, adding one item per folder record and storing its number in that record. Item numbers are
 * 1-based positions in items_, so item n lives at items_[n - 1] and item 1 is the root made by the
 * constructor. item_path and list_folder read the finished tree together with the session's lists.
 */
#include "ext2/folder_tree.h"

#include <algorithm>
#include <unordered_set>

#include "ext2/time_format.h"

namespace tarvik {

namespace {

// The shared empty result that lets lookup return a reference for a parent with no folders.
const std::vector<std::uint32_t> kNone;

const std::vector<std::uint32_t>& lookup(
    const std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>& index,
    std::uint32_t parent) {
  const auto found = index.find(parent);
  return found == index.end() ? kNone : found->second;
}

// One folder being filled: its item, its key (inode) and the next of its subfolders to insert.
struct Frame {
  std::uint32_t item;
  std::uint32_t key;
  std::size_t next_child;
};

}  // namespace

FolderTree::FolderTree() {
  // Item 1 is the root: it has no record, parent 0, and is expanded.
  items_.push_back({kNoRecord, 0, {}, true});
}

const std::vector<std::uint32_t>& FolderTree::folders_in(std::uint32_t parent) const {
  return lookup(folders_by_parent_, parent);
}

std::span<const std::uint32_t> FolderTree::files_in(std::uint32_t parent) const {
  const auto found = std::lower_bound(
      file_groups_.begin(), file_groups_.end(), parent,
      [](const FileGroup& group, std::uint32_t key) { return group.parent < key; });
  // lower_bound gives the first group whose parent is not below the key, so any other parent there
  // means this one has no files.
  if (found == file_groups_.end() || found->parent != parent) {
    return {};
  }
  return std::span<const std::uint32_t>(files_by_parent_)
      .subspan(found->begin, found->end - found->begin);
}

std::optional<std::uint32_t> FolderTree::file_with_ordinal(std::uint32_t ordinal) const {
  if (file_by_ordinal_.empty()) {
    // No table is kept when ordinals equal positions, so an ordinal below the count is its own
    // index: ordinal 7 of 10 files gives index 7.
    return ordinal < file_count_ ? std::optional(ordinal) : std::nullopt;
  }
  // Pairs are pushed in index order and stably sorted by ordinal, so (ordinal, 0) lands on the
  // lowest index with that ordinal.
  const auto found = std::lower_bound(file_by_ordinal_.begin(), file_by_ordinal_.end(),
                                      std::pair(ordinal, std::uint32_t{0}));
  return found == file_by_ordinal_.end() || found->first != ordinal ? std::nullopt
                                                                    : std::optional(found->second);
}

void FolderTree::index_files(const std::vector<FileRecord>& files) {
  file_count_ = static_cast<std::uint32_t>(files.size());
  // Runs of records with one parent, ordered by parent and then by place in the list.
  std::vector<FileGroup> runs;
  bool ordinals_are_positions = true;
  for (std::uint32_t i = 0; i < files.size(); ++i) {
    // A new run starts whenever the parent differs from the previous record's: parents 5, 5, 9, 5
    // give runs {5,0,2}, {9,2,3} and {5,3,4}.
    if (runs.empty() || runs.back().parent != files[i].parent) {
      runs.push_back({files[i].parent, i, i});
    }
    runs.back().end = i + 1;
    ordinals_are_positions = ordinals_are_positions && files[i].ordinal == i;
  }
  // After the stable sort the runs are {5,0,2}, {5,3,4}, {9,2,3}. Adjacent runs of one parent are
  // then merged, which gives files_by_parent_ 0, 1, 3, 2 and groups {5,0,3}, {9,3,4}.
  std::stable_sort(runs.begin(), runs.end(),
                   [](const FileGroup& a, const FileGroup& b) { return a.parent < b.parent; });
  files_by_parent_.reserve(files.size());
  for (const FileGroup& run : runs) {
    const auto begin = static_cast<std::uint32_t>(files_by_parent_.size());
    for (std::uint32_t i = run.begin; i < run.end; ++i) {
      files_by_parent_.push_back(i);
    }
    if (!file_groups_.empty() && file_groups_.back().parent == run.parent) {
      file_groups_.back().end = static_cast<std::uint32_t>(files_by_parent_.size());
    } else {
      file_groups_.push_back(
          {run.parent, begin, static_cast<std::uint32_t>(files_by_parent_.size())});
    }
  }
  if (!ordinals_are_positions) {
    for (std::uint32_t i = 0; i < files.size(); ++i) {
      file_by_ordinal_.emplace_back(files[i].ordinal, i);
    }
    // Stable, so that the first record of an ordinal comes first.
    std::stable_sort(file_by_ordinal_.begin(), file_by_ordinal_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
}

std::uint32_t FolderTree::add_item(std::uint32_t record, std::uint32_t parent) {
  items_.push_back({record, parent, {}, false});
  // The new item's number is its 1-based position. parent must already be an item, because its
  // slot is parent - 1.
  const auto number = static_cast<std::uint32_t>(items_.size());
  items_[parent - 1].children.push_back(number);
  return number;
}

FolderTree build_folder_tree(ScanSession& session, Progress& progress) {
  FolderTree tree;
  const auto& folders = session.directories();
  for (std::uint32_t i = 0; i < folders.size(); ++i) {
    tree.folders_by_parent_[folders[i].parent].push_back(i);
  }
  tree.index_files(session.files());

  session.tree_item_count = 0;
  // The divisor is at least 1, so a folder_count of 0 cannot divide by zero.
  const std::uint64_t divisor = std::max<std::uint32_t>(1, session.folder_count);
  const auto report = [&] {
    progress.set_progress(
        static_cast<int>(std::min<std::uint64_t>(99, session.tree_item_count * 100 / divisor)));
  };
  // Depth-first on an explicit stack, so that a chain of folders as deep as the volume allows
  // cannot overflow the call stack.
  std::vector<Frame> stack{{FolderTree::kRootItem, kRootInode, 0}};
  std::unordered_set<std::uint32_t> on_path{kRootInode};
  report();
  while (!stack.empty()) {
    // frame is a reference into the stack. It is not used after the push_back below, which may
    // reallocate the stack.
    Frame& frame = stack.back();
    const auto& children = tree.folders_in(frame.key);
    if (frame.next_child >= children.size()) {
      // Leaving the path lets a folder elsewhere with the same inode be expanded again.
      on_path.erase(frame.key);
      stack.pop_back();
      continue;
    }
    const std::uint32_t record = children[frame.next_child++];
    FileRecord& folder = session.directory_at(record);
    const std::uint32_t item = tree.add_item(record, frame.item);
    folder.tree_item = item;
    ++session.tree_item_count;
    // Every folder record gets an item. Only a folder whose inode is not already on the path gets
    // children, which bounds the depth by the number of distinct inodes.
    if (on_path.insert(folder.inode).second) {
      tree.items_[item - 1].expanded = true;
      stack.push_back({item, folder.inode, 0});
      report();
    }
  }
  return tree;
}

std::string item_path(const ScanSession& session, const FolderTree& tree, std::uint32_t item,
                      char separator) {
  std::vector<std::string_view> names;
  // The walk follows parent links up to the root, collecting names child first. has_item stops it
  // at parent 0 or at a number that is not an item.
  for (std::uint32_t at = item; tree.has_item(at) && at != FolderTree::kRootItem;
       at = tree.item(at).parent) {
    names.push_back(session.directories()[tree.item(at).record].name);
  }
  std::string path;
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    if (!path.empty()) {
      path += separator;
    }
    path += *name;
  }
  return path;
}

std::vector<EntryRow> list_folder(const ScanSession& session, const FolderTree& tree,
                                  std::uint32_t parent, const NameFilter& passes,
                                  const TypeNamer& type_name) {
  std::vector<EntryRow> rows;
  for (const std::uint32_t index : tree.folders_in(parent)) {
    const FileRecord& folder = session.directories()[index];
    TimeText time = format_time(folder.time);
    // Folder rows show size "0", and their key is the folder's tree item.
    rows.push_back({RecordKind::Folder, index, folder.name, "Folder", "0", std::move(time.date),
                    std::move(time.clock), std::to_string(folder.tree_item)});
  }
  for (const std::uint32_t index : tree.files_in(parent)) {
    const FileRecord& file = session.files()[index];
    // An empty filter passes every file. Folders are never filtered.
    if (passes && !passes(file.name)) {
      continue;
    }
    TimeText time = format_time(file.time);
    rows.push_back({RecordKind::File, index, file.name, type_name ? type_name(file.name) : "File",
                    std::to_string(file.size), std::move(time.date), std::move(time.clock),
                    std::to_string(file.ordinal)});
  }
  return rows;
}

}  // namespace tarvik
