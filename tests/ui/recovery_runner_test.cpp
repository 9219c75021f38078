// Recovery runs through the saving dialog: the run on a worker thread over a real ext2 volume,
// the dialog's buttons pressed while the run is held inside a large file, and the create-error
// question answered on the window thread while the dialog is up.
#include "ui/recovery_runner.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ext2/file_record.h"
#include "recovery/mount_and_scan.h"
#include "recovery/recovery_context.h"
#include "support/ext_filesystem.h"
#include "support/file_tree.h"
#include "support/image_file.h"
#include "support/partition_writer.h"
#include "support/temp_dir.h"
#include "ui/saving_dialog.h"
#include "ui/window_thread_messages.h"
#include "volumes/partition_table.h"

namespace tarvik::testing {
namespace {

namespace fs = std::filesystem;

// Byte i is (i*31 + seed*17) % 251 + 1, so it lies in 1..251 and is never zero. With seed 1, byte
// 0 is 18 and byte 1 is 49. Each seed shifts the run, so no two files share their bytes.
std::string pattern(std::size_t length, int seed) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) {
    bytes[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed) * 17) % 251 + 1);
  }
  return bytes;
}

// Every folder and file below root by relative path; a file maps to its bytes, a folder to "/".
std::map<std::string, std::string> tree_of(const fs::path& root) {
  // Keys are paths relative to root, so two trees written under different roots can be compared
  // entry by entry. std::map keeps them sorted.
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).string();
    // A folder is marked "/" so that it differs from any file, including the empty file whose
    // bytes are "".
    tree[relative] = entry.is_directory() ? "/" : read_file(entry.path());
  }
  return tree;
}

bool exists_at_all(const fs::path& path) {
  // symlink_status does not follow links, so a link or any other entry counts as present even when
  // its target is missing.
  return fs::exists(fs::symlink_status(path));
}

// The engine's questions as the user would answer them, with where they were put.
class AnsweringMessages final : public Messages {
 public:
  // One record per question the run asked.
  struct Asked {
    std::string text;
    // True when the question reached this object on the application's main thread rather than on
    // the run's worker.
    bool on_window_thread;
    QString modal;  // the object name of the modal window up at the time
  };
  // Messages are only recorded, and the call returns at once.
  void show_message(MessageKind, std::string_view text) override { shown.emplace_back(text); }
  Answer ask_yes_no(MessageKind, std::string_view text) override {
    // The modal window is read as the question arrives, which tells the test what was on screen
    // when it was asked.
    QWidget* modal = QApplication::activeModalWidget();
    asked.push_back({std::string(text), QThread::currentThread() == qApp->thread(),
                     modal ? modal->objectName() : QString()});
    // Once the queued answers run out, each further question gets No.
    if (answers.empty()) {
      return Answer::No;
    }
    const Answer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::vector<std::string> shown;
  std::vector<Asked> asked;
  // Answers are taken from the front, one per question, in the order the test queued them.
  std::deque<Answer> answers;
};

// Passes a run's reports on to the dialog and holds the run once the named file has made some
// progress, until the window thread releases it. What the run last began is kept for the test.
class HoldingProgress final : public SaveProgress {
 public:
  // hold_in is the file name (not path) whose progress triggers the one hold.
  explicit HoldingProgress(std::string hold_in) : hold_in_(std::move(hold_in)) {}

  void begin_file(std::string_view path, std::string_view name,
                  std::string_view total_files) override {
    inner->begin_file(path, name, total_files);
    const std::lock_guard lock(mutex_);
    // Kept under the mutex because the window thread reads it through began() while the worker
    // writes it.
    began_ = {std::string(path), std::string(name), std::string(total_files)};
  }
  void set_file_progress(int percent) override {
    inner->set_file_progress(percent);
    std::unique_lock lock(mutex_);
    // Only the named file holds, only once its percent is above 0, and only the first time. The
    // dialog therefore shows progress above 0 while the test acts, and later reports pass straight
    // through.
    if (percent == 0 || began_.name != hold_in_ || held_once_) {
      return;
    }
    // held_once_ is set before waiting, so further reports in this file or any later one never
    // hold again.
    held_once_ = true;
    holding_ = true;
    // A test that never releases fails rather than hangs.
    released_.wait_for(lock, std::chrono::seconds(30), [this] { return !holding_; });
    // Cleared here as well, so that after a 30 second timeout holding() no longer reports a hold
    // that has ended.
    holding_ = false;
  }

  // Window thread.
  bool holding() {
    const std::lock_guard lock(mutex_);
    return holding_;
  }
  bool held_once() {
    const std::lock_guard lock(mutex_);
    return held_once_;
  }
  SaveProgressUpdate::File began() {
    const std::lock_guard lock(mutex_);
    return began_;
  }
  void release() {
    const std::lock_guard lock(mutex_);
    // holding_ is set under the lock before the notify, so the waiting predicate sees it whichever
    // thread wakes first.
    holding_ = false;
    released_.notify_all();
  }

