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
  std::string search;    // "S:E": find the volumes by the partition search instead of the table
  std::string snapshot;  // a saved scan to load instead of scanning
  std::uint16_t retries = RecoverySettings{}.retry_count;
  std::uint16_t sectors_per_read = RecoverySettings{}.sectors_per_read;
  int volume = 0;
  bool extensive = false;
  std::vector<std::string> filters;
  bool json = false;
};

// Adds --retries N and --sectors-per-read N, the recovery settings.
void add_settings_options(CLI::App& command, std::uint16_t& retries,
                          std::uint16_t& sectors_per_read);

// Adds DISK, --volume N, --search S:E, the settings, --extensive and --json; with_filters adds
// --filter PAT too.
void add_scan_options(CLI::App& command, ScanOptions& options, bool with_filters);

// Opens DISK, lists its volumes, mounts and scans the chosen one, with progress on a terminal and
// Ctrl-C as Stop. Returns 0 when the context holds a scan, else the exit code to end with (the
// reason has been printed).
int scan_selected_volume(const ScanOptions& options, RecoveryContext& context);

// After scan_selected_volume returned 0: 0 when the scan read everything, 3 when it met damage
// (said on stderr), 130 when Ctrl-C stopped it. Commands end with the worse of this and their own.
int scan_exit_code(const RecoveryContext& context);

}  // namespace tarvik::cli
