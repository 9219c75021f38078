// A disk past 2 TiB: a sparse 3 TiB image whose ext4 volume starts past sector 2^32 is listed with
// its true size, searched, scanned, extracted and saved as a snapshot, all by 64-bit sector
// numbers; a volume below 2 TiB still saves the snapshot layout older copies read.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/ext_filesystem.h"
#include "support/file_tree.h"
#include "support/gpt_disk.h"
#include "support/image_file.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;
namespace fs = std::filesystem;

constexpr std::uint64_t kDiskBytes = std::uint64_t{3} << 40;  // 3 TiB
constexpr std::uint64_t kDiskSectors = kDiskBytes / 512;
// Past 2^32, and not on any boundary a 32-bit wrap would land on.
constexpr std::uint64_t kStart = 5'000'000'000;
constexpr std::uint64_t kVolumeBlocks = 4096;  // of 4 KiB: 16 MiB, one group

CommandResult tarvik(const std::vector<std::string>& args) {
  std::vector<std::string> argv{TARVIK_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv);
}

class LargeDiskTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    shared_ = std::make_unique<Shared>();
    const fs::path source = shared_->dir / "source";
    write_source_file(source, "notes.txt", "beyond two tebibytes\n");
    write_source_file(source, "deep/er/data.bin", hole_free_bytes(300000, 7));
    write_source_file(source, "deep/small.txt", "x");
    // The volume is made in a small file of its own and copied in place, as a dd of a partition
    // would be; the disk stays sparse.
    const ImageFile volume = ImageFile::create(shared_->dir / "volume.img", kVolumeBlocks * 4096);
    FilesystemSpec mkfs;
    mkfs.type = "ext4";
    mkfs.block_size = 4096;
    mkfs.inode_size = 256;
    mkfs.label = "far";
    mkfs.source = source;
    mkfs.blocks = kVolumeBlocks;
    make_filesystem(volume, mkfs);
    shared_->disk = std::make_unique<ImageFile>(
        ImageFile::create(shared_->dir / "three tebibytes.img", kDiskBytes));
    // A GPT names the volume where no MBR entry could: its start does not fit 32 bits.
    write_gpt_with_sfdisk(
        *shared_->disk,
        {"start=" + std::to_string(kStart) + ", size=" + std::to_string(kVolumeBlocks * 8) +
         ", type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, name=\"far part\""});
    run_checked({"dd", "if=" + volume.path().string(), "of=" + shared_->disk->path().string(),
                 "bs=512", "seek=" + std::to_string(kStart), "conv=notrunc,sparse", "status=none"});
  }
  static void TearDownTestSuite() { shared_.reset(); }

  static std::string disk() { return shared_->disk->path().string(); }
  static const ImageFile& disk_image() { return *shared_->disk; }
  static fs::path source() { return shared_->dir / "source"; }
  // The search range around the volume, as --search takes it.
  static std::string range() {
    return std::to_string(kStart - 1000) + ":" + std::to_string(kStart + 100000);
  }

  TempDir out;

 private:
  struct Shared {
    TempDir dir;
    std::unique_ptr<ImageFile> disk;
  };
  static inline std::unique_ptr<Shared> shared_;
};

