// The browse step's models over a real volume that mke2fs filled: the folder tree model against the
// FolderTree it shows, the file list's layouts, looks and renames, and the type names and icons
// told from file names.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTreeView>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "recovery/mount_and_scan.h"
#include "recovery/recovery_context.h"
#include "support/ext_filesystem.h"
#include "support/partition_writer.h"
#include "support/recorders.h"
#include "support/temp_dir.h"
#include "ui/entry_list_model.h"
#include "ui/folder_tree_model.h"
#include "ui/mime_types.h"
#include "volumes/partition_table.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;
namespace fs = std::filesystem;

// The volume starts 2048 sectors, 1 MiB, into the image.
constexpr std::uint32_t kStart = 2048;
// 2048 one-KiB blocks make a 2 MiB volume and a 3145728-byte image.
constexpr std::uint32_t kBlocks = 2048;  // of 1 KiB

// A single-colour icon lets a test tell from its pixels which icon a model returned.
QIcon solid_icon(Qt::GlobalColor colour) {
  QPixmap pixmap(16, 16);
  pixmap.fill(colour);
  return QIcon(pixmap);
}

QRgb centre_of(const QPixmap& pixmap) {
  return pixmap.toImage().pixel(pixmap.width() / 2, pixmap.height() / 2);
}

bool valid_utf8(const std::string& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text = decoder.decode(QByteArrayView(bytes.data(), bytes.size()));
  // A cut inside a multibyte letter either sets the decoder's error flag or fails to round-trip to
  // the same bytes. Either way the result is false.
  return !decoder.hasError() && text.toStdString() == bytes;
}

// A disk with an MBR and one ext2 volume labelled "data", listed by its partition table and
// scanned as the wizard would.
class ModelsTest : public ::testing::Test {
 protected:
  // The source tree has root files, folders three levels deep, a UTF-8 folder and file name, and
  // an empty folder.
  void SetUp() override {
    const fs::path source = dir / "source";
    write_source_file(source, "readme.txt", "hello\n");
    write_source_file(source, "photo.png", "not really a png");
    write_source_file(source, "noext", "x");
    // At 3000 bytes this file spans three 1 KiB blocks.
    write_source_file(source, "docs/report.txt", std::string(3000, 'r'));
    write_source_file(source, "docs/sub/deep.txt", "deep");
    write_source_file(source, "docs/sub/deeper/deepest.txt", "deepest");
    write_source_file(source, "Ünïcødé_папка/Grüße.txt", "utf-8");
    // The empty folder is made directly, since write_source_file only writes files.
    fs::create_directories(source / "empty_folder");
    const ImageFile image =
        ImageFile::create(dir / "disk.img", kStart * 512ULL + std::uint64_t{kBlocks} * 1024);
    write_mbr(image, {{kTypeLinux, kStart, kBlocks * 2}});
    FilesystemSpec mkfs;
    mkfs.label = "data";
    mkfs.source = source;
    mkfs.offset_bytes = kStart * 512ULL;
    mkfs.blocks = kBlocks;
    make_filesystem(image, mkfs);

    context = std::make_unique<RecoveryContext>(messages);
    ASSERT_EQ(context->disk.open(image.path().string()), "");
    read_partition_table(context->disk, context->volumes);
    ASSERT_EQ(context->volumes.count(), 1u);
    context->session.volume_index = 0;
    NoProgress quiet;
    ASSERT_EQ(mount_and_scan(*context, quiet), Outcome::Ok);
    // A clean scan shows no messages.
    ASSERT_TRUE(messages.shown.empty());
  }

  ScanSession& session() { return context->session; }
  const FolderTree& tree() const { return context->folder_tree; }

  // Items run from kRootItem to item_count inclusive. An unknown path records a failure and
  // returns the root, so the caller keeps going.
  std::uint32_t item_named(const std::string& path) const {
    for (std::uint32_t item = FolderTree::kRootItem; item <= tree().item_count(); ++item) {
      if (item_path(context->session, tree(), item) == path) {
        return item;
      }
    }
    ADD_FAILURE() << "no folder " << path;
    return FolderTree::kRootItem;
  }

