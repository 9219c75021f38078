// tarvik search, and --search for the scan commands, on images whose partition table is gone: the
// volumes must come back where mke2fs put them.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "support/command.h"
#include "support/ext_filesystem.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;

// Builds a disk image with two ext2 volumes at known sectors and no partition table, runs the
// tarvik binary against it, and checks the output, exit codes and error messages of search, ls and
// disks. The SearchCommandTest fixture creates the blank image in a temporary directory, but the
// volumes appear only after a test calls put_volumes, so tests that skip it see an empty image.
// JSON results are compared with sector numbers worked out from the constants below. Checksums
// taken before and after search and ls show those commands leave the image unchanged. The Ctrl-C
// test builds its own larger image and signals a running child process.
constexpr std::uint64_t kMiB = 1024 * 1024;

// The 1 KiB-block volume: 5 groups of 256 blocks.
constexpr std::uint32_t kSmallStart = 2048;
// At 1 KiB per block this is 1,310,720 bytes, the 2560 sectors that search must report as the
// first volume's size.
constexpr std::uint32_t kSmallBlocks = 1280;
// The 4 KiB-block volume: 5 groups of 1024 blocks, holding a few files.
constexpr std::uint32_t kBigStart = 8192;
// 5120 blocks of 4096 bytes make 40960 sectors, the second volume's expected size.
constexpr std::uint32_t kBigBlocks = 5120;

// Puts the tarvik binary path before the given arguments and returns the captured exit code,
// stdout and stderr.
CommandResult tarvik(const std::vector<std::string>& args) {
  std::vector<std::string> argv{TARVIK_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv);
}

class SearchCommandTest : public ::testing::Test {
 protected:
  // The size is 4 MiB up to the big volume, plus its 20 MiB, plus 1 MiB spare: 26 MiB in all. The
  // space in the file name is kept because the disks test expects it back as the model.
  SearchCommandTest()
      : image(ImageFile::create(dir / "lost table.img",
                                std::uint64_t{kBigStart} * 512 + kBigBlocks * 4096ULL + kMiB)) {}

  // Sector 0 stays zero: no partition table says where the volumes are.
  void put_volumes() {
    // No block_size is set here, so this is the 1 KiB-block volume. "-g 256" gives 256 blocks per
    // group, which turns 1280 blocks into 5 groups and puts the backup superblocks at the fixed
    // sectors the range test relies on.
    FilesystemSpec small;
    small.label = "small";
    small.offset_bytes = std::uint64_t{kSmallStart} * 512;
    small.blocks = kSmallBlocks;
    small.extra_options = {"-g", "256"};
    make_filesystem(image, small);

    // These files are copied into the big volume through its source directory, so ls has files to
    // list. The 10000-byte size of cat.jpg is checked later.
    write_source_file(dir / "source", "notes.txt", "found again\n");
    write_source_file(dir / "source", "photos/cat.jpg", std::string(10000, 'c'));
    FilesystemSpec big;
    big.label = "big";
    big.block_size = 4096;
    big.source = dir / "source";
    big.offset_bytes = std::uint64_t{kBigStart} * 512;
    big.blocks = kBigBlocks;
    big.extra_options = {"-g", "1024"};
    make_filesystem(image, big);
  }

  TempDir dir;
  ImageFile image;
};

TEST_F(SearchCommandTest, FindsEachVolumeWhereMke2fsPutIt) {
  put_volumes();
  const std::string before = image.checksum();

  const CommandResult result = tarvik({"search", image.path(), "--json"});

  ASSERT_EQ(result.exit_code, 0) << result.err;
  // Start and size are in sectors. The scheme is none because sector 0 holds no partition table.
  const auto expected = nlohmann::json::parse(R"({"volumes": [
      {"number": 1, "label": "Linux Partition 1 ( small ) ", "name": "small", "start": 2048,
       "size": 2560, "scheme": "none", "type": null, "partition_name": null,
       "filesystem": "ext2"},
      {"number": 2, "label": "Linux Partition 2 ( big ) ", "name": "big", "start": 8192,
       "size": 40960, "scheme": "none", "type": null, "partition_name": null,
       "filesystem": "ext2"}]})");
  EXPECT_EQ(nlohmann::json::parse(result.out), expected);
  // Search only reads the image, so its checksum must not change.
  EXPECT_EQ(image.checksum(), before);

  // How many sectors are read at a time changes nothing found; neither does the table for people.
  for (const char* sectors_per_read : {"1", "7", "100"}) {
    SCOPED_TRACE(sectors_per_read);
    const CommandResult again =
        tarvik({"search", image.path(), "--sectors-per-read", sectors_per_read, "--json"});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(nlohmann::json::parse(again.out), expected);
  }
  // Without --json, the table is only searched for the second label and size, not compared in
  // full.
  const CommandResult human = tarvik({"search", image.path()});
  ASSERT_EQ(human.exit_code, 0) << human.err;
  EXPECT_NE(human.out.find("Linux Partition 2 ( big )"), std::string::npos) << human.out;
  EXPECT_NE(human.out.find("40960"), std::string::npos) << human.out;
}

