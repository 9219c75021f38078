#include "recovery/find_files.h"

#include "recovery/filter_table.h"

namespace tarvik {

std::vector<FoundFile> find_files(const ScanSession& session, const FolderTree& tree,
                                  std::string_view text, const StopFlag& stop, char separator) {
  const std::string pattern = to_upper_ascii(text);
  std::vector<FoundFile> found;
  const auto& files = session.files();
  for (std::uint32_t i = 0; i < files.size() && !stop.is_set(); ++i) {
    std::string name = to_upper_ascii(files[i].name);
    if (!match_pattern(name, pattern)) {
      continue;
    }
    std::string path(1, separator);
    if (const FileRecord* parent = session.find_directory(files[i].parent)) {
      path += item_path(session, tree, parent->tree_item, separator);
    }
    found.push_back({i, std::move(name), std::move(path), files[i].size});
  }
  return found;
}

}  // namespace tarvik
