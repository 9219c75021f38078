/*
 * Registers and runs the find subcommand. It scans the selected volume, matches file names against
 * the pattern, and prints each match as size, path and name, or as one JSON document. Questions
 * during the scan are answered No.
 */
#include "cli/find_command.h"

#include <CLI/CLI.hpp>
#include <iomanip>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/cli_messages.h"
#include "cli/exit_codes.h"
#include "cli/message_text.h"
#include "recovery/find_files.h"

namespace tarvik::cli {

void add_find_command(CLI::App& app, FindOptions& options, int& exit_code) {
  CLI::App* command =
      app.add_subcommand("find", "Find the files of a scanned volume whose names match PATTERN");
  add_scan_options(*command, options.scan, false);
  command->add_option("PATTERN", options.pattern, "Name pattern: * any run, ? any character")
      ->required();
  command->callback([&options, &exit_code] { exit_code = run_find_command(options); });
}

int run_find_command(const FindOptions& options) {
  CliMessages messages(std::cerr, Answer::No);
  RecoveryContext context(messages);
  if (const int failed = scan_selected_volume(options.scan, context)) {
    return failed;
  }
  const std::vector<FoundFile> found =
      find_files(context.session, context.folder_tree, options.pattern, context.session.stop_flag);
  if (options.scan.json) {
    auto files = nlohmann::ordered_json::array();
    for (const FoundFile& file : found) {
      files.push_back({{"name", display_text(file.name)},
                       {"path", display_text(file.path)},
                       {"size", file.size}});
    }
    std::cout << nlohmann::ordered_json{{"files", std::move(files)}}.dump(1) << '\n';
  } else {
    for (const FoundFile& file : found) {
      // The size is right-aligned in 12 columns; path and name are shell-quoted.
      std::cout << std::right << std::setw(12) << file.size << "  " << shell_quoted(file.path)
                << "  " << shell_quoted(file.name) << '\n';
    }
  }
  // No match is a search that found nothing, as for grep; a scan that missed something says so
  // first, since the file may be in what it could not read.
  const int scanned = scan_exit_code(context);
  // For example, a full scan with no match gives 1 and a full scan with matches gives 0. An
  // incomplete scan gives its own status whether or not anything matched.
  return scanned == kExitSuccess && found.empty() ? kExitNothingFound : scanned;
}

}  // namespace tarvik::cli
