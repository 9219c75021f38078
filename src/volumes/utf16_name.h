#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tarvik {

// The UTF-8 text of a name stored as UTF-16LE code units, up to the first NUL unit or the end of
// the bytes (an odd last byte is ignored). A surrogate without its partner becomes U+FFFD, so
// whatever a damaged table holds comes out as valid UTF-8.
std::string utf16le_name_to_utf8(std::span<const std::uint8_t> bytes);

// Appends the code point (at most 0x10FFFF) as UTF-8.
void append_utf8(std::string& out, char32_t code);

}  // namespace tarvik
