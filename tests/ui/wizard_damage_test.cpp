// The wizard on a disk that cannot be read whole and a destination that cannot take everything:
// the browse step says what the scan missed, and the box at the end of a run names every file
// that was not saved whole. The disk is the flow image made by mke2fs; where its blocks lie comes
// from debugfs, what the files hold from the tree mke2fs copied.
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QLabel>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "support/debugfs_stat.h"
#include "support/ext_filesystem.h"
#include "support/file_tree.h"
#include "support/image_file.h"
#include "support/memory_device.h"
#include "support/temp_dir.h"
#include "ui/recovery_runner.h"
#include "wizard_fixture.h"
#include "wizard_images.h"

namespace tarvik::testing {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The first sector of each data block of a file or folder of the flow volume, by logical block.
std::map<std::uint64_t, std::uint64_t> data_sectors(const std::string& path) {
  const ImageFile image(WizardImages::get().flow);
  const std::uint64_t offset = WizardImages::kStart * 512ULL;
  const DebugfsStats stats = parse_debugfs_stats(run_debugfs(image, offset, {"stats"}));
  const DebugfsInode inode = parse_debugfs_stat(run_debugfs(image, offset, {"stat " + path}));
  std::map<std::uint64_t, std::uint64_t> sectors;
  for (const auto& [logical, physical] : inode.data_blocks) {
    sectors[logical] = WizardImages::kStart + physical * (stats.block_size / 512);
  }
  return sectors;
}

std::uint64_t block_size() {
  const ImageFile image(WizardImages::get().flow);
  return parse_debugfs_stats(run_debugfs(image, WizardImages::kStart * 512ULL, {"stats"}))
      .block_size;
}

class WizardDamageTest : public WizardTest {
 protected:
  void SetUp() override {
    open({WizardImages::get().flow});
    list_volumes();
  }

  // The flow disk from here on, with the given sectors unreadable.
  void make_unreadable(std::set<std::uint64_t> sectors) {
    const ImageFile image(WizardImages::get().flow);
    window_->context().disk.attach(
        std::make_unique<FaultyDevice>(image.read_bytes(0, image.size()), std::move(sectors)),
        WizardImages::get().flow.string());
  }

  // Runs Recover All into folder; the box it ended with.
  RecordingMessages::Shown recover_all_into(const fs::path& folder) {
    prompts_.folders = {folder.string()};
    prompts_.shown.clear();
    prompts_.details_shown.clear();
    c().actions.recover_all->trigger();
    EXPECT_EQ(prompts_.shown.size(), 1u);
    EXPECT_EQ(prompts_.details_shown.size(), 1u);
    return prompts_.shown.empty() ? RecordingMessages::Shown{} : prompts_.shown.back();
  }
  std::string details() const {
    return prompts_.details_shown.empty() ? "" : prompts_.details_shown.back();
  }

  bool status_shown() const { return !c().status_line->isHidden(); }
  std::string status() const { return c().status_line->text().toStdString(); }

  TempDir dir_;
};

TEST_F(WizardDamageTest, AFileWithUnreadableSectorsIsListedAsSavedWithUnreadableParts) {
  const std::string file = "docs/deep/deeper/note.txt";
  const std::uint64_t block = block_size();
  const auto sectors = data_sectors("/" + file);
  ASSERT_GE(sectors.size(), 2u);
  std::set<std::uint64_t> bad;
  for (std::uint64_t s = 0; s < block / 512; ++s) {
    bad.insert(sectors.at(1) + s);
  }
  make_unreadable(bad);
  scan_first_volume();
  EXPECT_FALSE(status_shown()) << "the scan reads no file data, so it missed nothing: "
                               << status();

  const auto box = recover_all_into(dir_ / "out");
  const auto source = files_below(WizardImages::get().source);
  const fs::path saved = dir_ / "out" / file;
  EXPECT_EQ(box.kind, MessageKind::Error);
  EXPECT_EQ(box.text.rfind("Recovery finished: " + std::to_string(source.size()) +
                               " file(s) saved, 0 skipped, 0 failed.",
                           0),
            0u)
      << box.text;
  EXPECT_TRUE(contains(box.text, "\nFiles saved whole: " + std::to_string(source.size() - 1) +
                                     "\nFiles saved with unreadable parts: 1"))
      << box.text;
  const std::string line = saved.string() + ": " + std::to_string(bad.size()) +
                           " unreadable sector(s) at bytes " + std::to_string(block) + "-" +
                           std::to_string(2 * block - 1);
  EXPECT_TRUE(contains(box.text, "\n  " + line + "\n")) << box.text;
  EXPECT_TRUE(contains(details(), "\n  " + line)) << details();

  // Full size, zeros where the disk gave nothing, the rest as it was.
  std::string expected = source.at(file);
  std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(block), block, '\0');
  EXPECT_TRUE(read_file(saved) == expected);
  auto others = files_below(dir_ / "out");
  others.erase(file);
  auto source_others = source;
  source_others.erase(file);
  EXPECT_EQ(others, source_others);
}

