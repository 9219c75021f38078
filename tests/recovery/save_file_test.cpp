// Copying found files out: save_file over hand-made block lists on a disk held in memory, where
// holes, unreadable sectors and odd lists can be placed at will, and recovery runs and Open on
// real volumes that mke2fs filled.
#include "recovery/save_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "disk/disk.h"
#include "recovery/mount_and_scan.h"
#include "recovery/open_file.h"
#include "recovery/recovery_context.h"
#include "recovery/recovery_run.h"
#include "support/command.h"
#include "support/ext_filesystem.h"
#include "support/file_tree.h"
#include "support/memory_device.h"
#include "support/recorders.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;
namespace fs = std::filesystem;

// Replaces the whole file with the given bytes. The tests use it to plant files that are already
// there, such as the "old" copies, the link victim and the canary.
void write_file(const fs::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// Uses symlink_status, so a link counts as present even when it dangles, and a link planted at a
// name is never followed to its target.
bool exists_at_all(const fs::path& path) {
  return fs::exists(fs::symlink_status(path));
}

// Compares bytes without printing them: the sizes and the first offset that differs.
::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) {
    return ::testing::AssertionSuccess();
  }
  // The first position where the two differ. When one string is a prefix of the other, that
  // position is the shorter one's length.
  const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  return ::testing::AssertionFailure()
         << actual.size() << " bytes where " << expected.size() << " were expected; the first "
         << "difference is at byte " << (a - actual.begin());
}

// Records what save_file reports through SaveProgress. The two hooks run inside a save, so a test
// can press Skip or Stop at a chosen percent, or swap a folder just after the run has made it.
class RecordingSaveProgress final : public SaveProgress {
 public:
  // One begin_file call, with its three arguments kept as strings.
  struct Began {
    std::string path;
    std::string name;
    std::string total_files;
  };
  void begin_file(std::string_view path, std::string_view name,
                  std::string_view total_files) override {
    began.push_back({std::string(path), std::string(name), std::string(total_files)});
    // Cleared at every begin_file, so percents only ever holds the percents of the last file
    // begun.
    percents.clear();
  }
  void set_file_progress(int percent) override {
    percents.push_back(percent);
    // The call is recorded before the hook runs, so a flag the hook sets is already in percents
    // when save_file checks it.
    if (on_percent) {
      on_percent(percent);
    }
  }
  void folder_made(std::string_view path) override {
    if (on_folder) {
      on_folder(std::string(path));
    }
  }
  // Called with each folder path the run reports as made; RunTest uses it to replace a folder with
  // a link during the run.
  std::function<void(const std::string&)> on_folder;

  std::vector<Began> began;
  std::vector<int> percents;  // of the file begun last
  // Called with each percent right after it is recorded.
  std::function<void(int)> on_percent;
};

// A disk in memory holding a volume that starts at kVolumeStart, every sector's bytes distinct.
constexpr std::uint32_t kVolumeStart = 24;
// The volume always has 128 blocks, whatever the block size.
constexpr std::uint64_t kVolumeBlocks = 128;

// A Disk over an in-memory FaultyDevice. It keeps its own copy of the bytes so that a test can
// compute expected output, and a raw pointer to the device so that it can inspect the read
// requests after a save.
class MemoryVolume {
 public:
  explicit MemoryVolume(std::uint32_t block_size, std::set<std::uint64_t> bad_sectors = {})
      : disk_([] { return std::uint16_t{3}; }) {
    bytes_.resize(kVolumeStart * 512 + kVolumeBlocks * block_size);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
      // Each byte depends on its sector and its offset in that sector and is never 0, so a hole
      // written as zeros cannot be mistaken for data. For example, bytes 0 and 1 of sector 0 are 1
      // and 4, and byte 0 of sector 1 is 7 % 255 + 1 = 8.
      bytes_[i] = static_cast<std::uint8_t>((i / 512 * 7 + i % 512 * 3) % 255 + 1);
    }
    auto device = std::make_unique<FaultyDevice>(bytes_, std::move(bad_sectors));
    // The pointer is taken before ownership moves into disk_, and it stays valid as long as disk_
    // holds the device.
    device_ = device.get();
    disk_.attach(std::move(device), "memory");
    geometry_.volume_start = kVolumeStart;
    // A 4096-byte block spans 8 sectors and a 1024-byte block spans 2.
    geometry_.sectors_per_block = block_size / 512;
    geometry_.blocks_count = kVolumeBlocks;
  }

  // The bytes of block b as the disk holds them.
  std::string block(std::uint64_t b) const {
    // The block's first sector from the geometry, times 512, is its byte offset in bytes_.
    const auto first =
        bytes_.begin() + static_cast<std::ptrdiff_t>(geometry_.block_sector(b) * 512);
    return std::string(first, first + geometry_.block_size());
  }
  // The bytes a copy of the list must give: blocks in order, holes as zeros, cut at size.
  std::string expected(const BlockList& blocks, std::uint64_t size) const {
    std::string out;
    for (const std::uint64_t b : blocks) {
      // A 0 in the list is a hole and gives a block of zeros.
      out += b == 0 ? std::string(geometry_.block_size(), '\0') : block(b);
    }
    // The result is cut at size but never padded: when the list is shorter than the size, the
    // caller adds the missing zeros.
    return out.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size)));
  }
  // True when some read touched a sector of block b.
  bool read_any_of(std::uint64_t b) const {
    const std::uint64_t first = geometry_.block_sector(b);
    const std::uint64_t end = first + geometry_.sectors_per_block;
    // Two half-open sector ranges overlap when each starts before the other ends. For example, a 4
    // KiB block at sectors 32 to 39 is touched by a request starting at 36, whatever its length.
    return std::any_of(device_->requests().begin(), device_->requests().end(), [&](auto& r) {
      return r.first_sector < end && first < r.first_sector + r.sector_count;
    });
  }

  Disk& disk() { return disk_; }
  const FaultyDevice& device() const { return *device_; }
  const VolumeGeometry& geometry() const { return geometry_; }

 private:
  std::vector<std::uint8_t> bytes_;
  Disk disk_;
  FaultyDevice* device_ = nullptr;
  VolumeGeometry geometry_;
};

class SaveFileTest : public ::testing::Test {
 protected:
  // Rename is the default duplicate mode here, and progress is always passed, so every Recovery
  // save reports to the recorder.
  SaveContext context_for(MemoryVolume& volume, DuplicateMode mode = DuplicateMode::Rename) {
    return SaveContext{volume.disk(), volume.geometry(), filters, mode, messages, flags, &progress};
  }

  // Saves into the test folder; the name comes back in name.
  SaveResult save(SaveContext& context, const BlockList& blocks, std::string& name,
                  std::uint64_t size, SaveMode mode = SaveMode::Recovery) {
    // A fresh DestinationFolder is opened for each call, and only the SaveResult of the outcome is
    // returned.
    return save_file(context, blocks, open_folder(folder), name, size, mode).result;
  }
  static DestinationFolder open_folder(const std::string& path) {
    int error = 0;
    DestinationFolder opened = DestinationFolder::open(path, error);
    // On failure, the error value that open filled in is printed.
    EXPECT_TRUE(opened.is_open()) << path << ": " << std::strerror(error);
    return opened;
  }

