// ext4 metadata checksums: the crc32c wrapper against published check values, and every copy of
// the superblock and every group descriptor of volumes made by mke2fs. dumpe2fs says where the
// copies lie and which checksums e2fsprogs stored; e2fsck -fn says the volume is consistent.
#include "ext2/metadata_checksum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "disk/byte_reader.h"
#include "support/command.h"
#include "support/ext_filesystem.h"
#include "support/image_file.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;

// Copies the characters of text as bytes with no terminating zero, so "123456789" gives nine
// bytes.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// The usual crc32c (initial ~0, result inverted), as the published check values use it.
std::uint32_t standard_crc32c(std::span<const std::uint8_t> bytes) {
  // Seeding with ~0 and inverting the register at the end turns ext4's bare form into the
  // conventional CRC, so this result is what the check values in the next test are compared with.
  return ~ext4_crc32c(~0u, bytes);
}

TEST(Crc32cTest, PublishedCheckValues) {
  std::vector<std::uint8_t> ascending(32);
  // Fills bytes 0, 1, ..., 31 for the ascending case.
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    ascending[i] = static_cast<std::uint8_t>(i);
  }
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint32_t crc;
  };
  // The CRC catalogue's CRC-32/ISCSI check value, and RFC 3720's B.4 examples.
  const Case cases[] = {
      {"123456789", bytes_of("123456789"), 0xE3069283},
      {"32 zeros", std::vector<std::uint8_t>(32, 0x00), 0x8A9136AA},
      {"32 0xFF", std::vector<std::uint8_t>(32, 0xFF), 0x62A8AB43},
      {"0 to 31", ascending, 0x46DD794E},
  };
  // Each case goes through the inverting wrapper; the name is printed on a mismatch so a failing
  // case can be told apart.
  for (const Case& c : cases) {
    EXPECT_EQ(standard_crc32c(c.bytes), c.crc) << c.name;
  }
}

TEST(Crc32cTest, ContinuesFromTheSeedWithoutInverting) {
  const auto whole = bytes_of("123456789");
  const std::span<const std::uint8_t> all(whole);
  // ext4 stores the bare register: ~0 in, no inversion out.
  EXPECT_EQ(ext4_crc32c(~0u, all), ~0xE3069283u);
  // For each cut from 0 to 9, the register left by the first part is fed as the seed for the rest,
  // and the result must equal one pass over all nine bytes. Cut 0 and cut 9 leave one side empty.
  for (std::size_t cut = 0; cut <= all.size(); ++cut) {
    EXPECT_EQ(ext4_crc32c(ext4_crc32c(~0u, all.first(cut)), all.subspan(cut)),
              ext4_crc32c(~0u, all))
        << "split at " << cut;
  }
  // An empty span must hand back the seed unchanged, whatever its value.
  EXPECT_EQ(ext4_crc32c(0x12345678, {}), 0x12345678u);
}

// What dumpe2fs tells of a volume.
struct Dumped {
  // Stays zero until a "Block size:" line is seen; superblock_offset and the descriptor reads
  // multiply by it.
  std::uint32_t block_size = 0;
  std::vector<std::string> features;
  std::optional<std::uint32_t> superblock_checksum;
  std::optional<std::uint32_t> seed;  // printed with metadata_csum_seed only
  // Keeps 32 when dumpe2fs prints no "Group descriptor size:" line.
  std::uint32_t descriptor_size = 32;
  std::vector<std::optional<std::uint16_t>> group_checksums;  // one per group
  // Filled in the order the lines appear; the test treats the first entry as the primary
  // superblock.
  std::vector<std::uint64_t> superblock_blocks;
  // Collected from the same lines as superblock_blocks, so the two lists pair up by index; the
  // test asserts their lengths match.
  std::vector<std::uint64_t> descriptor_blocks;

  // Matches whole words only, so "metadata_csum" does not match "metadata_csum_seed".
  bool has(const std::string& feature) const {
    return std::find(features.begin(), features.end(), feature) != features.end();
  }
};

// Returns what follows the first occurrence of field, or an empty string when it is absent. For
// example, after("Block size: 1024", ":") gives " 1024", and stoul skips the leading space.
std::string after(const std::string& line, std::string_view field) {
  const auto at = line.find(field);
  return at == std::string::npos ? std::string() : line.substr(at + field.size());
}

