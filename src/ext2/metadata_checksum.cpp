#include "ext2/metadata_checksum.h"

#include <isa-l/crc.h>

#include <algorithm>
#include <array>
#include <climits>

#include "disk/byte_reader.h"

namespace tarvik {

namespace {

// Superblock fields; the feature words count from revision 1 on, the oldest volumes have none.
constexpr std::size_t kRevLevelOffset = 76;
constexpr std::size_t kIncompatOffset = 96;
constexpr std::size_t kRoCompatOffset = 100;
constexpr std::size_t kDescSizeOffset = 0xFE;
constexpr std::uint32_t kIncompat64Bit = 0x0080;
constexpr std::uint32_t kIncompatCsumSeed = 0x2000;
constexpr std::uint32_t kRoCompatGdtCsum = 0x0010;
constexpr std::uint32_t kRoCompatMetadataCsum = 0x0400;
constexpr std::size_t kChecksumTypeOffset = 0x175;
constexpr std::uint8_t kChecksumTypeCrc32c = 1;
constexpr std::size_t kUuidOffset = 0x68;
constexpr std::size_t kUuidSize = 16;
constexpr std::size_t kChecksumSeedOffset = 0x270;
constexpr std::uint32_t kSmallDescriptorSize = 32;
constexpr std::uint32_t kMinDescriptorSize64 = 64;
constexpr std::uint32_t kMaxDescriptorSize = 1024;

// The kernel mounts a 64bit volume only when s_desc_size is a power of two in [64, 1024].
bool is_valid_descriptor_size(std::uint32_t size) {
  return size >= kMinDescriptorSize64 && size <= kMaxDescriptorSize && (size & (size - 1)) == 0;
}

struct Features {
  std::uint32_t incompat = 0;
  std::uint32_t ro_compat = 0;
  bool complete = false;  // the bytes held both words
};

Features read_features(const ByteReader& reader) {
  Features features;
  if (reader.u32(kRevLevelOffset) >= 1) {
    features.incompat = reader.u32(kIncompatOffset);
    features.ro_compat = reader.u32(kRoCompatOffset);
  }
  features.complete = reader.ok();
  return features;
}

}  // namespace

std::uint32_t ext4_crc32c(std::uint32_t seed, std::span<const std::uint8_t> bytes) {
  // ISA-L's crc32_iscsi is the bare reflected update (no inversion on entry or exit), which is
  // what ext4 chains from its seeds. It takes an int length and a non-const pointer, though it
  // only reads: feed it in chunks that fit.
  std::uint32_t crc = seed;
  while (!bytes.empty()) {
    const std::size_t chunk = std::min<std::size_t>(bytes.size(), INT_MAX);
    crc = crc32_iscsi(const_cast<unsigned char*>(bytes.data()), static_cast<int>(chunk), crc);
    bytes = bytes.subspan(chunk);
  }
  return crc;
}

ChecksumVerdict check_superblock_checksum(std::span<const std::uint8_t> superblock) {
  if (superblock.size() < kChecksummedSuperblockSize) {
    return ChecksumVerdict::NotChecked;
  }
  const ByteReader reader(superblock);
  if (!(read_features(reader).ro_compat & kRoCompatMetadataCsum)) {
    return ChecksumVerdict::NotChecked;
  }
  if (reader.u8(kChecksumTypeOffset) != kChecksumTypeCrc32c) {
    return ChecksumVerdict::Fails;
  }
  const std::uint32_t stored = reader.u32(kSuperblockChecksumOffset);
  const std::uint32_t computed = ext4_crc32c(~0u, reader.bytes(0, kSuperblockChecksumOffset));
  return stored == computed ? ChecksumVerdict::Holds : ChecksumVerdict::Fails;
}

std::optional<std::uint32_t> metadata_checksum_seed(std::span<const std::uint8_t> superblock) {
  const ByteReader reader(superblock);
  const Features features = read_features(reader);
  if (!features.complete) {
    return std::nullopt;
  }
  if (features.incompat & kIncompatCsumSeed) {
    const std::uint32_t seed = reader.u32(kChecksumSeedOffset);
    if (!reader.ok()) {
      return std::nullopt;
    }
    return seed;
  }
  const auto uuid = reader.bytes(kUuidOffset, kUuidSize);
  if (!reader.ok()) {
    return std::nullopt;
  }
  return ext4_crc32c(~0u, uuid);
}

std::optional<DescriptorChecksumParameters> descriptor_checksum_parameters(
    std::span<const std::uint8_t> superblock) {
  const ByteReader reader(superblock);
  const Features features = read_features(reader);
  const std::uint16_t desc_size = reader.u16(kDescSizeOffset);
  if (!reader.ok()) {
    return std::nullopt;
  }
  DescriptorChecksumParameters parameters;
  if (features.incompat & kIncompat64Bit) {
    if (!is_valid_descriptor_size(desc_size)) {
      return std::nullopt;
    }
    parameters.descriptor_size = desc_size;
  } else {
    parameters.descriptor_size = kSmallDescriptorSize;
  }
  // metadata_csum supersedes gdt_csum when a volume claims both, as in the kernel.
  if (features.ro_compat & kRoCompatMetadataCsum) {
    const auto seed = metadata_checksum_seed(superblock);
    if (!seed) {
      return std::nullopt;
    }
    parameters.kind = DescriptorChecksumKind::Crc32c;
    parameters.seed = *seed;
  } else if (features.ro_compat & kRoCompatGdtCsum) {
    parameters.kind = DescriptorChecksumKind::Crc16;
  }
  return parameters;
}

ChecksumVerdict check_group_descriptor_checksum(const DescriptorChecksumParameters& parameters,
                                                std::uint32_t group,
                                                std::span<const std::uint8_t> descriptor) {
  if (parameters.kind != DescriptorChecksumKind::Crc32c ||
      parameters.descriptor_size < kDescriptorChecksumOffset + 2 ||
      descriptor.size() < parameters.descriptor_size) {
    return ChecksumVerdict::NotChecked;
  }
  const ByteReader reader(descriptor.first(parameters.descriptor_size));
  const std::array<std::uint8_t, 4> le_group{
      static_cast<std::uint8_t>(group), static_cast<std::uint8_t>(group >> 8),
      static_cast<std::uint8_t>(group >> 16), static_cast<std::uint8_t>(group >> 24)};
  constexpr std::array<std::uint8_t, 2> kZeroChecksum{};
  constexpr std::size_t kAfterChecksum = kDescriptorChecksumOffset + kZeroChecksum.size();

  std::uint32_t crc = ext4_crc32c(parameters.seed, le_group);
  crc = ext4_crc32c(crc, reader.bytes(0, kDescriptorChecksumOffset));
  crc = ext4_crc32c(crc, kZeroChecksum);
  crc = ext4_crc32c(crc, reader.bytes(kAfterChecksum, parameters.descriptor_size - kAfterChecksum));
  const std::uint16_t stored = reader.u16(kDescriptorChecksumOffset);
  return stored == static_cast<std::uint16_t>(crc & 0xFFFF) ? ChecksumVerdict::Holds
                                                            : ChecksumVerdict::Fails;
}

}  // namespace tarvik
