#pragma once

#include "cli/scanned_volume.h"

namespace tarvik::cli {

struct FindOptions {
  ScanOptions scan;
  std::string pattern;
};

// tarvik find DISK --volume N PATTERN [--extensive] [--json]: the files whose names match.
void add_find_command(CLI::App& app, FindOptions& options, int& exit_code);
int run_find_command(const FindOptions& options);

}  // namespace tarvik::cli
