#include "volumes/gpt_types.h"

#include <algorithm>
#include <array>

namespace tarvik {

namespace {

// The Linux data type, and the root, /usr, home, srv, var and tmp types of the Discoverable
// Partitions list: volumes of these types hold a file system of Linux's own. (The extended boot
// loader type is left out: it holds FAT, and an ext volume there is found by its superblock.)
constexpr std::string_view kLinuxTypes[] = {
    "0FC63DAF-8483-4772-8E79-3D69D8477DE4",  // Linux file system data
    "933AC7E1-2EB4-4F13-B844-0E14E2AEF915",  // home
    "773F91EF-66D4-49B5-BD83-D683BF40AD16",  // a user's home
    "3B8F8425-20E0-4F3B-907F-1A25A76F98E8",  // srv
    "4D21B016-B534-45C2-A9FB-5C16E091FD2D",  // var
    "7EC6F557-3BC5-4ACA-B293-16EF5DF639D1",  // tmp
    // root, by architecture
    "4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709",  // x86-64
    "44479540-F297-41B2-9AF7-D131D5F0458A",  // x86
    "B921B045-1DF0-41C3-AF44-4C6F280D3FAE",  // aarch64
    "69DAD710-2CE4-4E3C-B16C-21A1D49ABED3",  // arm
    "72EC70A6-CF74-40E6-BD49-4BDA08E8F224",  // riscv64
    "60D5A7FE-8E7D-435C-B714-3DD8162144E1",  // riscv32
    "6523F8AE-3EB1-4E2A-A05A-18B695AE656F",  // alpha
    "D27F46ED-2919-4CB8-BD25-9531F3C16534",  // arc
    "993D8D3D-F80E-4225-855A-9DAF8ED7EA97",  // ia64
    "77055800-792C-4F94-B39A-98C91B762BB6",  // loongarch64
    "37C58C8A-D913-4156-A25F-48B1B64E07F0",  // mips32 le
    "700BDA43-7A34-4507-B179-EEB93D7A7CA3",  // mips64 le
    "1DE3F1EF-FA98-47B5-8DCD-4A860A654D78",  // ppc
    "912ADE1D-A839-4913-8964-A10EEE08FBD2",  // ppc64
    "C31C45E6-3F39-412E-80FB-4809C4980599",  // ppc64le
    "08A7ACEA-624C-4A20-91E8-6E0FA67D23F9",  // s390
    "5EEAD9A9-FE09-4A1E-A1D7-520D00531306",  // s390x
    "C50CDD70-3862-4CC3-90E1-809A8C93EE2C",  // tile-gx
    // /usr, by architecture
    "8484680C-9521-48C6-9C11-B0720656F69E",  // x86-64
    "75250D76-8CC6-458E-BD66-BD47CC81A812",  // x86
    "B0E01050-EE5F-4390-949A-9101B17104E9",  // aarch64
    "7D0359A3-02B3-4F0A-865C-654403E70625",  // arm
    "BEAEC34B-8442-439B-A40B-984381ED097D",  // riscv64
    "B933FB22-5C3F-4F91-AF90-E2BB0FA50702",  // riscv32
    "E18CF08C-33EC-4C0D-8246-C6C6FB3DA024",  // alpha
    "7978A683-6316-4922-BBEE-38BFF5A2FECC",  // arc
    "4301D2A6-4E3B-4B2A-BB94-9E0B2C4225EA",  // ia64
    "E611C702-575C-4CBE-9A46-434FA0BF7E3F",  // loongarch64
    "0F4868E9-9952-4706-979F-3ED3A473E947",  // mips32 le
    "C97C1F32-BA06-40B4-9F22-236061B08AA8",  // mips64 le
    "7D14FEC5-CC71-415D-9D6C-06BF0B3C3EAF",  // ppc
    "2C9739E2-F068-46B3-9FD0-01C5A9AFBCCA",  // ppc64
    "15BB03AF-77E7-4D4A-B12B-C0D084F7491C",  // ppc64le
    "CD0F869B-D0FB-4CA0-B141-9EA87CC78D66",  // s390
    "8A4F5770-50AA-4ED3-874A-99B710DB6FEA",  // s390x
    "55497029-C7C1-44CC-AA39-815ED1558630",  // tile-gx
};

// Types whose contents are never an ext volume to list: swap, the EFI system partition (FAT),
// LVM physical volumes and RAID members (their volumes lie inside, behind their own metadata).
constexpr std::string_view kNeverListedTypes[] = {
    "0657FD6D-A4AB-43C4-84E5-0933C84B4F4F",  // Linux swap
    "C12A7328-F81F-11D2-BA4B-00A0C93EC93B",  // EFI system
    "E6D6D379-F507-44C2-A23C-238F2A3DF928",  // Linux LVM
    "A19D880F-05FC-4D3B-A006-743F0F84911E",  // Linux RAID
};

constexpr std::string_view kUnusedType = "00000000-0000-0000-0000-000000000000";

bool contains(std::span<const std::string_view> list, std::string_view guid_text) {
  return std::find(list.begin(), list.end(), guid_text) != list.end();
}

}  // namespace

std::string gpt_guid_text(std::span<const std::uint8_t> guid) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Byte order of the text: the three little-endian fields reversed, then the rest as stored.
  static constexpr std::array<std::size_t, kGuidLength> kOrder = {3, 2, 1,  0,  5,  4,  7,  6,
                                                                  8, 9, 10, 11, 12, 13, 14, 15};
  std::string text;
  for (std::size_t i = 0; i < kGuidLength; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      text += '-';
    }
    const std::uint8_t byte = kOrder[i] < guid.size() ? guid[kOrder[i]] : 0;
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

GptTypeClass classify_gpt_type(std::string_view guid_text) {
  if (guid_text == kUnusedType) {
    return GptTypeClass::Unused;
  }
  if (contains(kLinuxTypes, guid_text)) {
    return GptTypeClass::Linux;
  }
  if (contains(kNeverListedTypes, guid_text)) {
    return GptTypeClass::NeverListed;
  }
  return GptTypeClass::Other;
}

}  // namespace tarvik
