/*
 * Fills a RecoveryContext's volume table in one of two ways: from the disk's partition tables, or
 * by scanning a sector range for superblocks. Notes on standard error say why the list may be
 * shorter than expected, and each path maps its outcome to an exit code. The search path first
 * turns "end" into the disk's last sector and checks the range. It then runs the search with a
 * terminal progress line, with Ctrl-C wired to the session's stop flag for the search's duration.
 */
#include "cli/volume_sources.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <variant>

#include "cli/exit_codes.h"
#include "cli/stop_on_interrupt.h"
#include "cli/terminal_progress.h"
#include "volumes/disk_volumes.h"
#include "volumes/partition_search.h"
#include "volumes/partition_table.h"

namespace tarvik::cli {

namespace {

void report_full_table() {
  std::cerr << "tarvik: note: more than " << kVolumeTableCapacity
            << " Linux volumes are recorded; only the first " << kVolumeTableCapacity
            << " are listed\n";
}

// Says why the listing may be shorter than the table on the disk.
void report_walk_notes(const PartitionTableReport& report) {
  // These flags come from the MBR walk. Any of them may be set together, and each prints its own
  // note.
  if (report.chain_looped) {
    std::cerr << "tarvik: note: the chain of extended boot records points back to a record "
                 "already read; the walk stopped there\n";
  }
  if (report.chain_too_long) {
    std::cerr << "tarvik: note: the chain of extended boot records is longer than "
              << kMaxExtendedRecords << " records; the walk stopped there\n";
  }
  if (report.table_full) {
    report_full_table();
  }
}

// Says that the volumes come from the GPT's backup copy, and why the primary was passed over.
void report_gpt_notes(const DiskVolumesReport& report) {
  // The primary table's check result is named only when the volumes were taken from the backup.
  if (report.scheme == VolumeScheme::GptBackup) {
    std::cerr << "tarvik: note: the primary GPT partition table is damaged ("
              << gpt_check_text(report.primary)
              << "); the volumes are listed from its backup copy at the end of the disk\n";
  }
  if (report.table_full) {
    report_full_table();
  }
}

// Says where Ctrl-C stopped the search, and so which sectors the volumes listed come from.
void report_stopped_search(std::uint64_t start, std::uint64_t stopped_at, std::size_t found) {
  std::cerr << "tarvik: note: the search was stopped at sector " << stopped_at << "; ";
  if (found == 0) {
    std::cerr << "no Linux volume found between sectors " << start << " and " << stopped_at << '\n';
  } else {
    std::cerr << "the volumes found between sectors " << start << " and " << stopped_at
              << " are listed\n";
  }
}

}  // namespace

int list_volumes_by_table(RecoveryContext& context) {
  const DiskVolumesReport report = read_disk_volumes(context.disk, context.volumes);
  report_walk_notes(report.mbr);
  report_gpt_notes(report);
  // The notes above print before this check, so even an empty listing tells the user why the walk
  // may have stopped short.
  if (context.volumes.count() == 0) {
    context.messages.show_message(MessageKind::Information, kNoLinuxPartitionFound);
    return kExitNothingFound;
  }
  return kExitSuccess;
}

int list_volumes_by_search(RecoveryContext& context, const std::string& start,
                           const std::string& end) {
  std::string last = end;
  // A disk of 2048 sectors gives last = "2047". A size of 0 cannot be told, so the range is
  // refused rather than guessed.
  if (end == "end") {
    const std::uint64_t sectors = context.disk.sector_count();
    if (sectors == 0) {
      std::cerr << "tarvik: the size of " << context.disk.path()
                << " cannot be told; give the end sector\n";
      return kExitUsage;
    }
    last = std::to_string(sectors - 1);
  }
  // The check yields either an error message or a parsed SearchRange; on a message the command
  // ends with the usage code.
  const auto checked = check_search_range(start, last);
  if (const auto* message = std::get_if<std::string_view>(&checked)) {
    context.messages.show_message(MessageKind::Error, *message);
    return kExitUsage;
  }
  const SearchRange range = std::get<SearchRange>(checked);
  TerminalProgress progress(stderr);
  SearchReport report;
  {
    const StopOnInterrupt interrupt(context.session.stop_flag);
    report = search_partitions(context.disk, range, context.settings.sectors_per_read,
                               context.disk.sector_count(), context.volumes, progress,
                               context.session.stop_flag);
  }
  progress.finish();
  // A full search only prints a note; the stopped and empty checks still decide the exit code.
  if (report.full) {
    std::cerr << "tarvik: note: the search stops at " << kMaxSearchVolumes << " volumes\n";
  }
  // A stopped search returns the interrupted code even when volumes were found; those volumes stay
  // in the context's table.
  if (report.stopped) {
    report_stopped_search(range.start, report.stopped_at, context.volumes.count());
    return kExitInterrupted;
  }
  if (context.volumes.count() == 0) {
    std::cerr << "tarvik: no Linux volume found between sectors " << range.start << " and "
              << range.end << '\n';
    return kExitNothingFound;
  }
  return kExitSuccess;
}

// Splits at the first colon: "100:" gives start "100" and an empty end, and ":" gives two empty
// strings. Neither part is checked here.
bool split_search_range(const std::string& text, std::string& start, std::string& end) {
  const auto colon = text.find(':');
  if (colon == std::string::npos) {
    return false;
  }
  start = text.substr(0, colon);
  end = text.substr(colon + 1);
  return true;
}

}  // namespace tarvik::cli
