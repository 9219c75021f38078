#pragma once

#include "cli/scanned_volume.h"

namespace tarvik::cli {

// tarvik info DISK --volume N [--extensive] [--json]: the drive information of a scanned volume.
void add_info_command(CLI::App& app, ScanOptions& options, int& exit_code);
int run_info_command(const ScanOptions& options);

}  // namespace tarvik::cli
