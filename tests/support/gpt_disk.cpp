/*
 * Builds GPT disk images for tests by feeding sfdisk and fdisk script files on standard input, and
 * reads the tables back from their listings. It fills partitions with ext4 volumes made separately
 * by make_filesystem and copied in with dd. The script file sits beside the image and is removed
 * after each run. The fdisk path checks its result against a fresh listing, because fdisk takes
 * misplaced answers without failing. reseal_gpt_entries and reseal_gpt_header recompute CRC32
 * fields with zlib after a test edits the table: first the entry array, then the header that holds
 * its checksum.
 */
#include "support/gpt_disk.h"

#include <zlib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "support/command.h"
#include "support/ext_filesystem.h"
#include "support/file_tree.h"

namespace tarvik::testing {

namespace {

// Runs a program with a file as its standard input, through sh so no pipe plumbing is needed.
CommandResult run_with_input(const std::vector<std::string>& argv,
                             const std::filesystem::path& input) {
  // sh receives the input path as $1 and the program's argv after it; the script shifts the path
  // off and execs the rest with standard input redirected from it, keeping a path with spaces one
  // word.
  std::vector<std::string> shell{"sh", "-c", "f=\"$1\"; shift; exec \"$@\" < \"$f\"", "sh",
                                 input.string()};
  shell.insert(shell.end(), argv.begin(), argv.end());
  return run_checked(shell);
}

std::filesystem::path script_path(const ImageFile& image) {
  // Both table writers use this one name beside the image and remove the file after the tool has
  // run.
  return image.path().string() + ".script";
}

std::uint32_t crc32_of(const std::vector<std::uint8_t>& bytes) {
  // zlib's crc32 started from 0 gives the plain CRC-32 of the bytes.
  return static_cast<std::uint32_t>(::crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

}  // namespace

void write_gpt_with_sfdisk(const ImageFile& image,
                           const std::vector<std::string>& partition_lines) {
  const std::filesystem::path script = script_path(image);
  {
    std::ofstream out(script);
    out << "label: gpt\n";
    for (const std::string& line : partition_lines) {
      out << line << '\n';
    }
  }
  // The two options keep sfdisk from asking the kernel to reread the partition table after
  // writing.
  run_with_input({"sfdisk", "-q", "--no-reread", "--no-tell-kernel", image.path().string()},
                 script);
  std::filesystem::remove(script);
}

std::string sfdisk_type_name(const std::string& guid) {
  const CommandResult result = run_checked({"sfdisk", "--label", "gpt", "-T"});
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    const auto start = line.find_first_not_of(' ');
    // Lines of the type list begin with optional spaces and then the GUID; the match is exact,
    // case included, and the text after the following spaces is the name.
    if (start == std::string::npos || line.compare(start, guid.size(), guid) != 0) {
      continue;
    }
    const auto name = line.find_first_not_of(' ', start + guid.size());
    return name == std::string::npos ? std::string() : line.substr(name);
  }
  return {};
}

std::vector<ListedPartition> sfdisk_partitions(const ImageFile& image) {
  const CommandResult result = run_checked({"sfdisk", "-J", image.path().string()});
  const auto table = nlohmann::json::parse(result.out)["partitiontable"];
  std::vector<ListedPartition> partitions;
  for (const auto& partition : table["partitions"]) {
    partitions.push_back(
        {partition["start"].get<std::uint64_t>(), partition["size"].get<std::uint64_t>(),
         partition["type"].get<std::string>(), partition.value("name", std::string())});
  }
  return partitions;
}

void write_gpt_4k_with_fdisk(const ImageFile& image,
                             const std::vector<FdiskPartition>& partitions) {
  std::ostringstream commands;
  // For two partitions the script reads g, n 1 (blank first sector) +16M, t <type>, n 2 (blank)
  // +8M, t 2 <type>, then x, n 1 <name>, n 2 <name>, r, w: g starts a new GPT, x and r enter and
  // leave expert mode, and w writes.
  commands << "g\n";
  for (std::size_t i = 0; i < partitions.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    commands << "n\n" << number << "\n\n" << partitions[i].size << "\n";
    // With one partition fdisk does not ask which.
    commands << "t\n" << (i == 0 ? "" : number + "\n") << partitions[i].type << "\n";
  }
  commands << "x\n";
  for (std::size_t i = 0; i < partitions.size(); ++i) {
    // Nor does the expert's name command, with one partition.
    commands << "n\n"
             << (partitions.size() == 1 ? "" : std::to_string(i + 1) + "\n") << partitions[i].name
             << "\n";
  }
  commands << "r\nw\n";
  const std::filesystem::path script = script_path(image);
  // The temporary stream is flushed and closed at the end of this statement, before fdisk runs.
  std::ofstream(script) << commands.str();
  run_with_input({"fdisk", "-b", "4096", image.path().string()}, script);
  std::filesystem::remove(script);
  // fdisk takes a misplaced answer for the next command and still exits with 0.
  const std::vector<ListedPartition> made = fdisk_partitions_4k(image);
  // Every partition's type and name must match the listing; an empty request list makes no check.
  for (std::size_t i = 0; i < partitions.size(); ++i) {
    if (made.size() != partitions.size() || made[i].type != partitions[i].type ||
        made[i].name != partitions[i].name) {
      throw std::runtime_error("fdisk did not make the partitions asked for:\n" + commands.str());
    }
  }
}

std::vector<ListedPartition> fdisk_partitions_4k(const ImageFile& image) {
  const CommandResult result = run_checked(
      {"fdisk", "-b", "4096", "-l", "-o", "Start,Sectors,Type-UUID,Name", image.path().string()});
  std::istringstream lines(result.out);
  std::string line;
  bool in_table = false;
  std::vector<ListedPartition> partitions;
  while (std::getline(lines, line)) {
    // Only lines after the header line holding the column names are partition rows.
    if (line.find("Type-UUID") != std::string::npos) {
      in_table = true;
      continue;
    }
    if (!in_table || line.empty()) {
      continue;
    }
    std::istringstream fields(line);
    ListedPartition partition;
    // Fields are split at blanks, which is why names may hold none; a row without a name leaves it
    // empty.
    fields >> partition.start >> partition.sectors >> partition.type >> partition.name;
    partitions.push_back(partition);
  }
  return partitions;
}

void copy_volume_into(const ImageFile& image, const std::filesystem::path& volume,
                      std::uint64_t offset_bytes) {
  // dd seeks in whole 512-byte blocks, so the offset must be a multiple of 512; offset 1048576
  // gives seek=2048, and conv=notrunc keeps the image's bytes after the volume.
  if (offset_bytes % 512 != 0) {
    throw std::invalid_argument("copy_volume_into: offset not on a sector");
  }
  run_checked({"dd", "if=" + volume.string(), "of=" + image.path().string(), "bs=512",
               "seek=" + std::to_string(offset_bytes / 512), "conv=notrunc", "status=none"});
}

std::vector<ListedPartition> make_4k_gpt_with_ext4(const ImageFile& image,
                                                   const std::vector<FdiskPartition>& partitions,
                                                   const std::vector<std::string>& labels) {
  write_gpt_4k_with_fdisk(image, partitions);
  const std::vector<ListedPartition> listed = fdisk_partitions_4k(image);
  // Labels are matched to partitions by position, so their counts must agree.
  if (listed.size() != partitions.size() || labels.size() != partitions.size()) {
    throw std::runtime_error("make_4k_gpt_with_ext4: fdisk did not list every partition");
  }
  for (std::size_t i = 0; i < listed.size(); ++i) {
    FilesystemSpec mkfs;
    mkfs.type = "ext4";
    mkfs.block_size = 4096;
    mkfs.inode_size = 256;
    mkfs.label = labels[i];
    // Sectors here are 4096 bytes, the same as the block size, so the partition's sector count is
    // its block count.
    mkfs.blocks = listed[i].sectors;
    const std::filesystem::path volume_path = image.path().string() + ".volume";
    // Each volume is built in a file of exactly the partition's size at one shared path and
    // removed after copying; a partition starting at sector 256 receives it at byte 1048576.
    const ImageFile volume = ImageFile::create(volume_path, listed[i].sectors * 4096);
    make_filesystem(volume, mkfs);
    copy_volume_into(image, volume.path(), listed[i].start * 4096);
    std::filesystem::remove(volume_path);
  }
  return listed;
}

void reseal_gpt_header(const ImageFile& image, std::uint64_t header_offset) {
  // The header's own length is read from offset 12 and bounds the bytes the checksum covers.
  const auto size = static_cast<std::size_t>(image.read_le(header_offset + 12, 4));
  // The checksum field at offset 16 lies inside the bytes it covers, so it is zeroed before the
  // CRC is taken and then overwritten with it.
  image.write_le32(header_offset + 16, 0);
  image.write_le32(header_offset + 16, crc32_of(image.read_bytes(header_offset, size)));
}

void reseal_gpt_entries(const ImageFile& image, std::uint64_t header_offset,
                        std::uint32_t sector_size) {
  // The entry array starts at the LBA read here, in sector_size units; its byte length is the
  // entry count times the entry size.
  const std::uint64_t entries_lba = image.read_le(header_offset + 72, 8);
  const std::uint64_t count = image.read_le(header_offset + 80, 4);
  const std::uint64_t entry_size = image.read_le(header_offset + 84, 4);
  image.write_le32(header_offset + 88,
                   crc32_of(image.read_bytes(entries_lba * sector_size,
                                             static_cast<std::size_t>(count * entry_size))));
  // The entries' checksum is stored in the header, so the header CRC has to be recomputed after
  // it, not before.
  reseal_gpt_header(image, header_offset);
}

MixedGptDisk make_mixed_gpt_disk(const std::filesystem::path& dir) {
  // The source files are written before any volume is made, because mke2fs -d copies them in.
  MixedGptDisk disk{ImageFile::create(dir / "gpt.img", 64ULL * 1024 * 1024), dir / "source", {}};
  write_source_file(disk.source, "notes.txt", "written to a GPT disk\n");
  write_source_file(disk.source, "docs/report.bin", hole_free_bytes(70000, 3));
  write_gpt_with_sfdisk(
      disk.image, {R"(size=16MiB, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, name="root-part")",
                   R"(size=16MiB, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, name="données")",
                   R"(size=4MiB, type=0657FD6D-A4AB-43C4-84E5-0933C84B4F4F, name="swap")",
                   R"(size=8MiB, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, name="esp")",
                   R"(size=8MiB, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, name="empty")"});
  disk.listed = sfdisk_partitions(disk.image);
  // Only the first three partitions receive volumes; the fourth and fifth keep whatever bytes the
  // image holds there.
  const char* labels[] = {"rootfs", "datafs", "inswap"};
  for (std::size_t i = 0; i < 3; ++i) {
    const ImageFile volume = ImageFile::create(dir / ("volume" + std::to_string(i) + ".img"),
                                               disk.listed[i].sectors * 512);
    FilesystemSpec mkfs;
    mkfs.type = "ext4";
    mkfs.block_size = 4096;
    mkfs.inode_size = 256;
    mkfs.label = labels[i];
    // The first two volumes get the source tree; the third is made empty.
    mkfs.source = i < 2 ? disk.source : std::filesystem::path();
    // A 16 MiB partition is 32768 sectors of 512 bytes, giving 32768 * 512 / 4096 = 4096 blocks.
    mkfs.blocks = disk.listed[i].sectors * 512 / 4096;
    make_filesystem(volume, mkfs);
    // Partition starts are in 512-byte sectors, so start 2048 puts the volume at byte 1048576.
    copy_volume_into(disk.image, volume.path(), disk.listed[i].start * 512);
    std::filesystem::remove(volume.path());
  }
  return disk;
}

}  // namespace tarvik::testing
