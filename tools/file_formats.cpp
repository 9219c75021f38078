/*
 * Builds complete BMP, PNG, WAV and PDF files in memory and returns each as one string. Integers
 * are appended byte by byte, little-endian for BMP, WAV and zlib block lengths and big-endian for
 * PNG. A PNG's pixels go from the pixel function through png_scanlines, then zlib_stored (checked
 * with adler32), then put_png_chunk (checked with crc32). A PDF is a fixed set of numbered objects
 * whose byte offsets are recorded while writing, so the cross-reference table can point at them.
 */
#include "file_formats.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>

namespace tarvik::demo {

namespace {

// Appends the low width bytes of value, least significant first; 0x1234 with width 2 gives 34 12,
// and any higher bits are dropped.
void put_le(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

void put_be32(std::string& out, std::uint32_t value) {
  for (int i = 3; i >= 0; --i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

void check_size(int width, int height) {
  if (width <= 0 || height <= 0) {
    throw std::invalid_argument("a picture needs a positive width and height");
  }
}

// Each entry is the CRC remainder of one byte value after eight shift-and-xor steps, so crc32 can
// handle a whole byte with one lookup.
std::array<std::uint32_t, 256> make_crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) {
      c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    table[n] = c;
  }
  return table;
}

// A PNG chunk: length, type, data, and the CRC of type and data.
void put_png_chunk(std::string& out, std::string_view type, std::string_view data) {
  // The length counts only the data, while the CRC covers the type and the data, which is why both
  // are joined into typed.
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  const std::string typed = std::string(type) + std::string(data);
  out += typed;
  put_be32(out, crc32(typed));
}

// Scanlines of RGB pixels, each led by filter type 0 (none).
std::string png_scanlines(int width, int height, const PixelFunction& pixel) {
  std::string raw;
  // Each row is one filter byte plus three bytes per pixel; width 4 and height 2 give 2 * (1 + 12)
  // = 26 bytes.
  raw.reserve(static_cast<std::size_t>(height) * (1 + 3 * static_cast<std::size_t>(width)));
  for (int y = 0; y < height; ++y) {
    raw.push_back('\0');
    for (int x = 0; x < width; ++x) {
      const Rgb c = pixel(x, y);
      raw.push_back(static_cast<char>(c.r));
      raw.push_back(static_cast<char>(c.g));
      raw.push_back(static_cast<char>(c.b));
    }
  }
  return raw;
}

// A zlib stream of stored deflate blocks: no compressor needed, and every reader accepts it.
std::string zlib_stored(std::string_view raw) {
  constexpr std::size_t kMaxBlock = 65535;
  // The two-byte zlib header; read as a big-endian number it is 30721 = 31 * 991, and zlib readers
  // require a multiple of 31.
  std::string out{"\x78\x01", 2};
  std::size_t at = 0;
  // A do-while loop, so empty input still gets one final block of length zero.
  do {
    const std::size_t length = std::min(kMaxBlock, raw.size() - at);
    const bool last = at + length == raw.size();
    out.push_back(last ? '\x01' : '\x00');
    // LEN followed by its one's complement NLEN. 140000 bytes become blocks of 65535, 65535 and
    // 8930 bytes.
    put_le(out, length, 2);
    put_le(out, ~length & 0xFFFF, 2);
    out.append(raw.substr(at, length));
    at += length;
  } while (at < raw.size());
  // The trailer is the Adler-32 of the uncompressed bytes, big-endian.
  put_be32(out, adler32(raw));
  return out;
}

// The gain rises linearly over the first 0.02 s and falls over the last 0.02 s, and is 1 in
// between; at t = 0.005 it is 0.25. This way the tone starts and ends at zero.
double fade(double t, double seconds) {
  constexpr double kRamp = 0.02;
  return std::min({1.0, t / kRamp, (seconds - t) / kRamp});
}

// Text as a PDF string literal, with the three characters that need it escaped.
std::string pdf_literal(std::string_view text) {
  std::string out = "(";
  for (const char c : text) {
    if (c == '(' || c == ')' || c == '\\') {
      out.push_back('\\');
    }
    out.push_back(c);
  }
  return out + ")";
}

std::string pdf_page_text(std::string_view title, const std::vector<std::string>& lines) {
  // Starts 72 points in from the left and 720 points up on the page. After the title, 11-point
  // text with 16-point leading; this T* and the one before each line leave a blank line under the
  // title.
  std::string text =
      "BT\n/F1 18 Tf\n72 720 Td\n" + pdf_literal(title) + " Tj\n/F1 11 Tf\n16 TL\nT*\n";
  for (const auto& line : lines) {
    text += "T* " + pdf_literal(line) + " Tj\n";
  }
  return text + "ET\n";
}

// The cross-reference table needs ten zero-padded digits; 9 becomes 0000000009.
std::string ten_digits(std::size_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%010zu", value);
  return buffer;
}

}  // namespace

// The table is built once, on the first call. The CRC starts at all ones and is inverted at the
// end.
std::uint32_t crc32(std::string_view bytes) {
  static const auto table = make_crc_table();
  std::uint32_t c = 0xFFFFFFFFu;
  for (const char byte : bytes) {
    c = table[(c ^ static_cast<std::uint8_t>(byte)) & 0xFF] ^ (c >> 8);
  }
  return c ^ 0xFFFFFFFFu;
}

// a sums the bytes and b sums the running values of a, both mod 65521; empty input gives 1.
std::uint32_t adler32(std::string_view bytes) {
  constexpr std::uint32_t kModulus = 65521;
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const char byte : bytes) {
    a = (a + static_cast<std::uint8_t>(byte)) % kModulus;
    b = (b + a) % kModulus;
  }
  return (b << 16) | a;
}

std::string make_bmp(int width, int height, const PixelFunction& pixel) {
  check_size(width, height);
  constexpr std::uint32_t kHeaderSize = 14 + 40;
  // Rows are padded to a multiple of four bytes; width 5 needs 15 bytes, rounded up to 16.
  const std::uint32_t row_size = (3 * static_cast<std::uint32_t>(width) + 3) & ~3u;
  const std::uint32_t image_size = row_size * static_cast<std::uint32_t>(height);
  std::string out = "BM";
  put_le(out, kHeaderSize + image_size, 4);
  put_le(out, 0, 4);
  put_le(out, kHeaderSize, 4);
  put_le(out, 40, 4);
  put_le(out, static_cast<std::uint32_t>(width), 4);
  put_le(out, static_cast<std::uint32_t>(height), 4);  // positive: rows are stored bottom-up
  put_le(out, 1, 2);
  put_le(out, 24, 2);
  put_le(out, 0, 4);  // no compression
  put_le(out, image_size, 4);
  put_le(out, 2835, 4);  // 72 dots per inch, in dots per metre
  put_le(out, 2835, 4);
  put_le(out, 0, 4);
  put_le(out, 0, 4);
  // The last row is written first, and each pixel is stored as blue, green, red.
  for (int y = height - 1; y >= 0; --y) {
    const std::size_t row_start = out.size();
    for (int x = 0; x < width; ++x) {
      const Rgb c = pixel(x, y);
      out.push_back(static_cast<char>(c.b));
      out.push_back(static_cast<char>(c.g));
      out.push_back(static_cast<char>(c.r));
    }
    // Zero-fills the row out to its padded size.
    out.resize(row_start + row_size, '\0');
  }
  return out;
}

std::string make_png(int width, int height, const PixelFunction& pixel) {
  check_size(width, height);
  std::string out{"\x89PNG\r\n\x1a\n", 8};
  std::string header;
  put_be32(header, static_cast<std::uint32_t>(width));
  put_be32(header, static_cast<std::uint32_t>(height));
  header +=
      std::string{"\x08\x02\x00\x00\x00", 5};  // 8 bits, RGB, deflate, no filter, no interlace
  put_png_chunk(out, "IHDR", header);
  put_png_chunk(out, "IDAT", zlib_stored(png_scanlines(width, height, pixel)));
  put_png_chunk(out, "IEND", "");
  return out;
}

std::string make_wav(int sample_rate, int channels, double seconds,
                     const std::vector<double>& frequencies) {
  // The frame count is rounded; 44100 Hz for 0.5 s gives 22050 frames. Each frame holds two bytes
  // per channel.
  const auto frames = static_cast<std::uint32_t>(std::lround(sample_rate * seconds));
  const std::uint32_t block_align = 2 * static_cast<std::uint32_t>(channels);
  const std::uint32_t data_size = frames * block_align;
  std::string out = "RIFF";
  // The RIFF size counts everything after its first 8 bytes: 4 for WAVE, 24 for the fmt chunk and
  // 8 for the data header, plus the samples.
  put_le(out, 36 + data_size, 4);
  out += "WAVEfmt ";
  put_le(out, 16, 4);
  put_le(out, 1, 2);  // PCM
  put_le(out, static_cast<std::uint32_t>(channels), 2);
  put_le(out, static_cast<std::uint32_t>(sample_rate), 4);
  put_le(out, static_cast<std::uint32_t>(sample_rate) * block_align, 4);
  put_le(out, block_align, 2);
  put_le(out, 16, 2);
  out += "data";
  put_le(out, data_size, 4);
  const double amplitude =
      0.5 * 32767.0 / static_cast<double>(std::max<std::size_t>(1, frequencies.size()));
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / sample_rate;
    double sum = 0;
    for (const double f : frequencies) {
      sum += std::sin(2 * std::numbers::pi * f * t);
    }
    const auto sample = static_cast<std::int16_t>(std::lround(amplitude * fade(t, seconds) * sum));
    for (int c = 0; c < channels; ++c) {
      // Each channel gets the same sample; casting to unsigned 16 bits keeps the two's-complement
      // bit pattern.
      put_le(out, static_cast<std::uint16_t>(sample), 2);
    }
  }
  return out;
}

std::string make_pdf(std::string_view title, const std::vector<std::string>& lines) {
  const std::string content = pdf_page_text(title, lines);
  // Objects are numbered 1 to 6 by position, and references such as 2 0 R and the trailer's 1 0 R
  // and 6 0 R depend on that order.
  const std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Title " + pdf_literal(title) + " /Producer (make_demo_image) >>",
  };
  // The second line's high bytes tell transfer programs that the file is binary.
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  // Records each object's byte offset for the cross-reference table.
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref_at = out.size();
  // Entry 0 is the free-list head, so the count is the number of objects plus one. Each entry is
  // 20 bytes, ending in a space and a newline.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    out += ten_digits(offset) + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R /Info 6 0 R >>\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
  return out;
}

}  // namespace tarvik::demo
