#pragma once

#include <cstdint>
#include <cstdio>
#include <streambuf>
#include <string>
#include <string_view>

namespace tarvik::cli {

// Text gathered in memory and written to a stream in large pieces: listings of hundreds of
// thousands of entries are written with few system calls and little memory. A failed write to
// stdout is noted (see standard_output_error).
class OutputBuffer {
 public:
  explicit OutputBuffer(std::FILE* out) : out_(out) {}
  ~OutputBuffer() { flush(); }
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  OutputBuffer& operator<<(std::string_view text) {
    text_.append(text);
    if (text_.size() >= kFlushSize) {
      flush();
    }
    return *this;
  }
  OutputBuffer& operator<<(char c) { return *this << std::string_view(&c, 1); }
  OutputBuffer& operator<<(std::uint64_t number) { return *this << std::to_string(number); }
  OutputBuffer& operator<<(std::int64_t number) { return *this << std::to_string(number); }

  // A string as a JSON string literal; the text must be valid UTF-8.
  void json_string(std::string_view text);

  void flush();

 private:
  static constexpr std::size_t kFlushSize = 1 << 20;
  std::FILE* out_;
  std::string text_;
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
