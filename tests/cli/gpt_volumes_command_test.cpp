// tarvik volumes, ls, extract and snapshot on GPT disks made by sfdisk and on bare volume images
// made by mke2fs -d: the partitioning tools' own listings and the source trees are the oracles.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "support/command.h"
#include "support/ext_filesystem.h"
#include "support/file_tree.h"
#include "support/gpt_disk.h"
#include "support/partition_writer.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using namespace tarvik::testing;

// Runs the built binary with the given arguments; the caller checks the exit code.
CommandResult tarvik(const std::vector<std::string>& args) {
  std::vector<std::string> argv{TARVIK_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv);
}

// Shares one mixed GPT disk, built in dir_, across the suite; dir_ is not reset in
// TearDownTestSuite, so it outlives the disk inside it, while each test gets its own scratch
// folder.
class GptVolumesCommandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // make_mixed_gpt_disk returns the image together with sfdisk's listing of it and the source
    // tree its volumes were filled from.
    shared_ = std::make_unique<MixedGptDisk>(make_mixed_gpt_disk(dir_->path()));
  }
  static void TearDownTestSuite() { shared_.reset(); }

  const MixedGptDisk& disk() const { return *shared_; }

  // Tests that damage the table work on this copy in the test's scratch folder, so the shared
  // image stays intact for the other tests; overwrite_existing allows a second copy within one
  // test.
  ImageFile copy() const {
    const fs::path path = scratch / "copy.img";
    fs::copy_file(shared_->image.path(), path, fs::copy_options::overwrite_existing);
    return ImageFile(path);
  }

  // The listing the sfdisk oracle and the labels given to mke2fs make, from the given table.
  nlohmann::json expected_listing(const std::string& scheme) const {
    // Label i belongs to partition i, so this expects at least two listed partitions, in the order
    // sfdisk gave them.
    const char* labels[] = {"rootfs", "datafs"};
    auto volumes = nlohmann::json::array();
    for (std::size_t i = 0; i < 2; ++i) {
      const ListedPartition& listed = disk().listed[i];
      volumes.push_back(
          {{"number", i + 1},
           {"label", "Linux Partition " + std::to_string(i + 1) + " ( " + labels[i] + " ) "},
           {"name", labels[i]},
           {"start", listed.start},
           {"size", listed.sectors},
           {"scheme", scheme},
           {"type", listed.type},
           {"partition_name", listed.name},
           {"filesystem", "ext4"}});
    }
    // The whole document is compared with ==, so any extra or missing key fails the test.
    return {{"volumes", volumes}};
  }

  static inline std::unique_ptr<TempDir> dir_ = std::make_unique<TempDir>();
  static inline std::unique_ptr<MixedGptDisk> shared_;
  TempDir scratch;
};

TEST_F(GptVolumesCommandTest, ListsTheExtVolumesWithTheirPlacesTypesAndNames) {
  // The checksum before and after shows that listing only reads the disk.
  const std::string before = disk().image.checksum();

  const CommandResult result = tarvik({"volumes", disk().image.path(), "--json"});

  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(nlohmann::json::parse(result.out), expected_listing("gpt"));
  // A healthy table gives no note at all on stderr.
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(disk().image.checksum(), before);
}

