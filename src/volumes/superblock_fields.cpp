/*
 * Turns the feature bits of a superblock into the names e2fsprogs' tools print, and a
 * FilesystemKind into its short name. Three tables pair each known bit of the compat, incompat and
 * ro_compat words with its name. append_names walks a word's 32 bits from low to high and adds
 * each set bit's name to the text after a separator; a bit its table lacks is written in
 * hexadecimal. feature_names joins all three words with spaces for the drive information, while
 * incompat_feature_names lists the given incompat bits with commas.
 */
#include "volumes/superblock_fields.h"

#include <array>
#include <cstdio>
#include <utility>

namespace tarvik {

namespace {

using FeatureName = std::pair<std::uint32_t, const char*>;

// The names e2fsprogs' tools print, so that what the drive information shows can be looked up.
constexpr std::array kCompatNames{
    FeatureName{0x0001, "dir_prealloc"}, FeatureName{0x0002, "imagic_inodes"},
    FeatureName{0x0004, "has_journal"},  FeatureName{0x0008, "ext_attr"},
    FeatureName{0x0010, "resize_inode"}, FeatureName{0x0020, "dir_index"},
    FeatureName{0x0040, "lazy_bg"},      FeatureName{0x0200, "sparse_super2"},
    FeatureName{0x0400, "fast_commit"},  FeatureName{0x0800, "stable_inodes"},
    FeatureName{0x1000, "orphan_file"},
};
// Built from the header's constants, so the names here and the bits the engine tests share one set
// of values.
constexpr std::array kIncompatNames{
    FeatureName{kIncompatCompression, "compression"},
    FeatureName{kIncompatFiletype, "filetype"},
    FeatureName{kIncompatRecover, "needs_recovery"},
    FeatureName{kIncompatJournalDev, "journal_dev"},
    FeatureName{kIncompatMetaBg, "meta_bg"},
    FeatureName{kIncompatExtents, "extent"},
    FeatureName{kIncompat64Bit, "64bit"},
    FeatureName{kIncompatMmp, "mmp"},
    FeatureName{kIncompatFlexBg, "flex_bg"},
    FeatureName{kIncompatEaInode, "ea_inode"},
    FeatureName{kIncompatDirData, "dirdata"},
    FeatureName{kIncompatCsumSeed, "metadata_csum_seed"},
    FeatureName{kIncompatLargeDir, "large_dir"},
    FeatureName{kIncompatInlineData, "inline_data"},
    FeatureName{kIncompatEncrypt, "encrypt"},
    FeatureName{kIncompatCasefold, "casefold"},
};
constexpr std::array kRoCompatNames{
    FeatureName{0x0001, "sparse_super"},    FeatureName{0x0002, "large_file"},
    FeatureName{0x0004, "btree_dir"},       FeatureName{0x0008, "huge_file"},
    FeatureName{0x0010, "uninit_bg"},       FeatureName{0x0020, "dir_nlink"},
    FeatureName{0x0040, "extra_isize"},     FeatureName{0x0080, "snapshot"},
    FeatureName{0x0100, "quota"},           FeatureName{0x0200, "bigalloc"},
    FeatureName{0x0400, "metadata_csum"},   FeatureName{0x0800, "replica"},
    FeatureName{0x1000, "read-only"},       FeatureName{0x2000, "project"},
    FeatureName{0x4000, "shared_blocks"},   FeatureName{0x8000, "verity"},
    FeatureName{0x10000, "orphan_present"},
};

template <std::size_t N>
void append_names(std::string& text, std::uint32_t bits, const std::array<FeatureName, N>& names,
                  const char* separator) {
  // bit starts at 1 and is shifted left each pass; after bit 31 the shift gives 0 and ends the
  // loop, so exactly 32 bits are tried.
  for (std::uint32_t bit = 1; bit != 0; bit <<= 1) {
    if ((bits & bit) == 0) {
      continue;
    }
    // The separator goes before every name except the first in text, and that text also carries
    // words from earlier calls: compat 0x0004 and incompat 0x0002 give "has_journal filetype".
    if (!text.empty()) {
      text += separator;
    }
    const char* name = nullptr;
    // A linear search of at most 17 entries; each table lists a bit once, so at most one entry
    // matches.
    for (const auto& [value, known] : names) {
      if (value == bit) {
        name = known;
      }
    }
    if (name != nullptr) {
      text += name;
    } else {
      char unknown[16];
      // A bit with no name, such as 0x800 in the incompat word, is written as "0x800"; 16 bytes
      // hold the longest, "0x80000000", with its NUL.
      std::snprintf(unknown, sizeof unknown, "0x%X", bit);
      text += unknown;
    }
  }
}

}  // namespace

std::string feature_names(const SuperblockFields& fields) {
  // Revision 0 volumes have no feature words, so their list is empty.
  if (fields.rev_level < 1) {
    return {};
  }
  std::string text;
  append_names(text, fields.feature_compat, kCompatNames, " ");
  append_names(text, fields.feature_incompat, kIncompatNames, " ");
  append_names(text, fields.feature_ro_compat, kRoCompatNames, " ");
  return text;
}

std::string incompat_feature_names(std::uint32_t bits) {
  std::string text;
  append_names(text, bits, kIncompatNames, ", ");
  return text;
}

const char* filesystem_kind_name(FilesystemKind kind) {
  switch (kind) {
    case FilesystemKind::Ext2:
      return "ext2";
    case FilesystemKind::Ext3:
      return "ext3";
    case FilesystemKind::Ext4:
      return "ext4";
  }
  // Reached only for a value outside the three enumerators, which is shown as ext2.
  return "ext2";
}

}  // namespace tarvik
