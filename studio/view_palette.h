// The view's colours: where they come from (the grey ramp, 15-bit colours at
// an offset of the image, a palette file), which row of a larger palette a
// format under 8 bits a pixel uses, and the palette bar that shows them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "extract/tiles/palette.h"
#include "studio/pixel_buffer.h"

namespace rxk::studio {

enum class PaletteSource {
  kGrey,   // the grey ramp of the format's 2^bits colours
  kImage,  // 15-bit colours at `imageOffset` of the open image
  kFile,   // a palette file (JASC-PAL, PNG or raw 15-bit colours)
};

std::string_view paletteSourceName(PaletteSource source);  // "grey", "image", "file"
std::optional<PaletteSource> parsePaletteSource(std::string_view name);

// The palette chosen for a view.
struct PaletteChoice {
  PaletteSource source = PaletteSource::kGrey;
  std::uint64_t imageOffset = 0;  // kImage
  std::string file;               // kFile: its path
  unsigned row = 0;               // for formats under 8 bits: colours row * 2^bits on
  friend bool operator==(const PaletteChoice&, const PaletteChoice&) = default;
};

// The most rows a palette of 256 colours has for `bitsPerPixel`.
unsigned paletteRows(unsigned bitsPerPixel);

// The 2^bitsPerPixel colours a view of that depth uses: entries row * 2^bits
// to (row + 1) * 2^bits - 1 of `colours` (row 0 for 8 bits), each missing
// one that entry of the grey ramp of 2^bits (as completePalette does).
Palette coloursInUse(const Palette& colours, unsigned bitsPerPixel, unsigned row);

// The view's lookup table: `inUse` as pixels, the rest of the 256 black.
std::array<Pixel, 256> pixelsOf(const Palette& inUse);

// Draws the palette bar into `out` (its size kept): the colours in a grid of
// as many columns as fit up to 16 (32 for 256 colours), in index order, each
// cell its colour with a one-pixel dark border; `highlight` (the index under
// the mouse) gets a white frame; `drawing` (the index the tools draw with)
// a black and white frame inside it, so that both show on one cell too.
void drawPaletteBar(const Palette& inUse, std::optional<unsigned> highlight, PixelBuffer& out,
                    std::optional<unsigned> drawing = std::nullopt);

// The index under (x, y) of a palette bar drawn by drawPaletteBar.
std::optional<unsigned> paletteIndexAt(std::size_t colourCount, unsigned width, unsigned height,
                                       int x, int y);

}  // namespace rxk::studio
