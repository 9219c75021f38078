/*
 * Registers the search subcommand and runs it. The callback stores the result of
 * run_search_command in exit_code. The command opens the disk, searches the given sector range for
 * Linux volumes and prints the table it finds, as text or JSON.
 */
#include "cli/search_command.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "cli/cli_messages.h"
#include "cli/disk_argument.h"
#include "cli/exit_codes.h"
#include "cli/scanned_volume.h"
#include "cli/volume_listing.h"
#include "cli/volume_sources.h"

namespace tarvik::cli {

void add_search_command(CLI::App& app, SearchOptions& options, int& exit_code) {
  CLI::App* command = app.add_subcommand(
      "search", "Find Linux volumes by searching DISK's sectors for superblocks");
  command->add_option("DISK", options.disk, "Block device or disk image file")->required();
  command->add_option("--start", options.start, "First sector to search (default 0)");
  command->add_option("--end", options.end, "Last sector to search (default: the disk's last)");
  add_settings_options(*command, options.retries, options.sectors_per_read);
  command->add_flag("--json", options.json, "Print one JSON document");
  // options and exit_code are captured by reference, so both must outlive parsing of the app.
  command->callback([&options, &exit_code] { exit_code = run_search_command(options); });
}

int run_search_command(const SearchOptions& options) {
  CliMessages messages(std::cerr, Answer::No);
  RecoveryContext context(messages);
  context.settings.retry_count = options.retries;
  context.settings.sectors_per_read = options.sectors_per_read;
  if (!open_disk_argument(context, options.disk)) {
    return kExitUsage;
  }
  const int searched = list_volumes_by_search(context, options.start, options.end);
  // A search stopped by Ctrl-C that already found volumes still prints its table, and still
  // returns kExitInterrupted. A stop with no volumes, or any other failure, returns without
  // printing.
  const bool stopped_with_volumes = searched == kExitInterrupted && context.volumes.count() > 0;
  if (searched != kExitSuccess && !stopped_with_volumes) {
    return searched;
  }
  print_volume_table(std::cout, context.volumes, options.json);
  return searched;
}

}  // namespace tarvik::cli
