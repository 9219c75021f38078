#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "disk/read_sectors.h"
#include "volumes/volume_table.h"

namespace tarvik {

inline constexpr std::string_view kNoLinuxPartitionFound =
    "No Linux Partition Found  !! \r\nSelect Search Partition and than Click Next.";

// Extended boot records followed at most; far more than any real disk chains, so that a chain of
// distinct but endless records on a huge disk still ends.
inline constexpr std::size_t kMaxExtendedRecords = 4096;

// How the walk went, beyond the entries it listed.
struct PartitionTableReport {
  bool signature_found = false;  // sector 0 carried 0x55 at 510 or 0xAA at 511
  bool extended_found = false;   // an entry of type 0x05 or 0x0F was seen
  std::size_t records_read = 0;  // extended boot records read
  bool chain_looped = false;     // the chain pointed back to a record already read
  bool chain_too_long = false;   // the chain went on past kMaxExtendedRecords
  bool table_full = false;       // Linux entries were left out because the table was full
};

// Refills table with the type 0x83 entries of the master boot record and of the chain of extended
// boot records behind its (last) extended entry, each named from its superblock.
PartitionTableReport read_partition_table(SectorReader& reader, VolumeTable& table);

}  // namespace tarvik
