#pragma once

// Small, dependency-free writers of common file formats, so the demo volumes hold files that
// ordinary viewers open. Each returns the whole file's bytes.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::demo {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
};

// The colour of the pixel at column x, row y, with row 0 at the top.
using PixelFunction = std::function<Rgb(int x, int y)>;

std::uint32_t crc32(std::string_view bytes);
std::uint32_t adler32(std::string_view bytes);

// An uncompressed 24-bit Windows bitmap.
std::string make_bmp(int width, int height, const PixelFunction& pixel);

// An 8-bit RGB PNG whose zlib stream holds "stored" (uncompressed) deflate blocks.
std::string make_png(int width, int height, const PixelFunction& pixel);

// 16-bit PCM: every channel plays the sum of the given frequencies, faded in and out.
std::string make_wav(int sample_rate, int channels, double seconds,
                     const std::vector<double>& frequencies);

// A one-page PDF with its lines of text set in Helvetica; the first line is a heading.
std::string make_pdf(std::string_view title, const std::vector<std::string>& lines);

}  // namespace tarvik::demo
