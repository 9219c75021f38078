/*
 * Turns the command-line options that choose a disk and volume into a scan held by a
 * RecoveryContext. add_scan_options binds the options to ScanOptions fields during parsing.
 * scan_selected_volume then applies the filters and settings and opens the disk. It either loads a
 * saved scan, or lists the volumes (by partition table or by sector search) and mounts and scans
 * the one chosen. scan_exit_code is read afterwards from the report in the same context.
 */
#include "cli/scanned_volume.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

#include "cli/disk_argument.h"
#include "cli/exit_codes.h"
#include "cli/message_text.h"
#include "cli/stop_on_interrupt.h"
#include "cli/terminal_progress.h"
#include "cli/volume_sources.h"
#include "recovery/mount_and_scan.h"
#include "recovery/snapshot.h"

namespace tarvik::cli {

void add_settings_options(CLI::App& command, std::uint16_t& retries,
                          std::uint16_t& sectors_per_read) {
  // The range checks reject out-of-range values while the command line is parsed, before any disk
  // is opened.
  command.add_option("--retries", retries, "Attempts per unreadable sector (1-10)")
      ->check(CLI::Range(kMinRetryCount, kMaxRetryCount));
  command
      .add_option("--sectors-per-read", sectors_per_read,
                  "Sectors the partition search reads at a time (1-100)")
      ->check(CLI::Range(kMinSectorsPerRead, kMaxSectorsPerRead));
}

void add_scan_options(CLI::App& command, ScanOptions& options, bool with_filters) {
  command.add_option("DISK", options.disk, "Block device or disk image file")->required();
  // The number is 1-based. Its default 0 means no volume was given, which scan_selected_volume
  // rejects unless --snapshot is set.
  command.add_option("--volume", options.volume, "Volume N of the partition-table listing")
      ->check(CLI::Range(1, static_cast<int>(kVolumeTableCapacity)));
  command.add_flag("--extensive", options.extensive,
                   "Extensive scan: also find deleted and orphaned folders");
  command.add_option("--snapshot", options.snapshot,
                     "Load this saved scan instead of scanning; file data is read from DISK");
  command.add_option("--search", options.search,
                     "Find the volumes by searching sectors START:END (END may be 'end')");
  command.add_flag("--json", options.json, "Print one JSON document");
  add_settings_options(command, options.retries, options.sectors_per_read);
  if (with_filters) {
    command.add_option("--filter", options.filters, "Show only files matching PAT (repeatable)")
        ->check([](const std::string& pattern) {
          // A CLI11 validator accepts on an empty string and rejects with the message it returns.
          return pattern.size() <= kMaxFilterLength
                     ? std::string()
                     : "a filter holds at most " + std::to_string(kMaxFilterLength) + " characters";
        });
  }
}

namespace {

int load_saved_scan(const ScanOptions& options, RecoveryContext& context) {
  NoProgress progress;
  return load_snapshot(context, options.snapshot, progress, false) ? kExitSuccess : kExitUsage;
}

}  // namespace

int scan_selected_volume(const ScanOptions& options, RecoveryContext& context) {
  // Filters are added before the disk is opened, so too many filters end the command without
  // touching the disk.
  for (const std::string& pattern : options.filters) {
    if (!context.filters.add(pattern)) {
      std::cerr << "tarvik: at most " << kMaxFilters << " filters\n";
      return kExitUsage;
    }
  }
  context.settings.retry_count = options.retries;
  context.settings.sectors_per_read = options.sectors_per_read;
  if (!open_disk_argument(context, options.disk)) {
    return kExitUsage;
  }
  // A snapshot takes precedence: on this path --volume, --search and --extensive are not looked
  // at.
  if (!options.snapshot.empty()) {
    return load_saved_scan(options, context);
  }
  if (options.volume == 0) {
    std::cerr << "tarvik: choose a volume with --volume N, or load a scan with --snapshot FILE\n";
    return kExitUsage;
  }
  std::string start;
  std::string end;
  // An empty --search means the partition table is used; otherwise its text must split into START
  // and END.
  if (!options.search.empty() && !split_search_range(options.search, start, end)) {
    std::cerr << "tarvik: --search takes START:END, for example 0:end\n";
    return kExitUsage;
  }
  const int listed = options.search.empty() ? list_volumes_by_table(context)
                                            : list_volumes_by_search(context, start, end);
  if (listed != kExitSuccess) {
    return listed;
  }
  // For example, with 3 volumes listed, --volume 4 fails here, while --volume 3 becomes
  // volume_index 2 below.
  if (static_cast<std::size_t>(options.volume) > context.volumes.count()) {
    std::cerr << "tarvik: there is no volume " << options.volume << "; " << shell_quoted(options.disk)
              << " lists " << context.volumes.count() << " Linux volume(s)\n";
    return kExitUsage;
  }
  context.session.volume_index = static_cast<std::uint16_t>(options.volume - 1);
  context.session.scan_mode = options.extensive ? ScanMode::Extensive : ScanMode::Normal;

  TerminalProgress progress(stderr);
  // Ties Ctrl-C to stop_flag for as long as interrupt lives, so mount_and_scan may come back with
  // Outcome::Stopped.
  const StopOnInterrupt interrupt(context.session.stop_flag);
  const Outcome outcome = mount_and_scan(context, progress);
  // The progress display is finished before the notes below are written to stderr.
  progress.finish();
  if (!is_mounted(outcome)) {
    return kExitNothingFound;
  }
  // A stopped scan that got as far as mounting still returns success here, so what it found can be
  // listed.
  if (outcome == Outcome::Stopped) {
    std::cerr << "tarvik: note: the scan was stopped; what it found so far is listed\n";
  }
  if (const std::string damage = describe_scan_damage(context.session.report); !damage.empty()) {
    std::cerr << "tarvik: warning: the scan is incomplete: " << damage << '\n';
  }
  return kExitSuccess;
}

// Only meaningful after scan_selected_volume returned success, since it reads the report that the
// scan filled.
int scan_exit_code(const RecoveryContext& context) {
  return exit_code_of(context.session.report.outcome());
}

}  // namespace tarvik::cli
