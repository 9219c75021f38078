/*
 * Registers and runs the extract subcommand. It scans the selected volume, resolves each PATH
 * argument against the folder tree into folder records and file indexes, then copies everything or
 * that selection into the destination and prints a text or JSON summary. Every question is shown
 * and answered Yes, so the copy goes on past a failure. Ctrl-C during the copy sets the stop flag,
 * and a scan cut short ends the command before any copying. The exit status combines the scan's
 * status with the recovery outcome.
 */
#include "cli/extract_command.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>

#include "cli/cli_messages.h"
#include "cli/exit_codes.h"
#include "cli/message_text.h"
#include "cli/stop_on_interrupt.h"
#include "recovery/recovery_run.h"

namespace tarvik::cli {

namespace {

const std::map<std::string, DuplicateMode> kDuplicateModes = {
    {"rename", DuplicateMode::Rename},
    {"overwrite", DuplicateMode::Overwrite},
    {"skip", DuplicateMode::Skip}};

// Finds the folder or file a path names in the folder tree ("/" and "" name the root).
bool select_path(const RecoveryContext& context, const std::string& path,
                 RecoverySelection& selection) {
  const ScanSession& session = context.session;
  const FolderTree& tree = context.folder_tree;
  std::uint32_t item = FolderTree::kRootItem;
  std::uint32_t key = kRootInode;
  std::size_t start = 0;
  while (start < path.size()) {
    const auto slash = path.find('/', start);
    // For the last component slash is npos and is passed as the length, so substr takes the rest
    // of the path.
    const std::string name = path.substr(start, slash == std::string::npos ? slash : slash - start);
    start = slash == std::string::npos ? path.size() : slash + 1;
    // Empty components from leading, doubled or trailing slashes are skipped, so "/", "" and
    // "a//b/" resolve like the root, the root and "a/b".
    if (name.empty()) {
      continue;
    }
    const auto& children = tree.item(item).children;
    // Subfolders are matched first, by their directory record's name; when names repeat, only the
    // first match is taken.
    const auto folder = std::find_if(children.begin(), children.end(), [&](std::uint32_t child) {
      return session.directories()[tree.item(child).record].name == name;
    });
    if (folder != children.end()) {
      item = *folder;
      key = session.directories()[tree.item(item).record].inode;
      continue;
    }
    // A name that is not a folder must be the last component, since nothing can lie below a file.
    if (start < path.size()) {
      return false;
    }
    // Files are looked up among those filed under the current folder's inode, and the first with
    // the name is selected.
    for (const std::uint32_t file : tree.files_in(key)) {
      if (session.files()[file].name == name) {
        selection.files.push_back(file);
        return true;
      }
    }
    return false;
  }
  // A path that ends on the root selects every top-level folder and every root file, not the root
  // item itself.
  if (item == FolderTree::kRootItem) {
    for (const std::uint32_t child : tree.item(item).children) {
      selection.folders.push_back(tree.item(child).record);
    }
    const auto& root_files = tree.files_in(kRootInode);
    selection.files.insert(selection.files.end(), root_files.begin(), root_files.end());
  } else {
    selection.folders.push_back(tree.item(item).record);
  }
  return true;
}

// Recovery runs on a terminal go on past a file that cannot be created; the summary counts it.
class ContinuingMessages final : public Messages {
 public:
  void show_message(MessageKind kind, std::string_view text) override {
    inner_.show_message(kind, text);
  }
  // Questions are shown like messages and answered Yes without waiting for input, so the run never
  // blocks on the terminal.
  Answer ask_yes_no(MessageKind kind, std::string_view text) override {
    inner_.show_message(kind, text);
    return Answer::Yes;
  }

