#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarvik {

inline constexpr std::size_t kGuidLength = 16;

// How a GPT entry's type decides whether it is listed.
enum class GptTypeClass : std::uint8_t {
  Unused,       // the all-zero type: the slot holds no partition
  Linux,        // a Linux file-system type: listed whatever its first sectors hold
  NeverListed,  // swap, EFI system, LVM and RAID members: never an ext volume of their own
  Other,        // any other type: listed only when it holds an ext2/ext3/ext4 superblock
};

// The canonical upper-case text of a GUID as GPT stores it: the first three fields
// little-endian, the last eight bytes in order ("0FC63DAF-8483-4772-8E79-3D69D8477DE4").
std::string gpt_guid_text(std::span<const std::uint8_t> guid);

// The class of a type GUID given in that text.
GptTypeClass classify_gpt_type(std::string_view guid_text);

// The name of a type GUID given in that text ("Linux filesystem"); empty for a type not known here.
std::string_view gpt_type_name(std::string_view guid_text);

}  // namespace tarvik
