#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/image_file.h"

namespace tarvik::testing {

// One partition as a partitioning tool reads it back, in the table's own sectors.
struct ListedPartition {
  std::uint64_t start = 0;
  std::uint64_t sectors = 0;
  std::string type;  // the type GUID, upper case
  std::string name;
};

// Writes a GPT into the image with sfdisk: "label: gpt" and then the script's partition lines,
// such as `size=16MiB, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, name="root"`.
void write_gpt_with_sfdisk(const ImageFile& image, const std::vector<std::string>& partition_lines);

// The name sfdisk gives a GPT type GUID (`sfdisk --label gpt -T`); empty when it lists none.
std::string sfdisk_type_name(const std::string& guid);

// The partitions as `sfdisk -J` lists them (512-byte sectors).
std::vector<ListedPartition> sfdisk_partitions(const ImageFile& image);

struct FdiskPartition {
  std::string size;  // "+16M"
  std::string type;  // a type GUID
  std::string name;  // no blanks
};

// Writes a GPT with 4096-byte logical sectors by driving fdisk -b 4096: sfdisk takes the sector
// size from the device, and a plain file always has 512.
void write_gpt_4k_with_fdisk(const ImageFile& image, const std::vector<FdiskPartition>& partitions);

// The partitions as `fdisk -b 4096 -l` lists them (4096-byte sectors).
std::vector<ListedPartition> fdisk_partitions_4k(const ImageFile& image);

// write_gpt_4k_with_fdisk, then an empty ext4 volume (4 KiB blocks, 256-byte inodes) in every
// partition, labelled with the label of the same place; the partitions as fdisk lists them.
std::vector<ListedPartition> make_4k_gpt_with_ext4(const ImageFile& image,
                                                   const std::vector<FdiskPartition>& partitions,
                                                   const std::vector<std::string>& labels);

// Copies a volume image into the disk image at offset_bytes with dd conv=notrunc.
void copy_volume_into(const ImageFile& image, const std::filesystem::path& volume,
                      std::uint64_t offset_bytes);

// Recomputes the CRC32 of the GPT header at header_offset (its field zeroed while it is
// computed), so that a test can change a field and keep the checksum right.
void reseal_gpt_header(const ImageFile& image, std::uint64_t header_offset);

// Recomputes the CRC32 of the entry array the header at header_offset names, then the header's.
void reseal_gpt_entries(const ImageFile& image, std::uint64_t header_offset,
                        std::uint32_t sector_size = 512);

// A 64 MiB GPT disk made by sfdisk: 1 Linux file system (ext4 "rootfs"), 2 Microsoft basic data
// holding ext4 ("datafs"), 3 Linux swap holding an ext4 volume all the same, 4 EFI system, and
// 5 basic data holding nothing. Both ext4 volumes of entries 1 and 2 are made by mke2fs -d from
// source and copied in with dd.
struct MixedGptDisk {
  ImageFile image;
  std::filesystem::path source;
  std::vector<ListedPartition> listed;  // as sfdisk -J reads them back
};
MixedGptDisk make_mixed_gpt_disk(const std::filesystem::path& dir);

// The byte offsets of the header copies of a disk of the given size and sector size.
inline std::uint64_t primary_header_offset(std::uint32_t sector_size = 512) {
  return sector_size;
}
inline std::uint64_t backup_header_offset(const ImageFile& image, std::uint32_t sector_size = 512) {
  return image.size() - sector_size;
}

}  // namespace tarvik::testing
