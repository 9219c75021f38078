// Makes the seed corpora of the fuzz targets: small real disks (mke2fs -d, damaged by debugfs
// where a case needs it, inside partition tables of our own), snapshots saved from scans of
// them, and name/pattern pairs for the matcher.
//
//   make_seeds OUTPUT_FOLDER
//
// writes OUTPUT_FOLDER/<target>/<seed> for the targets partition_table, disk_volumes,
// partition_search, normal_scan, extensive_scan, extract, snapshot and match_pattern.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "recovery/mount_and_scan.h"
#include "recovery/snapshot.h"
#include "support/command.h"
#include "support/ext_filesystem.h"
#include "support/gpt_disk.h"
#include "support/memory_device.h"
#include "support/partition_writer.h"
#include "support/recorders.h"
#include "support/temp_dir.h"

using namespace tarvik;
using namespace tarvik::testing;
namespace fs = std::filesystem;

namespace {

fs::path output;

void write_seed(const std::string& target, const std::string& name,
                const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(output / target);
  std::ofstream out(output / target / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("cannot write seed " + target + "/" + name);
  }
}

std::vector<std::uint8_t> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A small tree of folders and files, one file past the direct blocks, and a folder that is
// deleted after mke2fs has copied it in.
fs::path source_tree(const TempDir& dir, const std::string& name, int files) {
  const fs::path source = dir / ("src-" + name);
  write_source_file(source, "readme.txt", "a small file\n");
  write_source_file(source, "docs/notes.txt", std::string(300, 'n'));
  write_source_file(source, "docs/deep/er/data.bin", std::string(14 * 1024 + 7, 'd'));
  for (int i = 0; i < files; ++i) {
    write_source_file(source, "many/f" + std::to_string(i) + ".dat", std::string(i * 40 + 1, 'm'));
  }
  write_source_file(source, "gone/lost.txt", "deleted with its folder");
  write_source_file(source, "gone/sub/inner.txt", "inner");
  fs::create_directories(source / "empty");
  return source;
}

// Unlinks /gone and frees its inodes, as a recursive delete leaves them: the folders' own blocks
// keep their entries, which the Extensive scan finds.
void delete_gone(const ImageFile& image, std::uint64_t offset) {
  std::vector<std::string> inodes;
  for (const char* path : {"/gone/sub/inner.txt", "/gone/sub", "/gone/lost.txt", "/gone"}) {
    const std::string out = run_debugfs(image, offset, {std::string("stat ") + path});
    const auto at = out.find("Inode: ");
    inodes.push_back(std::to_string(std::stoul(out.substr(at + 7))));
  }
  std::vector<std::string> requests{"unlink /gone"};
  for (const std::string& n : inodes) {
    requests.push_back("kill_file <" + n + ">");
  }
  run_debugfs(image, offset, requests, true);
}

// A file of 12 blocks whose odd blocks are zeros: mke2fs -d leaves zero blocks as holes, so on
// ext4 each written block is an extent of its own and six extents need a leaf block below the
// four the inode holds (a tree of depth 1).
void write_striped_file(const fs::path& source, std::uint32_t block_size) {
  std::string contents;
  for (int block = 0; block < 12; ++block) {
    contents.append(block_size, block % 2 == 0 ? static_cast<char>('A' + block) : '\0');
  }
  write_source_file(source, "striped.bin", contents);
}

// Throws unless debugfs shows the striped file's extent tree at depth 1 or more, so that the seed
// keeps reaching the index walk whatever mke2fs's allocator does.
void require_extent_index(const ImageFile& image, std::uint64_t offset) {
  const std::string out = run_debugfs(image, offset, {"ex /striped.bin"});
  // The first row after the header is the root's: " 0/ DEPTH ...".
  const auto row = out.find('\n');
  const auto slash = row == std::string::npos ? row : out.find('/', row);
  if (slash == std::string::npos || std::stoul(out.substr(slash + 1)) < 1) {
    throw std::runtime_error("the striped file has no extent index:\n" + out);
  }
}

struct SeedDisk {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// MBR with one primary Linux volume at `start` holding a real file system.
SeedDisk primary_disk(const TempDir& dir, const std::string& name, const std::string& type,
                      std::uint32_t block_size, std::uint32_t inode_size, std::uint32_t blocks,
                      std::uint32_t start, std::uint64_t keep_bytes,
                      const std::vector<std::string>& options, bool add_journal = false,
                      bool striped_file = false) {
  const std::uint64_t offset = std::uint64_t{start} * 512;
  const ImageFile image =
      ImageFile::create(dir / (name + ".img"), offset + std::uint64_t{blocks} * block_size);
  FilesystemSpec mkfs;
  mkfs.type = type;
  mkfs.block_size = block_size;
  mkfs.inode_size = inode_size;
  mkfs.label = name.substr(0, 16);
  mkfs.source = source_tree(dir, name, 6);
  if (striped_file) {
    write_striped_file(mkfs.source, block_size);
  }
  mkfs.offset_bytes = offset;
  mkfs.blocks = blocks;
  mkfs.extra_options = options;
  make_filesystem(image, mkfs);
  if (striped_file) {
    require_extent_index(image, offset);
  }
  delete_gone(image, offset);
  if (add_journal) {
    // The journal goes after the files, so the start of the volume keeps every folder and file.
    run_checked({"tune2fs", "-O", "has_journal", "-J", "size=4", e2fs_device(image, offset)});
  }
  const std::uint32_t sectors = blocks * (block_size / 512);
  write_mbr(image, {{kTypeLinux, start, sectors}});
  std::vector<std::uint8_t> bytes = image.read_bytes(0, image.size());
  bytes.resize(std::min<std::uint64_t>(bytes.size(), keep_bytes));
  return {name, std::move(bytes)};
}

// A primary volume and two logical ones in an extended partition, each a tiny file system.
SeedDisk multi_volume_disk(const TempDir& dir) {
  constexpr std::uint32_t kVolumeSectors = 128;  // 64 blocks of 1 KiB
  constexpr std::uint32_t kPrimary = 4;
  constexpr std::uint32_t kExtended = kPrimary + kVolumeSectors + 4;
  const std::uint32_t logical_starts[] = {kExtended + 2, kExtended + 2 + kVolumeSectors + 4};
  const ImageFile image = ImageFile::create(
      dir / "multi.img", (logical_starts[1] + std::uint64_t{kVolumeSectors} + 2) * 512);
  const std::uint32_t starts[] = {kPrimary, logical_starts[0], logical_starts[1]};
  for (int v = 0; v < 3; ++v) {
    const fs::path source = dir / ("multi-src" + std::to_string(v));
    write_source_file(source, "vol" + std::to_string(v) + "/file.txt",
                      "volume " + std::to_string(v));
    write_source_file(source, "top.txt", std::string(1500, 'a' + v));
    FilesystemSpec mkfs;
    mkfs.label = "part" + std::to_string(v);
    mkfs.source = source;
    mkfs.offset_bytes = std::uint64_t{starts[v]} * 512;
    mkfs.blocks = kVolumeSectors / 2;
    mkfs.extra_options = {"-N", "16", "-O", "^resize_inode", "-m", "0"};
    make_filesystem(image, mkfs);
  }
  const std::uint32_t extended_size = logical_starts[1] + kVolumeSectors - kExtended;
  write_mbr(image,
            {{kTypeLinux, kPrimary, kVolumeSectors}, {kTypeExtendedLba, kExtended, extended_size}});
  write_logical_chain(image, kExtended,
                      {{0, kTypeLinux, 2, kVolumeSectors},
                       {logical_starts[1] - 2 - kExtended, kTypeLinux, 2, kVolumeSectors}});
  return {"multi", image.read_bytes(0, image.size())};
}

// Partition tables alone: a chain that loops, a long chain, a table with only a swap volume.
void table_seeds(const TempDir& dir) {
  const ImageFile loop = ImageFile::create(dir / "loop.img", 64 * 512);
  write_mbr(loop, {{kTypeExtended, 8, 40}, {kTypeLinux, 2, 4}});
  write_boot_record(loop, 8, {{kTypeLinux, 1, 2}, {kTypeExtended, 0, 10}});
  write_seed("partition_table", "loop", loop.read_bytes(0, loop.size()));
  write_seed("disk_volumes", "loop", loop.read_bytes(0, loop.size()));

  const ImageFile chain = ImageFile::create(dir / "chain.img", 128 * 512);
  write_mbr(chain, {{kTypeLinuxSwap, 1, 2}, {kTypeExtended, 4, 120}});
  std::vector<LogicalSpec> logicals;
  for (std::uint32_t i = 0; i < 20; ++i) {
    logicals.push_back({i * 6, kTypeLinux, 1, 4});
  }
  write_logical_chain(chain, 4, logicals);
  write_seed("partition_table", "chain", chain.read_bytes(0, chain.size()));
  write_seed("disk_volumes", "chain", chain.read_bytes(0, chain.size()));

  const ImageFile bare = ImageFile::create(dir / "bare.img", 512);
  write_mbr(bare, {{kTypeLinux, 0, 1}}, {0x55, 0x00});
  write_seed("partition_table", "half-signature", bare.read_bytes(0, bare.size()));
  write_seed("disk_volumes", "half-signature", bare.read_bytes(0, bare.size()));
}

// A GPT made by sfdisk on a disk small enough to fuzz whole: a Linux entry and a basic-data entry,
// each holding a tiny ext2 volume; and the same disk with its primary copy wiped.
void gpt_seeds(const TempDir& dir) {
  const ImageFile image = ImageFile::create(dir / "gpt.img", 256 * 1024);
  write_gpt_with_sfdisk(
      image, {"first-lba: 34",
              R"(start=64, size=128, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, name="linux")",
              R"(start=192, size=128, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, name="data")"});
  for (const std::uint32_t start : {64U, 192U}) {
    const ImageFile volume = ImageFile::create(dir / "gpt-volume.img", 128 * 512);
    FilesystemSpec mkfs;
    mkfs.label = "gpt" + std::to_string(start);
    mkfs.blocks = 64;
    mkfs.extra_options = {"-N", "16", "-O", "^resize_inode", "-m", "0"};
    make_filesystem(volume, mkfs);
    copy_volume_into(image, volume.path(), std::uint64_t{start} * 512);
  }
  write_seed("disk_volumes", "gpt", image.read_bytes(0, image.size()));
  image.fill(512, 33 * 512, 0);
  write_seed("disk_volumes", "gpt-backup", image.read_bytes(0, image.size()));
}

// Scans the disk's first volume both ways and saves a snapshot of each scan.
void snapshot_seeds(const TempDir& dir, const SeedDisk& disk) {
  for (const ScanMode mode : {ScanMode::Normal, ScanMode::Extensive}) {
    RecordingMessages messages;
    RecordingProgress progress;
    RecoveryContext context(messages);
    context.disk.attach(std::make_unique<FaultyDevice>(disk.bytes), disk.name);
    const std::uint8_t* mbr = disk.bytes.data() + 446;
    const std::uint32_t start = mbr[8] | mbr[9] << 8 | mbr[10] << 16 | std::uint32_t{mbr[11]} << 24;
    const std::uint32_t size =
        mbr[12] | mbr[13] << 8 | mbr[14] << 16 | std::uint32_t{mbr[15]} << 24;
    context.volumes.append({disk.name, size, start, 0});
    context.session.scan_mode = mode;
    if (!is_mounted(mount_and_scan(context, progress))) {
      throw std::runtime_error("the seed disk " + disk.name + " does not mount");
    }
    const std::string name = disk.name + (mode == ScanMode::Normal ? "-normal" : "-extensive");
    const auto saved = save_snapshot(context, (dir / name).string());
    if (!saved) {
      throw std::runtime_error("cannot save a snapshot of " + disk.name);
    }
    const std::vector<std::uint8_t> snapshot = read_all(*saved);
    write_seed("snapshot", name, snapshot);
    // The fuzz input is also the disk whose superblock the loader checks: laid over the sectors
    // before the volume, the snapshot loads.
    if (snapshot.size() <= std::uint64_t{start} * 512) {
      std::vector<std::uint8_t> on_disk = disk.bytes;
      std::copy(snapshot.begin(), snapshot.end(), on_disk.begin());
      write_seed("snapshot", name + "-on-disk", on_disk);
    }
  }
}

void pattern_seeds() {
  const char* pairs[][2] = {
      {"report.txt", "*.txt"}, {"PHOTO.JPG", "*.JPG"},     {"abc", "a?c"},   {"XAC", "*A?C"},
      {"XABC", "*A?C"},        {"notes.txt", "ote"},       {"a.b.c", "*.*"}, {"file", "f*e"},
      {"aaaa", "*a*a*a"},      {"data.tar.gz", "*.tar.*"}, {"x", "?"},       {"name", "*?*"},
      {"AB", "AB**"},          {"readme", "READ*"},        {"x.y", "*.?"},
  };
  int n = 0;
  for (const auto& [name, pattern] : pairs) {
    std::vector<std::uint8_t> bytes(name, name + std::string_view(name).size());
    bytes.push_back(0);
    bytes.insert(bytes.end(), pattern, pattern + std::string_view(pattern).size());
    write_seed("match_pattern", "pair" + std::to_string(n++), bytes);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds OUTPUT_FOLDER\n");
    return 2;
  }
  output = argv[1];
  try {
    const TempDir dir;
    const std::vector<std::string> compact = {"-N", "32", "-O", "^resize_inode", "-m", "0"};
    std::vector<SeedDisk> disks;
    // ext2 with 1 KiB blocks, one group, within 256 KiB.
    disks.push_back(primary_disk(dir, "ext2-1k", "ext2", 1024, 128, 240, 8, 256 * 1024, compact));
    // 4 KiB blocks and 256-byte inodes.
    disks.push_back(
        primary_disk(dir, "ext2-4k-256", "ext2", 4096, 256, 56, 8, 256 * 1024, compact));
    // ext3 (a journal added after the files), cut after the files: the journal lies beyond.
    disks.push_back(
        primary_disk(dir, "ext3-4k-256", "ext2", 4096, 256, 4096, 8, 256 * 1024, compact, true));
    // ext4 as mke2fs -t ext4 makes it (extents, flex_bg, 64bit, metadata checksums), only
    // smaller; too small for a journal. Each holds a file whose extent tree has an index level.
    const std::vector<std::string> small_ext4 = {"-N", "32", "-m", "0"};
    std::vector<std::string> inline_ext4 = small_ext4;
    inline_ext4.insert(inline_ext4.end(), {"-O", "inline_data"});
    std::vector<SeedDisk> ext4_disks;
    ext4_disks.push_back(primary_disk(dir, "ext4-4k", "ext4", 4096, 256, 60, 8, 256 * 1024,
                                      small_ext4, false, true));
    ext4_disks.push_back(primary_disk(dir, "ext4-1k", "ext4", 1024, 256, 240, 8, 256 * 1024,
                                      small_ext4, false, true));
    // Small files and folders kept inside their inodes.
    ext4_disks.push_back(primary_disk(dir, "ext4-inline-1k", "ext4", 1024, 256, 240, 8, 256 * 1024,
                                      inline_ext4, false, true));
    for (const SeedDisk& disk : ext4_disks) {
      for (const char* target : {"normal_scan", "extensive_scan", "extract"}) {
        write_seed(target, disk.name, disk.bytes);
      }
    }
    disks.push_back(multi_volume_disk(dir));
    // No partition table: the volume starts at sector 0.
    {
      SeedDisk bare = disks[0];
      bare.name = "bare";
      bare.bytes.erase(bare.bytes.begin(), bare.bytes.begin() + 8 * 512);
      disks.push_back(std::move(bare));
    }
    for (const SeedDisk& disk : disks) {
      for (const char* target :
           {"partition_table", "disk_volumes", "normal_scan", "extensive_scan", "extract"}) {
        write_seed(target, disk.name, disk.bytes);
      }
      if (disk.name != "bare" && disk.name != "multi") {
        snapshot_seeds(dir, disk);
      }
    }
    // Two groups, so the search finds a superblock confirmed by its backup; cut after group 1's
    // inode table.
    std::vector<std::string> two_group_options = compact;
    two_group_options.insert(two_group_options.end(), {"-g", "256"});
    const SeedDisk two_groups = primary_disk(dir, "two-groups", "ext2", 1024, 128, 400, 64,
                                             64 * 512 + 270 * 1024, two_group_options);
    write_seed("partition_search", two_groups.name, two_groups.bytes);
    write_seed("partition_search", "multi", disks[3].bytes);
    table_seeds(dir);
    gpt_seeds(dir);
    pattern_seeds();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_seeds: %s\n", error.what());
    return 1;
  }
  return 0;
}
