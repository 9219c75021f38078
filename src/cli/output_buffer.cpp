#include "cli/output_buffer.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <iostream>

#include "cli/message_text.h"

namespace tarvik::cli {

namespace {

// What a byte of a JSON string asks for: nothing, an escape, or (from 0x80 on) a look at the
// UTF-8 sequence it starts.
enum class JsonByte : std::uint8_t { Plain, Escape, Wide };

constexpr std::array<JsonByte, 256> json_byte_table() {
  std::array<JsonByte, 256> table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte) {
    table[byte] = byte < 0x20 || byte == '"' || byte == '\\' ? JsonByte::Escape
                  : byte >= 0x80                             ? JsonByte::Wide
                                                             : JsonByte::Plain;
  }
  return table;
}

constexpr std::array<JsonByte, 256> kJsonBytes = json_byte_table();
constexpr char kHexLower[] = "0123456789abcdef";
constexpr char kHexUpper[] = "0123456789ABCDEF";

// The escape of one byte below 0x80 that JSON does not allow as it is.
void append_json_escape(OutputBuffer& out, std::uint8_t byte) {
  if (byte < 0x20) {
    const char escape[] = {'\\', 'u', '0', '0', kHexLower[byte >> 4], kHexLower[byte & 0x0F]};
    out << std::string_view(escape, sizeof escape);
  } else {
    const char escape[] = {'\\', static_cast<char>(byte)};
    out << std::string_view(escape, sizeof escape);
  }
}

// Writes text as the inside of a JSON string. Bytes of 0x80 and above are kept when they start a
// valid UTF-8 sequence; otherwise, with raw_bytes_as_hex, each is written as the text \xHH, whose
// backslash JSON escapes.
void append_json_text(OutputBuffer& out, std::string_view text, bool raw_bytes_as_hex) {
  std::size_t plain = 0;  // start of the run of bytes written as they are
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<std::uint8_t>(text[at]);
    const JsonByte kind = kJsonBytes[byte];
    if (kind == JsonByte::Plain) {
      ++at;
      continue;
    }
    if (kind == JsonByte::Wide) {
      const std::size_t length = raw_bytes_as_hex ? utf8_length_at(text, at) : 1;
      if (length > 0) {
        at += length;
        continue;
      }
    }
    out << text.substr(plain, at - plain);
    if (kind == JsonByte::Escape) {
      append_json_escape(out, byte);
    } else {
      const char escape[] = {'\\', '\\', 'x', kHexUpper[byte >> 4], kHexUpper[byte & 0x0F]};
      out << std::string_view(escape, sizeof escape);
    }
    plain = ++at;
  }
  out << text.substr(plain);
}

}  // namespace

void OutputBuffer::json_string(std::string_view text) {
  *this << '"';
  append_json_text(*this, text, false);
  *this << '"';
}

void OutputBuffer::json_display_string(std::string_view bytes) {
  *this << '"';
  append_json_text(*this, bytes, true);
  *this << '"';
}

OutputBuffer& OutputBuffer::append_large(std::string_view text) {
  flush_text();
  if (text.size() >= kCapacity) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), out_) != text.size() && out_ == stdout) {
      note_standard_output_error(errno != 0 ? errno : EIO);
    }
    return *this;
  }
  std::memcpy(text_.get(), text.data(), text.size());
  used_ = text.size();
  return *this;
}

namespace {

int first_output_error = 0;

// errno after a failed stdio call; a stream can fail with errno left at 0 (an earlier error).
int failure_reason() {
  return errno != 0 ? errno : EIO;
}

// fwrite and fflush on stdout, noting a failure; false when it failed.
bool write_standard_output(const char* text, std::size_t count) {
  errno = 0;
  if (std::fwrite(text, 1, count, stdout) == count) {
    return true;
  }
  note_standard_output_error(failure_reason());
  return false;
}

bool flush_file(std::FILE* out) {
  errno = 0;
  if (std::fflush(out) == 0) {
    return true;
  }
  if (out == stdout) {
    note_standard_output_error(failure_reason());
  }
  return false;
}

}  // namespace

void OutputBuffer::flush_text() {
  if (used_ != 0) {
    errno = 0;
    if (std::fwrite(text_.get(), 1, used_, out_) != used_ && out_ == stdout) {
      note_standard_output_error(failure_reason());
    }
    used_ = 0;
  }
}

void OutputBuffer::flush() {
  flush_text();
  flush_file(out_);
}

NotingStdoutBuffer::int_type NotingStdoutBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) {
    return traits_type::not_eof(c);
  }
  const char byte = traits_type::to_char_type(c);
  return write_standard_output(&byte, 1) ? c : traits_type::eof();
}

std::streamsize NotingStdoutBuffer::xsputn(const char* text, std::streamsize count) {
  return write_standard_output(text, static_cast<std::size_t>(count)) ? count : 0;
}

int NotingStdoutBuffer::sync() {
  return flush_file(stdout) ? 0 : -1;
}

void note_standard_output_error(int error) {
  if (first_output_error == 0) {
    first_output_error = error;
  }
}

int finish_standard_output() {
  std::cout.flush();
  flush_file(stdout);
  if (std::ferror(stdout) || !std::cout) {
    note_standard_output_error(EIO);
  }
  // Closing is where some file systems report a failed write; the file descriptor is closed rather
  // than stdout, which the C++ runtime still flushes at exit.
  if (::close(STDOUT_FILENO) != 0 && errno != EBADF) {
    note_standard_output_error(errno);
  }
  return first_output_error;
}

}  // namespace tarvik::cli