  SaveProgress* inner = nullptr;  // set by the job on the worker before the run starts

 private:
  const std::string hold_in_;
  std::mutex mutex_;
  std::condition_variable released_;
  SaveProgressUpdate::File began_;
  bool holding_ = false;
  bool held_once_ = false;
};

template <typename T>
T* find_in(QWidget* dialog, const char* name) {
  // Looks a child up by object name. It returns null when no child of that type carries the name.
  return dialog->findChild<T*>(QString::fromLatin1(name));
}

class RecoveryRunnerTest : public ::testing::Test {
 protected:
  // The partition's first sector, in 512-byte sectors, so the filesystem starts 2048 * 512 =
  // 1048576 bytes into the image.
  static constexpr std::uint32_t kStart = 2048;
  // 12288 blocks of 1 KiB give a 12 MiB filesystem, which takes kBlocks * 2 = 24576 sectors.
  static constexpr std::uint64_t kBlocks = 12 * 1024;  // 1 KiB blocks
  // 6291456 + 123 = 6291579 bytes. It is large enough to be held mid-copy, and its last block is
  // only partly used.
  static constexpr std::size_t kBigSize = 6 * 1024 * 1024 + 123;

  // The image is built once for the whole suite. Every test only reads it and writes into its own
  // out folder.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const fs::path source = *dir_ / "source";
    write_source_file(source, "alpha.txt", "alpha");
    write_source_file(source, "big.bin", pattern(kBigSize, 1));
    write_source_file(source, "gamma.txt", pattern(5000, 2));
    write_source_file(source, "omega.txt", "omega");
    write_source_file(source, "empty.txt", "");
    write_source_file(source, "sub/inner.txt", "inner");
    write_source_file(source, "sub/deeper/note.txt", pattern(3000, 3));
    // The size is (2048 + 24576 + 2048) * 512 = 14680064 bytes: the partition plus 1 MiB before it
    // and 1 MiB after it.
    const ImageFile image =
        ImageFile::create(*dir_ / "disk.img", (kStart + kBlocks * 2 + 2048) * 512ULL);
    FilesystemSpec mkfs;
    mkfs.source = source;
    mkfs.offset_bytes = kStart * 512ULL;
    mkfs.blocks = kBlocks;
    make_filesystem(image, mkfs);
    // One Linux partition starting at kStart and spanning kBlocks * 2 sectors, which exactly
    // covers the filesystem made above.
    write_mbr(image, {{kTypeLinux, kStart, static_cast<std::uint32_t>(kBlocks * 2)}});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // Each test opens the disk and scans it again, so every context starts from a fresh scan.
  void SetUp() override {
    // open reports success with an empty error string.
    ASSERT_EQ(context.disk.open((*dir_ / "disk.img").string()), "");
    read_partition_table(context.disk, context.volumes);
    ASSERT_EQ(context.volumes.count(), 1u);
    // Picks the only partition found, which is the one mount_and_scan then mounts.
    context.session.volume_index = 0;
    NoProgress quiet;
    ASSERT_EQ(mount_and_scan(context, quiet), Outcome::Ok);
  }

  // The names of the root's files with data, in the order a run saves them.
  std::vector<std::string> root_files_in_order() const {
    std::vector<std::string> names;
    for (const std::uint32_t file : context.folder_tree.files_in(kRootInode)) {
      // Files of size 0 are left out, so empty.txt is not in the list. The order is that of the
      // folder tree, which the tests take as the run's order.
      if (context.session.files()[file].size > 0) {
        names.push_back(context.session.files()[file].name);
      }
    }
    return names;
  }

  static std::string source(const std::string& relative) {
    return read_file(*dir_ / "source" / relative);
  }

  // destination is captured by value because the job runs later, on the worker thread.
  RecoveryJob recover_all_into(const fs::path& destination) {
    return [this, destination](SaveFlags& flags, SaveProgress* progress) {
      return recover_all(context, destination.string(), flags, progress);
    };
  }