  TempDir dir;
  const std::string folder = (dir / "out").string();
  RecordingMessages messages;
  FilterTable filters;
  SaveFlags flags;
  RecordingSaveProgress progress;

  // The out folder must exist before any save, because save_file writes into an opened folder and
  // does not make it.
  void SetUp() override { fs::create_directories(folder); }
};

// safe_file_name changes only '/', NUL and names made only of dots. host_safe_name also replaces
// the characters vfat refuses, so '\\' and ':' are kept by the first and turned into '_' by the
// second.
TEST(SafeFileName, OnlySlashNulAndNamesOfOnlyDotsChangeAndTheHostNameReplacesTheRest) {
  struct Case {
    std::string name;
    std::string safe;  // on a Linux destination
    std::string host;  // where the destination refuses the vfat set too
  };
  const Case cases[] = {
      {"a:b?c.txt", "a:b?c.txt", "a_b_c.txt"},
      {":*?\"<>|/\\", ":*?\"<>|_\\", "_________"},
      {"../../etc/passwd", ".._.._etc_passwd", ".._.._etc_passwd"},
      {std::string("a\0b", 3), "a_b", "a_b"},
      {".", "_", "_"},
      {"..", "__", "__"},
      {"...", "___", "___"},
      {".hidden.", ".hidden.", ".hidden."},
      {"Grüße:ファイル", "Grüße:ファイル", "Grüße_ファイル"},
      {"plain name.txt", "plain name.txt", "plain name.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(safe_file_name(c.name), c.safe) << c.name;
    EXPECT_EQ(host_safe_name(c.name), c.host) << c.name;
  }
}

// Each case gives the percents and the blocks that must not be read. A percent is bytes written so
// far times 100 over the size, reported after every write except the one that ends the file. For
// 5000 bytes in 4 KiB blocks that gives 0, then 4096*100/5000 = 81, and the 904-byte tail ends the
// file unreported.
TEST_F(SaveFileTest, CopiesTheListedBlocksUpToTheSize) {
  struct Case {
    const char* what;
    std::uint32_t block_size;
    BlockList blocks;
    std::uint64_t size;
    std::vector<int> percents;  // after begin_file's 0
    std::vector<std::uint64_t> never_read;
  };
  BlockList run_of_100;
  for (std::uint64_t b = 1; b <= 100; ++b) {
    run_of_100.push_back(b);
  }
  // For run_of_100, 64*1024*100/102390 = 64, which is the percent after a first read of 64
  // consecutive blocks. In the last case, 1024*100/1500 = 68 comes before block 3 is cut at byte
  // 1500, so blocks 5 and 7 are never reached.
  const Case cases[] = {
      {"5000 bytes over 4 KiB blocks: 4096, then 904", 4096, {3, 7}, 5000, {0, 81}, {}},
      {"holes are blocks of zeros, written together",
       1024,
       {5, 0, 0, 6},
       4 * 1024 - 100,
       {0, 25, 76},
       {}},
      {"a hole first", 2048, {0, 9}, 2 * 2048, {0, 50}, {}},
      {"blocks out of order", 2048, {9, 2, 5}, 3 * 2048, {0, 33, 66}, {}},
      {"consecutive blocks beyond one read", 1024, run_of_100, 100 * 1024 - 10, {0, 64}, {}},
      {"holes past the list are zeros up to the size", 4096, {3}, 3 * 4096, {0, 33}, {}},
      {"a file of holes only", 1024, {}, 5000, {0}, {}},
      {"blocks past the size are not read", 1024, {1, 3, 5, 7}, 1500, {0, 68}, {5, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryVolume volume(c.block_size);
    SaveContext context = context_for(volume);
    std::string name = "file.bin";
    ASSERT_EQ(save(context, c.blocks, name, c.size), SaveResult::Saved);
    std::string expected = volume.expected(c.blocks, c.size);
    // Zeros past the list's last block, up to the size.
    expected.resize(c.size, '\0');  // the file's end past its last block is a hole
    EXPECT_TRUE(same_bytes(read_file(dir / "out/file.bin"), expected));
    // bytes_written counts holes and zero padding too, so it always equals the size.
    EXPECT_EQ(context.bytes_written, c.size);
    EXPECT_EQ(progress.percents, c.percents);
    for (const std::uint64_t b : c.never_read) {
      EXPECT_FALSE(volume.read_any_of(b)) << "block " << b;
    }
    // Without this, the next case would meet the old file and, in Rename mode, write "Copy (1 ) of
    // file.bin" instead.
    fs::remove(dir / "out/file.bin");
  }
}

TEST_F(SaveFileTest, UnreadableSectorsComeOutAsZeros) {
  // Used only to compute sector numbers, because the bad sectors must be known when the volume is
  // built.
  MemoryVolume probe(4096);
  // The fourth sector of block 4 alone, inside the run of blocks 3 to 5.
  const std::uint64_t inside_run = probe.geometry().block_sector(4) + 3;
  const std::uint64_t whole_block = probe.geometry().block_sector(9);
  std::set<std::uint64_t> bad{inside_run};
  // All 8 sectors of block 9.
  for (std::uint64_t s = whole_block; s < whole_block + 8; ++s) {
    bad.insert(s);
  }
  MemoryVolume volume(4096, bad);
  SaveContext context = context_for(volume);
  // 3-4-5 are read in one request; 9, all unreadable, right after them must not show their data.
  const BlockList blocks{3, 4, 5, 9, 2};
  std::string name = "damaged.bin";
  const SaveOutcome outcome =
      save_file(context, blocks, open_folder(folder), name, 5 * 4096, SaveMode::Recovery);
  // Saved to its full size, but said to be incomplete, with the byte ranges the zeros stand for.
  ASSERT_EQ(outcome.result, SaveResult::SavedIncomplete);
  EXPECT_EQ(outcome.unreadable_sectors, 9u);
  // Block 4 is the second in the list, so its bad sector starts at 4096 + 3*512. Block 9 is the
  // fourth, so it covers 3*4096 for a whole 4096 bytes. Together that is 1 + 8 = 9 sectors.
  EXPECT_EQ(outcome.unreadable, (std::vector<ByteRange>{{4096 + 3 * 512, 512}, {3 * 4096, 4096}}));

  std::string expected = volume.expected(blocks, 5 * 4096);
  // The same two ranges are zeroed in the expected bytes.
  std::fill_n(expected.begin() + 4096 + 3 * 512, 512, '\0');
  std::fill_n(expected.begin() + 3 * 4096, 4096, '\0');
  EXPECT_TRUE(same_bytes(read_file(dir / "out/damaged.bin"), expected));
  // The damage is reported only in the outcome, with no message shown and no question asked.
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_TRUE(messages.asked.empty());
  // Each unreadable sector was tried alone as often as the retry count says.
  EXPECT_EQ(volume.device().single_reads_of(inside_run), 3u);
}

TEST_F(SaveFileTest, AnEmptyFileIsCreatedInARecoveryButNeverToOpen) {
  MemoryVolume volume(1024);
  // Overwrite mode, so the name used is always the one given.
  SaveContext context = context_for(volume, DuplicateMode::Overwrite);
  std::string name = "__init__.py";
  // An empty list with size 0 still creates a file of 0 bytes in a Recovery save.
  EXPECT_EQ(save(context, {}, name, 0, SaveMode::Recovery), SaveResult::Saved);
  EXPECT_TRUE(fs::is_regular_file(dir / "out/__init__.py"));
  EXPECT_EQ(fs::file_size(dir / "out/__init__.py"), 0u);
  // The counter starts at 1 and goes up once for each file that reaches the create step, so one
  // save gives 2.
  EXPECT_EQ(context.saved_file_counter, 2u);

  // A copy to open has nothing to show, and a stop set before it makes none either.
  std::string quiet = "empty.txt";
  // Size 0 decides the result even with block 3 listed: Quiet mode returns Empty and creates
  // nothing.
  EXPECT_EQ(save(context, {3}, quiet, 0, SaveMode::Quiet), SaveResult::Empty);
  flags.stop_saving.request();
  std::string stopped = "stopped.txt";
  // A stop that is already set returns Stopped before anything is created.
  EXPECT_EQ(save(context, {3}, stopped, 0, SaveMode::Recovery), SaveResult::Stopped);
  // Cleared so that later tests in this fixture are not stopped.
  flags.stop_saving.clear();
  EXPECT_FALSE(exists_at_all(dir / "out/empty.txt"));
  EXPECT_FALSE(exists_at_all(dir / "out/stopped.txt"));
  EXPECT_TRUE(messages.asked.empty());
}

TEST_F(SaveFileTest, AStopSavesNothingMoreAndASkipLastsOneFile) {
  MemoryVolume volume(1024);
  SaveContext context = context_for(volume);
  flags.stop_saving.request();
  for (const SaveMode mode : {SaveMode::Recovery, SaveMode::Quiet}) {
    std::string name = "after_stop.txt";
    // Both modes stop before begin_file is called.
    EXPECT_EQ(save(context, {3, 4}, name, 2048, mode), SaveResult::Stopped);
  }
  EXPECT_FALSE(exists_at_all(dir / "out/after_stop.txt"));
  EXPECT_TRUE(progress.began.empty());
  // Stopped saves never reach the create step, so the counter keeps its starting value of 1.
  EXPECT_EQ(context.saved_file_counter, 1u);

  // A skip pressed before a file starts belongs to the file before it.
  flags.stop_saving.clear();
  flags.skip_file.request();
  std::string name = "whole.txt";
  // The pending skip is consumed when this file starts, so the file is copied whole.
  EXPECT_EQ(save(context, {3, 5}, name, 2048), SaveResult::Saved);
  EXPECT_TRUE(same_bytes(read_file(dir / "out/whole.txt"), volume.expected({3, 5}, 2048)));
  EXPECT_FALSE(flags.skip_file.is_set());
}

// A file cut short by Skip File is removed rather than left looking whole; the next one is saved.
TEST_F(SaveFileTest, SkipFromTheProgressRemovesOnlyTheFileBeingCopied) {
  MemoryVolume volume(1024);
  SaveContext context = context_for(volume);
  const BlockList blocks{1, 3, 5, 7};
  bool pressed = false;
  // The hook presses Skip only once, at the first percent above 0, which is 25 after the first of
  // four blocks. A second press would skip the second file too.
  progress.on_percent = [&](int percent) {
    if (percent > 0 && !pressed) {
      pressed = true;
      flags.skip_file.request();
    }
  };
  std::string first = "first.bin";
  EXPECT_EQ(save(context, blocks, first, 4096), SaveResult::Skipped);
  std::string second = "second.bin";
  EXPECT_EQ(save(context, blocks, second, 4096), SaveResult::Saved);

  EXPECT_FALSE(exists_at_all(dir / "out/first.bin"));
  EXPECT_TRUE(same_bytes(read_file(dir / "out/second.bin"), volume.expected(blocks, 4096)));
  // These are the second file's percents, because begin_file cleared the first file's. A whole
  // 4-block file shows 0, 25, 50 and 75.
  EXPECT_EQ(progress.percents, (std::vector<int>{0, 25, 50, 75}));
  EXPECT_FALSE(flags.stop_saving.is_set());
}

TEST_F(SaveFileTest, StopFromTheProgressEndsTheFileAndEveryLaterOne) {
  MemoryVolume volume(1024);
  SaveContext context = context_for(volume);
  const BlockList blocks{1, 3, 5, 7};
  // Stop is requested at 50 and again at any later percent, and it stays set for every later save.
  progress.on_percent = [&](int percent) {
    if (percent >= 50) {
      flags.stop_saving.request();
    }
  };
  std::string first = "first.bin";
  EXPECT_EQ(save(context, blocks, first, 4096), SaveResult::Stopped);
  std::string second = "second.bin";
  EXPECT_EQ(save(context, blocks, second, 4096), SaveResult::Stopped);

  // The half-written file is removed, not left looking whole.
  EXPECT_FALSE(exists_at_all(dir / "out/first.bin"));
  EXPECT_FALSE(exists_at_all(dir / "out/second.bin"));
  // The second file is refused before begin_file, so only the first was ever begun.
  EXPECT_EQ(progress.began.size(), 1u);
}

// 11000 blocks of 4096 bytes is 45056000 bytes. Times 100 that exceeds 2^32 - 1 from block 10486
// on, so a 32-bit product would wrap in the last part of the run.
TEST_F(SaveFileTest, ProgressOfAFileAtTheThirtyTwoBitLimitIsComputedWithoutOverflow) {
  MemoryVolume volume(4096);
  SaveContext context = context_for(volume);
  // Holes only: nothing is read, but 11000 blocks (45 MB) pass the point where written * 100 no
  // longer fits 32 bits.
  BlockList holes;
  holes.append_holes(11000);
  const std::uint64_t size = 0xFFFFFFFF;
  std::string name = "large.bin";
  ASSERT_EQ(save(context, holes, name, size), SaveResult::Saved);

  // Holes are written 64 blocks at a time, with the progress after each write.
  constexpr std::uint64_t kBlocksPerWrite = 64;
  // 11000 blocks in writes of 64 take 172 writes, the last one of 56 blocks. Each gets a percent
  // after it, and the leading 0 makes 173. The stretch past the list up to the size adds none.
  ASSERT_EQ(progress.percents.size(), (holes.size() + kBlocksPerWrite - 1) / kBlocksPerWrite + 1);
  EXPECT_EQ(progress.percents.front(), 0);
  for (std::size_t i = 1; i < progress.percents.size(); ++i) {
    // After write i, min(i*64, 11000) blocks have been written.
    const std::uint64_t written = std::min<std::uint64_t>(i * kBlocksPerWrite, 11000) * 4096;
    ASSERT_EQ(progress.percents[i], static_cast<int>(written * 100 / size)) << "write " << i;
  }
  // 11000*4096*100 / 0xFFFFFFFF is 1.049, so the last percent is 1.
  EXPECT_EQ(progress.percents.back(), 1);
  // Written to its whole size, the holes past the list included, as a sparse file.
  EXPECT_EQ(fs::file_size(dir / "out/large.bin"), size);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "out/large.bin").c_str(), &info), 0);
  // st_blocks counts 512-byte units. Under 1 MiB allocated for a 4 GiB file shows that the holes
  // were not written as data.
  EXPECT_LT(info.st_blocks * 512, 1 << 20);
}

