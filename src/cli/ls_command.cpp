/*
 * Registers and runs the ls subcommand. After scanning the selected volume it walks the folder
 * tree depth first and writes one entry per folder and per file that passes the filters, through
 * an OutputBuffer on stdout. Text rows hold type, size, date, time, key and path in fixed columns.
 * The JSON form walks the tree twice, once for folders and once for files, and then lists the
 * directory records that have no tree item.
 */
#include "cli/ls_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>

#include "cli/cli_messages.h"
#include "cli/message_text.h"
#include "cli/output_buffer.h"
#include "ext2/time_format.h"
#include "recovery/filter_table.h"

namespace tarvik::cli {

namespace {

// Visits the tree depth first: each folder and then its subtree, a folder's files after its
// subfolders, files only when they pass the filters. visit(record, path) gets each entry; the
// path is one buffer, cut back and extended as the walk goes, so no row allocates.
template <typename Visit>
void walk_tree(const RecoveryContext& context, Visit&& visit) {
  const ScanSession& session = context.session;
  const FolderTree& tree = context.folder_tree;
  struct Frame {
    std::uint32_t item;
    std::size_t path_length;
    // Index of the next child folder of item to visit; the item's files are listed once it reaches
    // the end of the children.
    std::size_t next_folder = 0;
  };
  std::string path = "/";
  const auto extend = [&path](std::size_t length, std::string_view name) {
    path.resize(length);
    // The root path is "/" of length 1, so names directly below it get no second slash: "/a", then
    // "/a/b".
    if (length > 1) {
      path += '/';
    }
    path += name;
  };
  std::vector<Frame> stack{{FolderTree::kRootItem, 1}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const FolderTree::Item& item = tree.item(frame.item);
    if (frame.next_folder < item.children.size()) {
      const std::uint32_t child = item.children[frame.next_folder++];
      const FileRecord& folder = session.directories()[tree.item(child).record];
      extend(frame.path_length, folder.name);
      visit(folder, std::string_view(path));
      // Only expanded folders get a frame, so a collapsed folder is visited but its contents are
      // not.
      if (tree.item(child).expanded) {
        stack.push_back({child, path.size()});  // invalidates frame
      }
      // The loop re-reads stack.back() each turn, which is why frame is not used after the push.
      continue;
    }
    // Root files are filed under kRootInode, and other folders' files under their directory
    // record's inode.
    const std::uint32_t key =
        frame.item == FolderTree::kRootItem ? kRootInode : session.directories()[item.record].inode;
    for (const std::uint32_t index : tree.files_in(key)) {
      const FileRecord& file = session.files()[index];
      if (passes_filters(context.filters, file.name)) {
        extend(frame.path_length, file.name);
        visit(file, std::string_view(path));
      }
    }
    // The frame is popped only after its files, so a folder's files come after the subtrees of all
    // its subfolders.
    stack.pop_back();
  }
}

// The type column: "Folder", or the name's extension upper-cased and " File". The extension can
// be as long as the name: it is padded rather than cut to its column.
void print_type(OutputBuffer& out, const FileRecord& record) {
  std::size_t width = 0;
  if (record.encrypted) {
    // Its name is ciphertext as stored, and its data is not recovered.
    out << "Encrypted ";
    width += 10;
  }
  if (record.kind == RecordKind::Folder) {
    out << "Folder";
    width += 6;
  } else {
    const std::string_view name = record.name;
    const auto dot = name.rfind('.');
    // An extension counts only when the dot is neither first nor last and every byte after it is
    // printable ASCII other than quotes and backslash. Otherwise the text comes from
    // file_type_name through table_text.
    const bool plain_extension =
        dot != std::string_view::npos && dot != 0 && dot + 1 != name.size() &&
        std::all_of(name.begin() + static_cast<std::ptrdiff_t>(dot) + 1, name.end(), [](char c) {
          return c >= 0x20 && c < 0x7F && c != '\'' && c != '"' && c != '\\';
        });
    if (plain_extension) {
      for (const char c : name.substr(dot + 1)) {
        out << static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      }
      out << " File";
      // The width is the extension plus the five characters of " File"; for example, "notes.txt"
      // gives 3 + 5 = 8, leaving four spaces of padding to reach 12.
      width += name.size() - dot - 1 + 5;
    } else {
      const std::string type = table_text(file_type_name(name));
      out << type;
      width += type.size();
    }
  }
  // Pads to 12 columns; a longer type, such as "Encrypted Folder", runs past the column unpadded.
  for (; width < 12; ++width) {
    out << ' ';
  }
}

// Writes text right-aligned in a column of width characters.
void print_right(OutputBuffer& out, std::string_view text, std::size_t width) {
  for (std::size_t pad = text.size(); pad < width; ++pad) {
    out << ' ';
  }
  out << text;
}

void print_entry(OutputBuffer& out, const FileRecord& record, std::string_view path) {
  const TimeChars time = format_time_chars(record.time);
  const bool folder = record.kind == RecordKind::Folder;
  print_type(out, record);
  char number[24];
  // Folders always show size 0; 24 characters hold any 64-bit unsigned value.
  const auto size_end = std::to_chars(number, number + sizeof number, folder ? 0 : record.size).ptr;
  print_right(out, std::string_view(number, size_end - number), 12);
  out << "  " << time.date_text() << "  ";
  print_right(out, time.clock_text(), 8);
  out << "  ";
  const auto key_end =
      std::to_chars(number, number + sizeof number, folder ? record.tree_item : record.ordinal).ptr;
  print_right(out, std::string_view(number, key_end - number), 8);
  out << "  ";
  if (plainly_shell_safe(path)) {
    out << path;
  } else {
    out << shell_quoted(path);
  }
  out << '\n';
}

void json_entry(OutputBuffer& out, const FileRecord& record, const std::string_view* path,
                bool& first) {
  const TimeChars time = format_time_chars(record.time);
  // first decides whether a comma goes before the object; it is cleared after the first entry of
  // each array.
  out << (first ? "\n" : ",\n") << "{\"path\":";
  first = false;
  if (path) {
    out.json_display_string(*path);
  } else {
    out << "null";
  }
  out << ",\"name\":";
  out.json_display_string(record.name);
  out << ",\"inode\":" << std::uint64_t{record.inode}
      << ",\"parent\":" << std::uint64_t{record.parent}
      << ",\"ordinal\":" << std::uint64_t{record.ordinal}
      << ",\"size\":" << std::uint64_t{record.size} << ",\"time\":" << record.time << ",\"date\":";
  out.json_string(time.date_text());
  out << ",\"clock\":";
  out.json_string(time.clock_text());
  if (record.encrypted) {
    out << ",\"encrypted\":true";
  }
  out << '}';
}

// {"folders": [...], "files": [...], "folders_not_in_tree": [...]}, written as it is walked.
void print_json(const RecoveryContext& context) {
  OutputBuffer out(stdout);
  // Each kind takes one full walk. The text written before each walk closes the previous array, so
  // the first pass opens the object and the second closes "folders" and opens "files".
  for (const RecordKind kind : {RecordKind::Folder, RecordKind::File}) {
    out << (kind == RecordKind::Folder ? "{\"folders\":[" : "],\"files\":[");
    bool first = true;
    walk_tree(context, [&](const FileRecord& record, std::string_view path) {
      if (record.kind == kind) {
        json_entry(out, record, &path, first);
      }
    });
  }
  out << "],\"folders_not_in_tree\":[";
  bool first = true;
  for (const FileRecord& folder : context.session.directories()) {
    // A tree_item of 0 marks a directory record not placed in the tree; these records are written
    // with a null path.
    if (folder.tree_item == 0) {
      json_entry(out, folder, nullptr, first);
    }
  }
  out << "]}\n";
}

}  // namespace

std::string file_type_name(std::string_view name) {
  const auto dot = name.rfind('.');
  // A name with no dot, only a leading dot, or a trailing dot is a plain "File". For example,
  // ".bashrc" and "a." give "File", while "a.tar.gz" gives "GZ File".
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
    walk_tree(context, [&](const FileRecord& record, std::string_view path) {
      print_entry(out, record, path);
    });
  }
  // A failed write to stdout is reported once, as the program ends.
  return scan_exit_code(context);
}

}  // namespace tarvik::cli
