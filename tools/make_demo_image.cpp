// make_demo_image OUTPUT_IMAGE
//
// Makes the demo disk: an MBR disk with an ext2 volume in a primary partition and an ext3 volume
// in a logical partition, both filled with a small tree of real files, and one folder on the
// ext2 volume deleted so that an extensive scan has something to bring back.

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "demo_trees.h"
#include "support/command.h"
#include "support/ext_filesystem.h"
#include "support/image_file.h"
#include "support/partition_writer.h"
#include "support/temp_dir.h"

namespace {

using tarvik::testing::ImageFile;

constexpr std::uint64_t kSectorSize = 512;
constexpr std::uint32_t kSectorsPerMiB = 2048;
// Partitioning tools start volumes on 1 MiB boundaries and leave that much before the first one
// and between an extended boot record and its logical volume.
constexpr std::uint32_t kAlignment = kSectorsPerMiB;

constexpr std::uint32_t kDiskSectors = 80 * kSectorsPerMiB;
constexpr std::uint32_t kExt2Start = kAlignment;
constexpr std::uint32_t kExt2Sectors = 32 * kSectorsPerMiB;
constexpr std::uint32_t kExtendedStart = kExt2Start + kExt2Sectors;
constexpr std::uint32_t kExtendedSectors = kDiskSectors - kExtendedStart;
constexpr std::uint32_t kExt3Start = kExtendedStart + kAlignment;
constexpr std::uint32_t kExt3Sectors = kExtendedSectors - kAlignment;

struct Volume {
  std::string_view type;
  std::uint32_t block_size;
  std::uint32_t inode_size;
  std::string_view label;
  std::uint32_t start_sector;
  std::uint32_t sectors;

  std::uint64_t offset_bytes() const { return start_sector * kSectorSize; }
  std::uint64_t blocks() const { return sectors * kSectorSize / block_size; }
};

constexpr Volume kExt2Volume{"ext2", 1024, 128, "demo", kExt2Start, kExt2Sectors};
constexpr Volume kExt3Volume{"ext3", 4096, 256, "demo-ext3", kExt3Start, kExt3Sectors};

// debugfs on one volume of the image, strict about errors.
class Debugfs {
 public:
  Debugfs(const ImageFile& image, const Volume& volume)
      : image_(image), offset_(volume.offset_bytes()) {}

  std::string read(const std::string& request) const {
    return tarvik::testing::run_debugfs(image_, offset_, {request});
  }
  void write(const std::string& request) const {
    tarvik::testing::run_debugfs(image_, offset_, {request}, true);
  }

 private:
  const ImageFile& image_;
  std::uint64_t offset_;
};

// debugfs splits a request at spaces unless they are inside double quotes.
std::string quoted(const std::string& path) {
  if (path.find('"') != std::string::npos) {
    throw std::invalid_argument("cannot pass a path with a double quote to debugfs: " + path);
  }
  return '"' + path + '"';
}

std::string inode_spec(std::uint32_t inode) {
  return "<" + std::to_string(inode) + ">";
}

struct Entry {
  std::uint32_t inode = 0;
  std::uint32_t mode = 0;
  std::string name;