TEST_F(SaveFileTest, NamesAreMadeSafeAndJoinedToTheFolderWithOneSlash) {
  MemoryVolume volume(1024);
  // Both spellings of the folder must give a single '/' in the path the progress shows.
  for (const std::string& with : {folder, folder + "/"}) {
    SCOPED_TRACE(with);
    SaveContext context = context_for(volume, DuplicateMode::Overwrite);
    std::string name = "a:b/c.txt";
    ASSERT_EQ(save_file(context, {3}, open_folder(with), name, 10, SaveMode::Recovery).result,
              SaveResult::Saved);
    // save_file rewrites name in place to the name actually used.
    EXPECT_EQ(name, "a:b_c.txt");
    ASSERT_FALSE(progress.began.empty());
    EXPECT_EQ(progress.began.back().path, folder + "/a:b_c.txt");
    EXPECT_EQ(progress.began.back().name, "a:b_c.txt");
  }
  // Overwrite made the second pass replace the first, and only the file's 10 bytes were copied.
  EXPECT_TRUE(same_bytes(read_file(dir / "out/a:b_c.txt"), volume.block(3).substr(0, 10)));

  // A name of dots must not reach the folder above.
  for (const SaveMode mode : {SaveMode::Recovery, SaveMode::Quiet}) {
    SaveContext context = context_for(volume, DuplicateMode::Overwrite);
    // ".." would name the folder above the destination if it were used as it stands.
    std::string name = "..";
    ASSERT_EQ(save(context, {4}, name, 20, mode), SaveResult::Saved);
    EXPECT_EQ(name, "__");
  }
  EXPECT_TRUE(same_bytes(read_file(dir / "out/__"), volume.block(4).substr(0, 20)));
  // Only out may be in the test folder; any other entry means a save escaped the destination.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
      << "something was written beside the destination folder";
}

