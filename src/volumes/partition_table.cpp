#include "volumes/partition_table.h"

#include <array>
#include <unordered_set>
#include <utility>

#include "disk/byte_reader.h"
#include "volumes/volume_name.h"

namespace tarvik {

namespace {

constexpr std::size_t kEntryTableOffset = 446;
constexpr std::size_t kEntrySize = 16;
constexpr std::uint8_t kTypeLinux = 0x83;
constexpr std::uint8_t kTypeExtended = 0x05;
constexpr std::uint8_t kTypeExtendedLba = 0x0F;

using Sector = std::array<std::uint8_t, kSectorSize>;

struct PartitionEntry {
  std::uint8_t type;
  std::uint32_t start;
  std::uint32_t size;
};

PartitionEntry decode_entry(const Sector& sector, std::size_t index) {
  const ByteReader bytes(sector);
  const std::size_t at = kEntryTableOffset + index * kEntrySize;
  return {bytes.u8(at + 4), bytes.u32(at + 8), bytes.u32(at + 12)};
}

bool is_extended(std::uint8_t type) {
  return type == kTypeExtended || type == kTypeExtendedLba;
}

Sector read_cleared(SectorReader& reader, std::uint32_t sector_number) {
  Sector sector{};
  reader.read_sectors(sector_number, 1, sector);
  return sector;
}

// Appends one Linux entry named from its superblock; notes when the table has no room left.
void add_volume(SectorReader& reader, VolumeTable& table, PartitionTableReport& report,
                std::uint32_t start, std::uint32_t size) {
  if (table.full()) {
    report.table_full = true;
    return;
  }
  VolumeIdentity identity = read_volume_identity(reader, start);
  VolumeEntry entry(std::move(identity.name), size, start, 0, identity.filesystem);
  entry.scheme = VolumeScheme::Mbr;
  entry.type = "0x83";
  table.append(std::move(entry));
}

void follow_extended_chain(SectorReader& reader, VolumeTable& table, PartitionTableReport& report,
                           std::uint32_t extended_start) {
  std::unordered_set<std::uint32_t> visited;
  std::uint32_t relative_offset = 0;
  bool continues = true;
  while (continues) {
    // Sector numbers are 32-bit and wrap, as the table's own fields do.
    const std::uint32_t record_sector = extended_start + relative_offset;
    if (!visited.insert(record_sector).second) {
      report.chain_looped = true;
      return;
    }
    if (visited.size() > kMaxExtendedRecords) {
      report.chain_too_long = true;
      return;
    }
    const Sector record = read_cleared(reader, record_sector);
    ++report.records_read;
    continues = false;
    // An extended boot record uses its first two entries only; its signature is not required.
    for (std::size_t i = 0; i < 2; ++i) {
      const PartitionEntry entry = decode_entry(record, i);
      if (entry.type == kTypeLinux) {
        add_volume(reader, table, report, record_sector + entry.start, entry.size);
      } else if (is_extended(entry.type)) {
        // The next record's start is relative to the extended partition, not to this record.
        relative_offset = entry.start;
        continues = true;
      }
    }
  }
}

}  // namespace

PartitionTableReport read_partition_table(SectorReader& reader, VolumeTable& table) {
  PartitionTableReport report;
  table.clear();
  const Sector mbr = read_cleared(reader, 0);
  // Either byte of the boot signature is enough.
  report.signature_found = mbr[510] == 0x55 || mbr[511] == 0xAA;
  if (!report.signature_found) {
    return report;
  }
  std::uint32_t extended_start = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const PartitionEntry entry = decode_entry(mbr, i);
    if (entry.type == kTypeLinux) {
      add_volume(reader, table, report, entry.start, entry.size);
    } else if (is_extended(entry.type)) {
      extended_start = entry.start;  // a later extended entry replaces an earlier one
      report.extended_found = true;
    }
  }
  if (report.extended_found) {
    follow_extended_chain(reader, table, report, extended_start);
  }
  return report;
}

}  // namespace tarvik
