#include "cli/snapshot_command.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "cli/cli_messages.h"
#include "cli/exit_codes.h"
#include "cli/message_text.h"
#include "recovery/snapshot.h"

namespace tarvik::cli {

void add_snapshot_command(CLI::App& app, SnapshotOptions& options, int& exit_code) {
  CLI::App* command = app.add_subcommand("snapshot", "Scan a volume and save the scan to a file");
  add_scan_options(*command, options.scan, false);
  command->add_option("--save", options.file, "The snapshot file (saved as NAME.VTRZ)")->required();
  command->callback([&options, &exit_code] { exit_code = run_snapshot_command(options); });
}

int run_snapshot_command(const SnapshotOptions& options) {
  CliMessages messages(std::cerr, Answer::No);
  RecoveryContext context(messages);
  if (const int failed = scan_selected_volume(options.scan, context)) {
    return failed;
  }
  SnapshotSaveFault fault = SnapshotSaveFault::None;
  const auto saved = save_snapshot(context, options.file, &fault);
  if (!saved) {
    // A name that cannot be written to (refused, or no file can be made there) is a file that
    // cannot be opened; a file that was made but could not be written whole is output that could
    // not be written. Either way the message has said why.
    const int failed = fault == SnapshotSaveFault::NotWritten ? kExitIncomplete : kExitUsage;
    return combined_exit_code(scan_exit_code(context), failed);
  }
  std::cout << shell_quoted(*saved) << '\n';
  // The file holds what the scan found; a scan that met damage or was stopped saved less than the
  // volume has, which the status says as ls's does.
  return scan_exit_code(context);
}

}  // namespace tarvik::cli
