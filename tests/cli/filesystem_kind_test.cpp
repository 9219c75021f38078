// The kind of each volume (ext2, ext3, ext4) and its features, as volumes, search and info show
// them, on one disk holding a volume of each kind made by mke2fs.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/ext_filesystem.h"
#include "support/partition_writer.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;

// A MiB counted in 512-byte sectors, the unit every start and length below uses; for example, the
// ext3 volume starts at 3 * 2048 = 6144 and runs 4 * 2048 = 8192 sectors.
constexpr std::uint32_t kMiB = 2048;  // sectors

// Runs the built binary with the given arguments and returns its status and output unchecked, so
// each test asserts the exit code it expects.
CommandResult tarvik(const std::vector<std::string>& args) {
  std::vector<std::string> argv{TARVIK_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv);
}

// One volume of the shared disk: start and sectors are in 512-byte sectors and serve both as the
// volume's byte offset for mke2fs and as its MBR entry.
struct KindCase {
  const char* type;  // given to mke2fs -t, and so the kind expected
  std::uint32_t start;
  std::uint32_t sectors;
  std::uint32_t inode_size;
  bool unclean;  // needs_recovery is set afterwards, as a crash leaves it
};

// Four primary partitions: one of each kind, and an ext4 volume left as if its system crashed.
constexpr KindCase kVolumes[] = {
    {"ext2", kMiB, 2 * kMiB, 128, false},
    {"ext3", 3 * kMiB, 4 * kMiB, 128, false},
    {"ext4", 7 * kMiB, 4 * kMiB, 256, false},
    {"ext4", 11 * kMiB, 4 * kMiB, 256, true},
};

// The words after "Filesystem features:" in dumpe2fs -h.
std::vector<std::string> dumpe2fs_features(const ImageFile& image, std::uint64_t offset_bytes) {
  // dumpe2fs reads the volume in place through e2fs_device at its byte offset, so the disk image
  // never has to be cut apart; its feature list is the oracle that info is compared against.
  const CommandResult dump = run_checked({"dumpe2fs", "-h", e2fs_device(image, offset_bytes)});
  std::istringstream lines(dump.out);
  const std::string key = "Filesystem features:";
  for (std::string line; std::getline(lines, line);) {
    // Only the first line that starts with the key is used, and the words are split on whitespace,
    // so the order dumpe2fs prints is kept.
    if (line.starts_with(key)) {
      std::istringstream words(line.substr(key.size()));
      std::vector<std::string> features;
      for (std::string word; words >> word;) {
        features.push_back(word);
      }
      return features;
    }
  }
  // ADD_FAILURE does not stop the test, and the empty list then makes the caller's comparisons
  // fail as well.
  ADD_FAILURE() << "dumpe2fs printed no features:\n" << dump.out;
  return {};
}

class FilesystemKindTest : public ::testing::Test {
 protected:
  // Builds the whole disk once for the suite: each volume is made at its offset from the same
  // one-file source tree, and the MBR entries are collected as it goes and written after the loop.
  static void SetUpTestSuite() {
    shared_ = std::make_unique<Shared>();
    const std::filesystem::path source = shared_->dir.path() / "source";
    write_source_file(source, "kept.txt", "kept\n");
    std::vector<PartitionSpec> partitions;
    for (const KindCase& volume : kVolumes) {
      FilesystemSpec mkfs;
      mkfs.type = volume.type;
      mkfs.inode_size = volume.inode_size;
      mkfs.label = volume.type;
      mkfs.source = source;
      // Sectors to bytes: the ext2 volume at 2048 sectors begins 1048576 bytes in.
      mkfs.offset_bytes = std::uint64_t{volume.start} * 512;
      // Half the sector count, that is the length in 1 KiB units: 4096 sectors give 2048.
      mkfs.blocks = volume.sectors / 2;
      // Groups of 1 MiB, so that the search finds a backup superblock to confirm each volume.
      mkfs.extra_options = {"-g", "1024"};
      make_filesystem(shared_->image, mkfs);
      // Only the flag changes, so the unclean volume is otherwise made exactly as the clean ext4
      // one before it.
      if (volume.unclean) {
        run_debugfs(shared_->image, mkfs.offset_bytes, {"feature needs_recovery"}, true);
      }
      // The table entry uses the same start and length as the volume made above, so the table and
      // the volumes agree.
      partitions.push_back({kTypeLinux, volume.start, volume.sectors});
    }
    // The last volume ends at 11 + 4 = 15 MiB, inside the 16 MiB image made in Shared.
    write_mbr(shared_->image, partitions);
  }
  static void TearDownTestSuite() { shared_.reset(); }

  static const ImageFile& image() { return shared_->image; }
  static std::string disk() { return shared_->image.path().string(); }

