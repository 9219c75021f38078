#include "cli/message_text.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tarvik::cli {

namespace {

std::string_view trim_blanks(std::string_view line) {
  const auto first = line.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = line.find_last_not_of(" \t\r");
  return line.substr(first, last - first + 1);
}

// Length of the valid UTF-8 sequence starting at bytes[at], or 0 when none starts there.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(at);
  std::size_t length = 0;
  std::uint32_t code = 0;
  if (lead < 0x80) {
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > bytes.size()) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      return 0;
    }
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  const bool overlong = code < kSmallest[length];
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  return overlong || surrogate || code > 0x10FFFF ? 0 : length;
}

}  // namespace

std::string trim_message_text(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find('\n', start);
    const auto line = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    lines.push_back(trim_blanks(line));
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) {
    lines.pop_back();
  }
  std::string result;
  bool leading = true;
  for (const auto line : lines) {
    if (leading && line.empty()) {
      continue;
    }
    if (!leading) {
      result += '\n';
    }
    result += line;
    leading = false;
  }
  return result;
}

std::string display_text(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Most names are plain ASCII: copy those whole.
  if (std::all_of(bytes.begin(), bytes.end(),
                  [](char c) { return static_cast<std::uint8_t>(c) < 0x80; })) {
    return std::string(bytes);
  }
  std::string result;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = utf8_sequence_length(bytes, at);
    if (length > 0) {
      result.append(bytes.substr(at, length));
      at += length;
      continue;
    }
    const auto value = static_cast<std::uint8_t>(bytes[at]);
    result += "\\x";
    result += kHex[value >> 4];
    result += kHex[value & 0x0F];
    ++at;
  }
  return result;
}

}  // namespace tarvik::cli
