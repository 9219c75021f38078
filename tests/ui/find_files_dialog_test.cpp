// The Find File(s) dialog over a real scanned volume: its searches, the list it fills from the
// searching thread, and Stop Search held deterministically at the search's gate.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recovery/mount_and_scan.h"
#include "recovery/recovery_context.h"
#include "support/ext_filesystem.h"
#include "support/partition_writer.h"
#include "support/recorders.h"
#include "support/temp_dir.h"
#include "ui/find_files_dialog.h"
#include "ui/mime_types.h"
#include "volumes/partition_table.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;
namespace fs = std::filesystem;

// The volume starts at sector 2048, so 1 MiB of disk comes before it.
constexpr std::uint32_t kStart = 2048;
constexpr std::uint32_t kBlocks = 4096;  // of 1 KiB
// Sixty generated files give the search enough rows to be held part-way.
constexpr int kManyFiles = 60;
// The 60 files under many/ plus the five named ones (a.txt, TXTFILE, readme, docs/notes.TXT,
// docs/sub/photo.png) make 65.
constexpr int kAllFiles = kManyFiles + 5;

// Answers the stop question through a callback, so a test can look at the dialog while the
// question is up.
class AnsweringMessages final : public Messages {
 public:
  void show_message(MessageKind kind, std::string_view text) override {
    shown.push_back({kind, std::string(text)});
  }
  // Every question is recorded before it is answered. With no callback set the answer is No, so a
  // stray stop question leaves the search running.
  Answer ask_yes_no(MessageKind kind, std::string_view text) override {
    asked.push_back({kind, std::string(text)});
    return answer ? answer() : Answer::No;
  }

  // Both lists reuse RecordingMessages::Shown, pairing each message's kind with its text.
  std::vector<RecordingMessages::Shown> shown;
  std::vector<RecordingMessages::Shown> asked;
  std::function<Answer()> answer;
};

// One disk with an ext2 volume holding names made for the searches, scanned once for all tests.
struct SearchVolume {
  // Members are built in declaration order: the directory first, then messages, which context
  // keeps a reference to. So this order must not change.
  TempDir dir;
  RecordingMessages messages;
  RecoveryContext context{messages};

  SearchVolume() {
    const fs::path source = dir / "source";
    write_source_file(source, "a.txt", "12345");
    write_source_file(source, "TXTFILE", "no dot");
    write_source_file(source, "readme", "plain");
    write_source_file(source, "docs/notes.TXT", "notes");
    write_source_file(source, "docs/sub/photo.png", "not a png");
    for (int i = 0; i < kManyFiles; ++i) {
      write_source_file(source, "many/f" + std::to_string(i) + ".dat", "x");
    }
    const ImageFile image =
        ImageFile::create(dir / "disk.img", kStart * 512ULL + std::uint64_t{kBlocks} * 1024);
    // The MBR entry length is in 512-byte sectors: 4096 one-KiB blocks are 8192 sectors.
    write_mbr(image, {{kTypeLinux, kStart, kBlocks * 2}});
    FilesystemSpec mkfs;
    mkfs.label = "search";
    mkfs.source = source;
    mkfs.offset_bytes = kStart * 512ULL;
    mkfs.blocks = kBlocks;
    make_filesystem(image, mkfs);

    EXPECT_EQ(context.disk.open(image.path().string()), "");
    read_partition_table(context.disk, context.volumes);
    // The only partition is volume 0. It has to be chosen before mount_and_scan, which scans the
    // session's chosen volume.
    context.session.volume_index = 0;
    NoProgress quiet;
    // The scan fills the session and folder_tree that every test's dialog searches.
    EXPECT_EQ(mount_and_scan(context, quiet), Outcome::Ok);
  }
};

class FindFilesDialogTest : public ::testing::Test {
 protected:
  // The volume is built once before the first test and deleted after the last. Each test gets a
  // fresh dialog over the same scanned session.
  static void SetUpTestSuite() { volume = new SearchVolume; }
  static void TearDownTestSuite() {
    delete volume;
    volume = nullptr;
  }

  void SetUp() override { open(); }

  void open() {
    dialog = std::make_unique<FindFilesDialog>(volume->context.session, volume->context.folder_tree,
                                               messages, mime);
    // Widgets are found by object name. A renamed widget gives a null pointer, which the assertion
    // below catches.
    text = dialog->findChild<QLineEdit*>("searchText");
    start = dialog->findChild<QPushButton*>("startSearch");
    stop = dialog->findChild<QPushButton*>("stopSearch");
    results = dialog->findChild<QTableView*>("results");
    last_file = dialog->findChild<QLabel*>("lastFile");
    files_found = dialog->findChild<QLabel*>("filesFound");
    ASSERT_TRUE(text && start && stop && results && last_file && files_found);
    // The dialog is shown so that visibility, Escape and close() behave as in the running window.
    dialog->show();
  }

