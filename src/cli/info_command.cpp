/*
 * Registers and runs the info subcommand. After scanning the selected volume it gathers the drive
 * information and prints it either as one JSON object or as caption-and-value lines. Questions
 * during the scan are answered No, and the exit status is the scan's own.
 */
#include "cli/info_command.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/cli_messages.h"
#include "cli/message_text.h"
#include "recovery/drive_information.h"

namespace tarvik::cli {

namespace {

// "ext2", "ext3" or "ext4"; null when no superblock was read.
nlohmann::ordered_json filesystem_json(const DriveInformation& info) {
  if (!info.filesystem) {
    return nullptr;
  }
  return filesystem_kind_name(*info.filesystem);
}

}  // namespace

void add_info_command(CLI::App& app, ScanOptions& options, int& exit_code) {
  CLI::App* command = app.add_subcommand("info", "Show the drive information of a scanned volume");
  add_scan_options(*command, options, false);
  command->callback([&options, &exit_code] { exit_code = run_info_command(options); });
}

int run_info_command(const ScanOptions& options) {
  CliMessages messages(std::cerr, Answer::No);
  RecoveryContext context(messages);
  if (const int failed = scan_selected_volume(options, context)) {
    return failed;
  }
  const DriveInformation info = drive_information(context);
  if (options.json) {
    // Only the volume name goes through display_text; the other fields are written as their
    // values, and filesystem may be null.
    std::cout << nlohmann::ordered_json{{"volume_name", display_text(info.volume_name)},
                                        {"volume_start", info.volume_start},
                                        {"volume_size", info.volume_size},
                                        {"sectors_per_block", info.sectors_per_block},
                                        {"superblock_sector", info.superblock_sector},
                                        {"total_files", info.total_files},
                                        {"total_folders", info.total_folders},
                                        {"recovery_type", info.recovery_type},
                                        {"filesystem", filesystem_json(info)},
                                        {"features", info.features}}
                     .dump(1)
              << '\n';
  } else {
    // The text form takes its captions and their order from drive_information_lines, and only the
    // value is passed through table_text.
    for (const DetailLine& line : drive_information_lines(info)) {
      std::cout << line.caption << ": " << table_text(line.value) << '\n';
    }
  }
  return scan_exit_code(context);
}

}  // namespace tarvik::cli
