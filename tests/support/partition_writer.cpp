/*
 * Writes classic DOS partition records as whole 512-byte sectors; write_logical_chain calls
 * write_boot_record once per logical volume to lay out a linked chain of extended records.
 */
#include "support/partition_writer.h"

#include <stdexcept>

namespace tarvik::testing {

void write_boot_record(const ImageFile& image, std::uint32_t sector,
                       const std::vector<PartitionSpec>& entries, BootSignature signature) {
  if (entries.size() > 4) {
    throw std::invalid_argument("a boot record holds four entries");
  }
  std::array<std::uint8_t, 512> bytes{};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Entry i starts at 446 + 16*i. The status byte is at 0 and the type at 4, and start and size
    // go little-endian at 8 and 12; every other byte stays zero.
    const std::size_t at = 446 + i * 16;
    const PartitionSpec& entry = entries[i];
    bytes[at] = entry.status;
    bytes[at + 4] = entry.type;
    for (int b = 0; b < 4; ++b) {
      bytes[at + 8 + b] = static_cast<std::uint8_t>(entry.start >> (8 * b));
      bytes[at + 12 + b] = static_cast<std::uint8_t>(entry.size >> (8 * b));
    }
  }
  bytes[510] = signature.at_510;
  bytes[511] = signature.at_511;
  image.write_bytes(std::uint64_t{sector} * 512, bytes);
}

void write_logical_chain(const ImageFile& image, std::uint32_t extended_start,
                         const std::vector<LogicalSpec>& logicals) {
  for (std::size_t i = 0; i < logicals.size(); ++i) {
    const LogicalSpec& logical = logicals[i];
    std::vector<PartitionSpec> entries{{logical.type, logical.start_in_record, logical.size}};
    if (i + 1 < logicals.size()) {
      const LogicalSpec& next = logicals[i + 1];
      // The link gives the next record's offset from the extended start and a size covering that
      // record through its volume: next at 2048, volume at 63 with size 1000, gives start 2048 and
      // size 1063.
      entries.push_back({kTypeExtended, next.record_offset, next.start_in_record + next.size});
    }
    // The last volume's record holds one entry and no link, which ends the chain.
    write_boot_record(image, extended_start + logical.record_offset, entries);
  }
}

}  // namespace tarvik::testing