TEST_F(LargeDiskTest, DisksShowsEveryOneOfItsSectors) {
  const CommandResult json = tarvik({"disks", disk(), "--json"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  const auto last = nlohmann::json::parse(json.out)["disks"].back();
  EXPECT_EQ(last["path"], disk());
  EXPECT_EQ(last["sectors"], kDiskSectors);
  EXPECT_EQ(kDiskSectors, 6442450944u);

  const CommandResult table = tarvik({"disks", disk()});
  ASSERT_EQ(table.exit_code, 0) << table.err;
  EXPECT_NE(table.out.find(" 6442450944 "), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("3145728 MB ( Approx )"), std::string::npos) << table.out;
}

TEST_F(LargeDiskTest, AMissingImageIsRefusedByName) {
  const std::string missing = (out / "no such.img").string();
  const CommandResult result = tarvik({"disks", disk(), missing});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find(missing), std::string::npos) << result.err;
}

TEST_F(LargeDiskTest, TheSearchFindsTheVolumePastSector2To32) {
  const CommandResult result = tarvik({"search", disk(), "--start", std::to_string(kStart - 1000),
                                       "--end", std::to_string(kStart + 100000), "--json"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto volumes = nlohmann::json::parse(result.out)["volumes"];
  ASSERT_EQ(volumes.size(), 1u) << result.out;
  EXPECT_EQ(volumes[0]["start"], kStart);
  EXPECT_EQ(volumes[0]["size"], kVolumeBlocks * 8);
  EXPECT_EQ(volumes[0]["name"], "far");
  EXPECT_EQ(volumes[0]["filesystem"], "ext4");
}

TEST_F(LargeDiskTest, ARangeThatStartsPast2To32IsNoLongerRefused) {
  // Nothing lies there: the range is accepted and searched, and the search says so.
  const CommandResult result =
      tarvik({"search", disk(), "--start", "5000200000", "--end", "5000200100"});
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_NE(result.err.find("no Linux volume found between sectors 5000200000 and 5000200100"),
            std::string::npos)
      << result.err;
}

// The partition table lists it by its 64-bit start, as sfdisk wrote it, and it is scanned from
// there.
TEST_F(LargeDiskTest, ItsGptListsTheVolumePast2To32AndItScans) {
  const std::vector<ListedPartition> listed = sfdisk_partitions(disk_image());
  ASSERT_EQ(listed.size(), 1u);
  ASSERT_EQ(listed[0].start, kStart);
  const CommandResult result = tarvik({"volumes", disk(), "--json"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto volumes = nlohmann::json::parse(result.out)["volumes"];
  ASSERT_EQ(volumes.size(), 1u) << result.out;
  EXPECT_EQ(volumes[0]["start"], listed[0].start);
  EXPECT_EQ(volumes[0]["size"], listed[0].sectors);
  EXPECT_EQ(volumes[0]["scheme"], "gpt");
  EXPECT_EQ(volumes[0]["partition_name"], "far part");
  EXPECT_EQ(volumes[0]["name"], "far");

  const fs::path to = out / "from the table";
  fs::create_directories(to);
  const CommandResult extracted = tarvik({"extract", disk(), "--volume", "1", "--to", to.string()});
  ASSERT_EQ(extracted.exit_code, 0) << extracted.err;
  EXPECT_EQ(copy_differences(to, source()), "");
}

TEST_F(LargeDiskTest, TheVolumeExtractsAsItsSourceTree) {
  const fs::path to = out / "extracted";
  fs::create_directories(to);
  const CommandResult result =
      tarvik({"extract", disk(), "--search", range(), "--volume", "1", "--to", to.string()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(copy_differences(to, source()), "");

  const CommandResult info =
      tarvik({"info", disk(), "--search", range(), "--volume", "1", "--json"});
  ASSERT_EQ(info.exit_code, 0) << info.err;
  const auto details = nlohmann::json::parse(info.out);
  EXPECT_EQ(details["volume_start"], kStart);
  EXPECT_EQ(details["volume_size"], kVolumeBlocks * 8);
  EXPECT_EQ(details["superblock_sector"], kStart + 2);
}

// The 3 bytes after the magic: the layout's version.
std::string snapshot_version(const fs::path& path) {
  return read_file(path).substr(7, 3);
}

TEST_F(LargeDiskTest, ItsSnapshotIsSavedWith64BitNumbersAndLoadsBack) {
  const CommandResult saved = tarvik(
      {"snapshot", disk(), "--search", range(), "--volume", "1", "--save", (out / "far").string()});
  ASSERT_EQ(saved.exit_code, 0) << saved.err;
  const fs::path snapshot = out / "FAR.VTRZ";
  ASSERT_TRUE(fs::is_regular_file(snapshot));
  EXPECT_EQ(snapshot_version(snapshot), "2.0");

  const CommandResult scanned =
      tarvik({"ls", disk(), "--search", range(), "--volume", "1", "--json"});
  const CommandResult loaded = tarvik({"ls", disk(), "--snapshot", snapshot.string(), "--json"});
  ASSERT_EQ(scanned.exit_code, 0) << scanned.err;
  ASSERT_EQ(loaded.exit_code, 0) << loaded.err;
  EXPECT_EQ(loaded.out, scanned.out);

  const fs::path to = out / "from snapshot";
  fs::create_directories(to);
  const CommandResult extracted =
      tarvik({"extract", disk(), "--snapshot", snapshot.string(), "--to", to.string()});
  ASSERT_EQ(extracted.exit_code, 0) << extracted.err;
  EXPECT_EQ(copy_differences(to, source()), "");
}

// The same volume below 2 TiB keeps the 1.0 layout, which older copies of the program read.
TEST(SmallDiskSnapshotTest, AVolumeBelow2TiBKeepsTheOldLayout) {
  TempDir dir;
  write_source_file(dir / "source", "a.txt", "near\n");
  const ImageFile image = ImageFile::create(dir / "small.img", 2048 * 512 + kVolumeBlocks * 4096);
  FilesystemSpec mkfs;
  mkfs.type = "ext4";
  mkfs.block_size = 4096;
  mkfs.source = dir / "source";
  mkfs.offset_bytes = 2048 * 512;
  mkfs.blocks = kVolumeBlocks;
  make_filesystem(image, mkfs);

  const CommandResult saved = tarvik({"snapshot", image.path().string(), "--search", "0:end",
                                      "--volume", "1", "--save", (dir / "near").string()});
  ASSERT_EQ(saved.exit_code, 0) << saved.err;
  EXPECT_EQ(read_file(dir / "NEAR.VTRZ").substr(0, 10), "vtr4.021.0");
}

}  // namespace
}  // namespace tarvik
