// A volume that uses a feature this program cannot read is refused by name, with exit status 1,
// rather than listed from structures it would misread.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ext2/superblock.h"
#include "support/command.h"
#include "support/ext_filesystem.h"
#include "support/partition_writer.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;

constexpr std::uint32_t kStart = 2048;
constexpr std::uint64_t kStartByte = std::uint64_t{kStart} * 512;
constexpr std::uint64_t kBlocks = 8192;  // of 4 KiB

TEST(UnreadableFeaturesTest, LsNamesTheFeatureAndExitsWith1) {
  const TempDir dir;
  write_source_file(dir / "source", "readme.txt", "read me\n");
  const ImageFile image = ImageFile::create(dir / "disk.img", kStartByte + kBlocks * 4096);
  FilesystemSpec mkfs;
  mkfs.type = "ext4";
  mkfs.block_size = 4096;
  mkfs.inode_size = 256;
  mkfs.source = dir / "source";
  mkfs.offset_bytes = kStartByte;
  mkfs.blocks = kBlocks;
  make_filesystem(image, mkfs);
  write_mbr(image, {{kTypeLinux, kStart, static_cast<std::uint32_t>(kBlocks * 8)}});
  // Set as e2fsprogs sets it, with the superblock's checksum.
  run_debugfs(image, kStartByte, {"feature dirdata"}, true);
  const std::string checksum = image.checksum();

  const CommandResult result =
      run_command({TARVIK_BINARY, "ls", image.path().string(), "--volume", "1"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find(std::string(kUnreadableFeaturesPrefix) + "dirdata"), std::string::npos)
      << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(image.checksum(), checksum) << "tarvik changed the image";
}

}  // namespace
}  // namespace tarvik
