#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/image_file.h"

namespace tarvik::testing {

// A real ext2, ext3 or ext4 file system made by mke2fs inside an image, at a byte offset.
struct FilesystemSpec {
  std::string type = "ext2";  // ext2, ext3 or ext4
  std::uint32_t block_size = 1024;
  std::uint32_t inode_size = 128;
  std::string label;             // empty: no volume name
  std::filesystem::path source;  // copied in with -d; empty: an empty file system
  std::uint64_t offset_bytes = 0;
  std::uint64_t blocks = 0;                // size of the file system in blocks
  std::vector<std::string> extra_options;  // more mke2fs options, before the image name
};

// Runs mke2fs -q -F -t TYPE -b BS -I INODESIZE [-L LABEL] [-d SRCDIR] -E offset=BYTES IMAGE BLOCKS.
void make_filesystem(const ImageFile& image, const FilesystemSpec& mkfs);

// The name by which e2fsprogs' tools reach the file system at offset_bytes of the image.
std::string e2fs_device(const ImageFile& image, std::uint64_t offset_bytes);

// Runs debugfs on the file system at offset_bytes of the image; each request is one -R command
// run in its own debugfs. writable adds -w. Returns what the last command printed; throws when
// a request fails.
std::string run_debugfs(const ImageFile& image, std::uint64_t offset_bytes,
                        const std::vector<std::string>& requests, bool writable = false);

// Writes a file of the given contents under root, making the folders on its way.
void write_source_file(const std::filesystem::path& root, const std::filesystem::path& relative,
                       const std::string& contents);

}  // namespace tarvik::testing
