// Drawing and hit-testing the view of 15-bit colour swatches.
#include "studio/swatch_view.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include "studio/colour_word.h"

namespace rxk::studio {
namespace {

// Keeps the count between 1 and 256, so a stored 0 still gives one column. Sizes, drawing and
// hit-testing take their columns from here, which keeps the swatch drawn in a cell and the byte
// found under it the same.
unsigned columnsOf(const ViewLayout& layout) {
  return std::clamp(layout.tilesPerRow, 1u, kMaxViewTilesPerRow);
}

}  // namespace

std::size_t swatchRowBytes(const ViewLayout& layout) {
  return std::size_t{columnsOf(layout)} * kSwatchBytes;
}

// Rounds up, so a row cut by the lower edge is counted. At zoom 1 a height of 20 gives (20 + 7) /
// 8 = 3 rows, and with 16 columns 96 bytes.
std::size_t swatchBytesShown(const ViewLayout& layout, unsigned height) {
  const unsigned side = kTileSide * layout.zoom;
  const std::size_t rows = (std::size_t{height} + side - 1) / side;
  return rows * swatchRowBytes(layout);
}

void drawSwatches(std::span<const std::uint8_t> bytes, const ViewLayout& layout, PixelBuffer& out) {
  assert(layout.zoom >= kMinZoom && layout.zoom <= kMaxZoom);
  const unsigned zoom = layout.zoom;
  const unsigned side = kTileSide * zoom;
  const unsigned columns = columnsOf(layout);
  const std::size_t needed = std::min(bytes.size(), swatchBytesShown(layout, out.height));
  for (unsigned y = 0; y < out.height; ++y) {
    const std::size_t row = y / side;
    const unsigned unitY = y % side / zoom;
    Pixel* line = out.pixels.data() + std::size_t{y} * out.width;
    for (unsigned x = 0; x < out.width; ++x) {
      const unsigned column = x / side;
      if (column >= columns) {
        line[x] = kViewBackground;
        continue;
      }
      const unsigned unitX = x % side / zoom;
      const std::size_t at = (row * columns + column) * kSwatchBytes;
      Pixel p = kEmptyCell;
      // Both bytes must lie below `needed`; a single last byte falls to the checker branch instead
      // of reading past the span.
      if (at + 1 < needed) {
        // Low byte first: the bytes 0x1F, 0x7C make the word 0x7C1F.
        const auto word = static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
        const Rgb c = swatchColour(word);
        p = (word & 0x8000) != 0 && unitX == unitY ? kNoColourMark : makePixel(c.r, c.g, c.b);
      } else if (at < needed) {
        p = (unitX + unitY) % 2 != 0 ? kUnstoredDark : kUnstoredLight;
      }
      if (layout.grid && (x % side == 0 || y % side == 0)) p = mixWithGrid(p);
      line[x] = p;
    }
  }
}

// Only the layout is known here, so the result can lie past the data, and the caller has to
// compare it with the size.
std::optional<std::size_t> swatchByteAt(const ViewLayout& layout, int x, int y) {
  if (x < 0 || y < 0) return std::nullopt;
  const unsigned side = kTileSide * layout.zoom;
  const unsigned column = static_cast<unsigned>(x) / side;
  if (column >= columnsOf(layout)) return std::nullopt;
  const std::size_t row = static_cast<unsigned>(y) / side;
  return (row * columnsOf(layout) + column) * kSwatchBytes;
}

}  // namespace rxk::studio