// Matching is case-insensitive: NOTES.TXT passes "*.txt". "txt" alone has no dot, so "*.txt" does
// not match it, and it is filtered. Quiet mode ignores the filters.
TEST_F(SaveFileTest, FiltersPassOverFilesInRecoveryModeOnly) {
  MemoryVolume volume(1024);
  ASSERT_TRUE(filters.add("*.txt"));
  ASSERT_TRUE(filters.add("REPORT"));
  struct Case {
    const char* name;
    SaveMode mode;
    SaveResult result;
  };
  const Case cases[] = {
      {"NOTES.TXT", SaveMode::Recovery, SaveResult::Saved},
      {"notes.txt", SaveMode::Recovery, SaveResult::Saved},
      {"my_report.doc", SaveMode::Recovery, SaveResult::Saved},
      {"image.png", SaveMode::Recovery, SaveResult::Filtered},
      {"txt", SaveMode::Recovery, SaveResult::Filtered},
      {"photo.jpg", SaveMode::Quiet, SaveResult::Saved},
  };
  SaveContext context = context_for(volume);
  std::uint32_t counted = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = c.name;
    EXPECT_EQ(save(context, {3}, name, 5, c.mode), c.result);
    EXPECT_EQ(exists_at_all(dir / "out" / c.name), c.result == SaveResult::Saved);
    // Only Recovery saves that were written are counted, since Quiet saves neither show progress
    // nor count.
    counted += c.result == SaveResult::Saved && c.mode == SaveMode::Recovery ? 1 : 0;
  }
  // Passed-over files neither show in the progress nor count.
  EXPECT_EQ(progress.began.size(), counted);
  // Plus the counter's starting value of 1.
  EXPECT_EQ(context.saved_file_counter, counted + 1);
}

TEST_F(SaveFileTest, DuplicateNamesFollowTheSetting) {
  MemoryVolume volume(1024);
  const std::string data = volume.block(3).substr(0, 100);
  struct Case {
    const char* what;
    DuplicateMode mode;
    SaveMode save_mode;
    std::vector<std::string> existing;  // files with the text "old" in the folder
    const char* name;                   // as the volume has it
    SaveResult result;
    const char* written;  // the name used, or nothing written
  };
  // Rename picks the lowest n for which "Copy (n ) of name" is free, so a gap at 1 is filled
  // before 3 is tried. It also applies after safe_file_name, as when "a/b" meets "a_b". Quiet mode
  // replaces an existing file whatever the setting.
  const Case cases[] = {
      {"rename: the first copy",
       DuplicateMode::Rename,
       SaveMode::Recovery,
       {"x.txt"},
       "x.txt",
       SaveResult::Saved,
       "Copy (1 ) of x.txt"},
      {"rename: the first free number",
       DuplicateMode::Rename,
       SaveMode::Recovery,
       {"x.txt", "Copy (1 ) of x.txt"},
       "x.txt",
       SaveResult::Saved,
       "Copy (2 ) of x.txt"},
      {"rename: a gap is used",
       DuplicateMode::Rename,
       SaveMode::Recovery,
       {"x.txt", "Copy (2 ) of x.txt"},
       "x.txt",
       SaveResult::Saved,
       "Copy (1 ) of x.txt"},
      {"rename: two names made alike by the safe name",
       DuplicateMode::Rename,
       SaveMode::Recovery,
       {"a_b"},
       "a/b",
       SaveResult::Saved,
       "Copy (1 ) of a_b"},
      {"a name a Linux host can hold is kept beside its look-alike",
       DuplicateMode::Overwrite,
       SaveMode::Recovery,
       {"a_b"},
       "a?b",
       SaveResult::Saved,
       "a?b"},
      {"rename: no duplicate",
       DuplicateMode::Rename,
       SaveMode::Recovery,
       {"other.txt"},
       "x.txt",
       SaveResult::Saved,
       "x.txt"},
      {"overwrite",
       DuplicateMode::Overwrite,
       SaveMode::Recovery,
       {"x.txt"},
       "x.txt",
       SaveResult::Saved,
       "x.txt"},
      {"skip",
       DuplicateMode::Skip,
       SaveMode::Recovery,
       {"x.txt"},
       "x.txt",
       SaveResult::SkippedExisting,
       nullptr},
      {"quiet mode overwrites whatever the setting",
       DuplicateMode::Skip,
       SaveMode::Quiet,
       {"x.txt"},
       "x.txt",
       SaveResult::Saved,
       "x.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty folder holding only its own existing files.
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const std::string& existing : c.existing) {
      write_file(dir / "out" / existing, "old");
    }
    SaveContext context = context_for(volume, c.mode);
    // began is cleared here, and percents is cleared by begin_file.
    progress.began.clear();
    std::string name = c.name;
    ASSERT_EQ(save(context, {3}, name, data.size(), c.save_mode), c.result);

    std::set<std::string> expected_files(c.existing.begin(), c.existing.end());
    if (c.written != nullptr) {
      EXPECT_EQ(name, c.written);
      EXPECT_TRUE(same_bytes(read_file(dir / "out" / c.written), data));
      expected_files.insert(c.written);
    }
    // Every existing file except the one overwritten must still hold "old".
    for (const std::string& existing : c.existing) {
      if (c.written == nullptr || existing != c.written) {
        EXPECT_EQ(read_file(dir / "out" / existing), "old") << existing;
      }
    }
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
      files.insert(entry.path().filename().string());
    }
    // The folder holds exactly the existing files plus the written one, so nothing else, such as a
    // temporary file, is left beside them.
    EXPECT_EQ(files, expected_files);
    // The progress shows the name and path the file is written under.
    if (c.written != nullptr && c.save_mode == SaveMode::Recovery) {
      ASSERT_EQ(progress.began.size(), 1u);
      EXPECT_EQ(progress.began[0].name, c.written);
      EXPECT_EQ(progress.began[0].path, folder + "/" + c.written);
    } else {
      EXPECT_TRUE(progress.began.empty());
    }
  }
}

