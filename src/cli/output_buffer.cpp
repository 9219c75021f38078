#include "cli/output_buffer.h"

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

void OutputBuffer::flush() {
  if (!text_.empty()) {
    std::fwrite(text_.data(), 1, text_.size(), out_);
    text_.clear();
  }
  std::fflush(out_);
}

}  // namespace tarvik::cli
