#pragma once

#include <string>

#include "cli/scanned_volume.h"

namespace tarvik::cli {

struct SnapshotOptions {
  ScanOptions scan;
  std::string file;
};

// tarvik snapshot DISK --volume N --save FILE [--extensive]: scans and saves the scan.
void add_snapshot_command(CLI::App& app, SnapshotOptions& options, int& exit_code);
int run_snapshot_command(const SnapshotOptions& options);

}  // namespace tarvik::cli