TEST_F(SaveFileTest, ALinkAtTheNameCountsAsThereAndIsNeverFollowed) {
  MemoryVolume volume(1024);
  const fs::path victim = dir / "victim.txt";
  struct Case {
    DuplicateMode mode;
    SaveResult result;
  };
  // Rename writes beside the link, Skip leaves it alone, and Overwrite fails rather than replacing
  // the link or writing through it. Each is tried with a live link and with a dangling one.
  for (const Case& c : {Case{DuplicateMode::Rename, SaveResult::Saved},
                        Case{DuplicateMode::Skip, SaveResult::SkippedExisting},
                        Case{DuplicateMode::Overwrite, SaveResult::CreateFailed}}) {
    for (const bool dangling : {false, true}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(c.mode)) + (dangling ? " dangling" : ""));
      fs::remove_all(folder);
      fs::create_directories(folder);
      fs::remove(victim);
      if (!dangling) {
        write_file(victim, "must stay");
      }
      fs::create_symlink(victim, dir / "out/x.txt");
      // The answer Yes goes to the create-failure question that Overwrite raises.
      messages.answers = {Answer::Yes};
      SaveContext context = context_for(volume, c.mode);
      std::string name = "x.txt";
      EXPECT_EQ(save(context, {3}, name, 10), c.result);
      EXPECT_TRUE(fs::is_symlink(dir / "out/x.txt"));
      // With a dangling link, the victim must still not exist afterwards, so the link was not
      // followed to create its target.
      EXPECT_EQ(fs::exists(victim), !dangling);
      if (!dangling) {
        EXPECT_EQ(read_file(victim), "must stay");
      }
      // Only Rename writes a copy, under the first free number.
      EXPECT_EQ(exists_at_all(dir / "out/Copy (1 ) of x.txt"), c.mode == DuplicateMode::Rename);
    }
  }
}

TEST_F(SaveFileTest, ACreateFailureAsksWhetherToGoOn) {
  MemoryVolume volume(1024);
  struct Case {
    const char* what;
    bool plant_link;  // else a folder stands at the name
    Answer answer;
  };
  const Case cases[] = {
      {"folder, Yes", false, Answer::Yes},
      {"folder, No", false, Answer::No},
      {"link, Yes", true, Answer::Yes},
      {"link, No", true, Answer::No},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (c.plant_link) {
      write_file(dir / "target.txt", "must stay");
      fs::create_symlink(dir / "target.txt", dir / "out/blocked.txt");
    } else {
      // A folder at the name makes the create fail just as a link does.
      fs::create_directories(dir / "out/blocked.txt");
    }
    messages.asked.clear();
    messages.answers = {c.answer};
    // A No from the case before would otherwise still be set.
    flags.stop_saving.clear();
    SaveContext context = context_for(volume, DuplicateMode::Overwrite);
    std::string name = "blocked.txt";
    EXPECT_EQ(save(context, {3}, name, 10), SaveResult::CreateFailed);
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_EQ(messages.asked[0].kind, MessageKind::Error);
    // The exact question text, with the full path of the file that could not be created.
    EXPECT_EQ(messages.asked[0].text,
              "Error creating file : " + folder + "/blocked.txt.  Continue Recovery ? ");
    // No sets stop_saving, which ends every later save; Yes leaves it clear.
    EXPECT_EQ(flags.stop_saving.is_set(), c.answer == Answer::No);
    // The file reached the create step, so it was shown and counted.
    EXPECT_EQ(context.saved_file_counter, 2u);

    std::string next = "next.txt";
    // The next file is saved after Yes and refused as Stopped after No.
    EXPECT_EQ(save(context, {4}, next, 10),
              c.answer == Answer::Yes ? SaveResult::Saved : SaveResult::Stopped);
    EXPECT_EQ(exists_at_all(dir / "out/next.txt"), c.answer == Answer::Yes);
    if (c.plant_link) {
      EXPECT_EQ(read_file(dir / "target.txt"), "must stay");
    }
  }

  // Quiet mode fails without a word.
  fs::remove_all(folder);
  fs::create_directories(dir / "out/blocked.txt");
  messages.asked.clear();
  flags.stop_saving.clear();
  SaveContext context = context_for(volume, DuplicateMode::Overwrite);
  std::string name = "blocked.txt";
  // In Quiet mode the failure asks nothing and never sets stop_saving.
  EXPECT_EQ(save(context, {3}, name, 10, SaveMode::Quiet), SaveResult::CreateFailed);
  EXPECT_TRUE(messages.asked.empty());
  EXPECT_FALSE(flags.stop_saving.is_set());
}

TEST_F(SaveFileTest, TotalFilesCountsTheFilesThatReachTheCreateStep) {
  MemoryVolume volume(1024);
  ASSERT_TRUE(filters.add("*.txt"));
  fs::create_directories(dir / "out/blocked.txt");
  // The answer Yes goes to the question blocked.txt raises, so the saves go on.
  messages.answers = {Answer::Yes};
  SaveContext context = context_for(volume, DuplicateMode::Skip);
  // total_files shows the counter's value as the file reaches the create step, and the counter
  // then goes up. Starting at 7, the six shown files read 7 to 12 and leave 13.
  context.saved_file_counter = 7;
  const auto run = [&](const char* file, std::uint64_t size, DuplicateMode mode) {
    // The mode is changed on the same context between saves. The context also remembers the names
    // it has written, which is why a.txt comes back as a copy under Skip and Overwrite alike.
    context.duplicate_mode = mode;
    std::string name = file;
    return save(context, {3}, name, size);
  };
  EXPECT_EQ(run("a.txt", 10, DuplicateMode::Skip), SaveResult::Saved);
  EXPECT_EQ(run("b.png", 10, DuplicateMode::Skip), SaveResult::Filtered);
  // An empty file is created in a recovery: its name may be all a program needs of it.
  EXPECT_EQ(run("empty.txt", 0, DuplicateMode::Skip), SaveResult::Saved);
  // A name this run has already used is never skipped or replaced: both files are kept.
  EXPECT_EQ(run("a.txt", 10, DuplicateMode::Skip), SaveResult::Saved);
  // The create fails, but the file reached the create step, so it is shown and counted.
  EXPECT_EQ(run("blocked.txt", 10, DuplicateMode::Overwrite), SaveResult::CreateFailed);
  EXPECT_EQ(run("a.txt", 10, DuplicateMode::Overwrite), SaveResult::Saved);
  EXPECT_EQ(run("d.txt", 10, DuplicateMode::Skip), SaveResult::Saved);

  std::vector<std::pair<std::string, std::string>> shown;
  for (const auto& began : progress.began) {
    shown.emplace_back(began.name, began.total_files);
  }
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{{"a.txt", "7"},
                                                                     {"empty.txt", "8"},
                                                                     {"Copy (1 ) of a.txt", "9"},
                                                                     {"blocked.txt", "10"},
                                                                     {"Copy (2 ) of a.txt", "11"},
                                                                     {"d.txt", "12"}}));
  EXPECT_EQ(context.saved_file_counter, 13u);
  EXPECT_EQ(fs::file_size(dir / "out/empty.txt"), 0u);
}

