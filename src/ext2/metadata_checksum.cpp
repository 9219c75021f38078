/*
 * Computes ext4's crc32c checksums of the superblock and the group descriptors through ISA-L's
 * crc32_iscsi. descriptor_checksum_parameters reads the superblock once and picks crc32c (with the
 * seed from metadata_checksum_seed), crc16 or none. check_group_descriptor_checksum then takes
 * those parameters for each group. check_superblock_checksum stands alone. Every check reports a
 * verdict rather than refusing.
 */
#include "ext2/metadata_checksum.h"

#include <isa-l/crc.h>

#include <algorithm>
#include <array>
#include <climits>

#include "disk/byte_reader.h"
#include "ext2/superblock.h"
#include "volumes/superblock_fields.h"

namespace tarvik {

namespace {

// The checksum's own fields of the superblock; the rest is read by the superblock's decoder.
constexpr std::size_t kChecksumTypeOffset = 0x175;
// Value of the byte at kChecksumTypeOffset that names crc32c.
constexpr std::uint8_t kChecksumTypeCrc32c = 1;
constexpr std::size_t kUuidOffset = 0x68;
constexpr std::size_t kUuidSize = 16;
constexpr std::size_t kChecksumSeedOffset = 0x270;
constexpr std::uint32_t kMinDescriptorSize64 = 64;
constexpr std::uint32_t kMaxDescriptorSize = 1024;

// The kernel mounts a 64bit volume only when s_desc_size is a power of two in [64, 1024].
bool is_valid_descriptor_size(std::uint32_t size) {
  // size & (size - 1) clears the lowest set bit, so it is zero only for a power of two: 128 & 127
  // = 0 passes, 96 & 95 = 64 fails. The lower bound keeps zero out.
  return size >= kMinDescriptorSize64 && size <= kMaxDescriptorSize && (size & (size - 1)) == 0;
}

}  // namespace

std::uint32_t ext4_crc32c(std::uint32_t seed, std::span<const std::uint8_t> bytes) {
  // ISA-L's crc32_iscsi is the bare reflected update (no inversion on entry or exit), which is
  // what ext4 chains from its seeds. It takes an int length and a non-const pointer, though it
  // only reads: feed it in chunks that fit.
  std::uint32_t crc = seed;
  while (!bytes.empty()) {
    // Each chunk is capped at INT_MAX so the cast to crc32_iscsi's int length cannot wrap.
    const std::size_t chunk = std::min<std::size_t>(bytes.size(), INT_MAX);
    crc = crc32_iscsi(const_cast<unsigned char*>(bytes.data()), static_cast<int>(chunk), crc);
    bytes = bytes.subspan(chunk);
  }
  return crc;
}

ChecksumVerdict check_superblock_checksum(std::span<const std::uint8_t> superblock) {
  // Guarantees that every offset read below, up to 0x3FC + 4, lies within the bytes.
  if (superblock.size() < kChecksummedSuperblockSize) {
    return ChecksumVerdict::NotChecked;
  }
  const ByteReader reader(superblock);
  // The feature is tested before the type byte, so a volume without metadata_csum is NotChecked
  // whatever byte 0x175 holds.
  if (!read_superblock_fields(superblock).has_ro_compat(kRoCompatMetadataCsum)) {
    return ChecksumVerdict::NotChecked;
  }
  if (reader.u8(kChecksumTypeOffset) != kChecksumTypeCrc32c) {
    return ChecksumVerdict::Fails;
  }
  const std::uint32_t stored = reader.u32(kSuperblockChecksumOffset);
  // Covers bytes [0, 0x3FC), leaving out the stored checksum itself, chained from ~0 with no final
  // inversion, as ext4 stores it.
  const std::uint32_t computed = ext4_crc32c(~0u, reader.bytes(0, kSuperblockChecksumOffset));
  return stored == computed ? ChecksumVerdict::Holds : ChecksumVerdict::Fails;
}

std::optional<std::uint32_t> metadata_checksum_seed(std::span<const std::uint8_t> superblock) {
  const ByteReader reader(superblock);
  const SuperblockFields fields = read_superblock_fields(superblock);
  if (!fields.complete) {
    return std::nullopt;
  }
  if (fields.has_incompat(kIncompatCsumSeed)) {
    const std::uint32_t seed = reader.u32(kChecksumSeedOffset);
    // A read past the given bytes shows in ok(), and then no seed is given.
    if (!reader.ok()) {
      return std::nullopt;
    }
    return seed;
  }
  const auto uuid = reader.bytes(kUuidOffset, kUuidSize);
  if (!reader.ok()) {
    return std::nullopt;
  }
  // Without metadata_csum_seed the seed is derived from the UUID each time, so it follows the
  // current UUID.
  return ext4_crc32c(~0u, uuid);
}

std::optional<DescriptorChecksumParameters> descriptor_checksum_parameters(
    std::span<const std::uint8_t> superblock) {
  const SuperblockFields fields = read_superblock_fields(superblock);
  if (!fields.complete) {
    return std::nullopt;
  }
  DescriptorChecksumParameters parameters;
  // 32 without 64bit, or s_desc_size with it.
  parameters.descriptor_size = descriptor_size(fields);
  // Only 64bit volumes are checked here, since 32 always passes the rule.
  if (fields.has_incompat(kIncompat64Bit) &&
      !is_valid_descriptor_size(parameters.descriptor_size)) {
    return std::nullopt;
  }
  // metadata_csum supersedes gdt_csum when a volume claims both, as in the kernel.
  if (fields.has_ro_compat(kRoCompatMetadataCsum)) {
    const auto seed = metadata_checksum_seed(superblock);
    if (!seed) {
      return std::nullopt;
    }
    parameters.kind = DescriptorChecksumKind::Crc32c;
    parameters.seed = *seed;
  } else if (fields.has_ro_compat(kRoCompatGdtCsum)) {
    // Crc16 leaves seed at 0. check_group_descriptor_checksum gives NotChecked for it.
    parameters.kind = DescriptorChecksumKind::Crc16;
  }
  // None when neither flag is set, with size 32 unless 64bit says otherwise.
  return parameters;
}

ChecksumVerdict check_group_descriptor_checksum(const DescriptorChecksumParameters& parameters,
                                                std::uint32_t group,
                                                std::span<const std::uint8_t> descriptor) {
  // The size must reach past bg_checksum (0x1E + 2 = 32), and the given bytes must cover that
  // size, or no offset below could be read.
  if (parameters.kind != DescriptorChecksumKind::Crc32c ||
      parameters.descriptor_size < kDescriptorChecksumOffset + 2 ||
      descriptor.size() < parameters.descriptor_size) {
    return ChecksumVerdict::NotChecked;
  }
  const ByteReader reader(descriptor.first(parameters.descriptor_size));
  // The group number as le32. Example: group 258 = 0x102 gives {0x02, 0x01, 0x00, 0x00}.
  const std::array<std::uint8_t, 4> le_group{
      static_cast<std::uint8_t>(group), static_cast<std::uint8_t>(group >> 8),
      static_cast<std::uint8_t>(group >> 16), static_cast<std::uint8_t>(group >> 24)};
  constexpr std::array<std::uint8_t, 2> kZeroChecksum{};
  constexpr std::size_t kAfterChecksum = kDescriptorChecksumOffset + kZeroChecksum.size();

  // The chain runs: seed, group, the bytes before bg_checksum, two zero bytes in its place, then
  // the rest. For a 32-byte descriptor kAfterChecksum is 32, so the last span is empty and leaves
  // crc unchanged.
  std::uint32_t crc = ext4_crc32c(parameters.seed, le_group);
  crc = ext4_crc32c(crc, reader.bytes(0, kDescriptorChecksumOffset));
  crc = ext4_crc32c(crc, kZeroChecksum);
  crc = ext4_crc32c(crc, reader.bytes(kAfterChecksum, parameters.descriptor_size - kAfterChecksum));
  const std::uint16_t stored = reader.u16(kDescriptorChecksumOffset);
  // bg_checksum is only 16 bits wide, so just the low half of the crc is compared.
  return stored == static_cast<std::uint16_t>(crc & 0xFFFF) ? ChecksumVerdict::Holds
                                                            : ChecksumVerdict::Fails;
}

}  // namespace tarvik