struct RangeCase {
  const char* start;
  const char* end;
  std::vector<std::uint32_t> starts;  // of the volumes found
};

TEST_F(SearchCommandTest, OnlySuperblocksInTheRangeAreLookedFor) {
  put_volumes();
  // With 1 KiB blocks, group 3 begins at block 1 + 3*256 = 769, which is sector 2048 + 769*2 =
  // 3586. No copy of the small volume lies at or after 4000, so from there only the big volume is
  // found.
  const RangeCase cases[] = {
      // The first volume's group 3 copy lies at sector 3586 and points back to its start.
      {"3000", "end", {kSmallStart, kBigStart}},
      {"4000", "end", {kBigStart}},
      // The chunk from 2040 holds the first volume's superblock at 2050; the chunks before 2000
      // end at 2039.
      {"0", "2100", {kSmallStart}},
      {"0", "2000", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + ".." + c.end);
    const CommandResult result =
        tarvik({"search", image.path(), "--start", c.start, "--end", c.end, "--json"});
    // Nothing found exits with 1, and no JSON is parsed.
    if (c.starts.empty()) {
      EXPECT_EQ(result.exit_code, 1) << result.out;
      continue;
    }
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::uint32_t> starts;
    const auto json = nlohmann::json::parse(result.out);
    for (const auto& volume : json["volumes"]) {
      starts.push_back(volume["start"].get<std::uint32_t>());
    }
    // Comparing vectors also checks the order: volumes must be listed by ascending start.
    EXPECT_EQ(starts, c.starts);
  }
}

struct BadRange {
  std::vector<std::string> args;
  const char* message;
};

TEST_F(SearchCommandTest, AWrongRangeIsRefusedWithItsMessage) {
  // 18446744073709551616 is 2^64, one more than the largest unsigned 64-bit value, so it has to be
  // refused rather than wrap. An end equal to the start is refused as well.
  const BadRange cases[] = {
      {{"--start", "abc"}, "Start sector value is not valid, It should be a positive number"},
      {{"--start", "-1", "--end", "5"},
       "Start sector value is not valid, It should be a positive number"},
      {{"--end", "abc"}, "End sector value is not valid, It should be a positive number"},
      {{"--end", "18446744073709551616"},
       "End sector value is not valid, It should be a positive number"},
      {{"--start", "100", "--end", "100"}, "End sector should be bigger than start sector"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"search", image.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args.back());
    const CommandResult result = tarvik(args);
    // Bad arguments exit with 2 and print nothing on stdout.
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(std::string("tarvik: error: ") + c.message + "\n"), std::string::npos)
        << result.err;
  }
  // The first test accepts 1 and 100 sectors per read, so 0 and 101 lie just outside the accepted
  // range. A missing image file also exits with 2.
  EXPECT_EQ(tarvik({"search", image.path(), "--sectors-per-read", "0"}).exit_code, 2);
  EXPECT_EQ(tarvik({"search", image.path(), "--sectors-per-read", "101"}).exit_code, 2);
  EXPECT_EQ(tarvik({"search", (dir / "missing.img").string()}).exit_code, 2);
}

