/*
 * Decodes UTF-16LE names into UTF-8. utf16le_name_to_utf8 reads 16-bit units until a NUL or the
 * end of the bytes and joins each high surrogate with a following low surrogate into one code
 * point. It hands every code point to append_utf8, which writes it in one to four bytes.
 */
#include "volumes/utf16_name.h"

#include "disk/byte_reader.h"

namespace tarvik {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    // Code points from 0x10000 up take four bytes: U+1F600 gives F0 9F 98 80.
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::string utf16le_name_to_utf8(std::span<const std::uint8_t> bytes) {
  const ByteReader reader(bytes);
  const std::size_t units = bytes.size() / 2;
  std::string out;
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t unit = reader.u16(2 * i);
    if (unit == 0) {
      break;
    }
    // The i + 1 test keeps a high surrogate in the last unit from reading past the bytes; such a
    // unit falls through and becomes U+FFFD.
    if (is_high_surrogate(unit) && i + 1 < units) {
      const char32_t next = reader.u16(2 * (i + 1));
      if (is_low_surrogate(next)) {
        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and ++i skips the low
        // unit just used.
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    append_utf8(out, is_high_surrogate(unit) || is_low_surrogate(unit) ? kReplacement : unit);
  }
  return out;
}

}  // namespace tarvik
