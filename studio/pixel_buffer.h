// An image in memory as the studio draws it: 32-bit pixels, row by row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rxk::studio {

// One pixel: 0xAARRGGBB in a 32-bit word (alpha always 0xFF). In memory on
// a little-endian machine that is the bytes B, G, R, A: what Qt's
// QImage::Format_RGB32 and a Win32 32-bit top-down DIB (BI_RGB) hold, so a
// back end shows the buffer without converting it.
using Pixel = std::uint32_t;

constexpr Pixel makePixel(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return 0xFF000000u | (Pixel{r} << 16) | (Pixel{g} << 8) | Pixel{b};
}
constexpr std::uint8_t pixelRed(Pixel p) {
  return static_cast<std::uint8_t>(p >> 16);
}
constexpr std::uint8_t pixelGreen(Pixel p) {
  return static_cast<std::uint8_t>(p >> 8);
}
constexpr std::uint8_t pixelBlue(Pixel p) {
  return static_cast<std::uint8_t>(p);
}

struct PixelBuffer {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<Pixel> pixels;  // width * height, row by row, no padding

  Pixel at(unsigned x, unsigned y) const { return pixels[std::size_t{y} * width + x]; }
  // Resizes to width x height; the pixels' values are then unspecified.
  void resize(unsigned w, unsigned h) {
    width = w;
    height = h;
    pixels.resize(std::size_t{w} * h);
  }
};

}  // namespace rxk::studio
