// The view's colours and the palette bar.
#include "studio/view_palette.h"

#include <algorithm>

namespace rxk::studio {
namespace {

constexpr Pixel kBarBackground = makePixel(0x20, 0x20, 0x20);
constexpr Pixel kHighlight = makePixel(0xFF, 0xFF, 0xFF);
constexpr Pixel kDrawingFrame = makePixel(0x00, 0x00, 0x00);

// The bar's cells, computed in one place so that drawing and hit-testing agree on them.
struct BarGrid {
  unsigned columns = 1;
  unsigned rows = 1;
  unsigned cellWidth = 0;
  unsigned cellHeight = 0;
};

// 16 colours give 16 columns in one row, 256 give 32 columns in 8 rows, and 4 give 4 wide cells.
// Cell sizes are rounded down; the pixels left over at the right and below belong to no cell.
BarGrid barGrid(std::size_t count, unsigned width, unsigned height) {
  BarGrid grid;
  const std::size_t most = count > 16 ? 32 : 16;
  grid.columns = static_cast<unsigned>(std::clamp<std::size_t>(count, 1, most));
  grid.rows = static_cast<unsigned>((count + grid.columns - 1) / grid.columns);
  // No colours give one column but 0 rows, and the division below needs at least one.
  if (grid.rows == 0) grid.rows = 1;
  grid.cellWidth = width / grid.columns;
  grid.cellHeight = height / grid.rows;
  return grid;
}

}  // namespace

std::string_view paletteSourceName(PaletteSource source) {
  switch (source) {
    case PaletteSource::kGrey:
      return "grey";
    case PaletteSource::kImage:
      return "image";
    case PaletteSource::kFile:
      return "file";
  }
  return "grey";
}

// Compares with the names paletteSourceName gives, so each is spelled once. The match is exact,
// including case, and a new source must join this list to be found.
std::optional<PaletteSource> parsePaletteSource(std::string_view name) {
  for (const PaletteSource s : {PaletteSource::kGrey, PaletteSource::kImage, PaletteSource::kFile})
    if (paletteSourceName(s) == name) return s;
  return std::nullopt;
}

// 4 bits give 16 rows, 8 bits give one. Depths above 8 would give 0, and coloursInUse subtracts 1
// from the result, so they must not come here.
unsigned paletteRows(unsigned bitsPerPixel) {
  return 256u >> bitsPerPixel;
}

// A row past the last one becomes the last: for 4 bits, row 20 is read as 15 and starts at colour
// 240. Starting from the grey ramp means that a short palette leaves grey entries, and the result
// has 2^bitsPerPixel colours whatever the size of `colours`.
Palette coloursInUse(const Palette& colours, unsigned bitsPerPixel, unsigned row) {
  const std::size_t count = std::size_t{1} << bitsPerPixel;
  const std::size_t first = std::size_t{std::min(row, paletteRows(bitsPerPixel) - 1)} * count;
  Palette inUse = makeGreyRamp(count);
  for (std::size_t i = 0; i < count && first + i < colours.size(); ++i)
    inUse[i] = colours[first + i];
  return inUse;
}

std::array<Pixel, 256> pixelsOf(const Palette& inUse) {
  std::array<Pixel, 256> pixels{};
  pixels.fill(makePixel(0, 0, 0));
  for (std::size_t i = 0; i < inUse.size() && i < pixels.size(); ++i)
    pixels[i] = makePixel(inUse[i].r, inUse[i].g, inUse[i].b);
  return pixels;
}

// Paints the whole bar with the background first, then fills each cell except its outermost
// pixels, which stay background and form the border.
void drawPaletteBar(const Palette& inUse, std::optional<unsigned> highlight, PixelBuffer& out,
                    std::optional<unsigned> drawing) {
  std::fill(out.pixels.begin(), out.pixels.end(), kBarBackground);
  const BarGrid grid = barGrid(inUse.size(), out.width, out.height);
  // A cell under 3 pixels has nothing left inside its border, so the bar stays plain background.
  if (grid.cellWidth < 3 || grid.cellHeight < 3) return;
  for (std::size_t i = 0; i < inUse.size(); ++i) {
    const unsigned x0 = static_cast<unsigned>(i % grid.columns) * grid.cellWidth;
    const unsigned y0 = static_cast<unsigned>(i / grid.columns) * grid.cellHeight;
    const Pixel colour = makePixel(inUse[i].r, inUse[i].g, inUse[i].b);
    const bool framed = highlight && *highlight == i;
    const bool drawn = drawing && *drawing == i;
    for (unsigned y = 1; y + 1 < grid.cellHeight; ++y) {
      Pixel* row = out.pixels.data() + std::size_t{y0 + y} * out.width + x0;
      for (unsigned x = 1; x + 1 < grid.cellWidth; ++x) {
        // The ring a pixel lies on, from the cell's colour area's edge.
        const unsigned ring = std::min({x, y, grid.cellWidth - 1 - x, grid.cellHeight - 1 - y});
        // Rings count inwards from 1, the first ring inside the border. The mouse's frame takes
        // ring 1 and the drawing colour's frame rings 2 and 3, so they never compete for a pixel.
        // Ring 2 exists from cells of 5 x 5 pixels on, ring 3 from 7 x 7.
        if (framed && ring == 1)
          row[x] = kHighlight;
        else if (drawn && ring == 2)
          row[x] = kDrawingFrame;
        else if (drawn && ring == 3)
          row[x] = kHighlight;
        else
          row[x] = colour;
      }
    }
  }
}

// Borders count as part of their cell, so there are no dead gaps between colours.
std::optional<unsigned> paletteIndexAt(std::size_t colourCount, unsigned width, unsigned height,
                                       int x, int y) {
  if (x < 0 || y < 0) return std::nullopt;
  const BarGrid grid = barGrid(colourCount, width, height);
  // A bar with fewer pixels than columns or rows has cells of size 0, which the divisions below
  // could not take.
  if (grid.cellWidth == 0 || grid.cellHeight == 0) return std::nullopt;
  const unsigned column = static_cast<unsigned>(x) / grid.cellWidth;
  const unsigned row = static_cast<unsigned>(y) / grid.cellHeight;
  if (column >= grid.columns || row >= grid.rows) return std::nullopt;
  const std::size_t index = std::size_t{row} * grid.columns + column;
  // The last row can be partly filled: with 40 colours in 32 columns, row 1, column 10 would be
  // index 42, which does not exist.
  if (index >= colourCount) return std::nullopt;
  return static_cast<unsigned>(index);
}

}  // namespace rxk::studio