TEST_F(SaveFileTest, QuietModeShowsNothing) {
  MemoryVolume volume(1024);
  SaveContext context = context_for(volume, DuplicateMode::Skip);
  std::string name = "quiet.txt";
  ASSERT_EQ(save(context, {3, 5, 7}, name, 3000, SaveMode::Quiet), SaveResult::Saved);
  EXPECT_TRUE(same_bytes(read_file(dir / "out/quiet.txt"), volume.expected({3, 5, 7}, 3000)));
  EXPECT_TRUE(progress.began.empty());
  EXPECT_TRUE(progress.percents.empty());
  EXPECT_EQ(context.saved_file_counter, 1u);
  EXPECT_EQ(context.bytes_written, 3000u);
}

// Recovery runs and Open on a real volume.
constexpr std::uint32_t kStart = 2048;
constexpr std::uint64_t kStartByte = std::uint64_t{kStart} * 512;
constexpr std::uint64_t kBlocks = 4096;  // of 1 KiB

// Bytes run from 1 to 253 and are never zero, and the seed shifts the sequence so that files
// differ. For example, seed 1 starts with 13 % 253 + 1 = 14.
std::string pattern(std::size_t length, int seed) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) {
    bytes[i] = static_cast<char>((i * 29 + static_cast<std::size_t>(seed) * 13) % 253 + 1);
  }
  return bytes;
}

// Builds a real image from a source tree with mke2fs at kStart and scans it into a fresh
// RecoveryContext. scan can run again after debugfs changes the image.
class RunTest : public ::testing::Test {
 protected:
  void source_file(const std::string& relative, const std::string& contents) {
    write_source_file(dir / "source", relative, contents);
  }

  // The usual source: small files, an empty one, one of 200 blocks and a subfolder.
  void usual_source() {
    source_file("alpha.txt", "alpha");
    source_file("beta.txt", pattern(3000, 1));
    // 200 KiB + 7 bytes is 201 blocks, long enough for a percent above 0 to be reported before the
    // copy ends.
    source_file("big.bin", pattern(200 * 1024 + 7, 2));
    source_file("gamma.txt", "gamma");
    source_file("empty.txt", "");
    source_file("sub/inner.txt", "inner");
  }

  void make_and_scan() {
    image.emplace(ImageFile::create(dir / "disk.img", kStartByte + kBlocks * 1024));
    FilesystemSpec mkfs;
    mkfs.source = dir / "source";
    mkfs.offset_bytes = kStartByte;
    mkfs.blocks = kBlocks;
    make_filesystem(*image, mkfs);
    scan();
  }

  void scan() {
    context = std::make_unique<RecoveryContext>(messages);
    ASSERT_EQ(context->disk.open(image->path().string()), "");
    // The second value is the volume's length in 512-byte sectors: 4096 blocks of 1 KiB make 8192.
    context->volumes.append({"v", static_cast<std::uint32_t>(kBlocks * 2), kStart, 0});
    // Selects the volume just appended.
    context->session.volume_index = 0;
    NoProgress quiet;
    ASSERT_EQ(mount_and_scan(*context, quiet), Outcome::Ok);
  }

  // The names of the root's files with data, in the order a run saves them.
  std::vector<std::string> root_files_in_order() const {
    // files_in gives indices into files(). With usual_source these are the five root files,
    // empty.txt among them.
    std::vector<std::string> names;
    for (const std::uint32_t file : context->folder_tree.files_in(kRootInode)) {
      names.push_back(context->session.files()[file].name);
    }
    return names;
  }

  // The first file with that name. A missing name records a failure and gives 0.
  std::uint32_t ordinal_of(const std::string& name) const {
    for (const FileRecord& file : context->session.files()) {
      if (file.name == name) {
        return file.ordinal;
      }
    }
    ADD_FAILURE() << "no file " << name;
    return 0;
  }

  std::string source(const std::string& relative) { return read_file(dir / "source" / relative); }

  TempDir dir;
  RecordingMessages messages;
  std::optional<ImageFile> image;
  std::unique_ptr<RecoveryContext> context;
  SaveFlags flags;
  RecordingSaveProgress progress;
};

TEST_F(RunTest, ACreateErrorInARunGoesOnOnYesAndEndsTheRunOnNo) {
  usual_source();
  make_and_scan();
  const auto order = root_files_in_order();
  // The five root files of usual_source.
  ASSERT_EQ(order.size(), 5u);
  context->settings.duplicate_mode = DuplicateMode::Overwrite;

  for (const Answer answer : {Answer::Yes, Answer::No}) {
    SCOPED_TRACE(answer == Answer::Yes ? "Yes" : "No");
    const fs::path out = dir / (answer == Answer::Yes ? "yes" : "no");
    // The first file the run comes to cannot be created.
    fs::create_directories(out / order.front());
    messages.asked.clear();
    messages.answers = {answer};
    const RecoverySummary summary = recover_all(*context, out.string(), flags, &progress);
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_EQ(messages.asked[0].text, "Error creating file : " + (out / order.front()).string() +
                                          ".  Continue Recovery ? ");
    ASSERT_EQ(summary.failed.size(), 1u);
    EXPECT_EQ(summary.failed[0].path, (out / order.front()).string());
    EXPECT_EQ(summary.stopped, answer == Answer::No);
    if (answer == Answer::Yes) {
      // The five are the four root files that remain plus sub/inner.txt. The failed file is listed
      // in failed, not counted as saved.
      EXPECT_EQ(summary.saved, 5u);  // the other four and sub/inner.txt
      for (std::size_t i = 1; i < order.size(); ++i) {
        EXPECT_TRUE(same_bytes(read_file(out / order[i]), source(order[i]))) << order[i];
      }
      EXPECT_EQ(read_file(out / "sub/inner.txt"), "inner");
    } else {
      EXPECT_EQ(summary.saved, 0u);
      std::set<std::string> left;
      for (const auto& entry : fs::directory_iterator(out)) {
        left.insert(entry.path().filename().string());
      }
      // After No, the run ends at once: nothing is saved, sub is not made, and only the planted
      // folder is there.
      EXPECT_EQ(left, (std::set<std::string>{order.front()}));
    }
  }
}

