#pragma once

#include <cstdint>
#include <span>

#include "disk/byte_reader.h"

namespace tarvik {

// The fields of an ext2 superblock's first sector that the mount and the partition search read,
// decoded once, little-endian, bounds-checked.
struct SuperblockFields {
  std::uint32_t inodes_count = 0;
  std::uint32_t blocks_count = 0;
  std::uint32_t log_block_size = 0;
  std::uint32_t blocks_per_group = 0;
  std::uint32_t inodes_per_group = 0;
  bool magic = false;  // bytes 56 and 57 are 0x53 and 0xEF
  std::uint32_t rev_level = 0;
  std::uint16_t inode_size = 0;
  std::uint16_t block_group_nr = 0;  // the group whose backup copy this is; 0 for the primary
  std::uint32_t feature_ro_compat = 0;
  bool complete = false;  // the buffer held every field

  // Sectors per block as the block-size field gives them (1024 shifted by the field mod 32).
  std::uint64_t sectors_per_block() const {
    return (std::uint64_t{1024} << (log_block_size % 32)) / 512;
  }
};

inline bool has_superblock_magic(std::span<const std::uint8_t> bytes) {
  const ByteReader reader(bytes);
  return reader.u8(56) == 0x53 && reader.u8(57) == 0xEF;
}

inline SuperblockFields read_superblock_fields(std::span<const std::uint8_t> bytes) {
  const ByteReader reader(bytes);
  SuperblockFields fields;
  fields.inodes_count = reader.u32(0);
  fields.blocks_count = reader.u32(4);
  fields.log_block_size = reader.u32(24);
  fields.blocks_per_group = reader.u32(32);
  fields.inodes_per_group = reader.u32(40);
  fields.magic = has_superblock_magic(bytes);
  fields.rev_level = reader.u32(76);
  fields.inode_size = reader.u16(88);
  fields.block_group_nr = reader.u16(90);
  fields.feature_ro_compat = reader.u32(100);
  fields.complete = reader.ok();
  return fields;
}

}  // namespace tarvik
