#pragma once

#include "cli/scanned_volume.h"

namespace tarvik::cli {

// tarvik ls DISK --volume N [--extensive] [--filter PAT]... [--json]: every folder and file of
// the folder tree, depth first.
void add_ls_command(CLI::App& app, ScanOptions& options, int& exit_code);
int run_ls_command(const ScanOptions& options);

// The type text of a file row: the upper-cased extension and " File", or "File".
std::string file_type_name(std::string_view name);

}  // namespace tarvik::cli
