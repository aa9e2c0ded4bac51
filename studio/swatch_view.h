// The raw bytes as 15-bit colours: each little-endian word of two bytes one
// swatch, so that the palettes of an image can be seen where they lie.
//
// A swatch fills one 8x8 cell of the view at its zoom, `tilesPerRow` cells a
// row (16 a row: one row of a palette a row), in file order; the
// arrangement is not used. A word whose top bit is set holds no 15-bit
// colour: its swatch shows its colour crossed from the top-left corner to
// the bottom-right one in kNoColourMark. A last byte without its pair is a
// checker of kUnstoredLight and kUnstoredDark; cells past the bytes are
// kEmptyCell, and everything right of the cells kViewBackground. The grid,
// when on, is drawn as drawTiles draws it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "studio/pixel_buffer.h"
#include "studio/tile_view.h"

namespace rxk::studio {

inline constexpr std::size_t kSwatchBytes = 2;
inline constexpr Pixel kNoColourMark = makePixel(0xFF, 0xFF, 0xFF);

// The bytes one row of swatches takes.
std::size_t swatchRowBytes(const ViewLayout& layout);
// How many bytes from the first shown a buffer of `height` device pixels
// needs: every row any of its pixels shows.
std::size_t swatchBytesShown(const ViewLayout& layout, unsigned height);

// Draws `bytes` (from the view's first one on) into `out`, which keeps its size.
void drawSwatches(std::span<const std::uint8_t> bytes, const ViewLayout& layout, PixelBuffer& out);

// The swatch under the device pixel (x, y): its first byte, from the first
// shown. Nothing beside the cells (or at a negative point).
std::optional<std::size_t> swatchByteAt(const ViewLayout& layout, int x, int y);

}  // namespace rxk::studio