// The if/else chain takes at most one header field per line. The two location searches below run
// on every line, so one line can add to the header fields and to the block lists.
Dumped parse_dumpe2fs(const std::string& text) {
  Dumped d;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Block size:")) {
      d.block_size = static_cast<std::uint32_t>(std::stoul(after(line, ":")));
    } else if (line.starts_with("Filesystem features:")) {
      std::istringstream words(after(line, ":"));
      for (std::string word; words >> word;) {
        d.features.push_back(word);
      }
    } else if (line.starts_with("Checksum:")) {
      // stoul with base 16 accepts an optional 0x before the digits.
      d.superblock_checksum = static_cast<std::uint32_t>(std::stoul(after(line, ":"), nullptr, 16));
    } else if (line.starts_with("Checksum seed:")) {
      d.seed = static_cast<std::uint32_t>(std::stoul(after(line, ":"), nullptr, 16));
    } else if (line.starts_with("Group descriptor size:")) {
      d.descriptor_size = static_cast<std::uint32_t>(std::stoul(after(line, ":")));
    } else if (line.starts_with("Group ") && line.find("(Blocks") != std::string::npos) {
      const std::string csum = after(line, " csum 0x");
      d.group_checksums.push_back(
          csum.empty() ? std::nullopt
                       : std::optional<std::uint16_t>(std::stoul(csum, nullptr, 16)));
    }
    // Kept outside the else chain, so a group line that names both a superblock and its
    // descriptors adds to both lists.
    if (const std::string block = after(line, "superblock at "); !block.empty()) {
      d.superblock_blocks.push_back(std::stoull(block));
    }
    if (const std::string block = after(line, "Group descriptors at "); !block.empty()) {
      d.descriptor_blocks.push_back(std::stoull(block));
    }
  }
  return d;
}

struct ImageCase {
  const char* name;
  std::uint32_t block_size;
  std::uint32_t blocks;
  // Appended to mke2fs's options; a feature written with a leading ^ is turned off.
  std::vector<std::string> mke2fs_options;
  const char* new_uuid;  // set with tune2fs -U after mke2fs; nullptr keeps mke2fs's
};

// The cases vary block size, descriptor size (through 64bit and desc_size), whether the seed is
// stored or follows a changed UUID, and which checksum feature is on.
const ImageCase kImageCases[] = {
    {"64-byte descriptors, 1 KiB blocks", 1024, 32768, {}, nullptr},
    {"32-byte descriptors, 4 KiB blocks", 4096, 16384, {"-g", "4096", "-O", "^64bit"}, nullptr},
    {"128-byte descriptors", 1024, 32768, {"-E", "desc_size=128"}, nullptr},
    {"stored seed, changed UUID",
     1024,
     32768,
     {"-O", "metadata_csum_seed"},
     "01234567-89ab-cdef-0123-456789abcdef"},
    {"seed from a changed UUID",
     1024,
     16384,
     {"-O", "^64bit"},
     "fedcba98-7654-3210-fedc-ba9876543210"},
    {"gdt_csum without metadata_csum", 1024, 16384, {"-O", "^metadata_csum,uninit_bg"}, nullptr},
    {"no checksums", 1024, 16384, {"-O", "^metadata_csum"}, nullptr},
};

// The TempDir lives on the heap, so moving a MadeImage out of make_image moves only the pointer.
// image starts with an empty path until create replaces it.
struct MadeImage {
  std::unique_ptr<TempDir> dir = std::make_unique<TempDir>();
  ImageFile image{std::filesystem::path()};
  Dumped dumped;
};

// The order matters: tune2fs runs before e2fsck and dumpe2fs, so the checksums and seed they see
// already reflect the new UUID. A nonzero e2fsck exit is reported but does not stop the test.
MadeImage make_image(const ImageCase& c) {
  MadeImage made;
  // The image is exactly the volume: 32768 blocks of 1024 bytes give 32 MiB.
  made.image = ImageFile::create(*made.dir / "volume.img", std::uint64_t{c.blocks} * c.block_size);
  FilesystemSpec mkfs;
  mkfs.type = "ext4";
  mkfs.block_size = c.block_size;
  mkfs.inode_size = 256;
  mkfs.blocks = c.blocks;
  mkfs.extra_options = c.mke2fs_options;
  make_filesystem(made.image, mkfs);
  const std::string path = made.image.path().string();
  if (c.new_uuid != nullptr) {
    run_checked({"tune2fs", "-U", c.new_uuid, path});
  }
  const CommandResult fsck = run_command({"e2fsck", "-fn", path});
  EXPECT_EQ(fsck.exit_code, 0) << fsck.out << fsck.err;
  made.dumped = parse_dumpe2fs(run_checked({"dumpe2fs", path}).out);
  return made;
}

// The superblock copy in a group's first block: the primary is 1024 bytes into the volume even
// when that is inside block 0.
std::uint64_t superblock_offset(const Dumped& d, std::uint64_t block) {
  // Both layouts of the primary land on byte 1024. A 1 KiB volume lists it at block 1 (1 * 1024).
  // A 4 KiB volume lists it at block 0 (0 + 1024).
  return block * d.block_size + (block == 0 ? 1024 : 0);
}

