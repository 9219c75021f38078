#include "cli/ls_command.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

#include "cli/cli_messages.h"
#include "cli/message_text.h"
#include "cli/output_buffer.h"
#include "ext2/time_format.h"
#include "recovery/filter_table.h"

namespace tarvik::cli {

namespace {

std::string child_path(const std::string& parent, std::string_view name) {
  return (parent == "/" ? parent : parent + "/") + std::string(name);
}

// Visits the tree depth first: each folder and then its subtree, a folder's files after its
// subfolders, files only when they pass the filters. visit(record, path) gets each entry.
template <typename Visit>
void walk_tree(const RecoveryContext& context, Visit&& visit) {
  const ScanSession& session = context.session;
  const FolderTree& tree = context.folder_tree;
  struct Frame {
    std::uint32_t item;
    std::string path;
    std::size_t next_folder = 0;
  };
  std::vector<Frame> stack{{FolderTree::kRootItem, "/"}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const FolderTree::Item& item = tree.item(frame.item);
    if (frame.next_folder < item.children.size()) {
      const std::uint32_t child = item.children[frame.next_folder++];
      const FileRecord& folder = session.directories()[tree.item(child).record];
      std::string path = child_path(frame.path, folder.name);
      visit(folder, path);
      if (tree.item(child).expanded) {
        stack.push_back({child, std::move(path)});  // invalidates frame
      }
      continue;
    }
    const std::uint32_t key =
        frame.item == FolderTree::kRootItem ? kRootInode : session.directories()[item.record].inode;
    for (const std::uint32_t index : tree.files_in(key)) {
      const FileRecord& file = session.files()[index];
      if (passes_filters(context.filters, file.name)) {
        visit(file, child_path(frame.path, file.name));
      }
    }
    stack.pop_back();
  }
}

// The type comes from the name's extension, which can be as long as the name: it is padded
// rather than cut to its column.
void print_entry(OutputBuffer& out, const FileRecord& record, const std::string& path) {
  const TimeText time = format_time(record.time);
  const bool folder = record.kind == RecordKind::Folder;
  std::string type = folder ? "Folder" : table_text(file_type_name(record.name));
  if (record.encrypted) {
    // Its name is ciphertext as stored, and its data is not recovered.
    type = "Encrypted " + type;
  }
  if (type.size() < 12) {
    type.resize(12, ' ');
  }
  char columns[80];
  std::snprintf(columns, sizeof columns, "%12s  %s  %8s  %8u  ",
                folder ? "0" : std::to_string(record.size).c_str(), time.date.c_str(),
                time.clock.c_str(), folder ? record.tree_item : record.ordinal);
  out << type << columns << shell_quoted(path) << '\n';
}

void json_entry(OutputBuffer& out, const FileRecord& record, const std::string* path, bool& first) {
  const TimeText time = format_time(record.time);
  out << (first ? "\n" : ",\n") << "{\"path\":";
  first = false;
  if (path) {
    out.json_string(display_text(*path));
  } else {
    out << "null";
  }
  out << ",\"name\":";
  out.json_string(display_text(record.name));
  out << ",\"inode\":" << std::uint64_t{record.inode}
      << ",\"parent\":" << std::uint64_t{record.parent}
      << ",\"ordinal\":" << std::uint64_t{record.ordinal}
      << ",\"size\":" << std::uint64_t{record.size} << ",\"time\":" << record.time << ",\"date\":";
  out.json_string(time.date);
  out << ",\"clock\":";
  out.json_string(time.clock);
  if (record.encrypted) {
    out << ",\"encrypted\":true";
  }
  out << '}';
}

// {"folders": [...], "files": [...], "folders_not_in_tree": [...]}, written as it is walked.
void print_json(const RecoveryContext& context) {
  OutputBuffer out(stdout);
  for (const RecordKind kind : {RecordKind::Folder, RecordKind::File}) {
    out << (kind == RecordKind::Folder ? "{\"folders\":[" : "],\"files\":[");
    bool first = true;
    walk_tree(context, [&](const FileRecord& record, const std::string& path) {
      if (record.kind == kind) {
        json_entry(out, record, &path, first);
      }
    });
  }
  out << "],\"folders_not_in_tree\":[";
  bool first = true;
  for (const FileRecord& folder : context.session.directories()) {
    if (folder.tree_item == 0) {
      json_entry(out, folder, nullptr, first);
    }
  }
  out << "]}\n";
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
  if (options.json) {
    print_json(context);
  } else {
    OutputBuffer out(stdout);
    walk_tree(context, [&](const FileRecord& record, const std::string& path) {
      print_entry(out, record, path);
    });
  }
  // A failed write to stdout is reported once, as the program ends.
  return scan_exit_code(context);
}

}  // namespace tarvik::cli
