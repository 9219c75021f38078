/*
 * Builds ext file systems inside image files with mke2fs and drives debugfs against them, reaching
 * a file system at a byte offset of the image through a device name that carries an offset option.
 * run_debugfs launches one debugfs per request. It turns any complaint on standard error into an
 * exception, since a failed request leaves the exit status unchanged. write_source_file lays out
 * the folder that make_filesystem can copy in with -d.
 */
#include "support/ext_filesystem.h"

#include <fstream>
#include <stdexcept>

#include "support/command.h"

namespace tarvik::testing {

void make_filesystem(const ImageFile& image, const FilesystemSpec& mkfs) {
  // mke2fs takes the image and then the block count as its last two arguments, so every option,
  // extra_options included, is added before them.
  std::vector<std::string> argv{"mke2fs",
                                "-q",
                                "-F",
                                "-t",
                                mkfs.type,
                                "-b",
                                std::to_string(mkfs.block_size),
                                "-I",
                                std::to_string(mkfs.inode_size)};
  if (!mkfs.label.empty()) {
    argv.insert(argv.end(), {"-L", mkfs.label});
  }
  if (!mkfs.source.empty()) {
    argv.insert(argv.end(), {"-d", mkfs.source.string()});
  }
  // The offset option places the file system offset_bytes into the image; 0 puts it at the start.
  argv.insert(argv.end(), {"-E", "offset=" + std::to_string(mkfs.offset_bytes)});
  argv.insert(argv.end(), mkfs.extra_options.begin(), mkfs.extra_options.end());
  argv.insert(argv.end(), {image.path().string(), std::to_string(mkfs.blocks)});
  run_checked(argv);
}

namespace {

// What debugfs printed on standard error besides its version banner.
std::string debugfs_complaint(std::string text) {
  // Only a first line starting with "debugfs " is taken for the banner; a text that is only that
  // line yields an empty complaint, which counts as success.
  if (text.starts_with("debugfs ")) {
    const auto end = text.find('\n');
    text.erase(0, end == std::string::npos ? text.size() : end + 1);
  }
  // Trailing blanks and newlines are cut so that whitespace alone counts as no complaint.
  const auto last = text.find_last_not_of(" \n");
  return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

}  // namespace

// For an image at disk.img and offset 1048576 this gives "disk.img?offset=1048576".
std::string e2fs_device(const ImageFile& image, std::uint64_t offset_bytes) {
  // e2fsprogs take I/O options after a '?' in the device name.
  return image.path().string() + "?offset=" + std::to_string(offset_bytes);
}

std::string run_debugfs(const ImageFile& image, std::uint64_t offset_bytes,
                        const std::vector<std::string>& requests, bool writable) {
  const std::string device = e2fs_device(image, offset_bytes);
  std::string out;
  for (const auto& request : requests) {
    std::vector<std::string> argv{"debugfs"};
    if (writable) {
      argv.push_back("-w");
    }
    argv.insert(argv.end(), {"-R", request, device});
    const CommandResult result = run_checked(argv);
    // debugfs reports a failed request on standard error but still exits with 0.
    const std::string complaint = debugfs_complaint(result.err);
    if (!complaint.empty()) {
      throw std::runtime_error("debugfs -R '" + request + "' failed: " + complaint);
    }
    // Each request overwrites out, so only the last request's standard output is returned.
    out = result.out;
  }
  return out;
}

void write_source_file(const std::filesystem::path& root, const std::filesystem::path& relative,
                       const std::string& contents) {
  const auto path = root / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // The stream state covers both a file that could not be opened and a failed write.
  if (!out) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

}  // namespace tarvik::testing
