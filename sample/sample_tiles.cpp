#include "sample/sample_tiles.h"

#include <cstdlib>
#include <stdexcept>

namespace rxk::sample {

Canvas::Canvas(int tilesWide, int tilesHigh)
    : width_(tilesWide * 8),
      height_(tilesHigh * 8),
      pixels_(static_cast<std::size_t>(width_ * height_), 0) {}

void Canvas::set(int x, int y, std::uint8_t colour) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;  // clipped
  pixels_[static_cast<std::size_t>(y * width_ + x)] = colour;
}

std::uint8_t Canvas::at(int x, int y) const {
  return pixels_.at(static_cast<std::size_t>(y * width_ + x));
}

void Canvas::fillRect(int x, int y, int w, int h, std::uint8_t colour) {
  for (int row = y; row < y + h; ++row)
    for (int col = x; col < x + w; ++col) set(col, row, colour);
}

std::vector<std::uint8_t> Canvas::planarTiles(int bitsPerPixel) const {
  if (bitsPerPixel != 2 && bitsPerPixel != 4) throw std::invalid_argument("2 or 4 bits per pixel");
  std::vector<std::uint8_t> out;
  for (int ty = 0; ty < height_ / 8; ++ty) {
    for (int tx = 0; tx < width_ / 8; ++tx) {
      for (int pair = 0; pair < bitsPerPixel / 2; ++pair) {
        for (int row = 0; row < 8; ++row) {
          for (int plane = 2 * pair; plane < 2 * pair + 2; ++plane) {
            unsigned bits = 0;
            for (int col = 0; col < 8; ++col)
              bits =
                  bits << 1 | (static_cast<unsigned>(at(tx * 8 + col, ty * 8 + row)) >> plane & 1u);
            out.push_back(static_cast<std::uint8_t>(bits));
          }
        }
      }
    }
  }
  return out;
}

namespace {

// Seven segments plus two diagonals and a centre bar, in a 6 x 7 box:
// a top, b upper right, c lower right, d bottom, e lower left, f upper left,
// g middle, h upper diagonal, i lower diagonal, j centre column.
enum : unsigned { A = 1, B = 2, C = 4, D = 8, E = 16, F = 32, G = 64, H = 128, I = 256, J = 512 };

constexpr unsigned kGlyphs[36] = {
    A | B | C | D | E | F,      // 0
    B | C,                      // 1
    A | B | G | E | D,          // 2
    A | B | G | C | D,          // 3
    F | G | B | C,              // 4
    A | F | G | C | D,          // 5
    A | F | G | E | C | D,      // 6
    A | B | C,                  // 7
    A | B | C | D | E | F | G,  // 8
    A | B | C | D | F | G,      // 9
    A | B | C | E | F | G,      // A
    A | B | C | D | G | J,      // B
    A | D | E | F,              // C
    A | B | C | D | J,          // D
    A | D | E | F | G,          // E
    A | E | F | G,              // F
    A | C | D | E | F,          // G
    B | C | E | F | G,          // H
    A | D | J,                  // I
    B | C | D | E,              // J
    E | F | G | H | I,          // K
    D | E | F,                  // L
    B | C | E | F | H | J,      // M
    B | C | E | F | H | I,      // N
    A | B | C | D | E | F | J,  // O
    A | B | E | F | G,          // P
    A | B | C | D | E | F | I,  // Q
    A | B | E | F | G | I,      // R
    A | F | G | C | D,          // S
    A | J,                      // T
    B | C | D | E | F,          // U
    E | F | H | D,              // V
    B | C | D | E | F | J,      // W
    H | I | G | J,              // X
    B | F | G | J,              // Y
    A | H | G | D,              // Z
};

void drawGlyph(Canvas& canvas, int ox, int oy, unsigned segments, std::uint8_t colour) {
  if (segments & A) canvas.fillRect(ox + 1, oy, 4, 1, colour);
  if (segments & B) canvas.fillRect(ox + 5, oy + 1, 1, 2, colour);
  if (segments & C) canvas.fillRect(ox + 5, oy + 4, 1, 2, colour);
  if (segments & D) canvas.fillRect(ox + 1, oy + 6, 4, 1, colour);
  if (segments & E) canvas.fillRect(ox, oy + 4, 1, 2, colour);
  if (segments & F) canvas.fillRect(ox, oy + 1, 1, 2, colour);
  if (segments & G) canvas.fillRect(ox + 1, oy + 3, 4, 1, colour);
  if (segments & J) canvas.fillRect(ox + 3, oy + 1, 1, 5, colour);
  for (int k = 0; k < 3; ++k) {
    if (segments & H) canvas.set(ox + 4 - k, oy + 1 + k, colour);
    if (segments & I) canvas.set(ox + 2 + k, oy + 4 + k, colour);
  }
}

}  // namespace

