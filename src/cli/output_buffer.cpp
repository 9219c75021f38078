#include "cli/output_buffer.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>

namespace tarvik::cli {

void OutputBuffer::json_string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  text_ += '"';
  std::size_t plain = 0;  // start of the run of characters that need no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte != '"' && byte != '\\' && byte >= 0x20) {
      continue;
    }
    text_.append(text.substr(plain, i - plain));
    plain = i + 1;
    if (byte < 0x20) {
      text_ += "\\u00";
      text_ += kHex[byte >> 4];
      text_ += kHex[byte & 0x0F];
    } else {
      text_ += '\\';
      text_ += static_cast<char>(byte);
    }
  }
  text_.append(text.substr(plain));
  text_ += '"';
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

void OutputBuffer::flush() {
  if (!text_.empty()) {
    errno = 0;
    if (std::fwrite(text_.data(), 1, text_.size(), out_) != text_.size() && out_ == stdout) {
      note_standard_output_error(failure_reason());
    }
    text_.clear();
  }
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
