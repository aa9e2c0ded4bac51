// Graphics drawn by code for the sample ROM image: a font, gradients and
// patterns, as 8 x 8 tiles in the planar formats consoles of the cartridge's
// kind store them in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rxk::sample {

// A picture of colour indices, a whole number of tiles wide and high.
class Canvas {
 public:
  Canvas(int tilesWide, int tilesHigh);
  int width() const { return width_; }
  int height() const { return height_; }
  void set(int x, int y, std::uint8_t colour);
  std::uint8_t at(int x, int y) const;
  void fillRect(int x, int y, int w, int h, std::uint8_t colour);

  // The tiles left to right, top to bottom, each row by row in bit planes:
  // 2 bits per pixel is 16 bytes a tile (planes 0 and 1 interleaved by row);
  // 4 bits is 32 (planes 0/1, then planes 2/3). Bit 7 is the leftmost pixel.
  std::vector<std::uint8_t> planarTiles(int bitsPerPixel) const;

 private:
  int width_;
  int height_;
  std::vector<std::uint8_t> pixels_;
};

// The glyphs 0-9 and A-Z in segment style with a drop shadow, one tile each.
Canvas drawFont();
// Colour ramps: 16 bands of colours 0 to 15 and an ordered-dither blend.
Canvas drawGradients();
// Checks, stripes, bricks, a diamond lattice and a crosshatch, 4 tiles each.
Canvas drawPatterns();
// Concentric rings of all 16 colours, 16 x 8 tiles.
Canvas drawRings();
// A smooth interference picture of 16 colours, 16 x 16 tiles.
Canvas drawPlasma();

}  // namespace rxk::sample
