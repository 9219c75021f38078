#pragma once

#include <cstdint>

#include "disk/read_sectors.h"
#include "volumes/gpt_table.h"
#include "volumes/partition_table.h"
#include "volumes/volume_table.h"

namespace tarvik {

// How the disk's volumes were found, beyond the entries listed.
struct DiskVolumesReport {
  // Where the listing came from; None also when a GPT was expected and neither copy held.
  VolumeScheme scheme = VolumeScheme::None;
  // Bytes per logical sector: the kernel's for a block device, else the one the GPT was found at
  // (512 when there is none).
  std::uint32_t sector_size = 512;
  bool gpt_found = false;                    // a protective MBR entry or a GPT header was there
  GptCheck primary = GptCheck::NoSignature;  // with gpt_found: the primary copy's verdict
  GptCheck backup = GptCheck::NoSignature;   // when the backup copy was tried: its verdict
  bool whole_volume = false;                 // the disk is one volume with no table
  PartitionTableReport mbr;                  // the MBR walk, when there was one
  bool table_full = false;                   // GPT entries were left out because the table was full
};

// Refills table with the Linux volumes of the disk. A GPT (marked by a protective MBR entry of
// type 0xEE or by a header at LBA 1) is read from its primary copy, else from its backup at the
// disk's last LBA; when both fail nothing is listed. Its entries of a Linux type are listed, and
// entries of other types whose first sectors hold a valid ext2/ext3/ext4 superblock; swap, EFI
// system, LVM and RAID members never are. Without a GPT the MBR and its extended chain are read
// as ever; when they list nothing and there is no partition entry at all, a disk whose sector 2
// holds a valid superblock is listed as one volume at sector 0. Starts and sizes are in 512-byte
// sectors whatever the disk's logical sector size.
DiskVolumesReport read_disk_volumes(SectorReader& reader, VolumeTable& table);

}  // namespace tarvik