 private:
  // Built in SetUpTestSuite and dropped in TearDownTestSuite; every test reads this one image, so
  // no test may write to it, which the first test checks by its checksum.
  struct Shared {
    TempDir dir;
    ImageFile image = ImageFile::create(dir / "kinds.img", 16ULL * 1024 * 1024);
  };
  static inline std::unique_ptr<Shared> shared_;
};

TEST_F(FilesystemKindTest, VolumesAndSearchNameEachVolumesKind) {
  // The checksum taken before and after shows that neither command writes to the disk.
  const std::string before = image().checksum();
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"volumes", disk(), "--json"},
        std::vector<std::string>{"search", disk(), "--json"}}) {
    SCOPED_TRACE(command[0]);
    const CommandResult result = tarvik(command);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // Entries are matched by index, so both commands must list the volumes in disk order, the
    // order of kVolumes.
    const auto volumes = nlohmann::json::parse(result.out)["volumes"];
    ASSERT_EQ(volumes.size(), std::size(kVolumes)) << result.out;
    for (std::size_t i = 0; i < std::size(kVolumes); ++i) {
      EXPECT_EQ(volumes[i]["start"], kVolumes[i].start);
      // The unclean ext4 volume must still be named ext4.
      EXPECT_EQ(volumes[i]["filesystem"], kVolumes[i].type) << i;
    }
  }
  EXPECT_EQ(image().checksum(), before);
}

TEST_F(FilesystemKindTest, TheTableForPeopleEndsWithTheKind) {
  const CommandResult result = tarvik({"volumes", disk()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::istringstream lines(result.out);
  std::string header;
  // The first line is the header; the rows for the volumes follow in disk order.
  std::getline(lines, header);
  EXPECT_TRUE(header.starts_with("#")) << header;
  // The columns that were there keep their order; the kind comes last.
  const std::vector<std::string> columns = {"Label",   "Name", "Start",
                                            "Sectors", "Size", "File System"};
  // Each column is searched for only after the end of the one before it, so a reordered header
  // fails.
  std::size_t at = 0;
  for (const std::string& column : columns) {
    const std::size_t found = header.find(column, at);
    ASSERT_NE(found, std::string::npos) << column << " in " << header;
    at = found + column.size();
  }
  // The end of the last column is the end of the header, so nothing follows File System.
  EXPECT_EQ(at, header.size()) << header;
  for (const KindCase& volume : kVolumes) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << result.out;
    // Two spaces and the kind end each row, so the kind stands as its own last column.
    EXPECT_TRUE(line.ends_with(std::string("  ") + volume.type)) << line;
    // A loose check: the sector count need only appear somewhere in the row.
    EXPECT_NE(line.find(std::to_string(volume.sectors)), std::string::npos) << line;
  }
}

TEST_F(FilesystemKindTest, InfoShowsTheKindTheFeaturesAndAnUncleanUnmount) {
  for (std::size_t i = 0; i < std::size(kVolumes); ++i) {
    const KindCase& volume = kVolumes[i];
    SCOPED_TRACE(std::to_string(i + 1) + ": " + volume.type);
    // dumpe2fs's list is the oracle for both the JSON and the text form of info.
    const std::vector<std::string> features =
        dumpe2fs_features(image(), std::uint64_t{volume.start} * 512);
    const bool needs_recovery =
        std::find(features.begin(), features.end(), "needs_recovery") != features.end();
    // Confirms the fixture itself: only the volume marked unclean carries needs_recovery.
    EXPECT_EQ(needs_recovery, volume.unclean);

    // info numbers volumes from 1 in disk order, so volume i + 1 is kVolumes[i].
    const std::string number = std::to_string(i + 1);
    const CommandResult json = tarvik({"info", disk(), "--volume", number, "--json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    const auto info = nlohmann::json::parse(json.out);
    EXPECT_EQ(info["filesystem"], volume.type);
    // The lists must match element for element and in the same order, not just as sets.
    EXPECT_EQ(info["features"].get<std::vector<std::string>>(), features);
    EXPECT_EQ(info["volume_start"], volume.start);

    const CommandResult text = tarvik({"info", disk(), "--volume", number});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    std::string joined;
    for (const std::string& feature : features) {
      // Joined with single spaces, so {"has_journal", "ext_attr"} becomes "has_journal ext_attr".
      joined += (joined.empty() ? "" : " ") + feature;
    }
    // The newlines on both sides make the whole line match, not just a prefix of a longer kind.
    EXPECT_NE(text.out.find(std::string("\nFile System: ") + volume.type + "\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("\nFeatures: " + joined + "\n"), std::string::npos) << text.out;
    // The note must appear on the unclean volume and on no other.
    EXPECT_EQ(text.out.find("Not cleanly unmounted") != std::string::npos, volume.unclean)
        << text.out;
  }
}

}  // namespace
}  // namespace tarvik
