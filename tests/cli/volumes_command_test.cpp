/*
 * Each test gets a fresh 32 MiB image in its own temporary folder. It places ext volumes on it
 * with mke2fs at chosen sectors, writes MBR and extended boot records around them, and then runs
 * tarvik volumes. The tests check the JSON and the table, the exit status for each kind of
 * failure, and, in the JSON test, that the image's checksum is unchanged.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/command.h"
#include "support/ext_filesystem.h"
#include "support/partition_writer.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;

// Counts 512-byte sectors, so it is 1 MiB, and every start and size below is in sectors.
constexpr std::uint32_t kMiB = 2048;

CommandResult tarvik(const std::vector<std::string>& args) {
  std::vector<std::string> argv{TARVIK_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv);
}

class VolumesCommandTest : public ::testing::Test {
 protected:
  // dir is declared before image, so it is built first and the image can be created inside it.
  VolumesCommandTest() : image(ImageFile::create(dir / "disk.img", 32ULL * 1024 * 1024)) {}

  void put_volume(std::uint32_t start, std::uint32_t size, const std::string& label,
                  const std::string& type = "ext2") {
    FilesystemSpec mkfs;
    mkfs.type = type;
    mkfs.label = label;
    mkfs.offset_bytes = std::uint64_t{start} * 512;
    // Turns 512-byte sectors into 1 KiB units, for example 4 * kMiB = 8192 sectors becomes 4096.
    mkfs.blocks = size / 2;
    make_filesystem(image, mkfs);
  }

  TempDir dir;
  ImageFile image;
};

TEST_F(VolumesCommandTest, ListsPrimaryAndLogicalVolumesAsJson) {
  put_volume(kMiB, 4 * kMiB, "data");
  // Starts at sector 18432, which is the extended partition's start (16384) plus the logical
  // entry's relative start (2048).
  put_volume(8 * kMiB + kMiB, 6 * kMiB, "", "ext3");
  write_mbr(image, {{kTypeLinux, kMiB, 4 * kMiB}, {kTypeExtended, 8 * kMiB, 8 * kMiB}});
  // The logical entry's start kMiB is counted from the extended partition at 8 * kMiB.
  write_logical_chain(image, 8 * kMiB, {{0, kTypeLinux, kMiB, 6 * kMiB}});
  const std::string before = image.checksum();

  const CommandResult result = tarvik({"volumes", image.path(), "--json"});

  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto json = nlohmann::json::parse(result.out);
  // The sizes are in sectors: 8192 = 4 MiB and 12288 = 6 MiB. An empty filesystem label gives the
  // name "Can't Find" and a label without the parenthesised part.
  const auto expected = nlohmann::json::parse(R"({"volumes": [
      {"number": 1, "label": "Linux Partition 1 ( data ) ", "name": "data", "start": 2048,
       "size": 8192, "scheme": "mbr", "type": "0x83", "partition_name": null,
       "filesystem": "ext2"},
      {"number": 2, "label": "Linux Partition 2", "name": "Can't Find", "start": 18432,
       "size": 12288, "scheme": "mbr", "type": "0x83", "partition_name": null,
       "filesystem": "ext3"}]})");
  EXPECT_EQ(json, expected);
  // An unchanged checksum shows that listing the volumes never writes to the image.
  EXPECT_EQ(image.checksum(), before);
}

TEST_F(VolumesCommandTest, PrintsATableForPeople) {
  put_volume(kMiB, 4 * kMiB, "data");
  write_mbr(image, {{kTypeLinux, kMiB, 4 * kMiB}});
  const CommandResult result = tarvik({"volumes", image.path()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("Linux Partition 1 ( data )"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("4 MB ( Approx )"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("8192"), std::string::npos) << result.out;
  // The filesystem type must end the line right after the size column.
  EXPECT_NE(result.out.find("4 MB ( Approx )  ext2\n"), std::string::npos) << result.out;
}

TEST_F(VolumesCommandTest, NoLinuxVolumeSaysSoAndExitsWithOne) {
  // This is only a type-0x07 entry, with no filesystem written.
  write_mbr(image, {{0x07, kMiB, 4 * kMiB}});
  const CommandResult result = tarvik({"volumes", image.path()});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  // The wizard's instruction to click is replaced by the command to run.
  EXPECT_NE(result.err.find("No Linux Partition Found  !!\n"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("tarvik search"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("Click"), std::string::npos) << result.err;
}

TEST_F(VolumesCommandTest, ADiskThatCannotBeOpenedIsNamedWithTheReason) {
  const std::string missing = (dir / "missing.img").string();
  const CommandResult result = tarvik({"volumes", missing});
  // A missing image gets status 2, like bad arguments, and the message includes both the path and
  // the system's reason.
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.err.find(missing), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("No such file or directory"), std::string::npos) << result.err;
}

TEST_F(VolumesCommandTest, BadArgumentsExitWithTwo) {
  EXPECT_EQ(tarvik({}).exit_code, 2);
  EXPECT_EQ(tarvik({"volumes"}).exit_code, 2);
  EXPECT_EQ(tarvik({"volumes", image.path(), "--bogus"}).exit_code, 2);
  // --help with no command is not a usage error.
  EXPECT_EQ(tarvik({"--help"}).exit_code, 0);
}

TEST_F(VolumesCommandTest, ALoopingChainStillListsWhatItFoundAndSaysWhy) {
  write_mbr(image, {{kTypeExtended, 4 * kMiB, 8 * kMiB}});
  // The second entry is an extended link with relative start 0, which points back at this same
  // record. The walk must stop there, keep the one logical volume it found, still exit 0, and
  // explain the stop on standard error.
  write_boot_record(image, 4 * kMiB, {{kTypeLinux, 63, 100}, {kTypeExtended, 0, 1000}});
  const CommandResult result = tarvik({"volumes", image.path(), "--json"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(nlohmann::json::parse(result.out)["volumes"].size(), 1u);
  EXPECT_NE(result.err.find("points back"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace tarvik
