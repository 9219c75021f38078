/*
 * Turns a finished scan into maps keyed by path, and builds the same maps from a source folder and
 * debugfs, so tests can compare the two. Scan paths are rebuilt from each folder's tree item, and
 * a repeated path gets a numbered suffix so that doubled entries show. The expected side sends
 * every stat request in one debugfs batch and reads the answers back in the order the requests
 * were queued, folders first, then files.
 */
#include "support/scan_listing.h"

#include <stdexcept>
#include <vector>

#include "ext2/folder_tree.h"
#include "support/debugfs_stat.h"
#include "support/file_tree.h"

namespace tarvik::testing {

namespace {

std::string folder_path(const RecoveryContext& context, std::uint32_t inode) {
  if (inode == kRootInode) {
    return "/";
  }
  const FileRecord* folder = context.session.find_directory(inode);
  // A folder with no record or with tree item 0 is not placed in the tree, so its path becomes "?"
  // and the inode, such as "?12".
  if (folder == nullptr || folder->tree_item == 0) {
    return "?" + std::to_string(inode);
  }
  return "/" + item_path(context.session, context.folder_tree, folder->tree_item);
}

std::string child_path(const std::string& parent, const std::string& name) {
  // Avoids a double slash at the root: "/" and "a" give "/a", while "/a" and "b" give "/a/b".
  return parent == "/" ? "/" + name : parent + "/" + name;
}

template <typename Map, typename Value>
void add_once(Map& map, const std::string& path, const Value& value) {
  std::string key = path;
  // The first repeat of "/a" becomes "/a#2", the next "/a#3", and so on.
  for (int copy = 2; map.contains(key); ++copy) {
    key = path + "#" + std::to_string(copy);
  }
  map.emplace(key, value);
}

}  // namespace

ScanListing scan_listing(const RecoveryContext& context) {
  ScanListing listing;
  for (const FileRecord& folder : context.session.directories()) {
    add_once(listing.folders, folder_path(context, folder.inode), folder.inode);
  }
  for (const FileRecord& file : context.session.files()) {
    add_once(listing.files, child_path(folder_path(context, file.parent), file.name),
             ListedEntry{file.inode, file.size});
  }
  return listing;
}

ScanListing expected_listing(const ImageFile& image, std::uint64_t offset_bytes,
                             const std::filesystem::path& source,
                             const std::filesystem::path& command_file) {
  const std::set<std::string> folders = folders_below(source);
  const std::map<std::string, std::uint64_t> files = file_sizes_below(source);
  std::vector<std::string> requests;
  for (const std::string& folder : folders) {
    requests.push_back("stat /" + folder);
  }
  for (const auto& [file, size] : files) {
    requests.push_back("stat /" + file);
  }
  const std::vector<std::string> answers =
      run_debugfs_batch(image, offset_bytes, requests, command_file.string());
  ScanListing listing;
  std::size_t i = 0;
  for (const std::string& folder : folders) {
    // answers are taken in step with requests: both passes walk the same sorted set and map in the
    // same order. at() throws if debugfs gave back fewer answers.
    listing.folders["/" + folder] = parse_debugfs_stat(answers.at(i++)).number;
  }
  for (const auto& [file, size] : files) {
    const DebugfsInode inode = parse_debugfs_stat(answers.at(i++));
    // Each file's debugfs size must equal the source size, so a volume filled wrongly fails here
    // rather than in the comparison.
    if (inode.size != size) {
      throw std::runtime_error("debugfs gives /" + file + " " + std::to_string(inode.size) +
                               " bytes, the source " + std::to_string(size));
    }
    listing.files["/" + file] = {inode.number, size};
  }
  return listing;
}

}  // namespace tarvik::testing
