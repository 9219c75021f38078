#include "ext2/inline_data.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace tarvik {

namespace {

constexpr std::size_t kFlagsOffset = 32;
constexpr std::size_t kGoodOldInodeSize = 128;
constexpr std::size_t kExtraSizeOffset = 128;
// i_extra_isize covers at least itself and i_checksum_hi; the attribute header after it must be
// 4-aligned, so the kernel and e2fsck take nothing else.
constexpr std::size_t kMinExtraSize = 4;
constexpr std::uint32_t kAttributeMagic = 0xEA020000;
constexpr std::size_t kMagicLength = 4;
constexpr std::size_t kEntryHeaderLength = 16;
constexpr std::uint8_t kSystemNameIndex = 7;
constexpr std::string_view kDataName = "data";

// The value of the in-inode attribute system.data, or nothing when the attribute area is not
// intact or holds no such attribute.
std::optional<std::span<const std::uint8_t>> find_system_data(std::span<const std::uint8_t> inode) {
  const ByteReader fields(inode);
  if (inode.size() <= kGoodOldInodeSize) {
    return std::nullopt;
  }
  const std::size_t extra = fields.u16(kExtraSizeOffset);
  if (!fields.ok() || extra < kMinExtraSize || extra % 4 != 0 ||
      extra > inode.size() - kGoodOldInodeSize) {
    return std::nullopt;
  }
  const std::size_t header = kGoodOldInodeSize + extra;
  if (fields.u32(header) != kAttributeMagic || !fields.ok()) {
    return std::nullopt;
  }
  // Entries and the values they point to share the rest of the inode; value offsets count from
  // the first entry.
  const auto area = inode.subspan(header + kMagicLength);
  const ByteReader bytes(area);
  std::optional<std::span<const std::uint8_t>> found;
  // Every entry takes at least 16 bytes, so the walk ends within the area.
  for (std::size_t pos = 0;;) {
    if (!bytes.fits(pos, 4)) {
      return std::nullopt;  // no end marker before the area's end
    }
    if (bytes.u32(pos) == 0) {
      return found;
    }
    const std::uint8_t name_length = bytes.u8(pos);
    const std::uint8_t name_index = bytes.u8(pos + 1);
    const std::uint16_t value_offset = bytes.u16(pos + 2);
    const std::uint32_t value_inode = bytes.u32(pos + 4);
    const std::uint32_t value_size = bytes.u32(pos + 8);
    const auto name = bytes.bytes(pos + kEntryHeaderLength, name_length);
    if (!bytes.ok()) {
      return std::nullopt;
    }
    // With ea_inode, a large value lives in an inode of its own and its offset means nothing
    // here; system.data never does.
    const bool value_here = value_inode == 0;
    if (value_here && value_size != 0 && !bytes.fits(value_offset, value_size)) {
      return std::nullopt;
    }
    const std::string_view name_text(reinterpret_cast<const char*>(name.data()), name.size());
    if (!found && name_index == kSystemNameIndex && name_text == kDataName) {
      if (!value_here) {
        return std::nullopt;
      }
      found = value_size == 0 ? std::span<const std::uint8_t>()
                              : area.subspan(value_offset, value_size);
    }
    pos += (kEntryHeaderLength + name_length + 3) / 4 * 4;
  }
}

}  // namespace

bool has_inline_data(std::span<const std::uint8_t> inode) {
  const ByteReader fields(inode);
  return (fields.u32(kFlagsOffset) & kInodeFlagInlineData) != 0 && fields.ok();
}

InlineData read_inline_data(std::span<const std::uint8_t> inode) {
  InlineData data;
  const ByteReader fields(inode);
  data.head = fields.bytes(kInlineHeadOffset, kInlineHeadLength);
  const auto value = find_system_data(inode);
  if (value) {
    data.tail = *value;
  }
  data.damaged = !fields.ok() || !value;
  return data;
}

std::uint64_t copy_inline_file(const InlineData& data, std::uint64_t size,
                               std::vector<std::uint8_t>& out) {
  out.clear();
  const std::size_t from_head =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, data.head.size()));
  out.insert(out.end(), data.head.begin(), data.head.begin() + from_head);
  // The tail goes on where i_block ends; with a short head there is no place to put it.
  if (data.head.size() == kInlineHeadLength && size > kInlineHeadLength) {
    const std::size_t from_tail =
        static_cast<std::size_t>(std::min<std::uint64_t>(size - from_head, data.tail.size()));
    out.insert(out.end(), data.tail.begin(), data.tail.begin() + from_tail);
  }
  return out.size();
}

}  // namespace tarvik
