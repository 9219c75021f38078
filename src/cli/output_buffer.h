#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>

namespace tarvik::cli {

// Text gathered in memory and written to a stream in large pieces: listings of hundreds of
// thousands of entries are written with few system calls and little memory. A failed write to
// stdout is noted (see standard_output_error).
class OutputBuffer {
 public:
  explicit OutputBuffer(std::FILE* out) : out_(out), text_(new char[kCapacity]) {}
  ~OutputBuffer() { flush(); }
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  OutputBuffer& operator<<(std::string_view text) {
    if (text.size() > kCapacity - used_) {
      return append_large(text);
    }
    std::memcpy(text_.get() + used_, text.data(), text.size());
    used_ += text.size();
    return *this;
  }
  OutputBuffer& operator<<(char c) {
    if (used_ == kCapacity) {
      flush_text();
    }
    text_[used_++] = c;
    return *this;
  }
  OutputBuffer& operator<<(std::uint64_t number) { return append_number(number); }
  OutputBuffer& operator<<(std::int64_t number) { return append_number(number); }

  // A string as a JSON string literal; the text must be valid UTF-8.
  void json_string(std::string_view text);
  // Bytes from the disk as a JSON string literal: valid UTF-8 stays, every other byte is written
  // as the text \xHH (what display_text gives), without building that text first.
  void json_display_string(std::string_view bytes);

  void flush();

 private:
  // Big enough that a listing of millions of rows takes few writes (a write per 256 KiB); every row
  // fits many times.
  static constexpr std::size_t kCapacity = std::size_t{1} << 18;

  template <typename Number>
  OutputBuffer& append_number(Number number) {
    if (kCapacity - used_ < 24) {
      flush_text();
    }
    char* const at = text_.get() + used_;
    used_ += static_cast<std::size_t>(std::to_chars(at, at + 24, number).ptr - at);
    return *this;
  }
  OutputBuffer& append_large(std::string_view text);
  // Writes what is gathered, without flushing the stream.
  void flush_text();

  std::FILE* out_;
  std::unique_ptr<char[]> text_;
  std::size_t used_ = 0;
};

// std::cout's writes passed on to stdout, each failure noted with its reason: the stream buffer
// std::cout has by default only sets a flag, and the system's reason is lost by the time the
// program ends.
class NotingStdoutBuffer final : public std::streambuf {
 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;
};

// Keeps the reason (an errno value) of the first failed write to stdout.
void note_standard_output_error(int error);

// Flushes std::cout and stdout and closes standard output. Returns the reason of the first write
// to it that failed, 0 when every byte was written.
int finish_standard_output();

}  // namespace tarvik::cli