TEST_F(WizardDamageTest, AnUnreadableFolderBlockIsNamedInTheStatusLineAndTheSummary) {
  const auto sectors = data_sectors("/many");
  ASSERT_EQ(sectors.size(), 1u) << "the 40 names of many/ fit in one block";
  const std::uint64_t per_block = block_size() / 512;
  std::set<std::uint64_t> bad;
  for (std::uint64_t s = 0; s < per_block; ++s) {
    bad.insert(sectors.at(0) + s);
  }
  make_unreadable(bad);
  scan_first_volume();
  ASSERT_EQ(window_->step(), WizardWindow::Browse) << "damage does not end the browse step";
  EXPECT_TRUE(status_shown());
  EXPECT_EQ(status().rfind(std::string(kScanIncomplete), 0), 0u) << status();
  EXPECT_TRUE(contains(status(), "1 folder(s) could not be read whole (" +
                                     std::to_string(bad.size()) + " unreadable sectors)"))
      << status();
  EXPECT_TRUE(prompts_.shown.empty()) << "a damaged scan is not an error to dismiss";

  // What can be read is there; the folder's entries are not.
  const QAbstractItemModel& list = *window_->list_model();
  EXPECT_NE(row_named(list, "readme.txt"), -1);
  const int many = row_named(list, "many");
  ASSERT_NE(many, -1);
  window_->open_row(many);
  EXPECT_EQ(window_->list_model()->rowCount(), 0);
  EXPECT_TRUE(status_shown()) << "browsing keeps the status line";

  const auto box = recover_all_into(dir_ / "out");
  EXPECT_EQ(box.kind, MessageKind::Error);
  EXPECT_TRUE(contains(box.text, "\nFolders lost: 1\n  " + (dir_ / "out" / "many").string() +
                                     ": " + std::to_string(bad.size()) + " unreadable sector(s)"))
      << box.text;

  // Back and a scan of the same volume again clears the line only when nothing is missed.
  QTest::mouseClick(c().back, Qt::LeftButton);
  EXPECT_FALSE(status_shown());
  make_unreadable({});
  scan_first_volume();
  EXPECT_FALSE(status_shown()) << status();
}

// Runs Recover All into a destination that cannot take every file, and checks that the box lists
// each file that failed with the system's reason, and that nothing cut short stays behind.
// Returns the paths the box listed as failed.
class FullDestinationTest : public WizardDamageTest {
 protected:
  std::vector<std::string> recover_into_full(const fs::path& destination, int error) {
    scan_first_volume();
    const auto box = recover_all_into(destination);
    EXPECT_EQ(box.kind, MessageKind::Error);
    EXPECT_EQ(box.text.rfind("Recovery finished: ", 0), 0u) << box.text;
    EXPECT_TRUE(prompts_.asked.empty()) << "no question per failed file";

    // Every file there is whole.
    const auto source = files_below(WizardImages::get().source);
    for (const auto& [relative, bytes] : files_below(destination)) {
      const auto original = source.find(relative);
      if (original == source.end()) {
        ADD_FAILURE() << relative << " is not in the volume";
        continue;
      }
      EXPECT_TRUE(bytes == original->second) << relative << " is not whole";
    }
    // The failed files, each with the reason, none left behind.
    std::vector<std::string> failed;
    std::istringstream lines(details());
    const std::string reason = std::string(": cannot be written: ") + std::strerror(error);
    bool in_failed = false;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("Files failed (", 0) == 0) {
        in_failed = true;
      } else if (line.rfind("  ", 0) != 0) {
        in_failed = false;
      } else if (in_failed) {
        const std::size_t at = line.find(reason);
        EXPECT_NE(at, std::string::npos) << line;
        failed.push_back(line.substr(2, at - 2));
        EXPECT_FALSE(fs::exists(failed.back())) << failed.back() << " left behind";
        if (failed.size() <= kSummaryEntriesShown) {
          EXPECT_TRUE(contains(box.text, "\n  " + line.substr(2) + "\n")) << box.text;
        }
      }
    }
    EXPECT_TRUE(contains(box.text, "\nFiles failed: " + std::to_string(failed.size()) + "\n"));
    return failed;
  }
};

// Restores a resource limit and a signal's handling when it ends.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail with EFBIG
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = SIG_DFL;
};

TEST_F(FullDestinationTest, FilesPastTheFileSizeLimitAreListedAsFailedAndRemoved) {
  constexpr std::size_t kLimit = 1024;
  std::set<std::string> too_large;
  for (const auto& [relative, bytes] : files_below(WizardImages::get().source)) {
    if (bytes.size() > kLimit) {
      too_large.insert((dir_ / "out" / relative).string());
    }
  }
  ASSERT_FALSE(too_large.empty());
  std::vector<std::string> failed;
  {
    const FileSizeLimit limit(kLimit);
    failed = recover_into_full(dir_ / "out", EFBIG);
  }
  EXPECT_EQ(std::set<std::string>(failed.begin(), failed.end()), too_large);
  // The run went on past them: every other file is there.
  EXPECT_EQ(files_below(dir_ / "out").size() + too_large.size(),
            files_below(WizardImages::get().source).size());
  EXPECT_FALSE(contains(prompts_.shown.back().text, "destination is full"));
}

TEST_F(FullDestinationTest, AFullVolumeEndsTheRunWithOneLineAndNoFileCutShort) {
  const fs::path mount_point = dir_ / "tiny";
  fs::create_directories(mount_point);
  if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
  }
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mount_point};

  const std::vector<std::string> failed = recover_into_full(mount_point / "out", ENOSPC);
  const std::string& text = prompts_.shown.back().text;
  EXPECT_TRUE(contains(text, "\nThe destination is full: the recovery ended there")) << text;
  EXPECT_LT(files_below(mount_point / "out").size(), files_below(WizardImages::get().source).size());
  // A folder may be what met the full volume; then no file failed, but the folder is lost.
  if (failed.empty()) {
    EXPECT_TRUE(contains(text, std::string(": cannot be created: ") + std::strerror(ENOSPC)))
        << text;
  }
}

}  // namespace
}  // namespace tarvik::testing
