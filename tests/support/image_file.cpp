/*
 * Gives tests byte-level access to an image file: each read or write opens the file again through
 * a small descriptor wrapper, so no descriptor is held between calls and every call stands alone.
 * write_bytes and read_bytes loop on pwrite and pread until the whole span is done, and throw on
 * an error or on a call that moves no bytes. The little-endian helpers and fill build a byte
 * vector and hand it to write_bytes. checksum reads the file in order in 1 MiB chunks and folds
 * every byte into a 64-bit FNV-1a hash.
 */
#include "support/image_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace tarvik::testing {

namespace {

// Owns one POSIX descriptor for the length of a call. The constructor throws rather than keep a
// negative descriptor, so the destructor only closes one that opened. Mode 0644 is used only when
// O_CREAT is passed.
class Fd {
 public:
  Fd(const std::filesystem::path& path, int flags) : fd_(::open(path.c_str(), flags, 0644)) {
    if (fd_ < 0) {
      throw std::runtime_error("cannot open " + path.string());
    }
  }
  ~Fd() { ::close(fd_); }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

ImageFile ImageFile::create(const std::filesystem::path& path, std::uint64_t size_bytes) {
  const Fd fd(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
  // ftruncate on the freshly truncated file extends it with a hole, so every byte reads back as
  // zero without being written.
  if (::ftruncate(fd.get(), static_cast<off_t>(size_bytes)) != 0) {
    throw std::runtime_error("cannot size " + path.string());
  }
  return ImageFile(path);
}

std::uint64_t ImageFile::size() const {
  return std::filesystem::file_size(path_);
}

void ImageFile::write_bytes(std::uint64_t offset, std::span<const std::uint8_t> bytes) const {
  const Fd fd(path_, O_WRONLY | O_CLOEXEC);
  std::size_t done = 0;
  while (done < bytes.size()) {
    // pwrite may put fewer bytes than asked, so the buffer position and the file offset both move
    // on by what was put.
    const ssize_t put = ::pwrite(fd.get(), bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(offset + done));
    // A zero return counts as failure too, so a write that makes no progress throws instead of
    // looping forever.
    if (put <= 0) {
      throw std::runtime_error("cannot write " + path_.string());
    }
    done += static_cast<std::size_t>(put);
  }
}

void ImageFile::write_byte(std::uint64_t offset, std::uint8_t value) const {
  write_bytes(offset, std::span<const std::uint8_t>(&value, 1));
}

void ImageFile::write_le(std::uint64_t offset, std::uint64_t value, int width) const {
  // Lowest byte first: value 0x1234 with width 2 gives the bytes 34 12. Bits above width*8 are
  // dropped.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width));
  for (auto& byte : bytes) {
    byte = static_cast<std::uint8_t>(value & 0xFF);
    value >>= 8;
  }
  write_bytes(offset, bytes);
}

void ImageFile::fill(std::uint64_t offset, std::uint64_t length, std::uint8_t value) const {
  // The whole run is built in memory first; a length of zero writes nothing.
  write_bytes(offset, std::vector<std::uint8_t>(length, value));
}

std::vector<std::uint8_t> ImageFile::read_bytes(std::uint64_t offset, std::size_t length) const {
  const Fd fd(path_, O_RDONLY | O_CLOEXEC);
  std::vector<std::uint8_t> bytes(length);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got =
        ::pread(fd.get(), bytes.data() + done, length - done, static_cast<off_t>(offset + done));
    // Zero means end of file, so reading past the end throws instead of returning short.
    if (got <= 0) {
      throw std::runtime_error("cannot read " + path_.string());
    }
    done += static_cast<std::size_t>(got);
  }
  return bytes;
}

std::uint64_t ImageFile::read_le(std::uint64_t offset, int width) const {
  const auto bytes = read_bytes(offset, static_cast<std::size_t>(width));
  std::uint64_t value = 0;
  // Walks from the most significant byte down, shifting each earlier byte in below it: the bytes
  // 34 12 give 0x1234.
  for (int i = width; i-- > 0;) {
    value = (value << 8) | bytes[static_cast<std::size_t>(i)];
  }
  return value;
}

std::string ImageFile::checksum() const {
  // FNV-1a over every byte; enough to notice any change a command might make.
  const Fd fd(path_, O_RDONLY | O_CLOEXEC);
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  std::vector<std::uint8_t> chunk(1 << 20);
  for (;;) {
    const ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
    if (got < 0) {
      throw std::runtime_error("cannot read " + path_.string());
    }
    if (got == 0) {
      break;
    }
    for (ssize_t i = 0; i < got; ++i) {
      hash = (hash ^ chunk[static_cast<std::size_t>(i)]) * 0x100000001b3ULL;
    }
  }
  char text[17];
  // Sixteen zero-padded hex digits plus the terminator fill the 17-byte buffer exactly.
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace tarvik::testing
