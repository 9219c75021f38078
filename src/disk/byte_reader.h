#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarvik {

// Little-endian field reads from a buffer taken off a disk. Every read is bounds-checked: a field
// that does not lie wholly inside the buffer reads as 0 and marks the reader as failed, so decoders
// can read a whole structure and test ok() once.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint8_t u8(std::size_t offset) const { return static_cast<std::uint8_t>(field(offset, 1)); }
  std::uint16_t u16(std::size_t offset) const {
    return static_cast<std::uint16_t>(field(offset, 2));
  }
  std::uint32_t u32(std::size_t offset) const {
    return static_cast<std::uint32_t>(field(offset, 4));
  }
  std::uint64_t u64(std::size_t offset) const { return field(offset, 8); }

  // The bytes [offset, offset + length), or an empty span (and failure) when they do not fit.
  std::span<const std::uint8_t> bytes(std::size_t offset, std::size_t length) const {
    if (!fits(offset, length)) {
      failed_ = true;
      return {};
    }
    return bytes_.subspan(offset, length);
  }

  bool fits(std::size_t offset, std::size_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  std::size_t size() const { return bytes_.size(); }
  bool ok() const { return !failed_; }

 private:
  std::uint64_t field(std::size_t offset, std::size_t width) const {
    if (!fits(offset, width)) {
      failed_ = true;
      return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
      value = (value << 8) | bytes_[offset + i];
    }
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  mutable bool failed_ = false;
};

}  // namespace tarvik
