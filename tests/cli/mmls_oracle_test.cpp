// The volumes listing agrees with The Sleuth Kit's mmls on disks partitioned by sfdisk.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/command.h"
#include "support/ext_filesystem.h"
#include "support/image_file.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;

// A partition's start and length in 512-byte sectors. Ordering uses the start alone, so sorting
// puts extents in disk order, while equality compares both fields.
struct Extent {
  std::uint64_t start;
  std::uint64_t size;
  bool operator==(const Extent&) const = default;
  bool operator<(const Extent& other) const { return start < other.start; }
};

// The 0x83 entries mmls reports, in disk order.
std::vector<Extent> mmls_linux_extents(const ImageFile& image) {
  const CommandResult result = run_checked({"mmls", "-t", "dos", image.path().string()});
  std::vector<Extent> extents;
  std::istringstream lines(result.out);
  std::string line;
  while (std::getline(lines, line)) {
    // Only rows that mmls marks with type 0x83 count; the extended, swap and type 7 entries are
    // left out.
    if (line.find("(0x83)") == std::string::npos) {
      continue;
    }
    std::istringstream fields(line);
    std::string slot_index, slot;
    std::uint64_t start = 0, end = 0, length = 0;
    // A row gives slot index, slot, start, end and length; end is read only to reach length. For
    // example, start=2048, size=16384 gives {2048, 16384}.
    fields >> slot_index >> slot >> start >> end >> length;
    extents.push_back({start, length});
  }
  std::sort(extents.begin(), extents.end());
  return extents;
}

std::vector<Extent> tarvik_extents(const ImageFile& image) {
  const CommandResult result =
      run_checked({TARVIK_BINARY, "volumes", image.path().string(), "--json"});
  std::vector<Extent> extents;
  const auto listing = nlohmann::json::parse(result.out);
  for (const auto& volume : listing["volumes"]) {
    // tarvik's start and size are compared with mmls's sector numbers as they are, so both must be
    // in sectors.
    extents.push_back({volume["start"], volume["size"]});
  }
  std::sort(extents.begin(), extents.end());
  return extents;
}

// One layout: the sfdisk script and the file system type and block size made in each Linux
// partition.
struct SfdiskCase {
  const char* name;
  const char* script;
  std::uint32_t block_size;
  const char* fs_type;
};

// Lets gtest print a case by its name rather than its raw fields.
void PrintTo(const SfdiskCase& c, std::ostream* out) {
  *out << c.name;
}

class MmlsOracle : public ::testing::TestWithParam<SfdiskCase> {};

TEST_P(MmlsOracle, LinuxVolumesMatchTheirStartsAndSizes) {
  TempDir dir;
  // 48 MiB is 98304 sectors; the furthest partition in the scripts ends at sector 79872 (63488 +
  // 16384).
  const ImageFile image = ImageFile::create(dir / "disk.img", 48ULL * 1024 * 1024);
  {
    std::ofstream script(dir / "layout.sfdisk");
    script << GetParam().script;
  }
  // sfdisk reads its layout from standard input, so the redirect goes through sh.
  run_checked({"sh", "-c",
               "sfdisk --quiet '" + image.path().string() + "' < '" +
                   (dir / "layout.sfdisk").string() + "'"});
  const std::vector<Extent> expected = mmls_linux_extents(image);
  // An empty list would let the comparison below pass with nothing checked.
  ASSERT_FALSE(expected.empty());
  for (const Extent& extent : expected) {
    FilesystemSpec mkfs;
    mkfs.type = GetParam().fs_type;
    mkfs.block_size = GetParam().block_size;
    mkfs.inode_size = 256;
    // The label from the start sector keeps every volume's label distinct. blocks = sectors × 512
    // / block_size, for example 16384 × 512 / 1024 = 8192.
    mkfs.label = "v" + std::to_string(extent.start);
    mkfs.offset_bytes = extent.start * 512;
    mkfs.blocks = extent.size * 512 / mkfs.block_size;
    make_filesystem(image, mkfs);
  }
  const std::string before = image.checksum();

  EXPECT_EQ(tarvik_extents(image), expected);
  // The checksum taken before the listing shows that listing volumes changes no byte of the image.
  EXPECT_EQ(image.checksum(), before);
}

// The three layouts cover primaries only, a chain of logicals in a type 5 extended partition, and
// a type f extended partition placed first.
INSTANTIATE_TEST_SUITE_P(
    Layouts, MmlsOracle,
    ::testing::Values(
        SfdiskCase{"primaries_only",
                   "label: dos\nstart=2048, size=16384, type=83\n"
                   "start=18432, size=4096, type=7\nstart=22528, size=20480, type=83\n",
                   1024, "ext2"},
        SfdiskCase{"logicals_in_a_chain",
                   "label: dos\nstart=2048, size=8192, type=83\n"
                   "start=10240, size=4096, type=7\nstart=14336, size=81920, type=5\n"
                   "start=16384, size=16384, type=83\nstart=34816, size=8192, type=82\n"
                   "start=45056, size=16384, type=83\nstart=63488, size=16384, type=83\n",
                   4096, "ext3"},
        SfdiskCase{"lba_extended_first",
                   "label: dos\nstart=2048, size=61440, type=f\n"
                   "start=4096, size=20480, type=83\nstart=26624, size=16384, type=83\n"
                   "start=63488, size=16384, type=83\n",
                   2048, "ext2"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvik
