#include "recovery/entry_properties.h"

#include <vector>

namespace tarvik {

namespace {

// The inode whose files item holds: the root's for the root item.
std::uint32_t folder_inode(const ScanSession& session, const FolderTree::Item& item) {
  if (item.record == FolderTree::kNoRecord || item.record >= session.directories().size()) {
    return kRootInode;
  }
  return session.directories()[item.record].inode;
}

void add_files_of(const ScanSession& session, const FolderTree& tree, std::uint32_t inode,
                  FolderContents& contents) {
  const auto& files = session.files();
  for (const std::uint32_t index : tree.files_in(inode)) {
    if (index < files.size()) {
      ++contents.files;
      contents.bytes += files[index].size;
    }
  }
}

}  // namespace

std::string file_size_text(std::uint64_t bytes) {
  return std::to_string(bytes / 1024 + 1) + " KB";
}

std::string folder_size_text(std::uint64_t bytes) {
  const std::uint64_t megabytes = bytes / 1024 / 1024;
  return (megabytes == 0 ? std::string("Less than 1") : std::to_string(megabytes)) + " MB";
}

FolderContents folder_contents(const ScanSession& session, const FolderTree& tree,
                               std::uint32_t item) {
  FolderContents contents;
  if (!tree.has_item(item)) {
    return contents;
  }
  // An explicit stack, so a chain of folders as deep as a volume allows cannot overflow the call
  // stack; the visited marks keep every item to one visit whatever the children lists hold.
  std::vector<bool> visited(tree.item_count() + 1, false);
  std::vector<std::uint32_t> stack{item};
  while (!stack.empty()) {
    const std::uint32_t current = stack.back();
    stack.pop_back();
    if (!tree.has_item(current) || visited[current]) {
      continue;
    }
    visited[current] = true;
    const FolderTree::Item& node = tree.item(current);
    ++contents.folders;
    add_files_of(session, tree, folder_inode(session, node), contents);
    // Pushed last child first, so the first child is visited next, as the tree lists them.
    for (auto child = node.children.rbegin(); child != node.children.rend(); ++child) {
      stack.push_back(*child);
    }
  }
  return contents;
}

EntryProperties entry_properties(const ScanSession& session, const FolderTree& tree,
                                 const EntryRow& row) {
  EntryProperties properties;
  properties.name = row.name;
  properties.creation_date = row.date;
  properties.creation_time = row.clock;
  if (row.kind != RecordKind::Folder) {
    const auto& files = session.files();
    const std::uint64_t bytes = row.record < files.size() ? files[row.record].size : 0;
    properties.size = file_size_text(bytes);
    return properties;
  }

  FolderContents contents;
  const auto& folders = session.directories();
  if (row.record < folders.size()) {
    const FileRecord& folder = folders[row.record];
    if (tree.has_item(folder.tree_item)) {
      contents = folder_contents(session, tree, folder.tree_item);
    } else {
      // A folder the tree left out (no path to the root): only its own files are known.
      contents.folders = 1;
      add_files_of(session, tree, folder.inode, contents);
    }
  }
  const std::uint64_t subfolders = contents.folders > 0 ? contents.folders - 1 : 0;
  properties.size = folder_size_text(contents.bytes);
  properties.contains =
      std::to_string(contents.files) + " File(s) and " + std::to_string(subfolders) + " Folder(s)";
  return properties;
}

}  // namespace tarvik
