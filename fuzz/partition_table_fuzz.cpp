// The partition table reader on any disk: the input is the disk from sector 0 on.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "disk/disk.h"
#include "fuzz_support.h"
#include "volumes/partition_table.h"

using namespace tarvik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Disk disk([] { return std::uint16_t{1}; });
  disk.attach(std::make_unique<fuzz::InputDevice>(std::span(data, size)), "input");
  VolumeTable table;
  table.append({"stale", 1, 1, 1});  // a refill starts from an empty table
  const PartitionTableReport report = read_partition_table(disk, table);

  FUZZ_REQUIRE(table.count() <= kVolumeTableCapacity);
  FUZZ_REQUIRE(report.records_read <= kMaxExtendedRecords);
  FUZZ_REQUIRE(!(report.chain_looped && report.chain_too_long));
  // A disk cut short inside its first sector still gives the bytes it has (the rest reads as
  // zeros), so a signature byte counts whenever the input reaches it.
  const bool signature = (size > 510 && data[510] == 0x55) || (size > 511 && data[511] == 0xAA);
  FUZZ_REQUIRE(report.signature_found == signature);
  if (!report.signature_found) {
    FUZZ_REQUIRE(table.count() == 0 && report.records_read == 0 && !report.extended_found);
  }
  if (!report.extended_found) {
    // The master boot record holds four entries and nothing else is read.
    FUZZ_REQUIRE(table.count() <= 4 && report.records_read == 0);
  }
  // Each extended record adds at most its two entries.
  FUZZ_REQUIRE(table.count() <= 4 + 2 * report.records_read);
  if (report.table_full) {
    FUZZ_REQUIRE(table.full());
  }
  for (const VolumeEntry& entry : table.entries()) {
    // A name is the 16-byte label up to its first NUL, or the placeholder.
    FUZZ_REQUIRE(!entry.name.empty() && entry.name.size() <= 16);
    FUZZ_REQUIRE(entry.name.find('\0') == std::string::npos);
    FUZZ_REQUIRE(entry.tree_item == 0);
  }
  return 0;
}