TEST_F(RunTest, SkipInARunRemovesOneFileAndStopEndsTheRun) {
  usual_source();
  make_and_scan();
  const auto order = root_files_in_order();
  const auto big = std::find(order.begin(), order.end(), "big.bin");
  ASSERT_NE(big, order.end());

  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stop" : "skip");
    const fs::path out = dir / (stop ? "stop" : "skip");
    // pressed is made fresh for each pass, so each pass presses once.
    bool pressed = false;
    progress.on_percent = [&](int percent) {
      // begin_file is recorded before any percent, so began.back() names the file being copied.
      if (percent > 0 && !pressed && progress.began.back().name == "big.bin") {
        pressed = true;
        (stop ? flags.stop_saving : flags.skip_file).request();
      }
    };
    const RecoverySummary summary = recover_all(*context, out.string(), flags, &progress);
    ASSERT_TRUE(pressed);
    EXPECT_EQ(summary.stopped, stop);

    // The file cut short is not left looking whole, and the summary says so.
    EXPECT_FALSE(exists_at_all(out / "big.bin"));
    EXPECT_EQ(
        std::count_if(summary.skipped.begin(), summary.skipped.end(),
                      [&](const SkippedFile& f) { return f.path == (out / "big.bin").string(); }),
        1);
    for (auto file = order.begin(); file != order.end(); ++file) {
      if (file == big) {
        continue;
      }
      // Root files after big.bin in the run's order must be missing after a stop; those before it
      // must be whole.
      if (stop && file > big) {
        EXPECT_FALSE(exists_at_all(out / *file)) << *file << " saved after the stop";
      } else {
        EXPECT_TRUE(same_bytes(read_file(out / *file), source(*file))) << *file;
      }
    }
    // sub is made only after the root's files, so a stop during big.bin leaves it unmade.
    EXPECT_EQ(exists_at_all(out / "sub"), !stop);
    if (!stop) {
      EXPECT_EQ(read_file(out / "sub/inner.txt"), "inner");
    }
    // After a stop, the count is the number of root files before big.bin. After a skip, it is the
    // other four plus sub/inner.txt.
    EXPECT_EQ(summary.saved, stop ? static_cast<std::uint32_t>(big - order.begin()) : 5u);
  }
}

TEST_F(RunTest, AFolderLinkPlantedAtTheDestinationIsNotEntered) {
  usual_source();
  make_and_scan();
  const fs::path out = dir / "out";
  fs::create_directories(dir / "elsewhere");
  fs::create_directories(out);
  // A link at the name of the folder the run must make, pointing outside the destination.
  fs::create_directory_symlink(dir / "elsewhere", out / "sub");

  const RecoverySummary summary = recover_all(*context, out.string(), flags, &progress);
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere")) << "the run wrote through the link";
  EXPECT_TRUE(fs::is_symlink(out / "sub"));
  EXPECT_TRUE(summary.failed.empty());
  // The refused folder is reported as lost, with how many entries it held, and not as a failed
  // file.
  ASSERT_EQ(summary.folders_lost.size(), 1u);
  EXPECT_EQ(summary.folders_lost[0].path, (out / "sub").string());
  EXPECT_EQ(summary.folders_lost[0].entries, 1u);  // sub/inner.txt
  EXPECT_EQ(summary.saved, 5u);                    // the root's files, the empty one among them
  EXPECT_TRUE(same_bytes(read_file(out / "big.bin"), source("big.bin")));
}