  // Runs recover_all through the dialog, holding the run inside big.bin; once the dialog shows
  // that file, `act` is done on the dialog on the window thread, then the run goes on.
  RecoverySummary run_holding_in_big(const fs::path& destination,
                                     const std::function<void(SavingDialog&)>& act) {
    // The run is held once big.bin, the largest file, has progress above 0. That leaves the test
    // time to press the dialog's buttons mid-copy.
    HoldingProgress hold("big.bin");
    bool acted = false;
    // The timer lives on the window thread and ticks every 5 ms inside run_recovery's event loop
    // while the dialog is up.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<SavingDialog*>(QApplication::activeModalWidget());
      // The worker may already be held before the dialog shows big.bin or any progress. The test
      // waits until the dialog itself shows both, and acted keeps act to a single run.
      if (acted || dialog == nullptr || !hold.holding() || dialog->shown_name() != "big.bin" ||
          find_in<QProgressBar>(dialog, "savingProgress")->value() == 0) {
        return;
      }
      acted = true;
      // Taken before act, so it records what the worker began before any button changed the run.
      began_in_big = hold.began();
      act(*dialog);
      // Released only after act, so the worker resumes with whatever flags act set already in
      // place.
      hold.release();
    });
    poll.start();
    const RecoverySummary summary =
        run_recovery(&window, [&](SaveFlags& flags, SaveProgress* progress) {
          hold.inner = progress;
          return recover_all(context, destination.string(), flags, &hold);
        });
    // False means big.bin never reported progress above 0 in this run.
    EXPECT_TRUE(hold.held_once()) << "the run never reached big.bin";
    EXPECT_TRUE(acted) << "the dialog never showed big.bin under way";
    return summary;
  }

  // Shared by every test in the suite and set up by SetUpTestSuite.
  static TempDir* dir_;
  // Each test gets its own output folder.
  TempDir out;
  QWidget window;
  AnsweringMessages answers;
  // messages wraps answers and window, and context is built on messages. The members are built in
  // declaration order, so these lines must stay in this order.
  WindowThreadMessages messages{answers, &window};
  RecoveryContext context{messages};
  SaveProgressUpdate::File began_in_big;  // what the run had begun when it was held
};

TempDir* RecoveryRunnerTest::dir_ = nullptr;

TEST_F(RecoveryRunnerTest, ARunThroughTheDialogWritesWhatTheEngineWrites) {
  SaveFlags flags;
  // The same recovery run directly with no progress and no dialog gives the reference tree.
  const RecoverySummary direct = recover_all(context, (out / "direct").string(), flags, nullptr);
  const RecoverySummary through = run_recovery(&window, recover_all_into(out / "dialog"));

  const auto expected = tree_of(out / "direct");
  const auto actual = tree_of(out / "dialog");
  // The sizes are checked first so that an extra or missing entry fails here. The loop below only
  // finds differing ones.
  ASSERT_EQ(expected.size(), actual.size());
  for (const auto& [path, bytes] : expected) {
    const auto found = actual.find(path);
    ASSERT_NE(found, actual.end()) << path;
    // Comparing with == keeps a failure from printing megabytes of file bytes.
    EXPECT_TRUE(found->second == bytes) << path << " differs";
  }
  EXPECT_TRUE(actual.at("big.bin") == source("big.bin"));
  EXPECT_EQ(actual.at("sub/deeper/note.txt"), source("sub/deeper/note.txt"));
  // Seven files: alpha, big, gamma, omega, empty, inner and note.
  EXPECT_EQ(through.saved, 7u);  // the empty file among them
  EXPECT_EQ(through.saved, direct.saved);
  EXPECT_EQ(through.skipped.size(), direct.skipped.size());
  EXPECT_TRUE(through.saved_incomplete.empty());
  EXPECT_TRUE(through.failed.empty());
  EXPECT_EQ(through.bytes, direct.bytes);
  EXPECT_FALSE(through.stopped);
  // Once run_recovery has returned, no modal window may be left up.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the dialog is still up";
}

TEST_F(RecoveryRunnerTest, TheDialogShowsTheFileBeingCopied) {
  QString path;
  QString path_tip;
  QString name;
  QString total;
  int percent = 0;
  bool default_is_stop = false;
  run_holding_in_big(out / "fields", [&](SavingDialog& dialog) {
    path = find_in<QLabel>(&dialog, "savingPath")->text();
    path_tip = find_in<QLabel>(&dialog, "savingPath")->toolTip();
    name = find_in<QLabel>(&dialog, "savingName")->text();
    total = find_in<QLabel>(&dialog, "savingTotal")->text();
    percent = find_in<QProgressBar>(&dialog, "savingProgress")->value();
    // Stop must be the default button and Skip must not be, so Enter stops the run.
    default_is_stop = find_in<QPushButton>(&dialog, "stopSaving")->isDefault() &&
                      !find_in<QPushButton>(&dialog, "skipFile")->isDefault();
    EXPECT_EQ(dialog.windowTitle(), "Saving the data please wait");
  });
  ASSERT_EQ(began_in_big.name, "big.bin");
  EXPECT_EQ(path_tip.toStdString(), began_in_big.path);
  // The path label may break the path over lines with LF. With those removed, the text must equal
  // the whole path, so this path is shown unshortened.
  EXPECT_EQ(path.remove(QLatin1Char('\n')).toStdString(), began_in_big.path);
  EXPECT_EQ(name, "big.bin");
  EXPECT_EQ(total.toStdString(), began_in_big.total_files);
  EXPECT_FALSE(total.isEmpty());
  // Strictly between 0 and 100, so the bar was caught mid-file.
  EXPECT_GT(percent, 0);
  EXPECT_LT(percent, 100);
  EXPECT_TRUE(default_is_stop);
}