  // Starts a search for what and lets it run to its end.
  bool search(const QString& what) {
    text->setText(what);
    start->click();
    // qWaitFor keeps processing events while it waits, which lets the dialog move results from the
    // searching thread into the list. It gives false if the search is still running after 30 s.
    return QTest::qWaitFor([this] { return !dialog->searching(); }, 30000);
  }

  // This reads one column's display text for every row, in the model's own order.
  std::vector<std::string> column(int index) const {
    std::vector<std::string> texts;
    const QAbstractItemModel* model = results->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      texts.push_back(model->index(row, index).data().toString().toStdString());
    }
    return texts;
  }
  std::vector<std::string> sorted_names() const {
    // The names are sorted because rows arrive in the order the search walks the volume, which the
    // expectations do not fix.
    std::vector<std::string> names = column(0);
    std::sort(names.begin(), names.end());
    return names;
  }
  int rows() const { return results->model()->rowCount(); }
  std::string path_of(const std::string& name) const {
    const std::vector<std::string> names = column(0);
    const auto at = std::find(names.begin(), names.end(), name);
    return at == names.end() ? "<none>" : column(1)[static_cast<std::size_t>(at - names.begin())];
  }

  static SearchVolume* volume;
  AnsweringMessages messages;
  MimeTypes mime;
  std::unique_ptr<FindFilesDialog> dialog;
  QLineEdit* text = nullptr;
  QPushButton* start = nullptr;
  QPushButton* stop = nullptr;
  QTableView* results = nullptr;
  QLabel* last_file = nullptr;
  QLabel* files_found = nullptr;
};

// This is the definition of the static member, which the suite hooks set and clear.
SearchVolume* FindFilesDialogTest::volume = nullptr;

using Names = std::vector<std::string>;

TEST_F(FindFilesDialogTest, OpensReadyToSearch) {
  EXPECT_EQ(dialog->windowTitle(), "Find File(s)");
  EXPECT_EQ(start->text(), "&Start Search");
  EXPECT_EQ(stop->text(), "S&top Search");
  EXPECT_TRUE(start->isEnabled());
  EXPECT_TRUE(start->isDefault());
  EXPECT_FALSE(stop->isEnabled());
  EXPECT_EQ(rows(), 0);
  const QAbstractItemModel* model = results->model();
  ASSERT_EQ(model->columnCount(), 3);
  EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "File Name");
  EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "Path");
  EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), "Size");
  // Column widths are in pixels.
  EXPECT_EQ(results->columnWidth(0), 150);
  EXPECT_EQ(results->columnWidth(1), 250);
  EXPECT_EQ(results->columnWidth(2), 95);
  EXPECT_TRUE(results->showGrid());
  EXPECT_EQ(results->selectionBehavior(), QAbstractItemView::SelectRows);
}

TEST_F(FindFilesDialogTest, SearchesByPatternWordAndNothing) {
  // Results list names in capitals (a.txt shows as A.TXT). Only files are found; folders such as
  // docs and many never appear.
  Names every{"A.TXT", "NOTES.TXT", "PHOTO.PNG", "README", "TXTFILE"};
  Names dotted{"A.TXT", "NOTES.TXT", "PHOTO.PNG"};
  for (int i = 0; i < kManyFiles; ++i) {
    every.push_back("F" + std::to_string(i) + ".DAT");
    dotted.push_back("F" + std::to_string(i) + ".DAT");
  }
  std::sort(every.begin(), every.end());
  std::sort(dotted.begin(), dotted.end());
  // Patterns with * match without regard to case, so "*.txt" finds NOTES.TXT. "*.*" requires a
  // dot, which leaves out README and TXTFILE. A word with no wildcard matches anywhere in the
  // name, so "txt" also finds TXTFILE. Empty text finds nothing.
  const struct {
    const char* text;
    Names names;
  } cases[] = {
      {"*.TXT", {"A.TXT", "NOTES.TXT"}},
      {"*.txt", {"A.TXT", "NOTES.TXT"}},
      {"*.*", dotted},
      {"*", every},
      {"txt", {"A.TXT", "NOTES.TXT", "TXTFILE"}},
      {"", {}},
      {"nothing-like-it", {}},
  };
  // One dialog for all: each Start begins with an empty list.
  for (const auto& c : cases) {
    // A fresh spy for each case makes the count exactly one per search.
    QSignalSpy finished(dialog.get(), &FindFilesDialog::search_finished);
    ASSERT_TRUE(search(c.text)) << c.text;
    EXPECT_EQ(finished.count(), 1) << c.text;
    EXPECT_EQ(sorted_names(), c.names) << c.text;
    EXPECT_EQ(files_found->text(), QString::number(c.names.size())) << c.text;
    // The last-file label shows the final row added, which is the last row in the unsorted model,
    // or nothing when no row was found.
    EXPECT_EQ(last_file->text().toStdString(), c.names.empty() ? "" : column(0).back()) << c.text;
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
  }
}

