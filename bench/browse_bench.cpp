// Browse benchmark: how long the wizard's browse step takes to appear after a scan, and to show a
// large folder, with the real models and views on Qt's offscreen platform.
//
//   tarvik_browse_bench IMAGE [--volume N] [--folder PATH]
#include <sys/resource.h>

#include <QApplication>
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
#include "recovery/filter_table.h"
#include "recovery/mount_and_scan.h"
#include "recovery/recovery_context.h"
#include "ui/entry_list_model.h"
#include "ui/folder_tree_model.h"
#include "ui/mime_types.h"
#include "volumes/partition_table.h"

namespace {

using namespace tarvik;
using Clock = std::chrono::steady_clock;

class PrintedMessages final : public Messages {
 public:
  void show_message(MessageKind, std::string_view text) override {
    std::cerr << "browse_bench: " << text << '\n';
  }
  Answer ask_yes_no(MessageKind kind, std::string_view text) override {
    show_message(kind, text);
    return Answer::No;
  }
};

struct Options {
  std::string image;
  int volume = 1;
  std::optional<std::string> folder;
};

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
  if (options.image.empty() || options.volume < 1) {
    return std::nullopt;
  }
  return options;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The item of the folder at path ("a/b/c", names from the root down), by the tree's names.
std::optional<std::uint32_t> find_item(const ScanSession& session, const FolderTree& tree,
                                       std::string_view path) {
  std::uint32_t item = FolderTree::kRootItem;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (name.empty()) {
      continue;
    }
    std::optional<std::uint32_t> found;
    for (const std::uint32_t child : tree.item(item).children) {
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
  QCoreApplication::processEvents();
  window.repaint();
  const QPixmap frame = window.grab();
  if (frame.isNull()) {
    std::cerr << "browse_bench: the window did not paint\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  const std::optional<Options> options = parse(argc, argv);
  if (!options) {
    std::cerr << "usage: tarvik_browse_bench IMAGE [--volume N] [--folder PATH]\n";
    return 2;
  }

  PrintedMessages messages;
  RecoveryContext context(messages);
  if (const std::string error = context.disk.open(options->image); !error.empty()) {
    std::cerr << "browse_bench: cannot open " << options->image << ": " << error << '\n';
    return 1;
  }
  read_partition_table(context.disk, context.volumes);
  if (static_cast<std::size_t>(options->volume) > context.volumes.count()) {
    std::cerr << "browse_bench: no volume " << options->volume << "; the image lists "
              << context.volumes.count() << '\n';
    return 1;
  }
  ScanSession& session = context.session;
  session.volume_index = static_cast<std::uint16_t>(options->volume - 1);
  session.scan_mode = ScanMode::Normal;
  NoProgress quiet;
  const auto scan_start = Clock::now();
  if (!mount_and_scan(context, quiet)) {
    return 1;
  }
  std::printf("scan (mount, Normal scan, folder tree): %.0f ms, %zu folders, %zu files\n",
              ms_since(scan_start), session.directories().size(), session.files().size());

  // (a) From the end of the scan to the tree and the root's rows on screen.
  const auto shown_start = Clock::now();
  const FolderTree& tree = context.folder_tree;
  const std::string& volume_name = context.volumes[session.volume_index].name;
  MimeTypes mime;
  const TypeNamer type_name = [&mime](std::string_view name) { return mime.type_name(name); };
  const NameFilter passes =
      context.filters.filter_count() == 0 ? NameFilter() : [&context](std::string_view name) {
        return passes_filters(context.filters, name);
      };
  FolderTreeModel tree_model(
      session, tree,
      volume_name == kUnnamedVolume ? QString() : QString::fromStdString(volume_name));
  EntryListModel list_model(session, mime);

  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  auto* tree_view = new QTreeView;
  tree_view->setUniformRowHeights(true);
  tree_view->setHeaderHidden(true);
  tree_view->setModel(&tree_model);
  auto* list_view = new QTreeView;
  list_view->setUniformRowHeights(true);
  list_view->setRootIsDecorated(false);
  list_view->setModel(&list_model);
  layout->addWidget(tree_view, 1);
  layout->addWidget(list_view, 2);
  list_model.set_browse_columns(true);
  for (int column = 0; column < list_model.columnCount(); ++column) {
    list_view->header()->resizeSection(column, EntryListModel::column_width(column, true));
  }
  std::vector<EntryRow> root_rows = list_folder(session, tree, kRootInode, passes, type_name);
  const std::size_t root_count = root_rows.size();
  list_model.show_rows(std::move(root_rows));
  tree_view->expand(tree_model.index_of_item(FolderTree::kRootItem));
  window.resize(1000, 700);
  window.show();
  paint(window);
  std::printf("(a) tree (%zu folders) and root rows (%zu) shown: %.1f ms\n", tree.item_count(),
              root_count, ms_since(shown_start));

  // (b) One folder chosen in the tree: its rows listed and painted.
  if (options->folder) {
    const std::optional<std::uint32_t> item = find_item(session, tree, *options->folder);
    if (!item) {
      std::cerr << "browse_bench: no folder " << *options->folder << '\n';
      return 1;
    }
    const std::uint32_t inode = *item == FolderTree::kRootItem
                                    ? kRootInode
                                    : session.directories()[tree.item(*item).record].inode;
    for (const char* round : {"first", "again"}) {
      const auto folder_start = Clock::now();
      tree_view->setCurrentIndex(tree_model.index_of_item(*item));
      std::vector<EntryRow> rows = list_folder(session, tree, inode, passes, type_name);
      const std::size_t count = rows.size();
      const double listed = ms_since(folder_start);
      list_model.show_rows(std::move(rows));
      paint(window);
      std::printf("(b) folder %s (%zu rows), %s: %.1f ms (list_folder %.1f ms)\n",
                  options->folder->c_str(), count, round, ms_since(folder_start), listed);
    }
  }
  std::printf("peak RSS: %.1f MiB\n", static_cast<double>(peak_rss_kib()) / 1024.0);
  return 0;
}