  bool is_folder() const { return (mode & 0170000) == 0040000; }
};

// Parses "ls -p", whose lines read /INODE/MODE/UID/GID/NAME/SIZE/ (a name cannot hold a '/').
std::vector<Entry> list_folder(const Debugfs& fs, const std::string& path) {
  std::vector<Entry> entries;
  std::size_t at = 0;
  const std::string listing = fs.read("ls -p " + quoted(path));
  while (at < listing.size()) {
    const auto end = listing.find('\n', at);
    const std::string line = listing.substr(at, end - at);
    at = end == std::string::npos ? listing.size() : end + 1;
    std::vector<std::string> fields;
    for (std::size_t from = 0, slash; (slash = line.find('/', from)) != std::string::npos;
         from = slash + 1) {
      fields.push_back(line.substr(from, slash - from));
    }
    if (fields.size() >= 6) {
      entries.push_back({static_cast<std::uint32_t>(std::stoul(fields[1])),
                         static_cast<std::uint32_t>(std::stoul(fields[2], nullptr, 8)), fields[5]});
    }
  }
  return entries;
}

std::uint32_t link_count(const Debugfs& fs, std::uint32_t inode) {
  const std::string stat = fs.read("stat " + inode_spec(inode));
  const auto at = stat.find("Links: ");
  if (at == std::string::npos) {
    throw std::runtime_error("debugfs stat shows no link count for inode " + std::to_string(inode));
  }
  return static_cast<std::uint32_t>(std::stoul(stat.substr(at + 7)));
}

// Leaves the inode as a deleted ext2 inode is classically found: deletion time set, link count
// zero, inode and blocks free in the bitmaps, but size and block pointers still in place, so the
// contents can be found again. kill_file does all of that except clearing the link count, and
// e2fsck would take a freed inode that still has links for one in use.
void release_inode(const Debugfs& fs, std::uint32_t inode) {
  fs.write("kill_file " + inode_spec(inode));
  fs.write("set_inode_field " + inode_spec(inode) + " links_count 0");
}

// Deletes a folder and everything in it the way "rm -r" does: each entry is unlinked and its
// inode released, deepest first, then the folder itself. debugfs unlinks an entry by folding it
// into the one before it, so names and inode numbers stay readable in the slack of the deleted
// folder's block, and the folder's own name stays the same way in its parent's block. Files and
// folder are all freed, as a user's delete frees them; leaving the files allocated would instead
// make them orphans that no real deletion produces.
void delete_tree(const Debugfs& fs, const std::string& path) {
  std::uint32_t self = 0;
  std::uint32_t parent = 0;
  for (const Entry& entry : list_folder(fs, path)) {
    if (entry.name == ".") {
      self = entry.inode;
    } else if (entry.name == "..") {
      parent = entry.inode;
    } else if (entry.is_folder()) {
      delete_tree(fs, path + "/" + entry.name);
    } else {
      fs.write("unlink " + quoted(path + "/" + entry.name));
      release_inode(fs, entry.inode);
    }
  }
  if (self == 0 || parent == 0) {
    throw std::runtime_error("debugfs listed no . or .. entry in " + path);
  }
  fs.write("unlink " + quoted(path));
  release_inode(fs, self);
  // The folder's ".." entry counted as a link to its parent.
  fs.write("set_inode_field " + inode_spec(parent) + " links_count " +
           std::to_string(link_count(fs, parent) - 1));
}

void make_volume(const ImageFile& image, const Volume& volume,
                 const std::filesystem::path& source) {
  tarvik::testing::FilesystemSpec mkfs;
  mkfs.type = volume.type;
  mkfs.block_size = volume.block_size;
  mkfs.inode_size = volume.inode_size;
  mkfs.label = volume.label;
  mkfs.source = source;
  mkfs.offset_bytes = volume.offset_bytes();
  mkfs.blocks = volume.blocks();
  tarvik::testing::make_filesystem(image, mkfs);
}

void write_partition_tables(const ImageFile& image) {
  using namespace tarvik::testing;
  write_mbr(image, {{kTypeLinux, kExt2Start, kExt2Sectors},
                    {kTypeExtended, kExtendedStart, kExtendedSectors}});
  write_logical_chain(image, kExtendedStart, {{0, kTypeLinux, kAlignment, kExt3Sectors}});
}

// e2fsck -n changes nothing and exits with 0 only when it finds nothing to fix.
void check_volume(const ImageFile& image, const Volume& volume) {
  const auto result = tarvik::testing::run_command(
      {"e2fsck", "-f", "-n", tarvik::testing::e2fs_device(image, volume.offset_bytes())});
  if (result.exit_code != 0) {
    throw std::runtime_error("e2fsck finds the " + std::string(volume.label) +
                             " volume inconsistent (exit " + std::to_string(result.exit_code) +
                             "):\n" + result.out + result.err);
  }
}

void build_image(const std::filesystem::path& path) {
  const auto image = ImageFile::create(path, std::uint64_t{kDiskSectors} * kSectorSize);
  const tarvik::testing::TempDir sources;
  tarvik::demo::write_ext2_tree(sources / "ext2");
  tarvik::demo::write_ext3_tree(sources / "ext3");
  make_volume(image, kExt2Volume, sources / "ext2");
  make_volume(image, kExt3Volume, sources / "ext3");
  delete_tree(Debugfs(image, kExt2Volume), "/" + std::string(tarvik::demo::kDeletedFolder));
  // Written last, so nothing mke2fs does to the image's blocks can disturb the tables.
  write_partition_tables(image);
  check_volume(image, kExt2Volume);
  check_volume(image, kExt3Volume);
}

// The image is built under another name and renamed when complete, so a failed run never
// leaves a half-made image that a build would take as up to date.
void make_demo_image(const std::filesystem::path& output) {
  if (output.has_parent_path()) {
    std::filesystem::create_directories(output.parent_path());
  }
  const std::filesystem::path partial = output.string() + ".partial";
  try {
    build_image(partial);
    std::filesystem::rename(partial, output);
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    throw;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_demo_image OUTPUT_IMAGE\n";
    return 2;
  }
  try {
    make_demo_image(argv[1]);
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "make_demo_image: " << error.what() << '\n';
    return 1;
  }
}
