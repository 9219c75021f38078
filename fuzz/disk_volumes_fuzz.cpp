// The whole listing of a disk's volumes on any disk: GPT (either copy, at 512- or 4096-byte
// sectors), MBR, or one volume from sector 0. The input is the disk from sector 0 on.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "disk/disk.h"
#include "fuzz_support.h"
#include "volumes/disk_volumes.h"
#include "volumes/gpt_types.h"

using namespace tarvik;

namespace {

// Whether text is well-formed UTF-8: a GPT name is decoded, never copied.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = lead <= 0xEF ? 3 : 0;
    } else if (lead >= 0xC2) {
      length = 2;
    } else if (lead >= 0x80) {
      length = 0;
    }
    if (length == 0 || i + length > text.size()) {
      return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        return false;
      }
    }
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Disk disk([] { return std::uint16_t{1}; });
  disk.attach(std::make_unique<fuzz::InputDevice>(std::span(data, size)), "input");
  VolumeTable table;
  table.append({"stale", 1, 1, 1});  // a listing starts from an empty table
  const DiskVolumesReport report = read_disk_volumes(disk, table);
  const std::uint64_t disk_sectors = size / kSectorSize;

  FUZZ_REQUIRE(table.count() <= kVolumeTableCapacity);
  FUZZ_REQUIRE(report.sector_size == 512 || report.sector_size == 4096);
  if (report.whole_volume) {
    FUZZ_REQUIRE(!report.gpt_found && table.count() == 1 && table[0].start == 0);
    FUZZ_REQUIRE(table[0].scheme == VolumeScheme::None && table[0].type.empty());
  }
  if (report.gpt_found) {
    // A disk with a GPT is never walked as an MBR disk nor taken whole.
    FUZZ_REQUIRE(report.mbr.records_read == 0 && !report.mbr.signature_found);
    FUZZ_REQUIRE(report.scheme != VolumeScheme::Mbr);
    if (report.scheme == VolumeScheme::None) {
      FUZZ_REQUIRE(table.count() == 0);
    }
  }
  for (const VolumeEntry& entry : table.entries()) {
    FUZZ_REQUIRE(entry.scheme == report.scheme);
    FUZZ_REQUIRE(entry.sector_size == report.sector_size);
    FUZZ_REQUIRE(!entry.name.empty() && entry.name.size() <= 16);
    FUZZ_REQUIRE(entry.tree_item == 0);
    if (entry.scheme == VolumeScheme::Gpt || entry.scheme == VolumeScheme::GptBackup) {
      // The usable range lies on the disk, and entries outside it are left out.
      FUZZ_REQUIRE(entry.size > 0 && entry.start + entry.size <= disk_sectors);
      FUZZ_REQUIRE(entry.start % (report.sector_size / kSectorSize) == 0);
      FUZZ_REQUIRE(entry.partition_name && valid_utf8(*entry.partition_name));
      FUZZ_REQUIRE(entry.partition_name->size() <= 36 * 3);
      const GptTypeClass type_class = classify_gpt_type(entry.type);
      FUZZ_REQUIRE(type_class == GptTypeClass::Linux || type_class == GptTypeClass::Other);
    } else if (entry.scheme == VolumeScheme::Mbr) {
      FUZZ_REQUIRE(entry.type == "0x83" && !entry.partition_name);
    }
  }
  return 0;
}