TEST_F(SearchCommandTest, NothingFoundExitsWithOne) {
  // put_volumes is not called, so the image stays all zero.
  const CommandResult result = tarvik({"search", image.path(), "--json"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("no Linux volume found between sectors 0 and"), std::string::npos)
      << result.err;
}

TEST_F(SearchCommandTest, LsListsTheFilesOfAVolumeFoundBySearch) {
  put_volumes();
  const std::string before = image.checksum();

  // "0:end" gives the whole image as the search range. "--volume 2" picks the big volume, numbered
  // from 1 as in the search JSON.
  const CommandResult result =
      tarvik({"ls", image.path(), "--search", "0:end", "--volume", "2", "--json"});

  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto listing = nlohmann::json::parse(result.out);
  std::set<std::string> files;
  for (const auto& file : listing["files"]) {
    files.insert(file["path"].get<std::string>());
    if (file["path"] == "/photos/cat.jpg") {
      EXPECT_EQ(file["size"], 10000);
    }
  }
  // Using a set makes the comparison ignore listing order.
  EXPECT_EQ(files, (std::set<std::string>{"/notes.txt", "/photos/cat.jpg"}));
  EXPECT_EQ(image.checksum(), before);

  // There is no third volume to scan.
  const CommandResult third =
      tarvik({"ls", image.path(), "--search", "0:end", "--volume", "3", "--json"});
  // Asking for a volume beyond the count found is an argument error, and the message gives that
  // count.
  EXPECT_EQ(third.exit_code, 2);
  EXPECT_NE(third.err.find("lists 2 Linux volume(s)"), std::string::npos) << third.err;
}

struct StopCase {
  const char* name;
  bool with_volume;                 // a volume at kSmallStart, found before the stop
  std::chrono::milliseconds delay;  // from the Ctrl-C handler being set to Ctrl-C
};

TEST(SearchStopTest, CtrlCSaysWhereTheSearchStoppedListsWhatItFoundAndExits130) {
  // The 500 ms wait lets one-sector reads get past the superblock at sector 2050 before the
  // signal. The empty case signals at once.
  const StopCase cases[] = {{"volume found", true, std::chrono::milliseconds(500)},
                            {"nothing found", false, std::chrono::milliseconds(0)}};
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Read a sector at a time, a sparse 64 GiB disk takes minutes to search: Ctrl-C comes first.
    const ImageFile image = ImageFile::create(dir / "big.img", 64ULL << 30);
    if (c.with_volume) {
      FilesystemSpec mkfs;
      mkfs.label = "early";
      mkfs.offset_bytes = std::uint64_t{kSmallStart} * 512;
      mkfs.blocks = kSmallBlocks;
      mkfs.extra_options = {"-g", "256"};
      make_filesystem(image, mkfs);
    }
    ChildProcess search(
        {TARVIK_BINARY, "search", image.path().string(), "--sectors-per-read", "1", "--json"},
        StandardOutput::Pipe);
    // Sending SIGINT only after the child is catching it means the handler runs instead of the
    // default action ending the process.
    ASSERT_TRUE(search.wait_until_catching(SIGINT));
    std::this_thread::sleep_for(c.delay);
    search.send(SIGINT);
    const ChildResult result = search.finish();

    // 130 is 128 plus SIGINT's number, 2, the usual code for a process interrupted by Ctrl-C.
    EXPECT_EQ(result.exit_code, 130) << result.err;
    std::smatch where;
    ASSERT_TRUE(std::regex_search(result.err, where,
                                  std::regex("the search was stopped at sector ([0-9]+); ")))
        << result.err;
    const std::uint64_t stopped_at = std::stoull(where[1]);
    // 64 GiB is 134,217,728 sectors, so the stop must come before the last sector, 134,217,727.
    EXPECT_LT(stopped_at, (64ULL << 30) / 512 - 1);
    EXPECT_EQ(result.err.find("4294967295"), std::string::npos) << result.err;
    if (c.with_volume) {
      // 2050 is the small volume's superblock sector, so the stop has to come after the volume was
      // found.
      EXPECT_GT(stopped_at, kSmallStart + 2);
      EXPECT_NE(result.err.find("found between sectors 0 and " + std::to_string(stopped_at)),
                std::string::npos)
          << result.err;
      const auto volumes = nlohmann::json::parse(result.out)["volumes"];
      ASSERT_EQ(volumes.size(), 1u) << result.out;
      EXPECT_EQ(volumes[0]["start"], kSmallStart);
      EXPECT_EQ(volumes[0]["name"], "early");
    } else {
      // With nothing found, stdout stays empty even though the run was cut short.
      EXPECT_EQ(result.out, "");
      EXPECT_NE(result.err.find("no Linux volume found between sectors 0 and " +
                                std::to_string(stopped_at)),
                std::string::npos)
          << result.err;
    }
  }
}

TEST_F(SearchCommandTest, DisksListsAnImageLastByItsFileName) {
  const CommandResult result = tarvik({"disks", image.path(), "--json"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto disks = nlohmann::json::parse(result.out)["disks"];
  ASSERT_FALSE(disks.empty());
  const auto& last = disks.back();
  // The image is the last entry, so its slot equals the index of the last element.
  EXPECT_EQ(last["slot"], disks.size() - 1);
  EXPECT_EQ(last["path"], image.path().string());
  EXPECT_EQ(last["model"], "lost table.img");
  const std::uint64_t sectors = image.size() / 512;
  // 27,262,976 bytes is 53,248 sectors. At 255*63 = 16065 sectors per cylinder that gives 3
  // cylinders, so the capacity is 48,195 sectors and the partial cylinder is dropped.
  const std::uint64_t cylinders = sectors / (255 * 63);
  EXPECT_EQ(last["heads"], 255);
  EXPECT_EQ(last["sectors_per_track"], 63);
  EXPECT_EQ(last["cylinders"], cylinders);
  EXPECT_EQ(last["capacity"], cylinders * 255 * 63);
}

}  // namespace
}  // namespace tarvik
