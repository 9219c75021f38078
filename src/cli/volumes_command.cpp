/*
 * Registers the volumes subcommand; its callback stores the run's result in the shared exit code.
 * The run opens the disk, fills the volume table from its partition table and prints it to
 * standard output. Notes and errors go to standard error.
 */
#include "cli/volumes_command.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "cli/cli_messages.h"
#include "cli/disk_argument.h"
#include "cli/exit_codes.h"
#include "cli/volume_listing.h"
#include "cli/volume_sources.h"

namespace tarvik::cli {

void add_volumes_command(CLI::App& app, VolumesOptions& options, int& exit_code) {
  CLI::App* command =
      app.add_subcommand("volumes", "List the Linux volumes of DISK's partition table");
  command->add_option("DISK", options.disk, "Block device or disk image file")->required();
  command->add_flag("--json", options.json, "Print one JSON document");
  command->callback([&options, &exit_code] { exit_code = run_volumes_command(options); });
}

int run_volumes_command(const VolumesOptions& options) {
  CliMessages messages(std::cerr, Answer::No);
  RecoveryContext context(messages);
  if (!open_disk_argument(context, options.disk)) {
    return kExitUsage;
  }
  if (const int failed = list_volumes_by_table(context)) {
    // When nothing is listed, the listing's own exit code is returned and no empty table is
    // printed.
    return failed;
  }
  print_volume_table(std::cout, context.volumes, options.json);
  return kExitSuccess;
}

}  // namespace tarvik::cli
