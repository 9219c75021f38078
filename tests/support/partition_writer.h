#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "support/image_file.h"

namespace tarvik::testing {

inline constexpr std::uint8_t kTypeEmpty = 0x00;
inline constexpr std::uint8_t kTypeExtended = 0x05;
inline constexpr std::uint8_t kTypeExtendedLba = 0x0F;
inline constexpr std::uint8_t kTypeLinux = 0x83;
inline constexpr std::uint8_t kTypeLinuxExtended = 0x85;
inline constexpr std::uint8_t kTypeLinuxSwap = 0x82;

struct PartitionSpec {
  std::uint8_t type = kTypeEmpty;
  std::uint32_t start = 0;  // as stored: absolute in the MBR, relative in an EBR
  std::uint32_t size = 0;
  std::uint8_t status = 0;
};

struct BootSignature {
  std::uint8_t at_510 = 0x55;
  std::uint8_t at_511 = 0xAA;
};

// Writes a boot record at sector: up to four entries at byte 446 and the two signature bytes.
// The rest of the sector is zeroed.
void write_boot_record(const ImageFile& image, std::uint32_t sector,
                       const std::vector<PartitionSpec>& entries, BootSignature signature = {});

// The master boot record is the boot record at sector 0.
inline void write_mbr(const ImageFile& image, const std::vector<PartitionSpec>& entries,
                      BootSignature signature = {}) {
  write_boot_record(image, 0, entries, signature);
}

// One logical volume of an extended partition: where its record lies relative to the extended
// partition's start, and where its volume lies relative to that record.
struct LogicalSpec {
  std::uint32_t record_offset = 0;
  std::uint8_t type = kTypeLinux;
  std::uint32_t start_in_record = 0;
  std::uint32_t size = 0;
};

// Writes the chain of extended boot records for the logical volumes, in order, each record
// pointing at the next one as partitioning tools do.
void write_logical_chain(const ImageFile& image, std::uint32_t extended_start,
                         const std::vector<LogicalSpec>& logicals);

}  // namespace tarvik::testing
