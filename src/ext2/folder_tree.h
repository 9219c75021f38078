#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ext2/scan_session.h"
#include "port/progress.h"

namespace tarvik {

// The folders of a scan as a tree under the root folder, and the contents of every folder by
// parent inode. Item numbers are stable for one build and stored in each record's tree_item.
class FolderTree {
 public:
  static constexpr std::uint32_t kRootItem = 1;
  static constexpr std::uint32_t kNoRecord = UINT32_MAX;

  struct Item {
    std::uint32_t record = kNoRecord;  // index in the folder list; kNoRecord for the root
    std::uint32_t parent = 0;          // parent item; 0 for the root
    std::vector<std::uint32_t> children;
    bool expanded = false;  // false for a folder that names the root or one of its ancestors
  };

  // The root item alone.
  FolderTree();

  const Item& item(std::uint32_t number) const { return items_[number - 1]; }
  bool has_item(std::uint32_t number) const { return number >= 1 && number <= items_.size(); }
  std::size_t item_count() const { return items_.size(); }

  // Indexes of the folder and file records whose parent is `parent`, in list order.
  const std::vector<std::uint32_t>& folders_in(std::uint32_t parent) const;
  std::span<const std::uint32_t> files_in(std::uint32_t parent) const;
  // The index of the first file record with this ordinal (the file list's key column).
  std::optional<std::uint32_t> file_with_ordinal(std::uint32_t ordinal) const;

 private:
  friend FolderTree build_folder_tree(ScanSession& session, Progress& progress);
  std::uint32_t add_item(std::uint32_t record, std::uint32_t parent);
  void index_files(const std::vector<FileRecord>& files);

  std::vector<Item> items_;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> folders_by_parent_;
  // The file records grouped by parent, each group in list order, and where each parent's group
  // lies in it, sorted by parent. A scan appends a folder's files together, so the groups are
  // found as runs of the list; 4 bytes a file and 16 a folder, where a map of vectors took more
  // than ten times that.
  struct FileGroup {
    std::uint32_t parent;
    std::uint32_t begin;
    std::uint32_t end;
  };
  std::vector<std::uint32_t> files_by_parent_;
  std::vector<FileGroup> file_groups_;
  // (ordinal, index) of the first file record with each ordinal, sorted; empty when every
  // record's ordinal is its position, as after a scan.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> file_by_ordinal_;
  std::uint32_t file_count_ = 0;
};

// Builds the tree depth-first from the root (inode 2), siblings in list order, storing each
// folder's item in its record. A folder that names the root or one of its own ancestors is shown
// without children, so damaged volumes cannot make the tree endless.
FolderTree build_folder_tree(ScanSession& session, Progress& progress);

// One row of the file list: a folder or a file directly inside a folder.
struct EntryRow {
  RecordKind kind = RecordKind::File;
  std::uint32_t record = 0;  // index in the folder or file list
  std::string name;
  std::string type;  // "Folder", or the file type's name
  std::string size;
  std::string date;
  std::string clock;
  std::string key;  // the "Sector" column: a folder's tree item, a file's ordinal
};

// The names of the folders from the root down to item, joined by separator; empty for the root.
std::string item_path(const ScanSession& session, const FolderTree& tree, std::uint32_t item,
                      char separator = '/');

using NameFilter = std::function<bool(std::string_view name)>;
using TypeNamer = std::function<std::string(std::string_view name)>;

// The rows of folder `parent`: its folders, then the files whose names pass the filter, each
// group in list order.
std::vector<EntryRow> list_folder(const ScanSession& session, const FolderTree& tree,
                                  std::uint32_t parent, const NameFilter& passes,
                                  const TypeNamer& type_name);

}  // namespace tarvik
