#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "disk/read_sectors.h"

namespace tarvik {

// The header's fields that the checks and the listing read.
struct GptHeader {
  bool signature = false;  // "EFI PART"
  std::uint32_t header_size = 0;
  std::uint32_t header_crc = 0;
  std::uint64_t my_lba = 0;
  std::uint64_t alternate_lba = 0;
  std::uint64_t first_usable_lba = 0;
  std::uint64_t last_usable_lba = 0;
  std::uint64_t entries_lba = 0;
  std::uint32_t entry_count = 0;
  std::uint32_t entry_size = 0;
  std::uint32_t entries_crc = 0;
};

// One slot of the entry array.
struct GptEntry {
  std::string type;  // the type GUID, upper-case canonical text
  std::uint64_t first_lba = 0;
  std::uint64_t last_lba = 0;  // inclusive
  std::string name;            // UTF-8
};

// The smallest header the format defines, and the smallest entry.
inline constexpr std::uint32_t kGptHeaderMinSize = 92;
inline constexpr std::uint32_t kGptEntryMinSize = 128;
// The entry array read at most: 8192 entries of 128 bytes, 64 times what partitioning tools
// write. A header that claims more is refused rather than believed.
inline constexpr std::uint64_t kGptMaxEntryArrayBytes = 1024 * 1024;

// Decodes a header from a logical sector (bounds-checked; fields past the bytes read as 0).
GptHeader decode_gpt_header(std::span<const std::uint8_t> bytes);
// Decodes one entry from its bytes (the first 128 are the ones defined).
GptEntry decode_gpt_entry(std::span<const std::uint8_t> bytes);

// Why one copy of the table was or was not taken, in the order the checks run.
enum class GptCheck : std::uint8_t {
  Valid,
  HeaderUnreadable,
  NoSignature,
  HeaderSize,          // below 92 bytes or beyond its sector
  HeaderChecksum,      // CRC32 of the header (its own field zeroed) differs
  WrongLocation,       // the header does not name the LBA it was read from
  UsableRange,         // first usable past last usable, or past the disk's end
  EntrySize,           // not 128 times a power of two
  EntryArrayTooLarge,  // entry count times size beyond kGptMaxEntryArrayBytes
  EntriesOutsideDisk,  // the array runs past the disk, or into the usable range or the header
  EntriesUnreadable,
  EntriesChecksum,  // CRC32 of the entry array differs
};

// A short text for people: "the header checksum is wrong".
const char* gpt_check_text(GptCheck check);

struct GptCopy {
  GptCheck check = GptCheck::HeaderUnreadable;
  GptHeader header;
  std::vector<GptEntry> entries;  // every slot, in table order; filled only when check is Valid
};

// Reads and checks the copy whose header lies at lba, on a disk of disk_lbas logical sectors of
// sector_size bytes (a multiple of 512 up to 4096); disk_lbas 0 means the size is not known, and
// the checks against the disk's end are left out.
GptCopy read_gpt_copy(SectorReader& reader, std::uint32_t sector_size, std::uint64_t disk_lbas,
                      std::uint64_t lba);

}  // namespace tarvik