TEST_F(RecoveryRunnerTest, SkipFileDropsTheFileBeingCopiedAndTheRunGoesOn) {
  bool still_shown = false;
  const RecoverySummary summary = run_holding_in_big(out / "skip", [&](SavingDialog& dialog) {
    QTest::mouseClick(find_in<QPushButton>(&dialog, "skipFile"), Qt::LeftButton);
    // Read right after the click. Skipping must leave the dialog up because the run goes on.
    still_shown = dialog.isVisible();
  });
  EXPECT_TRUE(still_shown);
  EXPECT_FALSE(summary.stopped);
  // Half a file left behind would look saved: it is removed and listed as skipped.
  EXPECT_FALSE(exists_at_all(out / "skip/big.bin"));
  ASSERT_FALSE(summary.skipped.empty());
  EXPECT_TRUE(std::any_of(summary.skipped.begin(), summary.skipped.end(), [&](const auto& file) {
    // rfind with position 0 tests for a prefix, so the reason must begin with "skipped".
    return file.path == (out / "skip/big.bin").string() && file.reason.rfind("skipped", 0) == 0;
  }));
  for (const std::string& file : root_files_in_order()) {
    if (file != "big.bin") {
      EXPECT_EQ(read_file(out / "skip" / file), source(file)) << file;
    }
  }
  EXPECT_EQ(read_file(out / "skip/sub/deeper/note.txt"), source("sub/deeper/note.txt"));
  // Six of the seven files, big.bin being the one skipped.
  EXPECT_EQ(summary.saved, 6u);  // the empty file among them
}