  std::vector<EntryRow> rows_of(const std::string& path) {
    const std::uint32_t item = item_named(path);
    // The root item has no directory record of its own and maps to kRootInode. Other items reach
    // their inode through their directory record.
    const std::uint32_t inode = item == FolderTree::kRootItem
                                    ? kRootInode
                                    : session().directories()[tree().item(item).record].inode;
    return list_folder(session(), tree(), inode, nullptr,
                       [this](std::string_view name) { return mime.type_name(name); });
  }

  int row_named(const EntryListModel& model, const std::string& name) const {
    for (int row = 0; row < model.rowCount(); ++row) {
      if (model.row_at(row)->name == name) {
        return row;
      }
    }
    ADD_FAILURE() << "no row " << name;
    // Row 0 is returned after a failure so the test can carry on.
    return 0;
  }

  TempDir dir;
  RecordingMessages messages;
  std::unique_ptr<RecoveryContext> context;
  MimeTypes mime;
};

// ---- Folder tree -------------------------------------------------------------------------

// Checks the subtree under index against the tree's item, and counts the items seen.
void expect_same_subtree(const FolderTreeModel& model, const ScanSession& session,
                         const FolderTree& tree, const QModelIndex& index, std::uint32_t item,
                         std::size_t& seen) {
  // The root is counted too, so the total can be compared with item_count.
  ++seen;
  ASSERT_EQ(model.item_of(index), item);
  // The root row shows the volume name rather than a directory record's name, so only other items
  // are checked by name.
  if (item != FolderTree::kRootItem) {
    EXPECT_EQ(model.data(index).toString().toStdString(),
              session.directories()[tree.item(item).record].name);
  }
  const auto& children = tree.item(item).children;
  ASSERT_EQ(model.rowCount(index), static_cast<int>(children.size()));
  EXPECT_EQ(model.hasChildren(index), !children.empty());
  for (std::size_t row = 0; row < children.size(); ++row) {
    const QModelIndex child = model.index(static_cast<int>(row), 0, index);
    // parent() must give back the index this child was made from, so walking down and walking up
    // agree.
    EXPECT_EQ(model.parent(child), index);
    expect_same_subtree(model, session, tree, child, children[row], seen);
  }
}

TEST_F(ModelsTest, TreeModelShowsTheFolderTreeUnderOneRootRow) {
  FolderTreeModel model(session(), tree(), QString::fromStdString(context->volumes[0].name));
  // In Fatal mode, any breach of the item-model rules that the tester finds aborts the test.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.columnCount(), 1);
  const QModelIndex root = model.index(0, 0);
  EXPECT_EQ(model.data(root).toString(), "data");
  EXPECT_FALSE(model.index(1, 0).isValid());
  EXPECT_FALSE(model.parent(root).isValid());

  // The count includes the root, so matching item_count, 7 for the six folders, shows that
  // item_count counts the root item too.
  std::size_t seen = 0;
  expect_same_subtree(model, session(), tree(), root, FolderTree::kRootItem, seen);
  EXPECT_EQ(seen, tree().item_count());
  // lost+found, docs, sub, deeper, the UTF-8 folder and empty_folder.
  EXPECT_EQ(tree().item_count(), 7u);
  // The UTF-8 folder name is shown decoded, not as raw bytes.
  EXPECT_EQ(model.data(model.index_of_item(item_named("Ünïcødé_папка"))).toString(),
            QString::fromUtf8("Ünïcødé_папка"));

  // With an empty volume name the root row reads "Root".
  FolderTreeModel unnamed(session(), tree(), QString());
  EXPECT_EQ(unnamed.data(unnamed.index(0, 0)).toString(), "Root");
}