TEST_F(FindFilesDialogTest, RowsShowPathSizeAndIcon) {
  ASSERT_TRUE(search("*"));
  EXPECT_EQ(path_of("A.TXT"), "/");
  EXPECT_EQ(path_of("NOTES.TXT"), "/docs");
  EXPECT_EQ(path_of("PHOTO.PNG"), "/docs/sub");
  EXPECT_EQ(path_of("F7.DAT"), "/many");
  const Names names = column(0);
  const auto a = std::find(names.begin(), names.end(), "A.TXT") - names.begin();
  const QModelIndex name_cell = results->model()->index(static_cast<int>(a), 0);
  EXPECT_EQ(results->model()->index(static_cast<int>(a), 2).data().toString(), "5");
  EXPECT_FALSE(name_cell.data(Qt::DecorationRole).value<QIcon>().isNull());
}

TEST_F(FindFilesDialogTest, StopAnsweredNoResumesAndTheWholeResultArrives) {
  // The gate holds the searching thread after five results. This gives a fixed point at which Stop
  // is pressed.
  dialog->pause_gate().pause_after(5);
  bool stop_enabled_while_asked = true;
  bool held_while_asked = false;
  // The callback runs while the question is open, so it samples the Stop button and the gate
  // mid-question.
  messages.answer = [&] {
    stop_enabled_while_asked = stop->isEnabled();
    held_while_asked = dialog->pause_gate().paused();
    return Answer::No;
  };
  text->setText("*");
  start->click();
  // Straight after the click, before any events run, Start is already disabled and Stop enabled.
  EXPECT_FALSE(start->isEnabled());
  EXPECT_TRUE(stop->isEnabled());
  // The test waits until the thread has actually reached the gate before pressing Stop.
  ASSERT_TRUE(QTest::qWaitFor([this] { return dialog->pause_gate().paused(); }, 10000));
  stop->click();
  ASSERT_EQ(messages.asked.size(), 1u);
  EXPECT_EQ(messages.asked[0].kind, MessageKind::Question);
  EXPECT_EQ(messages.asked[0].text, "Do you want to stop file searching ?");
  // While the question was up, Stop was disabled and the search stayed held at the gate. Answering
  // No enabled Stop again and released the gate.
  EXPECT_FALSE(stop_enabled_while_asked);
  EXPECT_TRUE(held_while_asked);
  EXPECT_TRUE(stop->isEnabled());
  EXPECT_FALSE(dialog->pause_gate().paused());

  ASSERT_TRUE(QTest::qWaitFor([this] { return !dialog->searching(); }, 30000));
  // The search resumed from where it was held and lost nothing, so all 65 rows arrive.
  EXPECT_EQ(rows(), kAllFiles);
  EXPECT_EQ(files_found->text(), QString::number(kAllFiles));
  EXPECT_TRUE(start->isEnabled());
  EXPECT_FALSE(stop->isEnabled());
}

TEST_F(FindFilesDialogTest, StopAnsweredYesKeepsTheRowsSoFarAndNoMore) {
  dialog->pause_gate().pause_after(5);
  messages.answer = [] { return Answer::Yes; };
  QSignalSpy finished(dialog.get(), &FindFilesDialog::search_finished);
  text->setText("*");
  start->click();
  ASSERT_TRUE(QTest::qWaitFor([this] { return dialog->pause_gate().paused(); }, 10000));
  stop->click();
  // Yes ends the search within the click itself: searching() is already false and search_finished
  // has fired once.
  EXPECT_FALSE(dialog->searching());
  EXPECT_EQ(finished.count(), 1);
  EXPECT_EQ(rows(), 5);
  EXPECT_EQ(files_found->text(), "5");
  EXPECT_EQ(last_file->text().toStdString(), column(0).back());
  EXPECT_TRUE(start->isEnabled());
  EXPECT_FALSE(stop->isEnabled());
  // The test waits three of the dialog's kTakeIntervalMs periods. The count staying at five shows
  // that nothing the thread had found after the gate is added later.
  QTest::qWait(3 * FindFilesDialog::kTakeIntervalMs);
  EXPECT_EQ(rows(), 5);

  // A new search after a stopped one runs to its end.
  ASSERT_TRUE(search("*"));
  EXPECT_EQ(rows(), kAllFiles);
}