TEST(MetadataChecksumTest, EveryCopyOfMke2fsVolumesHoldsAndAFlippedByteFails) {
  for (const ImageCase& c : kImageCases) {
    SCOPED_TRACE(c.name);
    const MadeImage made = make_image(c);
    const Dumped& d = made.dumped;
    const bool metadata_csum = d.has("metadata_csum");
    ASSERT_GE(d.group_checksums.size(), 2u) << "a volume of one group shows too little";
    ASSERT_FALSE(d.superblock_blocks.empty());
    ASSERT_EQ(d.superblock_blocks.size(), d.descriptor_blocks.size());

    // The parameters come from the primary copy only and are then applied to every descriptor
    // table copy.
    const auto primary = made.image.read_bytes(superblock_offset(d, d.superblock_blocks[0]),
                                               kChecksummedSuperblockSize);
    const auto parameters = descriptor_checksum_parameters(primary);
    ASSERT_TRUE(parameters.has_value());
    EXPECT_EQ(parameters->descriptor_size, d.descriptor_size);
    // crc32c when metadata_csum is on, otherwise crc16 when uninit_bg is on, otherwise none.
    const auto expected_kind = metadata_csum        ? DescriptorChecksumKind::Crc32c
                               : d.has("uninit_bg") ? DescriptorChecksumKind::Crc16
                                                    : DescriptorChecksumKind::None;
    EXPECT_EQ(parameters->kind, expected_kind);
    if (d.seed) {
      EXPECT_EQ(parameters->seed, *d.seed);
    }
    // Without metadata_csum, every superblock and descriptor check is expected to report
    // NotChecked, intact or damaged, even where the kind is Crc16.
    const ChecksumVerdict whole =
        metadata_csum ? ChecksumVerdict::Holds : ChecksumVerdict::NotChecked;
    const ChecksumVerdict flipped =
        metadata_csum ? ChecksumVerdict::Fails : ChecksumVerdict::NotChecked;

    for (const std::uint64_t block : d.superblock_blocks) {
      SCOPED_TRACE("superblock at block " + std::to_string(block));
      auto copy = made.image.read_bytes(superblock_offset(d, block), kChecksummedSuperblockSize);
      EXPECT_EQ(check_superblock_checksum(copy), whole);
      // Only the first copy's stored field is compared with the single checksum dumpe2fs prints.
      if (block == d.superblock_blocks[0] && d.superblock_checksum) {
        EXPECT_EQ(ByteReader(copy).u32(kSuperblockChecksumOffset), *d.superblock_checksum);
      }
      // A byte of the volume name, the last byte covered, and a byte of the checksum itself.
      for (const std::size_t at :
           {std::size_t{0x78}, kSuperblockChecksumOffset - 1, kSuperblockChecksumOffset + 2}) {
        // Flips bit 0, and the second XOR restores it, so each flipped byte is tested alone on an
        // otherwise intact copy.
        copy[at] ^= 0x01;
        EXPECT_EQ(check_superblock_checksum(copy), flipped) << "byte " << at << " flipped";
        copy[at] ^= 0x01;
      }
    }

    const std::uint32_t size = d.descriptor_size;
    const auto groups = static_cast<std::uint32_t>(d.group_checksums.size());
    for (const std::uint64_t block : d.descriptor_blocks) {
      SCOPED_TRACE("descriptors at block " + std::to_string(block));
      // The descriptors lie back to back from the block start: for example, 2 groups of 64 bytes
      // read 128 bytes.
      auto table = made.image.read_bytes(block * d.block_size, std::size_t{groups} * size);
      for (std::uint32_t group = 0; group < groups; ++group) {
        SCOPED_TRACE("group " + std::to_string(group));
        // A writable view into table, so the flips below change table in place and are undone
        // before the next group.
        const std::span<std::uint8_t> descriptor(table.data() + std::size_t{group} * size, size);
        // A group line without a printed csum leaves nothing to compare the stored field with.
        if (d.group_checksums[group]) {
          EXPECT_EQ(ByteReader(descriptor).u16(kDescriptorChecksumOffset),
                    *d.group_checksums[group]);
        }
        EXPECT_EQ(check_group_descriptor_checksum(*parameters, group, descriptor), whole);
        // The group number is part of what is summed: a descriptor moved to another slot fails.
        EXPECT_EQ(check_group_descriptor_checksum(*parameters, group + 1, descriptor), flipped);
        // The first byte, one of the checksum, and the last byte the descriptor size covers.
        for (const std::size_t at :
             {std::size_t{0}, kDescriptorChecksumOffset + 1, std::size_t{size - 1}}) {
          // Flips the top bit of the byte; the XOR after the check restores it.
          descriptor[at] ^= 0x80;
          EXPECT_EQ(check_group_descriptor_checksum(*parameters, group, descriptor), flipped)
              << "byte " << at << " flipped";
          descriptor[at] ^= 0x80;
        }
      }
    }
  }
}