TEST_F(GptVolumesCommandTest, AVolumeOfTheGptExtractsAsItsSourceTree) {
  // Each volume is extracted into its own folder, and both are held against the same source tree,
  // which the shared disk put into each of its volumes.
  for (const char* volume : {"1", "2"}) {
    SCOPED_TRACE(volume);
    const fs::path to = scratch / volume;
    const CommandResult result =
        tarvik({"extract", disk().image.path(), "--volume", volume, "--to", to.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // copy_differences returns an empty text when the two trees match.
    EXPECT_EQ(copy_differences(to, disk().source), "");
  }
}

TEST_F(GptVolumesCommandTest, AWipedPrimaryIsListedFromTheBackupWithANote) {
  const ImageFile image = copy();
  // Zeroes 33 sectors starting at the primary header, the header sector and the 32 after it, so
  // the primary copy is unreadable while the backup at the end of the disk stays whole.
  image.fill(primary_header_offset(), 33 * 512, 0);

  const CommandResult result = tarvik({"volumes", image.path(), "--json"});

  ASSERT_EQ(result.exit_code, 0) << result.err;
  // The same entries are expected, with only the scheme naming the backup as their source.
  EXPECT_EQ(nlohmann::json::parse(result.out), expected_listing("gpt-backup"));
  EXPECT_NE(result.err.find("the primary GPT partition table is damaged"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("backup copy"), std::string::npos) << result.err;
  // The volumes are read from their places just the same.
  const fs::path to = scratch / "from-backup";
  // Extraction still works on the copy whose primary table is gone, since the places come from the
  // backup.
  ASSERT_EQ(tarvik({"extract", image.path(), "--volume", "2", "--to", to.string()}).exit_code, 0);
  EXPECT_EQ(copy_differences(to, disk().source), "");
}

TEST_F(GptVolumesCommandTest, BothCopiesDamagedSayExactlyWhatADiskWithoutLinuxVolumesSays) {
  const ImageFile image = copy();
  // The primary header is zeroed and the backup header filled with 0x77 bytes, so neither copy of
  // the GPT can be read.
  image.fill(primary_header_offset(), 512, 0);
  image.fill(backup_header_offset(image), 512, 0x77);
  const ImageFile mbr_disk = ImageFile::create(scratch / "mbr.img", 8 * 1024 * 1024);
  // The reference disk has a single MBR entry of type 0x07, not the Linux type, so it holds no
  // volume the tool lists.
  write_mbr(mbr_disk, {{0x07, 2048, 4096}});

  // Both the table for people and the JSON form must say the same on the two disks.
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json);
    std::vector<std::string> gpt_args{"volumes", image.path()};
    std::vector<std::string> mbr_args{"volumes", mbr_disk.path()};
    if (json) {
      gpt_args.push_back("--json");
      mbr_args.push_back("--json");
    }
    const CommandResult gpt = tarvik(gpt_args);
    const CommandResult mbr = tarvik(mbr_args);
    // Exit status 1 is pinned here; the lines after it require stdout and stderr to match byte for
    // byte.
    EXPECT_EQ(gpt.exit_code, 1);
    EXPECT_EQ(gpt.exit_code, mbr.exit_code);
    EXPECT_EQ(gpt.out, mbr.out);
    EXPECT_EQ(gpt.err, mbr.err);
  }
}

TEST(GptVolumes4kCommand, TheTableForPeopleShowsTheSectorSizeAndTheEntry) {
  TempDir dir;
  // A 64 MiB image on which make_4k_gpt_with_ext4 writes a GPT with 4096-byte sectors and one 16
  // MiB partition holding an ext4 volume labelled "home".
  const ImageFile image = ImageFile::create(dir / "4k.img", 64ULL * 1024 * 1024);
  const std::vector<ListedPartition> listed = make_4k_gpt_with_ext4(
      image, {{"+16M", "933AC7E1-2EB4-4F13-B844-0E14E2AEF915", "home4k"}}, {"home"});
  ASSERT_EQ(listed.size(), 1u);

  const CommandResult result = tarvik({"volumes", image.path()});

  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::istringstream lines(result.out);
  std::string header;
  std::string row;
  ASSERT_TRUE(std::getline(lines, header));
  ASSERT_TRUE(std::getline(lines, row));
  std::string extra;
  // Exactly a header and one row, nothing after them.
  EXPECT_FALSE(std::getline(lines, extra)) << result.out;
  // The table's columns sit between the name and the start; the file system stays last.
  std::size_t at = 0;
  for (const char* column : {"Label", "Name", "Table", "Sector Size", "Type", "Partition Name",
                             "Start", "Sectors", "Size", "File System"}) {
    const std::size_t found = header.find(column, at);
    ASSERT_NE(found, std::string::npos) << column << " in " << header;
    at = found + std::string(column).size();
  }
  // The row is split on whitespace, so cells of several words, such as the label or the size,
  // become several words in the expected list.
  std::istringstream fields(row);
  std::vector<std::string> words;
  for (std::string word; fields >> word;) {
    words.push_back(word);
  }
  // The type by the name the partitioning tools give it ("Linux home"), word by word.
  std::vector<std::string> type_words;
  // sfdisk's name for the type GUID, split the same way as the row.
  std::istringstream type_name(sfdisk_type_name(listed[0].type));
  for (std::string word; type_name >> word;) {
    type_words.push_back(word);
  }
  ASSERT_FALSE(type_words.empty());
  // The tool reports start and length in 512-byte sectors, 8 per 4 KiB sector; a 16 MiB partition
  // is 4096 such sectors, so 32768 are shown, and 4096 * 4096 / 1048576 = 16 MB.
  std::vector<std::string> expected{"1",
                                    "Linux",
                                    "Partition",
                                    "1",
                                    "(",
                                    "home",
                                    ")",
                                    "home",
                                    "gpt",
                                    "4096",
                                    listed[0].name,
                                    std::to_string(listed[0].start * 8),
                                    std::to_string(listed[0].sectors * 8),
                                    std::to_string(listed[0].sectors * 4096 / 1048576),
                                    "MB",
                                    "(",
                                    "Approx",
                                    ")",
                                    "ext4"};
  // The type's words stand between the sector size and the partition name.
  expected.insert(expected.begin() + 10, type_words.begin(), type_words.end());
  EXPECT_EQ(words, expected) << row;
}

// A partition's image (or device) with no table of its own is one volume from sector 0, and is
// scanned, extracted and snapshotted as a volume of a partitioned disk is.
TEST(WholeVolumeCommand, ABareVolumeListsScansExtractsAndSnapshotsAsVolumeOne) {
  // For each kind, a 16 MiB image with no partition table, filled by mke2fs from one source tree,
  // is listed, extracted, snapshotted and then listed and extracted again from the snapshot.
  TempDir dir;
  const fs::path source = dir / "source";
  write_source_file(source, "top.txt", "a bare volume\n");
  write_source_file(source, "deep/er/data.bin", hole_free_bytes(50000, 7));
  for (const char* type : {"ext2", "ext3", "ext4"}) {
    SCOPED_TRACE(type);
    // 16 << 20 is 16 MiB; 16 << 10 below is 16384 blocks.
    const ImageFile image = ImageFile::create(dir / (std::string(type) + ".img"), 16 << 20);
    FilesystemSpec mkfs;
    mkfs.type = type;
    mkfs.label = std::string("bare-") + type;
    mkfs.source = source;
    mkfs.blocks = 16 << 10;
    make_filesystem(image, mkfs);
    const std::string before = image.checksum();

    const CommandResult listed = tarvik({"volumes", image.path(), "--json"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    // With no table, the one volume starts at sector 0 and spans the whole image, (16 << 20) / 512
    // = 32768 sectors, with the scheme "none" and no type or partition name.
    const auto expected =
        nlohmann::json{{"volumes",
                        {{{"number", 1},
                          {"label", "Linux Partition 1 ( bare-" + std::string(type) + " ) "},
                          {"name", "bare-" + std::string(type)},
                          {"start", 0},
                          {"size", (16 << 20) / 512},
                          {"scheme", "none"},
                          {"type", nullptr},
                          {"partition_name", nullptr},
                          {"filesystem", type}}}}};
    EXPECT_EQ(nlohmann::json::parse(listed.out), expected);

    const fs::path to = dir / (std::string(type) + "-out");
    const CommandResult extracted =
        tarvik({"extract", image.path(), "--volume", "1", "--to", to.string()});
    ASSERT_EQ(extracted.exit_code, 0) << extracted.err;
    EXPECT_EQ(copy_differences(to, source), "");

    const fs::path saved = dir / type;
    const CommandResult snapshot =
        tarvik({"snapshot", image.path(), "--volume", "1", "--save", saved.string()});
    ASSERT_EQ(snapshot.exit_code, 0) << snapshot.err;
    // The first line that snapshot prints is taken as the path of the file it saved.
    const std::string snapshot_file = snapshot.out.substr(0, snapshot.out.find('\n'));
    const CommandResult scanned = tarvik({"ls", image.path(), "--volume", "1", "--json"});
    const CommandResult loaded =
        tarvik({"ls", image.path(), "--snapshot", snapshot_file, "--json"});
    ASSERT_EQ(scanned.exit_code, 0) << scanned.err;
    ASSERT_EQ(loaded.exit_code, 0) << loaded.err;
    // Listing from the snapshot must match a fresh scan byte for byte.
    EXPECT_EQ(loaded.out, scanned.out);
    const fs::path from_snapshot = dir / (std::string(type) + "-snap");
    ASSERT_EQ(tarvik({"extract", image.path(), "--snapshot", snapshot_file, "--to",
                      from_snapshot.string()})
                  .exit_code,
              0);
    EXPECT_EQ(copy_differences(from_snapshot, source), "");
    // None of the five runs above may change the image.
    EXPECT_EQ(image.checksum(), before);
  }
}

}  // namespace
}  // namespace tarvik