TEST_F(FindFilesDialogTest, ClosingIsRefusedWhileSearching) {
  // pause() with no count holds the search before its first result, so it stays running until
  // resume().
  dialog->pause_gate().pause();
  text->setText("*");
  start->click();
  ASSERT_TRUE(dialog->searching());
  // Escape would normally reject a QDialog. Here it is ignored while the search runs.
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  EXPECT_TRUE(dialog->isVisible());
  // QWidget::close returns false when the close is refused.
  EXPECT_FALSE(dialog->close());
  EXPECT_TRUE(dialog->isVisible());

  dialog->pause_gate().resume();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !dialog->searching(); }, 30000));
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  EXPECT_FALSE(dialog->isVisible());
  // Once the search has ended, Escape rejects the dialog as usual.
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST_F(FindFilesDialogTest, DeletingTheDialogEndsAHeldSearch) {
  // The destructor has to end a search parked at the gate. The test's result is that the reset
  // returns at all rather than hanging.
  dialog->pause_gate().pause();
  text->setText("*");
  start->click();
  ASSERT_TRUE(dialog->searching());
  dialog.reset();  // must not wait for a resume that never comes
  SUCCEED();
}

// A volume's worth of names made by hand: two hundred thousand files in a few folders.
TEST(FindFilesDialogLarge, TheWindowKeepsAnsweringWhileTwoHundredThousandFilesAreFound) {
  constexpr std::uint32_t kFiles = 200000;
  RecordingMessages recorded;
  ScanSession session(recorded);
  // Ten folders, inodes 100 to 109, sit directly under the root inode.
  for (std::uint32_t folder = 0; folder < 10; ++folder) {
    ASSERT_TRUE(session.add_directory_record("folder" + std::to_string(folder), 100 + folder,
                                             kRootInode, folder, 0, 1700000000,
                                             RecordKind::Folder));
    // The counts are kept in step with each record added by hand.
    ++session.folder_count;
  }
  for (std::uint32_t i = 0; i < kFiles; ++i) {
    // File i gets inode 1000 + i and folder 100 + i % 10, so each folder holds 20000 files. For
    // example, file 13 is inode 1013 in folder 103.
    session.add_file_record("file" + std::to_string(i) + ".txt", 1000 + i, 100 + i % 10, i, i,
                            1700000000, RecordKind::File);
    ++session.file_count;
  }
  NoProgress quiet;
  const FolderTree tree = build_folder_tree(session, quiet);

  AnsweringMessages messages;
  MimeTypes mime;
  FindFilesDialog dialog(session, tree, messages, mime);
  dialog.show();
  dialog.findChild<QLineEdit*>("searchText")->setText("*.txt");

  // A timer of the window's own thread: the longest gap between its ticks is how long the window
  // went without answering.
  QElapsedTimer clock;
  qint64 last_tick = 0;
  qint64 longest_gap = 0;
  QTimer ticker;
  // Ticks are due every 10 ms, so a gap much longer than that means the event loop was busy.
  ticker.setInterval(10);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    longest_gap = std::max(longest_gap, now - last_tick);
    last_tick = now;
  });
  clock.start();
  ticker.start();
  dialog.findChild<QPushButton*>("startSearch")->click();
  // The search must finish within 120 s. The ticker is stopped only afterwards, so the whole
  // search is measured.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.searching(); }, 120000));
  ticker.stop();

  EXPECT_EQ(dialog.findChild<QTableView*>("results")->model()->rowCount(),
            static_cast<int>(kFiles));
  EXPECT_EQ(dialog.findChild<QLabel*>("filesFound")->text(), QString::number(kFiles));
  // The last record added, file199999.txt, is expected as the last file found, shown in capitals.
  EXPECT_EQ(dialog.findChild<QLabel*>("lastFile")->text(), "FILE199999.TXT");
  // No gap between ticks may reach one second.
  EXPECT_LT(longest_gap, 1000) << "ms without answering";
}

}  // namespace
}  // namespace tarvik
