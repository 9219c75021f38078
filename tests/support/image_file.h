#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tarvik::testing {

// A disk image file that tests build and damage byte by byte.
class ImageFile {
 public:
  // Makes (or replaces) a sparse file of size_bytes zero bytes.
  static ImageFile create(const std::filesystem::path& path, std::uint64_t size_bytes);
  explicit ImageFile(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }
  std::uint64_t size() const;

  void write_bytes(std::uint64_t offset, std::span<const std::uint8_t> bytes) const;
  void write_byte(std::uint64_t offset, std::uint8_t value) const;
  // Writes value as a little-endian field of width bytes (1, 2, 4 or 8).
  void write_le(std::uint64_t offset, std::uint64_t value, int width) const;
  void write_le16(std::uint64_t offset, std::uint16_t value) const { write_le(offset, value, 2); }
  void write_le32(std::uint64_t offset, std::uint32_t value) const { write_le(offset, value, 4); }
  void fill(std::uint64_t offset, std::uint64_t length, std::uint8_t value) const;

  std::vector<std::uint8_t> read_bytes(std::uint64_t offset, std::size_t length) const;
  std::uint64_t read_le(std::uint64_t offset, int width) const;

  // A digest of the whole file's bytes, to show that a command changed none of them.
  std::string checksum() const;

 private:
  std::filesystem::path path_;
};

}  // namespace tarvik::testing
