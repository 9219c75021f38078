#include "cli/volumes_command.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "cli/cli_messages.h"
#include "cli/disk_argument.h"
#include "cli/exit_codes.h"
#include "cli/volume_listing.h"
#include "volumes/partition_table.h"

namespace tarvik::cli {

namespace {

// Says why the listing may be shorter than the table on the disk.
void report_walk_notes(const PartitionTableReport& report) {
  if (report.chain_looped) {
    std::cerr << "tarvik: note: the chain of extended boot records points back to a record "
                 "already read; the walk stopped there\n";
  }
  if (report.chain_too_long) {
    std::cerr << "tarvik: note: the chain of extended boot records is longer than "
              << kMaxExtendedRecords << " records; the walk stopped there\n";
  }
  if (report.table_full) {
    std::cerr << "tarvik: note: more than " << kVolumeTableCapacity
              << " Linux volumes are recorded; only the first " << kVolumeTableCapacity
              << " are listed\n";
  }
}

}  // namespace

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
  const PartitionTableReport report = read_partition_table(context.disk, context.volumes);
  report_walk_notes(report);
  if (context.volumes.count() == 0) {
    messages.show_message(MessageKind::Information, kNoLinuxPartitionFound);
    return kExitNothingFound;
  }
  print_volume_table(std::cout, context.volumes, options.json);
  return kExitSuccess;
}

}  // namespace tarvik::cli
