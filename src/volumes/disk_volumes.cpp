#include "volumes/disk_volumes.h"

#include <array>
#include <optional>
#include <vector>

#include "disk/byte_reader.h"
#include "ext2/superblock.h"
#include "volumes/gpt_types.h"
#include "volumes/volume_name.h"

namespace tarvik {

namespace {

constexpr std::size_t kEntryTableOffset = 446;
constexpr std::size_t kEntrySize = 16;
constexpr std::uint8_t kTypeProtective = 0xEE;
constexpr std::uint64_t kPrimaryHeaderLba = 1;
// Logical sector sizes an image file is probed at; a block device's own is asked for instead.
constexpr std::array<std::uint32_t, 2> kProbedSectorSizes = {512, 4096};
constexpr std::uint32_t kLargestSectorSize = 4096;

using Sector = std::array<std::uint8_t, kSectorSize>;

Sector read_cleared(SectorReader& reader, std::uint64_t sector_number) {
  Sector sector{};
  reader.read_sectors_or_zeros(sector_number, 1, sector);
  return sector;
}

// The sector sizes the tables may be written at: the kernel's when it says, else both probes.
std::vector<std::uint32_t> candidate_sector_sizes(const SectorReader& reader) {
  const std::uint32_t kernel = reader.logical_sector_size();
  if (kernel != 0) {
    const bool usable = kernel % kSectorSize == 0 && kernel <= kLargestSectorSize;
    return {usable ? kernel : kSectorSize};
  }
  return {kProbedSectorSizes.begin(), kProbedSectorSizes.end()};
}

bool boot_signature(const Sector& mbr) {
  // Either byte is enough, as for the MBR walk.
  return mbr[510] == 0x55 || mbr[511] == 0xAA;
}

bool has_protective_entry(const Sector& mbr) {
  const ByteReader bytes(mbr);
  for (std::size_t i = 0; i < 4; ++i) {
    if (bytes.u8(kEntryTableOffset + i * kEntrySize + 4) == kTypeProtective) {
      return boot_signature(mbr);
    }
  }
  return false;
}

// Any of the four primary entries in use: the disk is partitioned, whatever its sector 2 holds.
bool has_any_primary_entry(const Sector& mbr) {
  const ByteReader bytes(mbr);
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t at = kEntryTableOffset + i * kEntrySize;
    if (bytes.u8(at + 4) != 0 && bytes.u32(at + 12) != 0) {
      return true;
    }
  }
  return false;
}

bool header_signature_at(SectorReader& reader, std::uint32_t sector_size) {
  const Sector sector = read_cleared(reader, sector_size / kSectorSize);
  return decode_gpt_header(sector).signature;
}

// The valid superblock of the volume starting at start, if there is one.
std::optional<VolumeGeometry> superblock_at(SectorReader& reader, std::uint64_t start) {
  std::array<std::uint8_t, kSuperblockSectors * kSectorSize> bytes{};
  if (reader.read_sectors_or_zeros(start + kSuperblockSectorOffset, kSuperblockSectors, bytes) !=
      0) {
    return std::nullopt;
  }
  VolumeGeometry geometry;
  if (!validate_superblock(kSuperblockSectorOffset, bytes, geometry)) {
    return std::nullopt;
  }
  return geometry;
}

struct ChosenCopy {
  GptCopy copy;
  std::uint32_t sector_size = kSectorSize;
  bool backup = false;
};

std::uint64_t disk_lbas(const SectorReader& reader, std::uint32_t sector_size) {
  return reader.sector_count() / (sector_size / kSectorSize);
}

// The primary copy at the first sector size that holds one, else the backup copy likewise.
std::optional<ChosenCopy> choose_gpt_copy(SectorReader& reader, DiskVolumesReport& report) {
  const std::vector<std::uint32_t> sizes = candidate_sector_sizes(reader);
  bool first = true;
  for (const std::uint32_t size : sizes) {
    GptCopy copy = read_gpt_copy(reader, size, disk_lbas(reader, size), kPrimaryHeaderLba);
    if (copy.check == GptCheck::Valid) {
      report.primary = copy.check;
      return ChosenCopy{std::move(copy), size, false};
    }
    // The verdict worth telling is the one of the size where a header was seen.
    if (first || copy.check != GptCheck::NoSignature) {
      report.primary = copy.check;
      first = false;
    }
  }
  first = true;
  for (const std::uint32_t size : sizes) {
    const std::uint64_t lbas = disk_lbas(reader, size);
    if (lbas < 2) {
      continue;
    }
    GptCopy copy = read_gpt_copy(reader, size, lbas, lbas - 1);
    if (copy.check == GptCheck::Valid) {
      report.backup = copy.check;
      return ChosenCopy{std::move(copy), size, true};
    }
    if (first || copy.check != GptCheck::NoSignature) {
      report.backup = copy.check;
      first = false;
    }
  }
  return std::nullopt;
}

// Whether an entry is listed, and its place in 512-byte sectors.
std::optional<VolumeEntry> volume_of_entry(SectorReader& reader, const GptHeader& header,
                                           const GptEntry& slot, std::uint32_t sector_size) {
  const GptTypeClass type_class = classify_gpt_type(slot.type);
  if (type_class == GptTypeClass::Unused || type_class == GptTypeClass::NeverListed) {
    return std::nullopt;
  }
  // An entry outside the usable range is damage; its sectors would belong to the table itself or
  // lie past the disk.
  if (slot.first_lba > slot.last_lba || slot.first_lba < header.first_usable_lba ||
      slot.last_lba > header.last_usable_lba) {
    return std::nullopt;
  }
  const std::uint64_t ratio = sector_size / kSectorSize;
  if (slot.last_lba >= UINT64_MAX / ratio) {
    return std::nullopt;
  }
  const std::uint64_t start = slot.first_lba * ratio;
  const std::uint64_t size = (slot.last_lba - slot.first_lba + 1) * ratio;
  if (type_class == GptTypeClass::Other && !superblock_at(reader, start)) {
    return std::nullopt;
  }
  VolumeIdentity identity = read_volume_identity(reader, start);
  VolumeEntry entry(std::move(identity.name), size, start, 0, identity.filesystem);
  entry.type = slot.type;
  entry.partition_name = slot.name;
  return entry;
}

void list_gpt_volumes(SectorReader& reader, const ChosenCopy& chosen, VolumeTable& table,
                      DiskVolumesReport& report) {
  report.scheme = chosen.backup ? VolumeScheme::GptBackup : VolumeScheme::Gpt;
  report.sector_size = chosen.sector_size;
  for (const GptEntry& slot : chosen.copy.entries) {
    std::optional<VolumeEntry> entry =
        volume_of_entry(reader, chosen.copy.header, slot, chosen.sector_size);
    if (!entry) {
      continue;
    }
    if (table.full()) {
      report.table_full = true;
      return;
    }
    entry->scheme = report.scheme;
    table.append(std::move(*entry));
  }
}

// The disk as one volume, when sector 2 holds a valid superblock.
void list_whole_volume(SectorReader& reader, VolumeTable& table, DiskVolumesReport& report) {
  const std::optional<VolumeGeometry> geometry = superblock_at(reader, 0);
  if (!geometry) {
    return;
  }
  std::uint64_t size = reader.sector_count();
  if (size == 0) {
    size = geometry->blocks_count * geometry->sectors_per_block;
  }
  VolumeIdentity identity = read_volume_identity(reader, 0);
  table.append(VolumeEntry(std::move(identity.name), size, 0, 0, identity.filesystem));
  report.whole_volume = true;
}

}  // namespace

DiskVolumesReport read_disk_volumes(SectorReader& reader, VolumeTable& table) {
  DiskVolumesReport report;
  table.clear();
  const std::uint32_t kernel_size = reader.logical_sector_size();
  const Sector mbr = read_cleared(reader, 0);
  report.gpt_found = has_protective_entry(mbr);
  for (const std::uint32_t size : candidate_sector_sizes(reader)) {
    report.gpt_found = report.gpt_found || header_signature_at(reader, size);
  }
  if (report.gpt_found) {
    if (const std::optional<ChosenCopy> chosen = choose_gpt_copy(reader, report)) {
      list_gpt_volumes(reader, *chosen, table, report);
    }
  } else {
    report.mbr = read_partition_table(reader, table);
    report.scheme = VolumeScheme::Mbr;
    if (table.count() == 0 && !(report.mbr.signature_found && has_any_primary_entry(mbr))) {
      list_whole_volume(reader, table, report);
      report.scheme = VolumeScheme::None;
    }
  }
  if (kernel_size != 0) {
    report.sector_size = kernel_size;
  }
  for (std::size_t i = 0; i < table.count(); ++i) {
    table[i].sector_size = report.sector_size;
  }
  return report;
}

}  // namespace tarvik