TEST_F(ModelsTest, TreeItemsAndIndexesMapBothWays) {
  FolderTreeModel model(session(), tree(), "data");
  for (std::uint32_t item = FolderTree::kRootItem; item <= tree().item_count(); ++item) {
    const QModelIndex index = model.index_of_item(item);
    ASSERT_TRUE(index.isValid()) << item;
    EXPECT_EQ(model.item_of(index), item);
    // The index found directly is the one the view reaches by walking down from its parent.
    const QModelIndex parent = model.parent(index);
    EXPECT_EQ(model.index(index.row(), 0, parent), index) << item;
    EXPECT_EQ(model.item_of(parent),
              item == FolderTree::kRootItem ? FolderTree::kRootItem : tree().item(item).parent);
  }
  // An invalid index maps to the root item. Item 0 and item_count + 1 have no index.
  EXPECT_EQ(model.item_of(QModelIndex()), FolderTree::kRootItem);
  EXPECT_FALSE(model.index_of_item(0).isValid());
  EXPECT_FALSE(model.index_of_item(static_cast<std::uint32_t>(tree().item_count() + 1)).isValid());
  // The first row under the root row must be item 1's first child, the same entry the tree lists
  // first.
  EXPECT_EQ(item_path(session(), tree(), model.item_of(model.index(0, 0, model.index(0, 0)))),
            session().directories()[tree().item(tree().item(1).children[0]).record].name);
}

TEST_F(ModelsTest, ARenamedFolderIsRepaintedWithItsNewName) {
  FolderTreeModel model(session(), tree(), "data");
  const std::uint32_t item = item_named("docs/sub");
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  // The record is renamed first. item_renamed then emits a single dataChanged, for that item's
  // index.
  session().rename_directory(tree().item(item).record, "renamed");
  model.item_renamed(item);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>(), model.index_of_item(item));
  EXPECT_EQ(model.data(model.index_of_item(item)).toString(), "renamed");
}

TEST_F(ModelsTest, SelectedFoldersShowTheOpenIcon) {
  // The first icon is used in the normal state and the second when selected; the centre pixel
  // shows which one a pixmap came from.
  FolderTreeModel model(session(), tree(), "data", {solid_icon(Qt::blue), solid_icon(Qt::yellow)});
  const auto icon = model.data(model.index(0, 0), Qt::DecorationRole).value<QIcon>();
  EXPECT_EQ(centre_of(icon.pixmap(16, QIcon::Normal)), QColor(Qt::blue).rgb());
  EXPECT_EQ(centre_of(icon.pixmap(16, QIcon::Selected)), QColor(Qt::yellow).rgb());

  // Without icons given, both states still have a non-null pixmap.
  FolderTreeModel plain(session(), tree(), "data");
  const auto styled = plain.data(plain.index(0, 0), Qt::DecorationRole).value<QIcon>();
  EXPECT_FALSE(styled.pixmap(16, QIcon::Normal).isNull());
  EXPECT_FALSE(styled.pixmap(16, QIcon::Selected).isNull());
}

// A folder naming the root again (as damaged volumes can) is a leaf of the tree.
TEST(FolderTreeModelDamaged, AFolderNamingAnAncestorHasNoRows) {
  RecordingMessages messages;
  ScanSession session(messages);
  // docs (inode 12) sits under the root. The next record names the root inode again as a child of
  // docs, which closes a loop.
  ASSERT_TRUE(session.add_directory_record("docs", 12, kRootInode, 0, 0, 0, RecordKind::Folder));
  ASSERT_TRUE(
      session.add_directory_record("root again", kRootInode, 12, 1, 0, 0, RecordKind::Folder));
  session.folder_count = 2;
  RecordingProgress progress;
  const FolderTree tree = build_folder_tree(session, progress);
  FolderTreeModel model(session, tree, "");
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

  const QModelIndex docs = model.index(0, 0, model.index(0, 0));
  ASSERT_EQ(model.data(docs).toString(), "docs");
  const QModelIndex again = model.index(0, 0, docs);
  ASSERT_EQ(model.data(again).toString(), "root again");
  // The repeat of the root shows no rows, so a view walking down cannot loop forever.
  EXPECT_FALSE(model.hasChildren(again));
  EXPECT_EQ(model.rowCount(again), 0);
}

