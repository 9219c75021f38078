#include "cli/scanned_volume.h"

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "cli/disk_argument.h"
#include "cli/exit_codes.h"
#include "cli/terminal_progress.h"
#include "recovery/mount_and_scan.h"
#include "volumes/partition_table.h"

namespace tarvik::cli {

namespace {

// Ctrl-C asks the running scan to stop, as the wizard's Stop does; a second Ctrl-C ends the
// program. A signal handler can only reach the flag through a variable of its own.
std::atomic<StopFlag*> interrupt_target{nullptr};

extern "C" void on_interrupt(int) {
  if (StopFlag* flag = interrupt_target.load()) {
    flag->request();
    interrupt_target.store(nullptr);
    std::signal(SIGINT, SIG_DFL);
  }
}

class StopOnInterrupt {
 public:
  explicit StopOnInterrupt(StopFlag& flag) {
    interrupt_target.store(&flag);
    previous_ = std::signal(SIGINT, on_interrupt);
  }
  ~StopOnInterrupt() {
    interrupt_target.store(nullptr);
    std::signal(SIGINT, previous_);
  }

 private:
  void (*previous_)(int) = SIG_DFL;
};

}  // namespace

void add_scan_options(CLI::App& command, ScanOptions& options, bool with_filters) {
  command.add_option("DISK", options.disk, "Block device or disk image file")->required();
  command.add_option("--volume", options.volume, "Volume N of the partition-table listing")
      ->required()
      ->check(CLI::Range(1, static_cast<int>(kVolumeTableCapacity)));
  command.add_flag("--extensive", options.extensive,
                   "Extensive scan: also find deleted and orphaned folders");
  command.add_flag("--json", options.json, "Print one JSON document");
  if (with_filters) {
    command.add_option("--filter", options.filters, "Show only files matching PAT (repeatable)")
        ->check([](const std::string& pattern) {
          return pattern.size() <= kMaxFilterLength
                     ? std::string()
                     : "a filter holds at most " + std::to_string(kMaxFilterLength) + " characters";
        });
  }
}

int scan_selected_volume(const ScanOptions& options, RecoveryContext& context) {
  for (const std::string& pattern : options.filters) {
    if (!context.filters.add(pattern)) {
      std::cerr << "tarvik: at most " << kMaxFilters << " filters\n";
      return kExitUsage;
    }
  }
  if (!open_disk_argument(context, options.disk)) {
    return kExitUsage;
  }
  read_partition_table(context.disk, context.volumes);
  if (context.volumes.count() == 0) {
    context.messages.show_message(MessageKind::Information, kNoLinuxPartitionFound);
    return kExitNothingFound;
  }
  if (static_cast<std::size_t>(options.volume) > context.volumes.count()) {
    std::cerr << "tarvik: there is no volume " << options.volume << "; " << options.disk
              << " lists " << context.volumes.count() << " Linux volume(s)\n";
    return kExitUsage;
  }
  context.session.volume_index = static_cast<std::uint16_t>(options.volume - 1);
  context.session.scan_mode = options.extensive ? ScanMode::Extensive : ScanMode::Normal;

  TerminalProgress progress(stderr);
  const StopOnInterrupt interrupt(context.session.stop_flag);
  const bool mounted = mount_and_scan(context, progress);
  progress.finish();
  return mounted ? kExitSuccess : kExitNothingFound;
}

}  // namespace tarvik::cli
