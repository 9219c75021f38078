#include "cli/ls_command.h"

#include <CLI/CLI.hpp>
#include <iomanip>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/cli_messages.h"
#include "cli/entry_json.h"
#include "cli/message_text.h"
#include "ext2/time_format.h"
#include "recovery/filter_table.h"

namespace tarvik::cli {

namespace {

struct Listing {
  nlohmann::ordered_json folders = nlohmann::ordered_json::array();
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
};

std::string child_path(const std::string& parent, std::string_view name) {
  return (parent == "/" ? parent : parent + "/") + std::string(name);
}

void print_row(const EntryRow& row, const std::string& path) {
  std::cout << std::left << std::setw(12) << display_text(row.type) << std::right << std::setw(12)
            << row.size << "  " << row.date << "  " << std::setw(8) << row.clock << "  "
            << std::setw(8) << row.key << "  " << display_text(path) << '\n';
}

// Walks the tree depth first: each folder, then its subtree; a folder's files after its folders.
Listing walk_tree(const RecoveryContext& context, bool json) {
  const ScanSession& session = context.session;
  const FolderTree& tree = context.folder_tree;
  const NameFilter passes = [&](std::string_view name) {
    return passes_filters(context.filters, name);
  };
  Listing listing;
  struct Frame {
    std::uint32_t item;
    std::string path;
    std::vector<EntryRow> rows;
    std::size_t next = 0;
  };
  const auto open = [&](std::uint32_t item, std::string path) {
    const auto& entry = tree.item(item);
    const std::uint32_t key =
        item == FolderTree::kRootItem ? kRootInode : session.directories()[entry.record].inode;
    return Frame{item, std::move(path), list_folder(session, tree, key, passes, file_type_name)};
  };
  std::vector<Frame> stack;
  stack.push_back(open(FolderTree::kRootItem, "/"));
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next >= frame.rows.size()) {
      stack.pop_back();
      continue;
    }
    const EntryRow& row = frame.rows[frame.next++];
    const std::string path = child_path(frame.path, row.name);
    if (row.kind == RecordKind::File) {
      if (json) {
        listing.files.push_back(entry_json(session.files()[row.record], &path));
      } else {
        print_row(row, path);
      }
      continue;
    }
    if (json) {
      listing.folders.push_back(entry_json(session.directories()[row.record], &path));
    } else {
      print_row(row, path);
    }
    const std::uint32_t item = session.directories()[row.record].tree_item;
    if (tree.has_item(item) && tree.item(item).expanded) {
      stack.push_back(open(item, path));  // invalidates frame
    }
  }
  return listing;
}

}  // namespace

std::string file_type_name(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
    return "File";
  }
  return to_upper_ascii(name.substr(dot + 1)) + " File";
}

void add_ls_command(CLI::App& app, ScanOptions& options, int& exit_code) {
  CLI::App* command = app.add_subcommand("ls", "List every folder and file of a scanned volume");
  add_scan_options(*command, options, true);
  command->callback([&options, &exit_code] { exit_code = run_ls_command(options); });
}

int run_ls_command(const ScanOptions& options) {
  CliMessages messages(std::cerr, Answer::No);
  RecoveryContext context(messages);
  if (const int failed = scan_selected_volume(options, context)) {
    return failed;
  }
  Listing listing = walk_tree(context, options.json);
  if (!options.json) {
    return 0;
  }
  auto outside = nlohmann::ordered_json::array();
  for (const FileRecord& folder : context.session.directories()) {
    if (folder.tree_item == 0) {
      outside.push_back(entry_json(folder, nullptr));
    }
  }
  std::cout << nlohmann::ordered_json{{"folders", std::move(listing.folders)},
                                      {"files", std::move(listing.files)},
                                      {"folders_not_in_tree", std::move(outside)}}
                   .dump()
            << '\n';
  return 0;
}

}  // namespace tarvik::cli
