#pragma once

// Disk images of one ext2 volume behind a partition table, made once for a whole suite: making
// these volumes takes longer than the tests that share them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/ext_filesystem.h"
#include "support/image_file.h"
#include "support/partition_writer.h"
#include "support/temp_dir.h"

namespace tarvik::testing {

inline constexpr std::uint32_t kVolumeStart = 2048;  // the volume's first sector

// A disk image with a partition table and one ext2 volume at kVolumeStart, made by mke2fs from
// source.
struct Disk {
  Disk(const std::filesystem::path& file, const std::filesystem::path& source,
       std::uint32_t block_size, std::uint64_t volume_blocks,
       const std::vector<std::string>& options = {})
      : image(ImageFile::create(file, offset() + volume_blocks * block_size + 65536)),
        block_size(block_size),
        blocks(volume_blocks) {
    FilesystemSpec mkfs;
    mkfs.block_size = block_size;
    mkfs.source = source;
    mkfs.offset_bytes = offset();
    mkfs.blocks = volume_blocks;
    mkfs.extra_options = options;
    make_filesystem(image, mkfs);
    write_mbr(image, {{kTypeLinux, kVolumeStart,
                       static_cast<std::uint32_t>(volume_blocks * block_size / 512)}});
  }
  static std::uint64_t offset() { return kVolumeStart * 512ULL; }
  std::string path() const { return image.path().string(); }

  ImageFile image;
  std::uint32_t block_size;
  std::uint64_t blocks;
};

// A test whose disk is made once for all its tests by Self::make_disk(), below scratch().
template <typename Self>
class SharedDiskTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    shared_ = std::make_unique<Shared>();
    Self::make_disk();
  }
  static void TearDownTestSuite() { shared_.reset(); }

  static std::filesystem::path scratch() { return shared_->dir.path(); }
  static std::filesystem::path source() { return scratch() / "source"; }
  static bool has_disk() { return shared_ && shared_->disk; }
  static std::string disk() { return shared_->disk->path(); }
  static const Disk& shared_disk() { return *shared_->disk; }
  static void set_disk(std::unique_ptr<Disk> disk) { shared_->disk = std::move(disk); }

  TempDir out;

 private:
  struct Shared {
    TempDir dir;
    std::unique_ptr<Disk> disk;
  };
  static inline std::unique_ptr<Shared> shared_;
};

}  // namespace tarvik::testing
