#include "support/ext_filesystem.h"

#include <fstream>
#include <stdexcept>

#include "support/command.h"

namespace tarvik::testing {

void make_filesystem(const ImageFile& image, const FilesystemSpec& spec) {
  std::vector<std::string> argv{"mke2fs",
                                "-q",
                                "-F",
                                "-t",
                                spec.type,
                                "-b",
                                std::to_string(spec.block_size),
                                "-I",
                                std::to_string(spec.inode_size)};
  if (!spec.label.empty()) {
    argv.insert(argv.end(), {"-L", spec.label});
  }
  if (!spec.source.empty()) {
    argv.insert(argv.end(), {"-d", spec.source.string()});
  }
  argv.insert(argv.end(), {"-E", "offset=" + std::to_string(spec.offset_bytes)});
  argv.insert(argv.end(), spec.extra_options.begin(), spec.extra_options.end());
  argv.insert(argv.end(), {image.path().string(), std::to_string(spec.blocks)});
  run_checked(argv);
}

std::string run_debugfs(const ImageFile& image, std::uint64_t offset_bytes,
                        const std::vector<std::string>& requests, bool writable) {
  // e2fsprogs takes I/O options after a '?' in the device name.
  const std::string device = image.path().string() + "?offset=" + std::to_string(offset_bytes);
  std::string out;
  for (const auto& request : requests) {
    std::vector<std::string> argv{"debugfs"};
    if (writable) {
      argv.push_back("-w");
    }
    argv.insert(argv.end(), {"-R", request, device});
    out = run_checked(argv).out;
  }
  return out;
}

void write_source_file(const std::filesystem::path& root, const std::filesystem::path& relative,
                       const std::string& contents) {
  const auto path = root / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

}  // namespace tarvik::testing