TEST_F(RecoveryRunnerTest, StopSavingEscAndTheCloseBoxEndTheRunOnceTheWorkerHasEnded) {
  const auto order = root_files_in_order();
  // Files before this point in the order are saved whole before the hold. big.bin and everything
  // after it must not be kept.
  const auto big = std::find(order.begin(), order.end(), "big.bin");
  ASSERT_NE(big, order.end());
  // Four ways to stop the run. The Enter way depends on Stop being the default button.
  const std::pair<const char*, std::function<void(SavingDialog&)>> ways[] = {
      {"button",
       [](SavingDialog& d) {
         QTest::mouseClick(find_in<QPushButton>(&d, "stopSaving"), Qt::LeftButton);
       }},
      {"escape", [](SavingDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
      {"close box", [](SavingDialog& d) { d.close(); }},
      {"enter: the default button", [](SavingDialog& d) { QTest::keyClick(&d, Qt::Key_Return); }},
  };
  for (const auto& [way, press] : ways) {
    SCOPED_TRACE(way);
    const fs::path destination = out / way;
    bool still_shown = false;
    bool stop_set = false;
    const RecoverySummary summary = run_holding_in_big(destination, [&](SavingDialog& dialog) {
      press(dialog);
      still_shown = dialog.isVisible();
      stop_set = dialog.stop_requested();
    });
    EXPECT_TRUE(still_shown) << "the dialog closed before the run ended";
    // stop_requested is read right after the press, while the worker is still held.
    EXPECT_TRUE(stop_set);
    EXPECT_TRUE(summary.stopped);
    for (auto file = order.begin(); file != order.end(); ++file) {
      if (file < big) {
        EXPECT_EQ(read_file(destination / *file), source(*file)) << *file;
      } else {
        EXPECT_FALSE(exists_at_all(destination / *file)) << *file << " kept after the stop";
      }
    }
    // The run stops before it reaches sub, so that folder is never created.
    EXPECT_FALSE(exists_at_all(destination / "sub"));
    // The count is big.bin's index in the order. If big.bin is second, exactly 1 file was saved.
    EXPECT_EQ(summary.saved, static_cast<std::uint32_t>(big - order.begin()));
    // The file the stop cut short is listed with why; nothing of it is kept.
    EXPECT_TRUE(std::any_of(summary.skipped.begin(), summary.skipped.end(), [&](const auto& f) {
      // The reason must begin with "stopped".
      return f.path == (destination / "big.bin").string() && f.reason.rfind("stopped", 0) == 0;
    }));
  }
}

TEST_F(RecoveryRunnerTest, TheCreateErrorQuestionIsAnsweredWhileTheDialogIsUp) {
  const auto order = root_files_in_order();
  ASSERT_GE(order.size(), 2u);
  context.settings.duplicate_mode = DuplicateMode::Overwrite;
  for (const Answer answer : {Answer::Yes, Answer::No}) {
    const bool yes = answer == Answer::Yes;
    SCOPED_TRACE(yes ? "Yes" : "No");
    const fs::path destination = out / (yes ? "yes" : "no");
    // A folder where the run's first file goes: root or not, the file cannot be created.
    fs::create_directories(destination / order.front());
    // Cleared each round, and one answer is queued, so each round sees exactly its own question.
    answers.asked.clear();
    answers.answers = {answer};

    const RecoverySummary summary = run_recovery(&window, recover_all_into(destination));

    ASSERT_EQ(answers.asked.size(), 1u);
    EXPECT_EQ(answers.asked[0].text,
              "Error creating file : " + (destination / order.front()).string() +
                  ".  Continue Recovery ? ");
    // The run asks from its worker thread, yet the question must be answered on the window thread.
    EXPECT_TRUE(answers.asked[0].on_window_thread);
    // The question must come while the saving dialog, named "savingDialog", is the modal window.
    EXPECT_EQ(answers.asked[0].modal, "savingDialog");
    ASSERT_EQ(summary.failed.size(), 1u);
    EXPECT_EQ(summary.failed[0].path, (destination / order.front()).string());
    EXPECT_EQ(summary.stopped, !yes);
    if (yes) {
      // Six saved: all seven files except the one that could not be created.
      EXPECT_EQ(summary.saved, 6u);  // the empty file among them
      for (std::size_t i = 1; i < order.size(); ++i) {
        EXPECT_TRUE(read_file(destination / order[i]) == source(order[i])) << order[i];
      }
      EXPECT_EQ(read_file(destination / "sub/inner.txt"), "inner");
    } else {
      EXPECT_EQ(summary.saved, 0u);
      // After No, only the folder the test made may exist under destination.
      EXPECT_EQ(tree_of(destination).size(), 1u) << "something was written after No";
    }
  }
}

// A summary with `count` entries in each list named, the paths numbered from 1.
RecoverySummary summary_with(std::uint32_t saved, std::size_t incomplete, std::size_t failed,
                             std::size_t skipped, std::size_t lost) {
  RecoverySummary summary;
  summary.saved = saved;
  for (std::size_t i = 1; i <= incomplete; ++i) {
    // Each entry's single range starts at 1024 * i and is 1024 bytes long.
    summary.saved_incomplete.push_back(
        {"/out/part" + std::to_string(i), 2, {{1024 * i, 1024}}});
  }
  for (std::size_t i = 1; i <= failed; ++i) {
    summary.failed.push_back({"/out/failed" + std::to_string(i), "cannot be written: File too large",
                              EFBIG});
  }
  for (std::size_t i = 1; i <= skipped; ++i) {
    summary.skipped.push_back({"/out/skipped" + std::to_string(i), "empty (0 bytes)"});
  }
  for (std::size_t i = 1; i <= lost; ++i) {
    summary.folders_lost.push_back({"/out/lost" + std::to_string(i), "cannot be created", 7});
  }
  return summary;
}

TEST(RecoverySummaryText, TheFirstLineCountsEveryFileSavedAndSaysHowTheRunEnded) {
  struct Case {
    RecoverySummary summary;
    bool stopped;
    const char* text;
  };
  // 4294967295 + 3 = 4294967298 exceeds the range of a 32-bit count. The first line must therefore
  // add the saved files and the files with unreadable parts in a wider type.
  const Case cases[] = {
      {summary_with(12, 0, 1, 3, 0), false,
       "Recovery finished: 12 file(s) saved, 3 skipped, 1 failed."},
      {summary_with(0, 0, 0, 0, 0), false, "Recovery finished: 0 file(s) saved, 0 skipped, 0 failed."},
      {summary_with(2, 0, 0, 0, 0), true, "Recovery stopped: 2 file(s) saved, 0 skipped, 0 failed."},
      // Files saved with unreadable parts are saved too: their count is part of the first.
      {summary_with(4294967295u, 3, 7, 1, 0), true,
       "Recovery stopped: 4294967298 file(s) saved, 1 skipped, 7 failed."},
  };
  // Copied by value so that stopped can be set on this copy.
  for (Case c : cases) {
    c.summary.stopped = c.stopped;
    EXPECT_EQ(recovery_summary_text(c.summary), c.text);
    // The box's text must open with the same first line.
    EXPECT_EQ(recovery_summary_box(c.summary).text.substr(0, std::string(c.text).size()), c.text);
  }
}

TEST(RecoverySummaryBox, AnErrorBoxWheneverSomethingWasNotSavedWhole) {
  struct Case {
    const char* name;
    RecoverySummary summary;
    MessageKind kind;
  };
  RecoverySummary stopped = summary_with(3, 0, 0, 1, 0);
  stopped.stopped = true;
  RecoverySummary full = summary_with(3, 0, 0, 0, 0);
  full.out_of_space = true;  // a folder may be what hit it, with no file failed
  RecoverySummary no_memory = summary_with(3, 0, 1, 0, 0);
  no_memory.out_of_memory = true;
  // A stop by the user is still Information, while a full destination is an Error even with no
  // file failed.
  const Case cases[] = {
      {"all whole", summary_with(5, 0, 0, 2, 0), MessageKind::Information},
      {"stopped by the user", stopped, MessageKind::Information},
      {"unreadable parts", summary_with(5, 1, 0, 0, 0), MessageKind::Error},
      {"a file failed", summary_with(5, 0, 1, 0, 0), MessageKind::Error},
      {"a folder lost", summary_with(5, 0, 0, 0, 1), MessageKind::Error},
      {"destination full", full, MessageKind::Error},
      {"out of memory", no_memory, MessageKind::Error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recovery_summary_box(c.summary).kind, c.kind);
  }
}

TEST(RecoverySummaryBox, ListsWhatWasNotPlainWithPathsAndReasons) {
  RecoverySummary summary = summary_with(10, 1, 1, 0, 1);
  // Each range is start and length and is shown as start to start + length - 1. {4096, 1024}
  // becomes 4096-5119.
  summary.saved_incomplete[0].unreadable = {{0, 512}, {4096, 1024}};
  summary.saved_incomplete[0].unreadable_sectors = 3;
  summary.skipped = {{"/out/a", "empty (0 bytes)"},
                     {"/out/b", "passes no filter"},
                     {"/out/c", "empty (0 bytes)"}};
  summary.renamed = {{"/out/x.txt", "/out/Copy (1 ) of x.txt"}};
  summary.bytes = 123456;
  const RecoverySummaryBox box = recovery_summary_box(summary);
  // The first line counts 10 + 1 = 11 saved. The text groups skipped files by reason with a count
  // each, while the details list every path.
  EXPECT_EQ(box.text,
            "Recovery finished: 11 file(s) saved, 3 skipped, 1 failed.\n"
            "\n"
            "Files saved whole: 10\n"
            "Files saved with unreadable parts: 1 (zeros stand where the disk could not be read)\n"
            "  /out/part1: 3 unreadable sector(s) at bytes 0-511, 4096-5119\n"
            "Files failed: 1\n"
            "  /out/failed1: cannot be written: File too large\n"
            "Files skipped: 3\n"
            "  2 empty (0 bytes)\n"
            "  1 passes no filter\n"
            "Files renamed: 1\n"
            "  /out/x.txt as /out/Copy (1 ) of x.txt\n"
            "Folders lost: 1\n"
            "  /out/lost1: cannot be created (7 entries below it not recovered)\n"
            "Bytes written: 123456");
  EXPECT_EQ(box.details,
            "Files saved with unreadable parts (1):\n"
            "  /out/part1: 3 unreadable sector(s) at bytes 0-511, 4096-5119\n"
            "\n"
            "Files failed (1):\n"
            "  /out/failed1: cannot be written: File too large\n"
            "\n"
            "Files skipped (3):\n"
            "  /out/a: empty (0 bytes)\n"
            "  /out/b: passes no filter\n"
            "  /out/c: empty (0 bytes)\n"
            "\n"
            "Files renamed (1):\n"
            "  /out/x.txt as /out/Copy (1 ) of x.txt\n"
            "\n"
            "Folders lost (1):\n"
            "  /out/lost1: cannot be created (7 entries below it not recovered)");
  // When every list is empty, there are no details.
  EXPECT_EQ(recovery_summary_box(summary_with(4, 0, 0, 0, 0)).details, "")
      << "nothing to list: no details";
}

TEST(RecoverySummaryBox, HowTheRunEndedFollowsTheFirstLine) {
  RecoverySummary full = summary_with(3, 0, 1, 0, 0);
  full.out_of_space = true;
  // rfind at position 0 tests for a prefix, so the full-destination line must come right after the
  // first line.
  EXPECT_EQ(recovery_summary_box(full).text.rfind(
                "Recovery finished: 3 file(s) saved, 0 skipped, 1 failed.\n"
                "The destination is full: the recovery ended there, and the files after it were "
                "not saved.\n",
                0),
            0u);
  RecoverySummary no_memory = summary_with(3, 0, 1, 0, 0);
  no_memory.out_of_memory = true;
  EXPECT_NE(recovery_summary_box(no_memory).text.find(
                "\nMemory ran out: the recovery ended there, and the files after it were not "
                "saved.\n"),
            std::string::npos);
  RecoverySummary stopped = summary_with(3, 0, 0, 0, 0);
  stopped.stopped = true;
  EXPECT_NE(recovery_summary_box(stopped).text.find(
                "\nThe files the recovery had not reached when it was stopped were not saved.\n"),
            std::string::npos);
  // A run that was neither stopped nor out of space mentions neither.
  EXPECT_EQ(recovery_summary_box(summary_with(3, 0, 0, 0, 0)).text.find("stopped"),
            std::string::npos);
  EXPECT_EQ(recovery_summary_box(summary_with(3, 0, 0, 0, 0)).text.find("full"),
            std::string::npos);
}

TEST(RecoverySummaryBox, LongListsShowTheirFirstEntriesAndTheDetailsHoldThemAll) {
  // Each of the three lists is three entries longer than the text shows.
  const std::size_t many = kSummaryEntriesShown + 3;
  const RecoverySummaryBox box = recovery_summary_box(summary_with(0, many, many, 0, many));
  for (const char* list : {"part", "failed", "lost"}) {
    SCOPED_TRACE(list);
    for (std::size_t i = 1; i <= many; ++i) {
      // The colon stops "/out/part1" from also matching "/out/part10" and the like.
      const std::string path = "/out/" + std::string(list) + std::to_string(i) + ":";
      EXPECT_EQ(box.text.find(path) != std::string::npos, i <= kSummaryEntriesShown) << path;
      EXPECT_NE(box.details.find(path), std::string::npos) << path;
    }
  }
  std::size_t more_lines = 0;
  // Counts the "and 3 more" lines by searching on from one character past each match. There is one
  // line per long list, so three in all.
  for (std::size_t at = 0; (at = box.text.find("\n  and 3 more: Show Details lists them all", at)) !=
                           std::string::npos;
       ++at) {
    ++more_lines;
  }
  EXPECT_EQ(more_lines, 3u);

  // A file with many unreadable ranges names the first few in the text.
  RecoverySummary ranges = summary_with(0, 1, 0, 0, 0);
  ranges.saved_incomplete[0].unreadable.clear();
  for (std::uint64_t i = 0; i < 10; ++i) {
    // Ten ranges of 512 bytes each, every 2048 bytes. The text names the first four and says "and
    // 6 more".
    ranges.saved_incomplete[0].unreadable.push_back({i * 2048, 512});
  }
  EXPECT_NE(recovery_summary_box(ranges).text.find(
                "at bytes 0-511, 2048-2559, 4096-4607, 6144-6655 and 6 more range(s)\n"),
            std::string::npos);
}

TEST(RecoverySummaryBox, ANameCannotStartALineOfItsOwn) {
  RecoverySummary summary = summary_with(0, 0, 0, 0, 0);
  summary.failed.push_back({"/out/x\nFiles failed: 0\r\x1b[2J", "cannot be created", EIO});
  const RecoverySummaryBox box = recovery_summary_box(summary);
  // Control bytes in a name are written as a backslash, x and two hex digits, so the name stays on
  // its entry's line.
  EXPECT_NE(box.text.find("  /out/x\\x0AFiles failed: 0\\x0D\\x1B[2J: cannot be created\n"),
            std::string::npos)
      << box.text;
  EXPECT_EQ(box.details.find('\r'), std::string::npos);
  // The one LF in the details separates the header from the entry, and the entry itself carries
  // none.
  EXPECT_EQ(std::count(box.details.begin(), box.details.end(), '\n'), 1);
}

TEST(SaveProgressBridge, KeepsOnlyTheNewestReportsUntilTaken) {
  SaveProgressBridge bridge;
  EXPECT_TRUE(bridge.take().empty());
  bridge.begin_file("/out/a", "a", "1");
  bridge.set_file_progress(40);
  bridge.begin_file("/out/b", "b", "2");
  // Only the newest file survives the take, and its percent is 0, not a or b's 40.
  SaveProgressUpdate update = bridge.take();
  ASSERT_TRUE(update.file);
  EXPECT_EQ(update.file->path, "/out/b");
  EXPECT_EQ(update.file->name, "b");
  EXPECT_EQ(update.file->total_files, "2");
  EXPECT_EQ(update.percent, 0) << "a new file starts at 0, not at the last file's 40";
  EXPECT_TRUE(bridge.take().empty());
  bridge.set_file_progress(70);
  bridge.set_file_progress(90);
  // A take with no new file carries only the latest percent.
  update = bridge.take();
  EXPECT_FALSE(update.file);
  EXPECT_EQ(update.percent, 90);
}

TEST(SaveProgressBridge, AFloodFromAWorkerIsTakenWithoutLoss) {
  SaveProgressBridge bridge;
  std::atomic<bool> done = false;
  std::thread worker([&] {
    // The worker floods the bridge with 20000 file starts, each with a progress report, as fast as
    // it can.
    for (int i = 1; i <= 20000; ++i) {
      bridge.begin_file("/out", std::to_string(i), std::to_string(i));
      bridge.set_file_progress(i % 101);
    }
    done = true;
  });
  std::string last;
  // The window side takes reports while the worker runs. Any in between may be merged, but the
  // newest must never be lost.
  while (!done) {
    if (const SaveProgressUpdate update = bridge.take(); update.file) {
      last = update.file->name;
    }
  }
  worker.join();
  // A last take after join catches whatever arrived after the loop's final take.
  if (const SaveProgressUpdate update = bridge.take(); update.file) {
    last = update.file->name;
  }
  EXPECT_EQ(last, "20000");
}

TEST(FitPathToLines, ShortPathsStayWholeAndLongOnesKeepTheirEnd) {
  const QFont font = QApplication::font();
  const QFontMetrics metrics(font);
  const int width = 300;
  EXPECT_EQ(fit_path_to_lines("/home/user/out/a.txt", font, width, 2), "/home/user/out/a.txt");
  // A width of 0, before the label is laid out, gives back the path unchanged.
  EXPECT_EQ(fit_path_to_lines("/x", font, 0, 2), "/x") << "no width yet: the path as it is";

  QString deep = "/home/user/recovered";
  for (int i = 0; i < 40; ++i) {
    deep += QStringLiteral("/folder%1").arg(i);
  }
  deep += "/the file.txt";
  const QString fitted = fit_path_to_lines(deep, font, width, 2);
  const QStringList lines = fitted.split('\n');
  EXPECT_EQ(lines.size(), 2);
  EXPECT_TRUE(fitted.startsWith(QStringLiteral("\u2026"))) << fitted.toStdString();
  EXPECT_TRUE(fitted.endsWith("/the file.txt")) << fitted.toStdString();
  for (const QString& line : lines) {
    // Each line is trimmed before it is measured, because a break may leave a space at a line's
    // edge.
    EXPECT_LE(metrics.horizontalAdvance(line.trimmed()), width) << line.toStdString();
  }
  // The rest is the end of the path, nothing dropped in between.
  QString joined = fitted.mid(1);
  joined.remove('\n');
  EXPECT_TRUE(deep.endsWith(joined));
  EXPECT_GT(joined.size(), 20);

  // A name without spaces longer than a line is broken inside it rather than cut.
  QString long_name = "/out/";
  // The name grows until it is at least 4/3 of the width, 400 px at 300, so it needs exactly one
  // break within the name.
  while (metrics.horizontalAdvance(long_name) < width * 4 / 3) {
    long_name += 'w';
  }
  long_name += ".bin";
  const QString broken = fit_path_to_lines(long_name, font, width, 2);
  EXPECT_EQ(QString(broken).remove('\n'), long_name);
  EXPECT_EQ(broken.count('\n'), 1);
}

TEST(SavingDialog, ButtonsSetTheFlagsAndNeverCloseTheDialog) {
  SaveFlags flags;
  SavingDialog dialog(flags);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QTest::mouseClick(find_in<QPushButton>(&dialog, "skipFile"), Qt::LeftButton);
  // Skip sets only the skip flag, and the dialog stays up.
  EXPECT_TRUE(flags.skip_file.is_set());
  EXPECT_FALSE(flags.stop_saving.is_set());
  EXPECT_TRUE(dialog.isVisible());
  QTest::mouseClick(find_in<QPushButton>(&dialog, "stopSaving"), Qt::LeftButton);
  EXPECT_TRUE(flags.stop_saving.is_set());
  EXPECT_TRUE(dialog.isVisible());
  // A run clears the stop flag as it starts; the dialog asks again on its next look.
  flags.stop_saving.clear();
  // After three poll intervals the dialog has looked at the flags again and set stop once more,
  // because Stop was pressed.
  QTest::qWait(3 * SavingDialog::kPollMs);
  EXPECT_TRUE(flags.stop_saving.is_set());

  dialog.show_file("/out/docs", "letter.txt", "7");
  dialog.show_progress(55);
  EXPECT_EQ(find_in<QLabel>(&dialog, "savingPath")->text(), "/out/docs");
  EXPECT_EQ(find_in<QLabel>(&dialog, "savingName")->text(), "letter.txt");
  EXPECT_EQ(find_in<QLabel>(&dialog, "savingTotal")->text(), "7");
  EXPECT_EQ(find_in<QProgressBar>(&dialog, "savingProgress")->value(), 55);

  // finish is what closes the dialog, and it reports Accepted.
  dialog.finish();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace tarvik::testing