Canvas drawFont() {
  Canvas canvas(12, 3);
  for (int g = 0; g < 36; ++g) {
    const int ox = (g % 12) * 8 + 1;
    const int oy = (g / 12) * 8;
    drawGlyph(canvas, ox + 1, oy + 1, kGlyphs[g], 2);  // the shadow first
    drawGlyph(canvas, ox, oy, kGlyphs[g], 1);
  }
  return canvas;
}

Canvas drawGradients() {
  Canvas canvas(8, 4);
  // Left half: 16 horizontal bands, 2 pixels each.
  for (int y = 0; y < 32; ++y) canvas.fillRect(0, y, 32, 1, static_cast<std::uint8_t>(y / 2));
  // Right half: colour 3 blending into colour 12 by a 4 x 4 ordered dither.
  constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  for (int y = 0; y < 32; ++y) {
    for (int x = 32; x < 64; ++x) {
      const bool far = (x - 32) / 2 > kBayer[y % 4][x % 4];
      canvas.set(x, y, far ? 12 : 3);
    }
  }
  return canvas;
}

Canvas drawPatterns() {
  Canvas canvas(10, 2);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 80; ++x) {
      std::uint8_t colour = 0;
      switch (x / 16) {
        case 0:  // checks
          colour = ((x / 2 + y / 2) % 2) ? 5 : 6;
          break;
        case 1:  // diagonal stripes
          colour = ((x + y) / 3 % 3 == 0) ? 7 : 0;
          break;
        case 2:  // bricks, mortar in colour 8
          colour = (y % 4 == 3 || (x + (y / 4 % 2) * 4) % 8 == 0) ? 8 : 9;
          break;
        case 3:  // a diamond lattice
          colour = (std::abs(x % 8 - 4) + std::abs(y % 8 - 4) == 3) ? 10 : 0;
          break;
        default:  // crosshatch
          colour = (x % 4 == 0 || y % 4 == 0) ? 11 : 1;
          break;
      }
      canvas.set(x, y, colour);
    }
  }
  return canvas;
}

namespace {

// Integer arithmetic only, so that every platform draws the same picture.
int squareRoot(int v) {
  int r = 0;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}

// A triangle wave of the given period, 0 to period / 2.
int triangle(int t, int period) {
  return std::abs(t % period - period / 2);
}

}  // namespace

Canvas drawRings() {
  Canvas canvas(16, 8);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 128; ++x) {
      // Doubled coordinates about the centre; rows count twice, for round
      // rings on a picture half as high as wide.
      const int dx = 2 * x - 127;
      const int dy = 2 * (2 * y - 63);
      canvas.set(x, y, static_cast<std::uint8_t>(squareRoot(dx * dx + dy * dy) / 8 % 16));
    }
  }
  return canvas;
}

Canvas drawPlasma() {
  Canvas canvas(16, 16);
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x) {
      const int v = triangle(x, 56) + triangle(y, 80) + triangle(x + y + 200, 104);  // 0 to 120
      canvas.set(x, y, static_cast<std::uint8_t>(v * 16 / 121));
    }
  }
  return canvas;
}

}  // namespace rxk::sample
