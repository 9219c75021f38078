#include "ui/recovery_runner.h"

#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

#include "ui/saving_dialog.h"

namespace tarvik {

RecoverySummary run_recovery(QWidget* parent, const RecoveryJob& job) {
  SaveFlags flags;
  SavingDialog dialog(flags, parent);
  RecoverySummary summary;
  std::thread worker;
  // The worker starts once the dialog's loop runs, so the loop is there to take its end.
  QTimer::singleShot(0, &dialog, [&] {
    worker = std::thread([&] {
      summary = job(flags, dialog.progress());
      QMetaObject::invokeMethod(
          &dialog, [&dialog] { dialog.finish(); }, Qt::QueuedConnection);
    });
  });
  dialog.exec();
  // exec returns only through finish(), which the worker queued as its last act.
  if (worker.joinable()) {
    worker.join();
  }
  return summary;
}

std::string recovery_summary_text(const RecoverySummary& summary) {
  return std::string(summary.stopped ? "Recovery stopped: " : "Recovery finished: ") +
         std::to_string(summary.files_saved()) + " file(s) saved, " +
         std::to_string(summary.skipped.size()) + " skipped, " +
         std::to_string(summary.failed.size()) + " failed.";
}

namespace {

// Ranges of one file the text names before it only counts the rest; the details name more.
constexpr std::size_t kRangesInText = 4;
constexpr std::size_t kRangesInDetails = 64;

// A path from the volume as one line of the box: a control byte in a name (a line feed, say)
// must not start a line of its own that reads like another entry.
std::string shown_path(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(path.size());
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 0xF];
    } else {
      text += c;
    }
  }
  return text;
}

std::string incomplete_line(const IncompleteFile& file, std::size_t ranges_shown) {
  return shown_path(file.path) + ": " + std::to_string(file.unreadable_sectors) +
         " unreadable sector(s)" + byte_ranges_text(file.unreadable, ranges_shown);
}

std::string failed_line(const FailedEntry& file) {
  return shown_path(file.path) + ": " + file.reason;
}

std::string skipped_line(const SkippedFile& file) {
  return shown_path(file.path) + ": " + file.reason;
}

std::string renamed_line(const RenamedFile& file) {
  return shown_path(file.path) + " as " + shown_path(file.as);
}

std::string lost_line(const LostFolder& folder) {
  std::string line = shown_path(folder.path) + ": " + folder.reason;
  if (folder.entries != 0) {
    line += " (" + std::to_string(folder.entries) + " entries below it not recovered)";
  }
  return line;
}

// The first `limit` entries of a list, one indented line each, and how many more there are.
template <typename Entry, typename Line>
std::string first_entries(const std::vector<Entry>& entries, std::size_t limit, Line line) {
  std::string text;
  for (std::size_t i = 0; i < entries.size() && i < limit; ++i) {
    text += "\n  " + line(entries[i]);
  }
  if (entries.size() > limit) {
    text += "\n  and " + std::to_string(entries.size() - limit) +
            " more: Show Details lists them all";
  }
  return text;
}

// A heading and every entry of a list, for the details; nothing when the list is empty.
template <typename Entry, typename Line>
std::string all_entries(const char* heading, const std::vector<Entry>& entries, Line line) {
  if (entries.empty()) {
    return {};
  }
  std::string text = std::string(heading) + " (" + std::to_string(entries.size()) + "):";
  for (const Entry& entry : entries) {
    text += "\n  " + line(entry);
  }
  return text + "\n\n";
}

// The skipped files counted by why, in the order the reasons were first met: the paths of files
// left out on purpose are seldom worth a line each in the box.
std::string skipped_by_reason(const std::vector<SkippedFile>& skipped) {
  std::vector<std::pair<std::string, std::size_t>> reasons;
  for (const SkippedFile& file : skipped) {
    const auto found = std::find_if(reasons.begin(), reasons.end(),
                                    [&](const auto& reason) { return reason.first == file.reason; });
    if (found == reasons.end()) {
      reasons.emplace_back(file.reason, 1);
    } else {
      ++found->second;
    }
  }
  std::string text;
  for (const auto& [reason, count] : reasons) {
    text += "\n  " + std::to_string(count) + " " + reason;
  }
  return text;
}

}  // namespace

RecoverySummaryBox recovery_summary_box(const RecoverySummary& summary) {
  RecoverySummaryBox box;
  const bool lost_something = !summary.saved_incomplete.empty() || !summary.failed.empty() ||
                              !summary.folders_lost.empty() || summary.out_of_space ||
                              summary.out_of_memory;
  box.kind = lost_something ? MessageKind::Error : MessageKind::Information;

  std::string& text = box.text;
  text = recovery_summary_text(summary);
  if (summary.out_of_space) {
    text += "\nThe destination is full: the recovery ended there, and the files after it were "
            "not saved.";
  }
  if (summary.out_of_memory) {
    text += "\nMemory ran out: the recovery ended there, and the files after it were not saved.";
  }
  if (summary.stopped) {
    text += "\nThe files the recovery had not reached when it was stopped were not saved.";
  }
  text += "\n\nFiles saved whole: " + std::to_string(summary.saved);
  text += "\nFiles saved with unreadable parts: " + std::to_string(summary.saved_incomplete.size());
  if (!summary.saved_incomplete.empty()) {
    text += " (zeros stand where the disk could not be read)";
  }
  text += first_entries(summary.saved_incomplete, kSummaryEntriesShown,
                        [](const IncompleteFile& f) { return incomplete_line(f, kRangesInText); });
  text += "\nFiles failed: " + std::to_string(summary.failed.size());
  text += first_entries(summary.failed, kSummaryEntriesShown, failed_line);
  text += "\nFiles skipped: " + std::to_string(summary.skipped.size());
  text += skipped_by_reason(summary.skipped);
  text += "\nFiles renamed: " + std::to_string(summary.renamed.size());
  text += first_entries(summary.renamed, kSummaryEntriesShown, renamed_line);
  text += "\nFolders lost: " + std::to_string(summary.folders_lost.size());
  text += first_entries(summary.folders_lost, kSummaryEntriesShown, lost_line);
  text += "\nBytes written: " + std::to_string(summary.bytes);

  box.details =
      all_entries("Files saved with unreadable parts", summary.saved_incomplete,
                  [](const IncompleteFile& f) { return incomplete_line(f, kRangesInDetails); }) +
      all_entries("Files failed", summary.failed, failed_line) +
      all_entries("Files skipped", summary.skipped, skipped_line) +
      all_entries("Files renamed", summary.renamed, renamed_line) +
      all_entries("Folders lost", summary.folders_lost, lost_line);
  while (!box.details.empty() && box.details.back() == '\n') {
    box.details.pop_back();
  }
  return box;
}

}  // namespace tarvik
