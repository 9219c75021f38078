#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tarvik {

// ext4 volumes with metadata_csum carry a crc32c in the superblock and in every group
// descriptor. Recovery reads damaged volumes, so a checksum is evidence about which copy of the
// metadata to trust, not a reason to refuse: each check says whether it held, failed, or could
// not be made.
enum class ChecksumVerdict : std::uint8_t {
  NotChecked,  // the volume stores no checksum this code checks, or the bytes are too few
  Holds,
  Fails,
};

// The superblock checksum covers the 1024-byte superblock up to its last four bytes.
inline constexpr std::size_t kChecksummedSuperblockSize = 1024;
inline constexpr std::size_t kSuperblockChecksumOffset = 0x3FC;
// Where bg_checksum lies in a group descriptor, 32- or 64-byte alike.
inline constexpr std::size_t kDescriptorChecksumOffset = 0x1E;

// crc32c (Castagnoli, reflected) continued from seed over bytes, with no inversion of the
// result: what the kernel's ext4 computes and stores. A whole crc32c in the usual sense is
// ~ext4_crc32c(~0u, bytes). An empty span gives seed back.
std::uint32_t ext4_crc32c(std::uint32_t seed, std::span<const std::uint8_t> bytes);

// The superblock's own checksum. With metadata_csum the checksum type (byte 0x175) must be 1,
// crc32c, and s_checksum (0x3FC) must equal ext4_crc32c(~0, bytes [0, 0x3FC)): otherwise Fails,
// since the kernel refuses such a superblock too. Without metadata_csum there is nothing to
// check: NotChecked. NotChecked as well when fewer than 1024 bytes are given, as the checksum
// cannot be told then; only the first 1024 bytes are read.
ChecksumVerdict check_superblock_checksum(std::span<const std::uint8_t> superblock);

// Which checksum a volume's group descriptors carry.
enum class DescriptorChecksumKind : std::uint8_t {
  None,    // neither metadata_csum nor gdt_csum: bg_checksum means nothing
  Crc32c,  // metadata_csum: the low 16 bits of a crc32c from the checksum seed
  Crc16,   // gdt_csum (uninit_bg) only: a crc16 this code does not compute
};

// What checking group descriptors needs from the superblock.
struct DescriptorChecksumParameters {
  DescriptorChecksumKind kind = DescriptorChecksumKind::None;
  std::uint32_t seed = 0;              // meaningful for Crc32c only
  std::uint32_t descriptor_size = 32;  // bytes per descriptor: 32, or s_desc_size with 64bit
};

// The seed every metadata_csum checksum past the superblock's starts from: s_checksum_seed
// (0x270) when metadata_csum_seed is on (the UUID may have changed since it was set), otherwise
// ext4_crc32c(~0, s_uuid). Empty when the bytes end before the fields.
std::optional<std::uint32_t> metadata_checksum_seed(std::span<const std::uint8_t> superblock);

// The parameters from a superblock (its first 1024 bytes or more). Empty when the bytes end
// before a field it needs, or when 64bit gives a descriptor size the kernel refuses (not a power
// of two from 64 to 1024): no descriptor can be checked against such a superblock.
std::optional<DescriptorChecksumParameters> descriptor_checksum_parameters(
    std::span<const std::uint8_t> superblock);

// The checksum of the descriptor of group `group`, whose bytes start descriptor (which must
// hold at least parameters.descriptor_size bytes; only those are read). With Crc32c: Holds when
// bg_checksum equals the low 16 bits of the crc32c of the group number (le32) followed by the
// descriptor with bg_checksum taken as zero. None and Crc16 give NotChecked, and so does a
// descriptor shorter than its size.
ChecksumVerdict check_group_descriptor_checksum(const DescriptorChecksumParameters& parameters,
                                                std::uint32_t group,
                                                std::span<const std::uint8_t> descriptor);

}  // namespace tarvik
