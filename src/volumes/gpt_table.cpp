/*
 * Reads one copy of a GUID partition table and judges it in stages. read_gpt_copy reads the header
 * block, decodes it with decode_gpt_header, checks it with check_header and array_in_place, then
 * reads the entry array, checks its CRC32 and decodes each slot with decode_gpt_entry. The first
 * failed check is stored in copy.check and ends the read, so entries are filled only when every
 * check passes. Positions are in logical blocks of sector_size bytes and become 512-byte sectors
 * by multiplying by the ratio. gpt_check_text turns each verdict into a phrase for messages.
 */
#include "volumes/gpt_table.h"

#include <zlib.h>
#include <algorithm>
#include <array>

#include "disk/byte_reader.h"
#include "volumes/gpt_types.h"
#include "volumes/utf16_name.h"

namespace tarvik {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};
constexpr std::size_t kHeaderCrcOffset = 16;
constexpr std::size_t kNameOffset = 56;
constexpr std::size_t kNameBytes = 72;

std::uint32_t crc32_of(std::span<const std::uint8_t> bytes) {
  // zlib takes the length as uInt; the largest buffer checksummed here is the entry array.
  return static_cast<std::uint32_t>(::crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

// Uses the x & (x - 1) power-of-two test on size / 128. For 256 the quotient is 2 and 2 & 1 is 0,
// so it passes; for 384 it is 3 and 3 & 2 is 2, so it fails.
bool is_entry_size(std::uint32_t size) {
  // 128 times a power of two.
  return size >= kGptEntryMinSize && size % kGptEntryMinSize == 0 &&
         ((size / kGptEntryMinSize) & (size / kGptEntryMinSize - 1)) == 0;
}

// The checks on the header alone: signature, size, checksum, location and usable range.
GptCheck check_header(std::span<const std::uint8_t> sector, const GptHeader& header,
                      std::uint64_t disk_lbas, std::uint64_t lba) {
  if (!header.signature) {
    return GptCheck::NoSignature;
  }
  // The size must also fit the block that was read, because the checksum below copies header_size
  // bytes from it.
  if (header.header_size < kGptHeaderMinSize || header.header_size > sector.size()) {
    return GptCheck::HeaderSize;
  }
  // The stored CRC was computed with its own four bytes zeroed, so the copy zeroes them before
  // recomputing.
  std::vector<std::uint8_t> copy(sector.begin(), sector.begin() + header.header_size);
  std::fill_n(copy.begin() + kHeaderCrcOffset, 4, std::uint8_t{0});
  if (crc32_of(copy) != header.header_crc) {
    return GptCheck::HeaderChecksum;
  }
  if (header.my_lba != lba) {
    return GptCheck::WrongLocation;
  }
  // A disk_lbas of 0 means the size is unknown, so only the end bound is skipped. The header's own
  // block must lie outside the usable range.
  if (header.first_usable_lba > header.last_usable_lba ||
      (disk_lbas != 0 && header.last_usable_lba >= disk_lbas) ||
      (lba >= header.first_usable_lba && lba <= header.last_usable_lba)) {
    return GptCheck::UsableRange;
  }
  if (!is_entry_size(header.entry_size)) {
    return GptCheck::EntrySize;
  }
  // The product is taken in 64 bits so that a large count times a large size cannot wrap around.
  if (std::uint64_t{header.entry_count} * header.entry_size > kGptMaxEntryArrayBytes) {
    return GptCheck::EntryArrayTooLarge;
  }
  return GptCheck::Valid;
}

// Where the array lies must leave the header and the usable range alone and end on the disk.
bool array_in_place(const GptHeader& header, std::uint64_t array_lbas, std::uint64_t disk_lbas,
                    std::uint64_t lba) {
  const std::uint64_t first = header.entries_lba;
  if (array_lbas == 0) {
    return true;
  }
  // Rejects arrays whose end would overflow before end is computed.
  if (first > UINT64_MAX - array_lbas) {
    return false;
  }
  const std::uint64_t end = first + array_lbas;  // exclusive
  if (disk_lbas != 0 && end > disk_lbas) {
    return false;
  }
  const bool holds_header = lba >= first && lba < end;
  // Tests whether the half-open array range [first, end) meets the closed usable range
  // [first_usable, last_usable].
  const bool overlaps_usable = first <= header.last_usable_lba && end > header.first_usable_lba;
  return !holds_header && !overlaps_usable;
}

}  // namespace

GptHeader decode_gpt_header(std::span<const std::uint8_t> bytes) {
  const ByteReader reader(bytes);
  GptHeader header;
  const auto signature = reader.bytes(0, kSignature.size());
  header.signature =
      std::equal(signature.begin(), signature.end(), kSignature.begin(), kSignature.end());
  header.header_size = reader.u32(12);
  header.header_crc = reader.u32(kHeaderCrcOffset);
  header.my_lba = reader.u64(24);
  header.alternate_lba = reader.u64(32);
  header.first_usable_lba = reader.u64(40);
  header.last_usable_lba = reader.u64(48);
  header.entries_lba = reader.u64(72);
  header.entry_count = reader.u32(80);
  header.entry_size = reader.u32(84);
  header.entries_crc = reader.u32(88);
  return header;
}

GptEntry decode_gpt_entry(std::span<const std::uint8_t> bytes) {
  const ByteReader reader(bytes);
  GptEntry entry;
  entry.type = gpt_guid_text(reader.bytes(0, kGuidLength));
  entry.first_lba = reader.u64(32);
  entry.last_lba = reader.u64(40);
  entry.name = utf16le_name_to_utf8(reader.bytes(kNameOffset, kNameBytes));
  return entry;
}

const char* gpt_check_text(GptCheck check) {
  switch (check) {
    case GptCheck::Valid:
      return "valid";
    case GptCheck::HeaderUnreadable:
      return "its header cannot be read";
    case GptCheck::NoSignature:
      return "no header is there";
    case GptCheck::HeaderSize:
      return "the header size is impossible";
    case GptCheck::HeaderChecksum:
      return "the header checksum is wrong";
    case GptCheck::WrongLocation:
      return "the header names another sector as its own";
    case GptCheck::UsableRange:
      return "the usable range is impossible";
    case GptCheck::EntrySize:
      return "the entry size is impossible";
    case GptCheck::EntryArrayTooLarge:
      return "the entry array is implausibly large";
    case GptCheck::EntriesOutsideDisk:
      return "the entry array lies outside its place";
    case GptCheck::EntriesUnreadable:
      return "the entry array cannot be read";
    case GptCheck::EntriesChecksum:
      return "the entry array checksum is wrong";
  }
  // Reached only by values outside the named enumerators.
  return "unknown";
}

GptCopy read_gpt_copy(SectorReader& reader, std::uint32_t sector_size, std::uint64_t disk_lbas,
                      std::uint64_t lba) {
  GptCopy copy;
  const std::uint32_t ratio = sector_size / kSectorSize;
  // A sector_size below 512 gives a ratio of 0. Both early returns hand back the default copy
  // unchanged.
  if (ratio == 0 || lba > UINT64_MAX / ratio) {
    return copy;
  }
  std::vector<std::uint8_t> sector(sector_size);
  // One logical block is read as ratio 512-byte sectors: at 4096 bytes, LBA 1 is sectors 8 to 15.
  if (reader.read_sectors_or_zeros(lba * ratio, ratio, sector) != 0) {
    return copy;
  }
  copy.header = decode_gpt_header(sector);
  copy.check = check_header(sector, copy.header, disk_lbas, lba);
  if (copy.check != GptCheck::Valid) {
    return copy;
  }
  const std::uint64_t array_bytes = std::uint64_t{copy.header.entry_count} * copy.header.entry_size;
  // Rounds up to whole blocks. For example, 128 entries of 128 bytes are 16384 bytes, which is 32
  // blocks at 512 bytes or 4 at 4096.
  const std::uint64_t array_lbas = (array_bytes + sector_size - 1) / sector_size;
  if (!array_in_place(copy.header, array_lbas, disk_lbas, lba) ||
      copy.header.entries_lba > UINT64_MAX / ratio) {
    copy.check = GptCheck::EntriesOutsideDisk;
    return copy;
  }
  // At most kGptMaxEntryArrayBytes, checked above.
  std::vector<std::uint8_t> array(array_lbas * sector_size);
  // With no entries the array is empty and no read happens; the checksum of the empty span is
  // still compared.
  if (!array.empty() &&
      reader.read_sectors_or_zeros(copy.header.entries_lba * ratio,
                                   static_cast<std::uint32_t>(array_lbas * ratio), array) != 0) {
    copy.check = GptCheck::EntriesUnreadable;
    return copy;
  }
  // The checksum covers only entry_count × entry_size bytes, not the padding up to the block's
  // end.
  const std::span<const std::uint8_t> slots(array.data(), array_bytes);
  if (crc32_of(slots) != copy.header.entries_crc) {
    copy.check = GptCheck::EntriesChecksum;
    return copy;
  }
  copy.entries.reserve(copy.header.entry_count);
  // Each slot is decoded from its own entry_size span, so bytes past the decoded fields in larger
  // entries are ignored.
  for (std::uint32_t i = 0; i < copy.header.entry_count; ++i) {
    copy.entries.push_back(decode_gpt_entry(
        slots.subspan(std::size_t{i} * copy.header.entry_size, copy.header.entry_size)));
  }
  return copy;
}

}  // namespace tarvik
