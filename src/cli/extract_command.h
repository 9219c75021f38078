#pragma once

#include <string>
#include <vector>

#include "cli/scanned_volume.h"

namespace tarvik::cli {

struct ExtractOptions {
  ScanOptions scan;
  std::string destination;
  std::string duplicates = "rename";
  std::vector<std::string> paths;
};

// tarvik extract DISK --volume N --to DIR [--extensive] [--filter PAT]... [--duplicates MODE]
// [--retries N] [PATH...]: copies every file, or those under the given paths, into DIR.
void add_extract_command(CLI::App& app, ExtractOptions& options, int& exit_code);
int run_extract_command(const ExtractOptions& options);

}  // namespace tarvik::cli
