#pragma once

#include <string>
#include <vector>

#include "recovery/recovery_context.h"

namespace CLI {
class App;
}

namespace tarvik::cli {

// The arguments that choose and scan one volume, shared by ls, find and info.
struct ScanOptions {
  std::string disk;
  int volume = 0;
  bool extensive = false;
  std::vector<std::string> filters;
  bool json = false;
};

// Adds DISK, --volume N, --extensive and --json; with_filters adds --filter PAT too.
void add_scan_options(CLI::App& command, ScanOptions& options, bool with_filters);

// Opens DISK, lists its volumes, mounts and scans the chosen one, with progress on a terminal and
// Ctrl-C as Stop. Returns 0 when the context holds a scan, else the exit code to end with (the
// reason has been printed).
int scan_selected_volume(const ScanOptions& options, RecoveryContext& context);

}  // namespace tarvik::cli
