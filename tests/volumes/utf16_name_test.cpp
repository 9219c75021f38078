/*
 * Checks utf16le_name_to_utf8 on little-endian UTF-16 byte strings built by units(). Also checks
 * the GPT type helpers: gpt_guid_text turns sixteen stored bytes into GUID text, and
 * classify_gpt_type sorts GUID texts into classes.
 */
#include "volumes/utf16_name.h"

#include <gtest/gtest.h>

#include <vector>

#include "volumes/gpt_types.h"

namespace tarvik {
namespace {

// Writes each 16-bit value low byte first, the way UTF-16LE stores it.
std::vector<std::uint8_t> units(std::initializer_list<std::uint16_t> values) {
  std::vector<std::uint8_t> bytes;
  for (const std::uint16_t value : values) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
  }
  return bytes;
}

TEST(Utf16Name, DecodesToUtf8AndReplacesWhatIsNotText) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string text;
  };
  // Decoding stops at the first NUL unit, each unpaired surrogate becomes U+FFFD (EF BF BD in
  // UTF-8), and a trailing odd byte is dropped. The replacement text before 'a' is split into two
  // literals because the hex escape would otherwise swallow the 'a'.
  const Case cases[] = {
      {"ascii up to the NUL", units({'h', 'o', 'm', 'e', 0, 'x'}), "home"},
      {"two- and three-byte forms", units({'d', 0xE9, 0x20AC}), "d\xC3\xA9\xE2\x82\xAC"},
      {"a surrogate pair", units({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80"},
      {"a lone high surrogate", units({0xD83D, 'a'}),
       "\xEF\xBF\xBD"
       "a"},
      {"a high surrogate last", units({'a', 0xD83D}), "a\xEF\xBF\xBD"},
      {"a lone low surrogate", units({0xDE00}), "\xEF\xBF\xBD"},
      {"no NUL at all, odd byte left over", {'a', 0, 'b', 0, 'c'}, "ab"},
      {"empty", {}, ""},
  };
  for (const Case& c : cases) {
    // The case text is streamed into the failure message, so a mismatch names the case that broke.
    EXPECT_EQ(utf16le_name_to_utf8(c.bytes), c.text) << c.what;
  }
}

TEST(GptTypes, GuidTextPutsTheFirstThreeFieldsLittleEndian) {
  // The Linux data type as stored on disk.
  const std::uint8_t stored[] = {0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47,
                                 0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4};
  // The first three fields, of 4, 2 and 2 bytes, come out with their bytes reversed; the last
  // eight bytes print in stored order.
  EXPECT_EQ(gpt_guid_text(stored), "0FC63DAF-8483-4772-8E79-3D69D8477DE4");
  EXPECT_EQ(classify_gpt_type(gpt_guid_text(stored)), GptTypeClass::Linux);
}

TEST(GptTypes, ClassesOfTheTypesThatMatter) {
  // The root, usr, home, srv and var types are Linux. Swap, EFI system, LVM and RAID are
  // NeverListed. Basic data is Other.
  const std::pair<const char*, GptTypeClass> cases[] = {
      {"00000000-0000-0000-0000-000000000000", GptTypeClass::Unused},
      {"4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709", GptTypeClass::Linux},        // root x86-64
      {"B921B045-1DF0-41C3-AF44-4C6F280D3FAE", GptTypeClass::Linux},        // root aarch64
      {"72EC70A6-CF74-40E6-BD49-4BDA08E8F224", GptTypeClass::Linux},        // root riscv64
      {"8484680C-9521-48C6-9C11-B0720656F69E", GptTypeClass::Linux},        // usr x86-64
      {"933AC7E1-2EB4-4F13-B844-0E14E2AEF915", GptTypeClass::Linux},        // home
      {"3B8F8425-20E0-4F3B-907F-1A25A76F98E8", GptTypeClass::Linux},        // srv
      {"4D21B016-B534-45C2-A9FB-5C16E091FD2D", GptTypeClass::Linux},        // var
      {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", GptTypeClass::NeverListed},  // swap
      {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", GptTypeClass::NeverListed},  // EFI system
      {"E6D6D379-F507-44C2-A23C-238F2A3DF928", GptTypeClass::NeverListed},  // LVM
      {"A19D880F-05FC-4D3B-A006-743F0F84911E", GptTypeClass::NeverListed},  // RAID
      {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", GptTypeClass::Other},        // basic data
  };
  for (const auto& [guid, type_class] : cases) {
    EXPECT_EQ(classify_gpt_type(guid), type_class) << guid;
  }
}

}  // namespace
}  // namespace tarvik
