#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace tarvik::cli {

// Text gathered in memory and written to a stream in large pieces: listings of hundreds of
// thousands of entries are written with few system calls and little memory.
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

  // A string as a JSON string literal; the text must be valid UTF-8.
  void json_string(std::string_view text);

  void flush();

 private:
  static constexpr std::size_t kFlushSize = 1 << 20;
  std::FILE* out_;
  std::string text_;
};

}  // namespace tarvik::cli