TEST(MetadataChecksumTest, TheStoredSeedOutlivesAChangedUuid) {
  // Case 3 stores the seed with metadata_csum_seed and then gets a new UUID.
  const MadeImage made = make_image(kImageCases[3]);
  ASSERT_TRUE(made.dumped.has("metadata_csum_seed"));
  ASSERT_TRUE(made.dumped.seed.has_value());
  // The primary starts at byte 1024 whatever the block size.
  const auto superblock = made.image.read_bytes(1024, kChecksummedSuperblockSize);
  EXPECT_EQ(metadata_checksum_seed(superblock), made.dumped.seed);
  // The UUID's own crc is no longer the seed, so taking it would fail every descriptor.
  const auto uuid = std::span(superblock).subspan(0x68, 16);
  EXPECT_NE(ext4_crc32c(~0u, uuid), *made.dumped.seed);
}

// A superblock of a fresh default ext4 volume (metadata_csum, 64bit) to damage by hand.
std::vector<std::uint8_t> fresh_superblock() {
  // Made once per process. Each call returns a copy, so a test that damages its superblock leaves
  // the others untouched.
  static const std::vector<std::uint8_t> bytes = [] {
    const MadeImage made = make_image(kImageCases[0]);
    return made.image.read_bytes(1024, kChecksummedSuperblockSize);
  }();
  return bytes;
}

// Writes the low width bytes of value, least significant first: 0x1234 with width 2 writes 0x34,
// then 0x12.
void write_le(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) {
    bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// Puts back a checksum that matches the bytes, so only the field under test is wrong.
void reseal(std::vector<std::uint8_t>& superblock) {
  // Sums every byte before the checksum field with the bare register, seeded with ~0 and not
  // inverted.
  write_le(superblock, kSuperblockChecksumOffset,
           ext4_crc32c(~0u, std::span(superblock).first(kSuperblockChecksumOffset)), 4);
}

TEST(MetadataChecksumTest, AnUnknownChecksumTypeFailsEvenWhenTheSumMatches) {
  auto superblock = fresh_superblock();
  ASSERT_EQ(check_superblock_checksum(superblock), ChecksumVerdict::Holds);
  // Only this byte changes and the sum is then made to match, so this byte's value alone decides
  // the verdict.
  superblock[0x175] = 2;
  reseal(superblock);
  EXPECT_EQ(check_superblock_checksum(superblock), ChecksumVerdict::Fails);
}

TEST(MetadataChecksumTest, TooFewBytesAreNotChecked) {
  const auto superblock = fresh_superblock();
  const std::span<const std::uint8_t> all(superblock);
  // One byte short of kChecksummedSuperblockSize gives NotChecked, not Fails.
  EXPECT_EQ(check_superblock_checksum(all.first(kChecksummedSuperblockSize - 1)),
            ChecksumVerdict::NotChecked);
  // These bytes end one short of the 16-byte UUID at 0x68.
  EXPECT_EQ(metadata_checksum_seed(all.first(0x68 + 15)), std::nullopt);
  EXPECT_FALSE(descriptor_checksum_parameters(all.first(100)).has_value());

  const auto parameters = descriptor_checksum_parameters(superblock);
  ASSERT_TRUE(parameters.has_value());
  // One byte short of the size the parameters require.
  const std::vector<std::uint8_t> short_descriptor(parameters->descriptor_size - 1, 0);
  EXPECT_EQ(check_group_descriptor_checksum(*parameters, 0, short_descriptor),
            ChecksumVerdict::NotChecked);
}

TEST(MetadataChecksumTest, A64BitDescriptorSizeTheKernelRefusesGivesNoParameters) {
  struct Case {
    std::uint16_t size;
    bool usable;
  };
  // Of these sizes, only 64, 128 and 1024 are expected to give parameters; neighbours such as 63,
  // 96 and 2048 are not.
  const Case cases[] = {{0, false},  {32, false}, {48, false},  {63, false},   {64, true},
                        {96, false}, {128, true}, {1024, true}, {2048, false}, {65535, false}};
  for (const Case& c : cases) {
    // A fresh copy each time, left unresealed: usable sizes must give parameters even though the
    // superblock sum no longer matches.
    auto superblock = fresh_superblock();
    // Writes the two-byte field that the failure message labels s_desc_size.
    write_le(superblock, 0xFE, c.size, 2);
    const auto parameters = descriptor_checksum_parameters(superblock);
    EXPECT_EQ(parameters.has_value(), c.usable) << "s_desc_size " << c.size;
    if (parameters) {
      EXPECT_EQ(parameters->descriptor_size, c.size);
    }
  }
}

}  // namespace
}  // namespace tarvik