TEST_F(RunTest, AFileOfFourGiBOrMoreIsWrittenToItsWholeSize) {
  const std::string data = pattern(100 * 1024, 3);
  source_file("large.bin", data);
  make_and_scan();
  // The upper half of the size makes the file 4 GiB + 100 KiB; the scan keeps the lower half.
  run_debugfs(*image, kStartByte, {"sif /large.bin size_hi 1"}, true);
  scan();
  ASSERT_EQ(context->session.files().size(), 1u);
  const std::uint64_t whole_size = (std::uint64_t{1} << 32) + data.size();
  ASSERT_EQ(context->session.files()[0].size, whole_size);

  // The whole size reaches far past the 100 blocks of data: the file is written to that size, the
  // holes after its data as zeros that take no space.
  const auto check_copy = [&](const fs::path& path) {
    ASSERT_EQ(fs::file_size(path), whole_size);
    std::ifstream in(path, std::ios::binary);
    // Filled with 1s, so that any byte the read does not reach fails the zero check below.
    std::string head(data.size() + 4096, '\1');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_TRUE(same_bytes(head.substr(0, data.size()), data));
    // The 4096 bytes after the data must all be zeros.
    EXPECT_EQ(head.find_first_not_of('\0', data.size()), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // A file of over 4 GiB that takes less than 16 MiB on disk was written with holes.
    EXPECT_LT(info.st_blocks * 512, 16 << 20) << "the holes were written out";
  };
  const RecoverySummary whole = recover_all(*context, (dir / "whole").string(), flags, nullptr);
  EXPECT_EQ(whole.saved, 1u);
  check_copy(dir / "whole/large.bin");

  // When the inode no longer has the record's size, the record's size is what is written.
  run_debugfs(*image, kStartByte, {"sif /large.bin size_lo 102401"}, true);
  recover_all(*context, (dir / "changed").string(), flags, nullptr);
  check_copy(dir / "changed/large.bin");
}

// Reads the file at each call, which proves the copy was complete when it was handed over.
// associated is what open_file returns; when it is false, the test expects open_found_file to go
// on to open_file_with.
class RecordingShell final : public HostShell {
 public:
  bool open_file(const std::string& path) override {
    calls.emplace_back("open", path);
    contents.push_back(read_file(path));
    return associated;
  }
  void open_file_with(const std::string& path) override {
    calls.emplace_back("open with", path);
    contents.push_back(read_file(path));
  }

  bool associated = true;
  std::vector<std::pair<std::string, std::string>> calls;
  std::vector<std::string> contents;  // of the file at each call
};

// Points the temporary folder at a folder of the test while it lives.
class TemporaryFolderAt {
 public:
  // Remembers TMPDIR, or that it was unset, and points it at path, making the folder first.
  explicit TemporaryFolderAt(const fs::path& path) {
    if (const char* old = std::getenv("TMPDIR")) {
      old_ = old;
    }
    fs::create_directories(path);
    ::setenv("TMPDIR", path.c_str(), 1);
  }
  // Puts back the old value, or removes the variable if it had none.
  ~TemporaryFolderAt() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST_F(RunTest, OpenCopiesTheFileIntoAPrivateFolderAndHandsItToTheShell) {
  source_file("report.txt", pattern(5000, 4));
  source_file("a:b.txt", "unsafe name");
  source_file("empty.txt", "");
  make_and_scan();
  // The private folder must be made under dir/tmp, as the check of its parent below shows.
  const TemporaryFolderAt temporary(dir / "tmp");

  std::string first_folder;
  {
    PrivateTempFolder temp;
    const auto folder = temp.path();
    ASSERT_TRUE(folder.has_value());
    first_folder = *folder;
    EXPECT_EQ(fs::path(*folder).parent_path(), dir / "tmp");
    EXPECT_EQ(temp.path(), folder) << "one folder for the program's whole run";
    struct stat info {};
    // lstat rather than stat, so a link at the folder's path would not pass as a folder. The mode
    // must be exactly 0700.
    ASSERT_EQ(::lstat(folder->c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    struct Case {
      const char* what;
      const char* file;
      bool associated;
      bool with_chooser;
      std::vector<std::string> calls;
      const char* copied_as;
    };
    const Case cases[] = {
        {"a program is associated", "report.txt", true, false, {"open"}, "report.txt"},
        {"no program is associated",
         "report.txt",
         false,
         false,
         {"open", "open with"},
         "report.txt"},
        {"the chooser asked for", "report.txt", true, true, {"open with"}, "report.txt"},
        {"a name only vfat would refuse, kept", "a:b.txt", true, false, {"open"}, "a:b.txt"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      RecordingShell shell;
      shell.associated = c.associated;
      EXPECT_TRUE(open_found_file(*context, ordinal_of(c.file), c.with_chooser, temp, shell));
      // Copies keep the name the Linux host can hold, so a:b.txt keeps its colon.
      const std::string path = *folder + "/" + c.copied_as;
      ASSERT_EQ(shell.calls.size(), c.calls.size());
      for (std::size_t i = 0; i < c.calls.size(); ++i) {
        // Every call must receive the same copy path, and each copy must hold the source's bytes.
        EXPECT_EQ(shell.calls[i], std::make_pair(c.calls[i], path));
        EXPECT_EQ(shell.contents[i], source(c.file));
      }
    }
    // Opening a file again replaces the copy rather than adding another.
    std::set<std::string> copies;
    for (const auto& entry : fs::directory_iterator(*folder)) {
      copies.insert(entry.path().filename().string());
    }
    EXPECT_EQ(copies, (std::set<std::string>{"report.txt", "a:b.txt"}));

    // An empty file, or a key no file has, opens nothing.
    for (const std::uint32_t ordinal : {ordinal_of("empty.txt"), 999u}) {
      RecordingShell shell;
      EXPECT_FALSE(open_found_file(*context, ordinal, false, temp, shell));
      EXPECT_TRUE(shell.calls.empty());
    }
    EXPECT_FALSE(exists_at_all(fs::path(*folder) / "empty.txt"));
    EXPECT_TRUE(messages.asked.empty());
  }
  EXPECT_FALSE(exists_at_all(first_folder)) << "the private folder outlived the program";
}

TEST_F(RunTest, AFolderSwappedForALinkDuringTheRunIsNeverWrittenThrough) {
  usual_source();
  source_file("sub/deeper/x.txt", "deeper");
  make_and_scan();
  const fs::path out = dir / "out";
  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  write_file(outside / "canary.txt", "must stay");
  // Right after the run has made sub, someone moves it away and puts a link to outside there.
  bool swapped = false;
  // Runs when the run reports out/sub as made. The folder is moved to dir/moved and a link to
  // outside is put in its place, before anything is written into it.
  progress.on_folder = [&](const std::string& path) {
    if (path == (out / "sub").string()) {
      fs::rename(out / "sub", dir / "moved");
      fs::create_directory_symlink(outside, out / "sub");
      swapped = true;
    }
  };
  const RecoverySummary summary = recover_all(*context, out.string(), flags, &progress);
  ASSERT_TRUE(swapped);
  // Nothing went through the link: the run kept writing into the folder it had made and opened.
  std::set<std::string> in_outside;
  for (const auto& entry : fs::recursive_directory_iterator(outside)) {
    in_outside.insert(fs::relative(entry.path(), outside).string());
  }
  EXPECT_EQ(in_outside, (std::set<std::string>{"canary.txt"}));
  EXPECT_EQ(read_file(outside / "canary.txt"), "must stay");
  // The files meant for sub arrive in the moved folder, at any depth, so the run kept writing into
  // the folder it had made and opened.
  EXPECT_EQ(read_file(dir / "moved/inner.txt"), "inner");
  EXPECT_EQ(read_file(dir / "moved/deeper/x.txt"), "deeper");
  EXPECT_TRUE(summary.failed.empty());
  EXPECT_TRUE(summary.folders_lost.empty());
}

// A destination whose file system refuses what vfat refuses gets those characters replaced, and
// a name that then meets another recovered file's keeps both files.
TEST_F(RunTest, ADestinationThatRefusesANameGetsTheHostNameAndKeepsEveryFile) {
  source_file("a:b.txt", "with a colon");
  source_file("a_b.txt", "with an underscore");
  source_file("plain.txt", "plain");
  make_and_scan();
  const fs::path fat_image = dir / "fat.img";
  const fs::path mount_point = dir / "fat";
  fs::create_directories(mount_point);
  std::ofstream(fat_image).close();
  // 8 MiB of zeros for mkfs to format.
  fs::resize_file(fat_image, 8 << 20);
  // vfat where the kernel has it, else exFAT through FUSE on a loop device: both refuse ':'.
  std::string loop_device;
  // The mount is tried only when mkfs.vfat succeeded.
  const bool vfat =
      run_command({"mkfs.vfat", fat_image.string()}).exit_code == 0 &&
      run_command({"mount", "-o", "loop", fat_image.string(), mount_point.string()}).exit_code == 0;
  if (!vfat) {
    const CommandResult loop = run_command({"losetup", "-f", "--show", fat_image.string()});
    // losetup --show prints the device path on its first line.
    loop_device = loop.out.substr(0, loop.out.find('\n'));
    if (loop.exit_code != 0 || run_command({"mkfs.exfat", loop_device}).exit_code != 0 ||
        run_command({"mount.exfat-fuse", loop_device, mount_point.string()}).exit_code != 0) {
      // The loop device is detached only if it was attached.
      if (loop.exit_code == 0) {
        run_command({"losetup", "-d", loop_device});
      }
      GTEST_SKIP() << "cannot mount a vfat or exFAT volume here";
    }
  }
  // Declared after the skip, so it exists only once a volume is mounted. Its destructor unmounts
  // at the end of the test however the checks went, and it detaches the loop device only when
  // exFAT used one.
  struct Unmount {
    fs::path at;
    std::string loop;
    ~Unmount() {
      run_command({"umount", at.string()});
      if (!loop.empty()) {
        run_command({"losetup", "-d", loop});
      }
    }
  } unmount{mount_point, loop_device};

  // On this destination a:b.txt gets the host name a_b.txt, which meets the recovered a_b.txt;
  // Rename keeps both, one as "Copy (1 ) of a_b.txt".
  const RecoverySummary summary = recover_all(*context, mount_point.string(), flags, &progress);
  EXPECT_TRUE(summary.failed.empty());
  EXPECT_EQ(summary.saved, 3u);
  std::map<std::string, std::string> saved;
  for (const auto& entry : fs::directory_iterator(mount_point)) {
    if (entry.is_regular_file()) {
      saved[entry.path().filename().string()] = read_file(entry.path());
    }
  }
  // Which of the two comes first follows the folder's order; both are there with their own bytes.
  std::multiset<std::string> contents;
  for (const auto& [name, bytes] : saved) {
    contents.insert(bytes);
  }
  EXPECT_EQ(contents, (std::multiset<std::string>{"plain", "with a colon", "with an underscore"}));
  EXPECT_EQ(saved["plain.txt"], "plain");
  EXPECT_TRUE(saved.contains("a_b.txt"));
  EXPECT_TRUE(saved.contains("Copy (1 ) of a_b.txt"));
  // The file whose name the destination refused is listed as renamed, under its name on disk.
  bool colon_listed = false;
  // renamed gives the path under the file's name on disk and, in as, the path it was really
  // written to.
  for (const RenamedFile& renamed : summary.renamed) {
    if (renamed.path == (mount_point / "a:b.txt").string()) {
      colon_listed = true;
      EXPECT_EQ(read_file(renamed.as), "with a colon");
    }
  }
  EXPECT_TRUE(colon_listed);
}

}  // namespace
}  // namespace tarvik