 private:
  CliMessages inner_{std::cerr, Answer::Yes};
};

// Ranges of one file the line names before it only counts the rest.
constexpr std::size_t kRangesShown = 4;

// Prints the counts in a fixed order, each list followed by one indented, shell-quoted line per
// entry. Skipped files are only counted here; their reasons appear only in the JSON form.
void print_text_summary(const RecoverySummary& summary) {
  std::cout << "files saved: " << summary.saved << '\n';
  std::cout << "files saved with unreadable parts: " << summary.saved_incomplete.size() << '\n';
  for (const IncompleteFile& file : summary.saved_incomplete) {
    std::cout << "  " << shell_quoted(file.path) << ": " << file.unreadable_sectors
              << " unreadable sector(s)" << byte_ranges_text(file.unreadable, kRangesShown) << '\n';
  }
  std::cout << "files failed: " << summary.failed.size() << '\n';
  for (const FailedEntry& file : summary.failed) {
    std::cout << "  " << shell_quoted(file.path) << ": " << file.reason << '\n';
  }
  std::cout << "files skipped: " << summary.skipped.size() << '\n';
  std::cout << "files renamed: " << summary.renamed.size() << '\n';
  for (const RenamedFile& file : summary.renamed) {
    std::cout << "  " << shell_quoted(file.path) << " as " << shell_quoted(file.as) << '\n';
  }
  std::cout << "folders lost: " << summary.folders_lost.size() << '\n';
  for (const LostFolder& folder : summary.folders_lost) {
    std::cout << "  " << shell_quoted(folder.path) << ": " << folder.reason;
    if (folder.entries != 0) {
      std::cout << " (" << folder.entries << " entries below it not recovered)";
    }
    std::cout << '\n';
  }
  std::cout << "bytes written: " << summary.bytes << '\n';
}

// Emits the same summary as one JSON document with every list in full, including each unreadable
// byte range and each skip reason.
void print_json_summary(const RecoverySummary& summary) {
  using Json = nlohmann::ordered_json;
  Json incomplete = Json::array();
  for (const IncompleteFile& file : summary.saved_incomplete) {
    Json ranges = Json::array();
    for (const ByteRange& range : file.unreadable) {
      ranges.push_back({{"offset", range.first}, {"length", range.length}});
    }
    incomplete.push_back({{"path", display_text(file.path)},
                          {"unreadable_sectors", file.unreadable_sectors},
                          {"unreadable_ranges", ranges}});
  }
  Json failed = Json::array();
  for (const FailedEntry& file : summary.failed) {
    failed.push_back({{"path", display_text(file.path)}, {"reason", file.reason}});
  }
  Json skipped = Json::array();
  for (const SkippedFile& file : summary.skipped) {
    skipped.push_back({{"path", display_text(file.path)}, {"reason", file.reason}});
  }
  Json renamed = Json::array();
  for (const RenamedFile& file : summary.renamed) {
    renamed.push_back({{"path", display_text(file.path)}, {"as", display_text(file.as)}});
  }
  Json lost = Json::array();
  for (const LostFolder& folder : summary.folders_lost) {
    lost.push_back({{"path", display_text(folder.path)},
                    {"entries", folder.entries},
                    {"reason", folder.reason}});
  }
  const Json document{{"saved", summary.saved},
                      {"saved_incomplete", incomplete},
                      {"failed", failed},
                      {"skipped", skipped},
                      {"renamed", renamed},
                      {"folders_lost", lost},
                      {"bytes", summary.bytes}};
  std::cout << document.dump(2) << '\n';
}

void print_summary(const RecoverySummary& summary, bool json) {
  if (json) {
    print_json_summary(summary);
  } else {
    print_text_summary(summary);
  }
  // Flushed so the summary reaches stdout before the notes written to stderr afterwards.
  std::cout.flush();
}

}  // namespace

void add_extract_command(CLI::App& app, ExtractOptions& options, int& exit_code) {
  CLI::App* command =
      app.add_subcommand("extract", "Copy the files of a scanned volume into a folder");
  add_scan_options(*command, options.scan, true);
  command->add_option("--to", options.destination, "Destination folder")->required();
  // Only rename, overwrite or skip pass this check, so kDuplicateModes.at later finds the word
  // instead of throwing.
  command
      ->add_option("--duplicates", options.duplicates,
                   "When a file of the same name is there: rename, overwrite or skip")
      ->check(CLI::IsMember({"rename", "overwrite", "skip"}));
  command->add_option("PATH", options.paths, "Folders or files to copy (default: everything)");
  command->callback([&options, &exit_code] { exit_code = run_extract_command(options); });
}

int run_extract_command(const ExtractOptions& options) {
  ContinuingMessages messages;
  RecoveryContext context(messages);
  if (const int failed = scan_selected_volume(options.scan, context)) {
    return failed;
  }
  if (scan_exit_code(context) == kExitInterrupted) {
    // Ctrl-C during the scan stops the command: nothing is copied from a scan cut short.
    print_summary(RecoverySummary{}, options.scan.json);
    std::cerr << "tarvik: note: the recovery was not started; nothing was saved\n";
    return kExitInterrupted;
  }
  context.settings.duplicate_mode = kDuplicateModes.at(options.duplicates);
  RecoverySelection selection;
  // Every path must resolve, and the first that does not ends the command before anything is
  // copied. Selections accumulate, so overlapping paths can select an entry twice.
  for (const std::string& path : options.paths) {
    // A path as typed, or as ls printed it (quoted where a name holds control bytes).
    const std::optional<std::string> quoted = parse_shell_quoted(path);
    // The raw text is tried first, and the unquoted form only when it parsed. A failed attempt
    // leaves the selection unchanged, since select_path adds entries only on success.
    if (!select_path(context, path, selection) &&
        !(quoted && select_path(context, *quoted, selection))) {
      std::cerr << "tarvik: no folder or file " << shell_quoted(path) << " in the scan\n";
      return kExitUsage;
    }
  }
  SaveFlags flags;
  RecoverySummary summary;
  {
    // Ctrl-C stops the run between blocks, as Stop Saving does.
    const StopOnInterrupt interrupt(flags.stop_saving);  // reported through summary.stopped
    // The StopOnInterrupt guard lives only for this block, so its scope ends before the summary is
    // printed.
    summary = options.paths.empty()
                  ? recover_all(context, options.destination, flags, nullptr)
                  : recover_selected(context, selection, options.destination, flags, nullptr);
  }
  print_summary(summary, options.scan.json);
  if (summary.out_of_space) {
    std::cerr << "tarvik: error: the destination is full; the recovery ended there\n";
  }
  if (summary.out_of_memory) {
    std::cerr << "tarvik: error: out of memory; the recovery ended there\n";
  }
  if (summary.stopped) {
    std::cerr << "tarvik: note: the recovery was stopped; files not reached were not saved\n";
  }
  // For example, a complete scan (0) with a stopped recovery (130) gives 130. An incomplete scan
  // (3) with a recovery that found nothing (1) gives 1, since any code other than 0, 3 and 130
  // ranks highest.
  return combined_exit_code(scan_exit_code(context), exit_code_of(summary.outcome()));
}

}  // namespace tarvik::cli