TEST_F(ModelsTest, AViewExpandsTheWholeTree) {
  FolderTreeModel model(session(), tree(), "data");
  QTreeView view;
  view.setModel(&model);
  view.expandAll();
  view.resize(300, 400);
  view.show();
  // grab() paints the view, so data is asked for every expanded row.
  EXPECT_FALSE(view.grab().isNull());
  EXPECT_TRUE(view.isExpanded(model.index_of_item(item_named("docs/sub"))));
  EXPECT_TRUE(view.visualRect(model.index_of_item(item_named("docs/sub/deeper"))).isValid());
}

// ---- File list ---------------------------------------------------------------------------

TEST_F(ModelsTest, ListHasSixBrowseColumnsOrOneEmptyDetailsColumn) {
  EntryListModel model(session(), mime);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  // A new model starts with the single Details column.
  ASSERT_FALSE(model.browse_columns());
  ASSERT_EQ(model.columnCount(), 1);
  const QString details = model.headerData(0, Qt::Horizontal).toString();
  // The header is 44 blanks followed by "Details", and the column is 500 pixels wide.
  EXPECT_EQ(details, QString(44, ' ') + "Details");
  EXPECT_EQ(EntryListModel::column_width(0, false), 500);

  model.set_browse_columns(true);
  const std::vector<std::pair<QString, int>> expected{{"Name", 150}, {"Type", 100}, {"Size", 70},
                                                      {"Date", 100}, {"Time", 70},  {"Sector", 70}};
  ASSERT_EQ(model.columnCount(), 6);
  for (int column = 0; column < 6; ++column) {
    EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), expected[column].first);
    EXPECT_EQ(EntryListModel::column_width(column, true), expected[column].second);
  }
  // Masking with AlignHorizontal_Mask drops the vertical bits before the check for right
  // alignment.
  EXPECT_EQ(model.headerData(EntryListModel::Size, Qt::Horizontal, Qt::TextAlignmentRole)
                    .value<Qt::Alignment>() &
                Qt::AlignHorizontal_Mask,
            Qt::AlignRight);

  model.show_rows(rows_of(""));
  EXPECT_GT(model.rowCount(), 0);
  // Leaving the browse step drops the rows with the columns.
  model.set_browse_columns(false);
  EXPECT_EQ(model.rowCount(), 0);
  // Once the rows are dropped, row_at(0) is past the end and gives nullptr.
  EXPECT_EQ(model.row_at(0), nullptr);
  model.set_browse_columns(true);
  // Turning the columns back on does not bring the old rows back.
  EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(ModelsTest, ListShowsTheRowsOfAFolder) {
  const QIcon folder_icon = solid_icon(Qt::green);
  EntryListModel model(session(), mime, folder_icon);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.set_browse_columns(true);
  const std::vector<EntryRow> rows = rows_of("");
  model.show_rows(rows);

  ASSERT_EQ(model.rowCount(), static_cast<int>(rows.size()));
  for (int row = 0; row < model.rowCount(); ++row) {
    const EntryRow& want = rows[row];
    // The six columns show, in order, name, type, size, date, clock and key. The Sector column
    // displays the key text.
    const std::vector<std::string> texts{want.name, want.type,  want.size,
                                         want.date, want.clock, want.key};
    for (int column = 0; column < 6; ++column) {
      EXPECT_EQ(model.data(model.index(row, column)).toString().toStdString(), texts[column]);
    }
    const auto alignment = model.data(model.index(row, EntryListModel::Size), Qt::TextAlignmentRole)
                               .value<Qt::Alignment>();
    EXPECT_EQ(alignment & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_FALSE(
        model.data(model.index(row, EntryListModel::Name), Qt::TextAlignmentRole).isValid());
    // Column 3 has a white background.
    EXPECT_EQ(model.data(model.index(row, 3), Qt::BackgroundRole).value<QColor>(), Qt::white);

    const auto icon = model.data(model.index(row, 0), Qt::DecorationRole).value<QIcon>();
    if (want.kind == RecordKind::Folder) {
      // Folders get the icon passed to the model, and files the MimeTypes icon for their name;
      // cacheKey shows it is the same icon.
      EXPECT_EQ(icon.cacheKey(), folder_icon.cacheKey()) << want.name;
    } else {
      EXPECT_EQ(icon.cacheKey(), mime.icon(want.name).cacheKey()) << want.name;
    }
    // Only column 0 has an icon.
    EXPECT_FALSE(model.data(model.index(row, 1), Qt::DecorationRole).isValid());
  }
  EXPECT_EQ(model.row_at(row_named(model, "photo.png"))->type, "PNG image");
  EXPECT_EQ(model.row_at(row_named(model, "docs"))->type, "Folder");
  // Both one past the end and -1 give nullptr.
  EXPECT_EQ(model.row_at(model.rowCount()), nullptr);
  EXPECT_EQ(model.row_at(-1), nullptr);

  model.clear();
  EXPECT_EQ(model.rowCount(), 0);
  // clear() removes the rows but keeps the browse columns.
  EXPECT_TRUE(model.browse_columns());
}

TEST_F(ModelsTest, RowColourFollowsTheTypeText) {
  struct Case {
    const char* type;
    QColor colour;
  };
  // "Deleted " followed by a type name is grey, and "Compressed File" is red. The bare words and
  // the lower-case "deleted file" stay black, so matching is exact in case.
  const std::vector<Case> cases{
      {"Deleted PNG image", QColor(150, 150, 150)},
      {"Compressed File", QColor(255, 0, 0)},
      {"PNG image", QColor(0, 0, 0)},
      {"Folder", QColor(0, 0, 0)},
      {"Deleted", QColor(0, 0, 0)},  // the word alone is a type name, not the prefix
      {"deleted file", QColor(0, 0, 0)},
      {"Compressed", QColor(0, 0, 0)},
  };
  std::vector<EntryRow> rows;
  for (const Case& c : cases) {
    // Only the type text differs from row to row, so it alone decides the colour.
    rows.push_back({RecordKind::File, 0, "f", c.type, "1", "", "", "0"});
  }
  EntryListModel model(session(), mime);
  model.set_browse_columns(true);
  model.show_rows(rows);
  for (int row = 0; row < static_cast<int>(cases.size()); ++row) {
    // The colour is checked in the first and last columns, so it covers the whole row.
    for (int column : {0, 5}) {
      EXPECT_EQ(model.data(model.index(row, column), Qt::ForegroundRole).value<QColor>(),
                cases[row].colour)
          << cases[row].type;
    }
  }
}

// ---- Renaming ----------------------------------------------------------------------------

TEST_F(ModelsTest, NamesAreEditableOnlyInColumnZeroWhileSwitchedOn) {
  EntryListModel model(session(), mime);
  model.set_browse_columns(true);
  model.show_rows(rows_of(""));
  const int row = row_named(model, "readme.txt");
  const QModelIndex name = model.index(row, EntryListModel::Name);
  // Until set_editable(true), the name is not editable, setData is refused and the record keeps
  // its name.
  EXPECT_FALSE(model.flags(name) & Qt::ItemIsEditable);
  EXPECT_FALSE(model.setData(name, "other.txt"));
  EXPECT_EQ(session().files()[model.row_at(row)->record].name, "readme.txt");

  model.set_editable(true);
  EXPECT_TRUE(model.flags(name) & Qt::ItemIsEditable);
  // Even when editing is switched on, only the Name column accepts a new value.
  for (int column = 1; column < 6; ++column) {
    EXPECT_FALSE(model.flags(model.index(row, column)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(model.index(row, column), "x"));
  }
}

TEST_F(ModelsTest, RenamingAFileRowRenamesItsRecord) {
  EntryListModel model(session(), mime);
  model.set_browse_columns(true);
  model.set_editable(true);
  model.show_rows(rows_of("docs"));
  QSignalSpy renamed(&model, &EntryListModel::folder_renamed);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  const int row = row_named(model, "report.txt");
  const std::uint32_t record = model.row_at(row)->record;
  const QModelIndex name = model.index(row, 0);

  // A UTF-8 name with blanks is stored as typed, in both the record and the row.
  ASSERT_TRUE(model.setData(name, QString::fromUtf8("Bericht für 2024.txt")));
  EXPECT_EQ(session().files()[record].name, "Bericht für 2024.txt");
  EXPECT_EQ(model.row_at(row)->name, "Bericht für 2024.txt");
  EXPECT_EQ(model.data(name).toString(), QString::fromUtf8("Bericht für 2024.txt"));
  // One dataChanged is emitted. A file rename does not emit folder_renamed.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(renamed.count(), 0);

  // Texts that would not be a name keep the old one.
  for (const char* refused : {"", "a/b.txt", ".", "..", "../escape.txt"}) {
    EXPECT_FALSE(model.setData(name, QString::fromUtf8(refused))) << refused;
    EXPECT_EQ(session().files()[record].name, "Bericht für 2024.txt") << refused;
  }
  // A name holding a NUL character is refused as well.
  EXPECT_FALSE(model.setData(name, QString(QChar(0)) + "x"));
  // No refusal emitted any dataChanged.
  EXPECT_EQ(changed.count(), 1);
}

TEST_F(ModelsTest, RenamingAFolderRowRenamesItsRecordAndTellsTheTree) {
  EntryListModel list(session(), mime);
  FolderTreeModel folders(session(), tree(), "data");
  QObject::connect(&list, &EntryListModel::folder_renamed, &folders,
                   &FolderTreeModel::item_renamed);
  list.set_browse_columns(true);
  list.set_editable(true);
  list.show_rows(rows_of(""));
  QSignalSpy renamed(&list, &EntryListModel::folder_renamed);

  // Every folder of the root, so that tree items and list positions differ for some of them.
  int folders_renamed = 0;
  // A row's record indexes the directory records, while tree items are numbered separately.
  bool item_differs_from_record = false;
  for (int row = 0; row < list.rowCount(); ++row) {
    const EntryRow& entry = *list.row_at(row);
    if (entry.kind != RecordKind::Folder) {
      continue;
    }
    const std::uint32_t item = item_named(entry.name);
    // At least one folder must have item and record differ, which proves the signal carries the
    // tree item, not the record.
    item_differs_from_record |= item != entry.record;
    const std::string new_name = entry.name + " (2)";
    ASSERT_TRUE(list.setData(list.index(row, 0), QString::fromStdString(new_name)));
    ++folders_renamed;
    EXPECT_EQ(session().directories()[entry.record].name, new_name);
    ASSERT_EQ(renamed.count(), folders_renamed);
    // The signal's argument is the tree item, so the connected tree model repaints the right row.
    EXPECT_EQ(renamed.back()[0].value<std::uint32_t>(), item) << new_name;
    EXPECT_EQ(folders.data(folders.index_of_item(item)).toString().toStdString(), new_name);
  }
  // The root has four folders: lost+found, docs, the UTF-8 folder and empty_folder.
  EXPECT_EQ(folders_renamed, 4);
  EXPECT_TRUE(item_differs_from_record);
  // Paths are built from the records when asked for, so the renamed docs appears in the path of
  // its descendant.
  EXPECT_EQ(item_path(session(), tree(), item_named("docs (2)/sub/deeper")), "docs (2)/sub/deeper");
}

TEST(NameBytes, LongNamesAreCutAtACharacterBoundary) {
  struct Case {
    const char* label;
    std::string name;
    std::size_t kept;
  };
  const std::string e_acute = "é";  // 2 bytes
  const std::string euro = "€";     // 3 bytes
  const std::string smile = "😀";    // 4 bytes
  std::string two_byte_300;         // 'a' and 2-byte letters: 301 bytes, cut inside a letter
  two_byte_300 += 'a';
  for (int i = 0; i < 150; ++i) {
    two_byte_300 += e_acute;
  }
  // Names keep at most 255 bytes and are cut back to the start of a letter. For example, 253 'a'
  // plus € (3 bytes) is 256 bytes, and € cannot fit whole, so 253 remain. Two 4-byte letters after
  // 251 'a' keep the first letter, ending at exactly 255.
  const std::vector<Case> cases{
      {"short", "notes.txt", 9},
      {"exactly 255", std::string(255, 'x'), 255},
      {"ASCII 300", std::string(300, 'x'), 255},
      {"two-byte letters 301", two_byte_300, 255},
      {"2-byte across the limit", std::string(254, 'a') + e_acute, 254},
      {"2-byte ending at the limit", std::string(253, 'a') + e_acute + "b", 255},
      {"3-byte across the limit", std::string(253, 'a') + euro, 253},
      {"4-byte across the limit", std::string(252, 'a') + smile, 252},
      {"4-byte ending at the limit", std::string(251, 'a') + smile + smile, 255},
  };
  for (const Case& c : cases) {
    const std::string cut = name_bytes(QString::fromStdString(c.name));
    EXPECT_EQ(cut.size(), c.kept) << c.label;
    EXPECT_TRUE(valid_utf8(cut)) << c.label;
    // The kept text is always a leading part of the original bytes.
    EXPECT_EQ(cut, c.name.substr(0, cut.size())) << c.label;
  }
}

TEST_F(ModelsTest, ARenameLongerThanTheVolumeAllowsIsCut) {
  EntryListModel model(session(), mime);
  model.set_browse_columns(true);
  model.set_editable(true);
  model.show_rows(rows_of(""));
  const int row = row_named(model, "readme.txt");
  QString text = "a";
  for (int i = 0; i < 150; ++i) {
    text += QChar(0x00E9);  // é, 2 bytes in UTF-8
  }
  // The text is 1 + 150 × 2 = 301 bytes in UTF-8.
  ASSERT_EQ(text.toUtf8().size(), 301);
  ASSERT_TRUE(model.setData(model.index(row, 0), text));
  const std::string& stored = session().files()[model.row_at(row)->record].name;
  // The stored name is cut to 255 bytes and is still valid UTF-8. The row shows the stored name,
  // not the text typed.
  EXPECT_EQ(stored.size(), 255u);
  EXPECT_TRUE(valid_utf8(stored));
  EXPECT_EQ(model.row_at(row)->name, stored);
}

// ---- Type names and icons ----------------------------------------------------------------

TEST(MimeTypesTest, TypeNamesComeFromTheNameAlone) {
  MimeTypes mime;
  // The text type name is read from the database rather than written out. The test only checks
  // that it is a real type name, not the "TXT File" fallback, and differs from PNG's.
  const std::string png = mime.type_name("photo.png");
  const std::string text = mime.type_name("notes.txt");
  struct Case {
    const char* name;
    std::string type;
  };
  // The extension after the last dot decides the type, whatever its case. A name with no
  // extension, only a leading dot or a trailing dot is "File". An unknown extension is upper-cased
  // and followed by " File".
  const std::vector<Case> cases{
      {"photo.png", "PNG image"}, {"PHOTO.PNG", "PNG image"}, {"holiday.photo.Png", "PNG image"},
      {"notes.txt", text},        {"noext", "File"},          {".profile", "File"},
      {"trailing.", "File"},      {"data.zzqq", "ZZQQ File"}, {"DATA.ZzQq", "ZZQQ File"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mime.type_name(c.name), c.type) << c.name;
  }
  EXPECT_NE(text, "TXT File");
  EXPECT_NE(text, png);
}

TEST(MimeTypesTest, FilesOfOneKindShareOneIconAndUnknownKindsTheFallback) {
  const QIcon fallback = solid_icon(Qt::magenta);
  MimeTypes mime(fallback);
  EXPECT_FALSE(mime.icon("photo.png").isNull());
  // Files of one kind share one icon, whatever the case of the extension. Unknown kinds and names
  // without an extension get the fallback icon.
  EXPECT_EQ(mime.icon("photo.png").cacheKey(), mime.icon("OTHER.PNG").cacheKey());
  EXPECT_EQ(mime.icon("data.zzqq").cacheKey(), fallback.cacheKey());
  EXPECT_EQ(mime.icon("noext").cacheKey(), fallback.cacheKey());

  // Built without a fallback icon, MimeTypes still gives an unknown kind a non-null icon.
  MimeTypes styled;
  EXPECT_FALSE(styled.icon("data.zzqq").isNull());
}

}  // namespace
}  // namespace tarvik
