// Browse benchmark: how long the wizard's browse step takes to appear after a scan, and to show a
// large folder, with the real window on Qt's offscreen platform.
//
//   tarvik_browse_bench IMAGE [--volume N] [--folder PATH]
#include <sys/resource.h>

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTreeView>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "ext2/folder_tree.h"
#include "quiet_surroundings.h"
#include "recovery/filter_table.h"
#include "recovery/mount_and_scan.h"
#include "recovery/recovery_context.h"
#include "ui/entry_list_model.h"
#include "ui/folder_tree_model.h"
#include "ui/mime_types.h"
#include "ui/wizard_window.h"
#include "volumes/partition_table.h"

namespace {

using namespace tarvik;
using Clock = std::chrono::steady_clock;

// Answers as a user would: Normal scan, No to every question; messages go to stderr.
class TourPrompts final : public WizardPrompts {
 public:
  // Each message, including the text of every yes/no question, is printed to stderr with the
  // bench's prefix.
  void show_message(MessageKind, std::string_view text) override {
    std::cerr << "browse_bench: " << text << '\n';
  }
  // Every question is answered No after its text is printed, so the run never waits for input.
  Answer ask_yes_no(MessageKind kind, std::string_view text) override {
    show_message(kind, text);
    return Answer::No;
  }
  std::optional<ScanMode> choose_scan_mode() override { return ScanMode::Normal; }
  std::optional<std::string> choose_destination_folder() override { return std::nullopt; }
  std::optional<std::string> choose_snapshot_to_save() override { return std::nullopt; }
  std::optional<std::string> choose_snapshot_to_load() override { return std::nullopt; }
  // The dialog runs modally through exec(), which blocks in a nested event loop until the dialog
  // closes.
  int run_dialog(QDialog& dialog) override { return dialog.exec(); }
};

// volume counts from 1, as the user types it; main turns it into a 0-based index.
struct Options {
  std::string image;
  int volume = 1;
  std::optional<std::string> folder;
};

// Arguments after argv[0] are read in order. A flag takes the next argument only if one exists, so
// a trailing "--volume" falls to the last branch and fails. A second bare argument also fails.
// Example: "disk.img --volume 2" gives image "disk.img" and volume 2.
std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--volume" && i + 1 < argc) {
      options.volume = std::atoi(argv[++i]);
    } else if (arg == "--folder" && i + 1 < argc) {
      options.folder = argv[++i];
    } else if (!arg.starts_with("--") && options.image.empty()) {
      options.image = arg;
    } else {
      return std::nullopt;
    }
  }
  // atoi returns 0 for text that is not a number, so "--volume x" is rejected here along with 0
  // and negative values.
  if (options.image.empty() || options.volume < 1) {
    return std::nullopt;
  }
  return options;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// usage is zero-initialised, so the result reads 0 if getrusage fails. ru_maxrss holds the peak
// resident size of this process.
long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The item of the folder at path ("a/b/c", names from the root down), by the tree's names.
std::optional<std::uint32_t> find_item(const ScanSession& session, const FolderTree& tree,
                                       std::string_view path) {
  // The walk starts at the root, so an empty path returns the root item itself.
  std::uint32_t item = FolderTree::kRootItem;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    // With no slash left, the whole rest of the path was this name and the loop ends after it.
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    // Empty names come from leading, doubled or trailing slashes, so "/a//b/" walks a then b.
    if (name.empty()) {
      continue;
    }
    std::optional<std::uint32_t> found;
    for (const std::uint32_t child : tree.item(item).children) {
      // Names must match exactly, and the first child with that name is taken.
      if (session.directories()[tree.item(child).record].name == name) {
        found = child;
        break;
      }
    }
    if (!found) {
      return std::nullopt;
    }
    item = *found;
  }
  return item;
}

// Paints the whole window now, as the first frame on screen would.
void paint(QWidget& window) {
  // Pending show and layout events are handled first, so the repaint uses the window's final
  // geometry.
  QCoreApplication::processEvents();
  window.repaint();
  const QPixmap frame = window.grab();
  // A null frame is only reported; the timings are still printed.
  if (frame.isNull()) {
    std::cerr << "browse_bench: the window did not paint\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The platform is chosen when QApplication is constructed, so it must be set before that line. A
  // platform already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  // QApplication may strip Qt's own options from argc and argv, so parse runs after it.
  QApplication app(argc, argv);
  const std::optional<Options> options = parse(argc, argv);
  if (!options) {
    std::cerr << "usage: tarvik_browse_bench IMAGE [--volume N] [--folder PATH]\n";
    return 2;
  }

  TourPrompts prompts;
  QuietShell shell;
  QuietHost host;
  WizardWindow window(prompts, shell, host, {image_file_slot(options->image)});
  window.resize(1060, 680);
  window.show();
  QCoreApplication::processEvents();
  window.select_disk(0);
  window.next();
  // volume is at least 1 after parse, so the cast to size_t cannot wrap.
  if (static_cast<std::size_t>(options->volume) > window.context().volumes.count()) {
    std::cerr << "browse_bench: no volume " << options->volume << "; the image lists "
              << window.context().volumes.count() << '\n';
    return 1;
  }
  window.select_volume(options->volume - 1);
  // Timing starts just before the next() that mounts and scans the chosen volume.
  const auto scan_start = Clock::now();
  window.next();
  // The scan runs on a worker, and events are polled in 5 ms slices so its results reach the
  // window.
  while (window.worker_running()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  paint(window);
  const ScanSession& session = window.context().session;
  const FolderTree& tree = window.context().folder_tree;
  // Only the browse step means the mount and scan succeeded.
  if (window.step() != WizardWindow::Browse) {
    std::cerr << "browse_bench: the volume was not mounted\n";
    return 1;
  }
  // This figure covers the time from the window's recorded scan end, through the paint above, to
  // now.
  const auto ended = window.scan_ended_at();
  std::printf("scan (mount, Normal scan, folder tree): %.0f ms, %zu folders, %zu files\n",
              std::chrono::duration<double, std::milli>(ended - scan_start).count(),
              session.directories().size(), session.files().size());
  // (a) From the end of the scan to the browse step on screen: tree and root rows painted.
  std::printf("(a) tree (%zu folders) and root rows (%d) shown: %.1f ms after the scan ended\n",
              tree.item_count(), window.list_model()->rowCount(), ms_since(ended));

  // (b) A click on one folder in the tree: its rows listed and painted.
  if (options->folder) {
    const std::optional<std::uint32_t> item = find_item(session, tree, *options->folder);
    if (!item) {
      std::cerr << "browse_bench: no folder " << *options->folder << '\n';
      return 1;
    }
    // The folder is opened twice to compare a first open with a repeat. Going back to the root
    // between rounds makes each open a change of folder.
    for (const char* round : {"first", "again"}) {
      const auto folder_start = Clock::now();
      window.open_folder_item(*item);
      paint(window);
      std::printf("(b) folder %s (%d rows), %s: %.1f ms\n", options->folder->c_str(),
                  window.list_model()->rowCount(), round, ms_since(folder_start));
      window.open_folder_item(FolderTree::kRootItem);
      paint(window);
    }
  }
  // ru_maxrss is in kibibytes here, so dividing by 1024 gives MiB.
  std::printf("peak RSS: %.1f MiB\n", static_cast<double>(peak_rss_kib()) / 1024.0);
  return 0;
}
