#include "cli/message_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "volumes/utf16_name.h"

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

// A UTF-8 character: its length in bytes (0 when no valid sequence starts there) and code point.
struct Utf8Char {
  std::size_t length = 0;
  std::uint32_t code = 0;
};

Utf8Char decode_utf8(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(at);
  std::size_t length = 0;
  std::uint32_t code = 0;
  if (lead < 0x80) {
    return {1, lead};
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
    return {};
  }
  if (at + length > bytes.size()) {
    return {};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      return {};
    }
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  const bool overlong = code < kSmallest[length];
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (overlong || surrogate || code > 0x10FFFF) {
    return {};
  }
  return {length, code};
}

// Characters a terminal acts on or a line break is made of, and the noncharacters: the C library
// of a UTF-8 locale does not call them printable, so ls escapes them.
bool printable(std::uint32_t code) {
  const bool c0_or_c1 = code < 0x20 || (code >= 0x7F && code <= 0x9F);
  const bool line_separator = code == 0x2028 || code == 0x2029;
  const bool noncharacter = (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;
  return !c0_or_c1 && !line_separator && !noncharacter;
}

// A piece of a name as quoting sees it: one printable character, or bytes shown as escapes (a
// control character, a character that is not printable, a byte that is not UTF-8).
struct NamePiece {
  std::string_view bytes;
  bool escaped = false;
};

NamePiece piece_at(std::string_view bytes, std::size_t at) {
  const Utf8Char character = decode_utf8(bytes, at);
  if (character.length == 0) {
    return {bytes.substr(at, 1), true};
  }
  return {bytes.substr(at, character.length), !printable(character.code)};
}

// What an ASCII character asks of the quoting: whether the shell would read it otherwise than as
// itself, and whether it may stand inside double quotes as it is.
struct ShellRole {
  bool needs_quotes = false;
  bool fits_double_quotes = true;
};

ShellRole shell_role(char c, std::size_t index, std::size_t size) {
  switch (c) {
    case ' ':
    case '\'':
      return {true, true};
    case '#':  // a comment, or the home folder, only at the start of a word
    case '~':
      return index == 0 ? ShellRole{true, true} : ShellRole{false, false};
    case '{':  // a group only when alone
    case '}':
      return size == 1 ? ShellRole{true, true} : ShellRole{false, false};
    case '!':
    case '"':
    case '$':
    case '&':
    case '(':
    case ')':
    case '*':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '[':
    case '\\':
    case '^':
    case '`':
    case '|':
      return {true, false};
    default:
      return {false, true};
  }
}

// How a name must be quoted, found in one pass over its pieces.
struct QuotingNeed {
  bool quotes = false;
  bool single_quote = false;       // it holds a '
  bool fits_double_quotes = true;  // every piece may stand in "..." as it is
  bool plain_table_text = true;    // nothing escaped, no quote or backslash
};

QuotingNeed quoting_need(std::string_view bytes) {
  QuotingNeed need;
  for (std::size_t at = 0; at < bytes.size();) {
    const NamePiece piece = piece_at(bytes, at);
    if (piece.escaped) {
      need.quotes = true;
      need.fits_double_quotes = false;
      need.plain_table_text = false;
    } else if (piece.bytes.size() == 1) {
      const char c = piece.bytes[0];
      const ShellRole role = shell_role(c, at, bytes.size());
      need.quotes = need.quotes || role.needs_quotes;
      need.fits_double_quotes = need.fits_double_quotes && role.fits_double_quotes;
      need.single_quote = need.single_quote || c == '\'';
      if (c == '\'' || c == '"' || c == '\\') {
        need.plain_table_text = false;
      }
    }
    at += piece.bytes.size();
  }
  return need;
}

void append_escape(std::string& out, std::uint8_t byte) {
  static constexpr char kNamed[] = "abtnvfr";  // bytes 7 to 13
  out += '\\';
  if (byte >= 7 && byte <= 13) {
    out += kNamed[byte - 7];
    return;
  }
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

// 'plain'$'\n''plain'\''quoted': escapes go in $'...' segments between single-quoted runs, and a
// single quote is closed, escaped and reopened.
std::string single_quoted(std::string_view bytes) {
  std::string out = "'";
  bool in_escapes = false;
  for (std::size_t at = 0; at < bytes.size();) {
    const NamePiece piece = piece_at(bytes, at);
    at += piece.bytes.size();
    if (piece.escaped) {
      if (!in_escapes) {
        out += "'$'";
        in_escapes = true;
      }
      for (const char byte : piece.bytes) {
        append_escape(out, static_cast<std::uint8_t>(byte));
      }
    } else if (piece.bytes == "'") {
      out += "'\\''";
      in_escapes = false;
    } else {
      if (in_escapes) {
        out += "''";
        in_escapes = false;
      }
      out += piece.bytes;
    }
  }
  out += '\'';
  return out;
}

int digit_value(char c, int base) {
  int value = base;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  }
  return value < base ? value : -1;
}

// Reads up to max_digits digits of base at text[at], moving at past them; -1 when there is none.
std::int64_t read_number(std::string_view text, std::size_t& at, int base, int max_digits) {
  std::int64_t value = -1;
  for (int i = 0; i < max_digits && at < text.size(); ++i, ++at) {
    const int digit = digit_value(text[at], base);
    if (digit < 0) {
      break;
    }
    value = (value < 0 ? 0 : value * base) + digit;
  }
  return value;
}

// Decodes one escape of a $'...' segment, text[at] being the character after the backslash, as
// bash does; an escape it does not know stays as written.
void decode_ansi_escape(std::string_view text, std::size_t& at, std::string& out) {
  const char kind = text[at];
  static constexpr std::string_view kLetters = "abefnrtvE";
  static constexpr std::string_view kBytes = "\a\b\x1B\f\n\r\t\v\x1B";
  if (const auto letter = kLetters.find(kind); letter != std::string_view::npos) {
    out += kBytes[letter];
    ++at;
  } else if (kind == '\\' || kind == '\'' || kind == '"' || kind == '?') {
    out += kind;
    ++at;
  } else if (kind >= '0' && kind <= '7') {
    out += static_cast<char>(read_number(text, at, 8, 3) & 0xFF);
  } else if (kind == 'x' || kind == 'u' || kind == 'U') {
    std::size_t digits = at + 1;
    const std::int64_t value = read_number(text, digits, 16, kind == 'x' ? 2 : kind == 'u' ? 4 : 8);
    if (value < 0 || value > 0x10FFFF) {
      out += '\\';
      return;  // the letter is read as itself next
    }
    at = digits;
    if (kind == 'x') {
      out += static_cast<char>(value);
    } else {
      append_utf8(out, static_cast<char32_t>(value));
    }
  } else if (kind == 'c' && at + 1 < text.size()) {
    out += static_cast<char>(text[at + 1] & 0x1F);
    at += 2;
  } else {
    out += '\\';
  }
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

std::size_t utf8_length_at(std::string_view bytes, std::size_t at) {
  return decode_utf8(bytes, at).length;
}

bool plainly_shell_safe(std::string_view bytes) {
  static constexpr auto kSafe = [] {
    std::array<bool, 256> safe{};
    for (int c = 0; c < 256; ++c) {
      safe[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::string_view("-_./,+:@%").find(static_cast<char>(c)) != std::string_view::npos;
    }
    return safe;
  }();
  return !bytes.empty() && std::all_of(bytes.begin(), bytes.end(),
                                       [](char c) { return kSafe[static_cast<std::uint8_t>(c)]; });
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
    const std::size_t length = decode_utf8(bytes, at).length;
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

std::string shell_quoted(std::string_view bytes) {
  if (bytes.empty()) {
    return "''";
  }
  const QuotingNeed need = quoting_need(bytes);
  if (!need.quotes) {
    return std::string(bytes);
  }
  // "it's" reads better than 'it'\''s'.
  if (need.single_quote && need.fits_double_quotes) {
    return '"' + std::string(bytes) + '"';
  }
  return single_quoted(bytes);
}

std::string table_text(std::string_view bytes) {
  return quoting_need(bytes).plain_table_text ? std::string(bytes) : shell_quoted(bytes);
}

std::optional<std::string> parse_shell_quoted(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '\'') {
      const auto close = text.find('\'', at + 1);
      if (close == std::string_view::npos) {
        return std::nullopt;
      }
      out.append(text.substr(at + 1, close - at - 1));
      at = close + 1;
    } else if (c == '$' && at + 1 < text.size() && text[at + 1] == '\'') {
      for (at += 2;; ++at) {
        if (at >= text.size()) {
          return std::nullopt;
        }
        if (text[at] == '\'') {
          ++at;
          break;
        }
        if (text[at] != '\\') {
          out += text[at];
          continue;
        }
        if (++at >= text.size()) {
          return std::nullopt;
        }
        decode_ansi_escape(text, at, out);
        --at;  // the loop steps past what was read
      }
    } else if (c == '"') {
      for (++at;; ++at) {
        if (at >= text.size()) {
          return std::nullopt;
        }
        if (text[at] == '"') {
          ++at;
          break;
        }
        // In double quotes a backslash keeps its meaning only before these.
        if (text[at] == '\\' && at + 1 < text.size() &&
            std::string_view("$`\"\\").find(text[at + 1]) != std::string_view::npos) {
          ++at;
        }
        out += text[at];
      }
    } else if (c == '\\' && at + 1 < text.size()) {
      out += text[at + 1];
      at += 2;
    } else {
      out += c;
      ++at;
    }
  }
  return out;
}

}  // namespace tarvik::cli
