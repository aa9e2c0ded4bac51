// Laying out, drawing and hit-testing the view of tiles.
#include "studio/tile_view.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <vector>

namespace rxk::studio {
namespace {

// The sprite memory's row of tiles, and its band of two such rows.
constexpr std::size_t kSpriteMemoryRow = 16;
constexpr std::size_t kSpriteBand = 2 * kSpriteMemoryRow;

// The sheet the view's tiles are decoded into: this many tiles a row.
constexpr unsigned kDecodeTilesPerRow = 16;

}  // namespace

unsigned spriteColumns(TileArrangement arrangement) {
  return arrangement == TileArrangement::k16x16 ? 2 : 1;
}
unsigned spriteRows(TileArrangement arrangement) {
  return arrangement == TileArrangement::k8x8 ? 1 : 2;
}

// Rounds down to whole sprites: for 16x16, 5 tiles a row become 4, and 1 becomes 2 because one
// sprite must fit.
unsigned viewColumns(const ViewLayout& layout) {
  const unsigned across = spriteColumns(layout.arrangement);
  return std::max(across, layout.tilesPerRow / across * across);
}

std::size_t tilesPerSpriteRow(const ViewLayout& layout) {
  return std::size_t{viewColumns(layout)} * spriteRows(layout.arrangement);
}

// Finds the sprite the cell belongs to, then that sprite's first tile, then the cell's tile within
// it. For 16x16 with 8 columns, the cell at column 3, row 5 is in sprite 5 / 2 * 4 + 3 / 2 = 9.
// That is the second sprite of the second band, so its first tile is 32 + 2 = 34, and the cell's
// right and lower offsets make it 34 + 1 + 16 = 51.
std::size_t tileAtCell(const ViewLayout& layout, unsigned column, std::size_t row) {
  if (layout.arrangement == TileArrangement::k8x8) return row * viewColumns(layout) + column;
  const unsigned across = spriteColumns(layout.arrangement);
  const std::size_t spritesPerRow = viewColumns(layout) / across;
  const std::size_t sprite = row / 2 * spritesPerRow + column / across;
  const std::size_t perBand = kSpriteBand / (std::size_t{across} * 2);  // 8 or 16
  const std::size_t first = sprite / perBand * kSpriteBand + sprite % perBand * across;
  return first + column % across + row % 2 * kSpriteMemoryRow;
}

std::size_t fullRowsShown(const ViewLayout& layout, unsigned height) {
  return height / (kTileSide * layout.zoom);
}

std::size_t bytesShown(const ViewLayout& layout, unsigned height) {
  const unsigned side = kTileSide * layout.zoom;
  std::size_t rows = (std::size_t{height} + side - 1) / side;
  // Without this return a height of 0 would still ask for one tile, as `last` starts at 0.
  if (rows == 0) return 0;
  // Sprites are whole: a row shown in part brings its whole band's tiles.
  rows = (rows + spriteRows(layout.arrangement) - 1) / spriteRows(layout.arrangement) *
         spriteRows(layout.arrangement);
  // The bytes needed follow from the highest tile, not from the number of cells. One row of 16x16
  // sprites two cells wide shows tiles 0, 1, 16 and 17, so 18 tiles are needed for 4 cells.
  std::size_t last = 0;
  const unsigned columns = viewColumns(layout);
  // The last row of sprites holds the highest tile: its last cells.
  for (std::size_t row = rows - spriteRows(layout.arrangement); row < rows; ++row)
    for (unsigned column = 0; column < columns; ++column)
      last = std::max(last, tileAtCell(layout, column, row));
  return (last + 1) * tileBytes(layout.format);
}

// Decodes just the one tile, as a sheet one tile wide, so the index is found at y * kTileSide + x.
// The tile count is rounded up, which lets a partial last tile through with the bytes it has. `x`
// and `y` must be within the tile.
unsigned pixelIndex(std::span<const std::uint8_t> bytes, TileFormat format, std::size_t tile,
                    unsigned x, unsigned y) {
  const std::size_t size = tileBytes(format);
  if (tile >= (bytes.size() + size - 1) / size) return 0;
  const std::span<const std::uint8_t> one =
      bytes.subspan(tile * size, std::min(size, bytes.size() - tile * size));
  const TileResult<Sheet> sheet = bytesToSheet(one, format, 1);
  return sheet.value().indices[std::size_t{y} * kTileSide + x];
}

// Finds the stored pixels by trial. For each pixel it encodes a tile in which that pixel alone has
// the highest index, so all its bits are set, and looks for nonzero bytes from `kept` on. Finding
// none means that the pixel's bits all lie in the kept bytes. The format's bit layout therefore
// need not be known here.
std::vector<bool> storedPixels(TileFormat format, std::size_t kept) {
  const std::size_t size = tileBytes(format);
  const auto maxIndex = static_cast<std::uint8_t>((1u << bitsPerPixel(format)) - 1);
  std::vector<bool> stored(kTileSide * kTileSide, kept >= size);
  if (kept >= size) return stored;
  std::vector<std::uint8_t> one(kTileSide * kTileSide, 0);
  for (unsigned p = 0; p < kTileSide * kTileSide; ++p) {
    one[p] = maxIndex;
    const auto full = sheetToBytes(one, kTileSide, kTileSide, format, size);
    // Back to 0, so that the next trial again has just one pixel set.
    one[p] = 0;
    const std::vector<std::uint8_t>& b = full.value();
    bool all = true;
    for (std::size_t i = kept; i < b.size(); ++i) all = all && b[i] == 0;
    stored[p] = all;
  }
  return stored;
}

// Decodes the shown bytes once into a sheet 16 tiles wide, then builds one line of device pixels
// for each row of tile pixels and copies it down `zoom` times. The sheet's width has nothing to do
// with the view's columns; tileAtCell links the two.
void drawTiles(std::span<const std::uint8_t> bytes, const ViewLayout& layout,
               std::span<const Pixel, 256> colours, PixelBuffer& out) {
  assert(layout.zoom >= kMinZoom && layout.zoom <= kMaxZoom);
  const unsigned zoom = layout.zoom;
  const unsigned side = kTileSide * zoom;
  const std::size_t needed = std::min(bytes.size(), bytesShown(layout, out.height));
  const std::size_t size = tileBytes(layout.format);
  const std::size_t tileCount = (needed + size - 1) / size;
  const TileResult<Sheet> decoded =
      bytesToSheet(bytes.first(needed), layout.format, kDecodeTilesPerRow);
  const Sheet& sheet = decoded.value();  // 16 tiles a row never fails
  const unsigned columns = viewColumns(layout);
  // Rounded up for a column cut by the right edge, but no further. Each drawn column thus starts
  // inside the line, and `out.width - x0` below cannot wrap.
  const unsigned drawnColumns =
      static_cast<unsigned>(std::min<std::size_t>(columns, (out.width + side - 1) / side));
  // A last tile the bytes end inside: the pixels no byte holds.
  const std::vector<bool> stored =
      needed % size != 0 ? storedPixels(layout.format, needed % size) : std::vector<bool>();

  std::vector<Pixel> line(out.width, kViewBackground);
  // `side` is a multiple of `zoom`, so the `zoom` device rows from `y` on all show the same row of
  // tile pixels.
  for (unsigned y = 0; y < out.height; y += zoom) {
    const std::size_t row = y / side;
    const unsigned inTileY = y % side / zoom;
    std::fill(line.begin(), line.end(), kViewBackground);
    for (unsigned column = 0; column < drawnColumns; ++column) {
      const std::size_t tile = tileAtCell(layout, column, row);
      const unsigned x0 = column * side;
      const unsigned width = std::min(side, out.width - x0);
      Pixel* dst = line.data() + x0;
      if (tile >= tileCount) {
        std::fill(dst, dst + width, kEmptyCell);
      } else {
        // Tile 35 is in the sheet's third row of tiles (35 / 16 = 2), fourth from the left (35 %
        // 16 = 3). For `inTileY` 3 its pixels start at sheet row 2 * 8 + 3 = 19, column 24.
        const std::uint8_t* src =
            sheet.indices.data() +
            (tile / kDecodeTilesPerRow * kTileSide + inTileY) * std::size_t{sheet.size.width} +
            tile % kDecodeTilesPerRow * kTileSide;
        for (unsigned x = 0; x < width; ++x) dst[x] = colours[src[x / zoom]];
        if (!stored.empty() && tile + 1 == tileCount)
          for (unsigned x = 0; x < width; ++x)
            if (!stored[inTileY * kTileSide + x / zoom])
              dst[x] = (x / zoom + inTileY) % 2 != 0 ? kUnstoredDark : kUnstoredLight;
      }
      // The left grid line is part of the copied line, so it runs down every repeat, one device
      // pixel wide at any zoom.
      if (layout.grid) dst[0] = mixWithGrid(dst[0]);
    }
    const unsigned repeat = std::min(zoom, out.height - y);
    for (unsigned r = 0; r < repeat; ++r) {
      Pixel* target = out.pixels.data() + std::size_t{y + r} * out.width;
      std::copy(line.begin(), line.end(), target);
      // The top grid line belongs to the first copy alone. It is mixed into the target and not
      // into `line`, or the repeats would show it too.
      if (layout.grid && r == 0 && inTileY == 0) {
        const unsigned end = std::min(out.width, drawnColumns * side);
        // Pixels at a column's left edge already had the grid mixed in; a second mix would make
        // the crossings stand out.
        for (unsigned x = 0; x < end; ++x)
          if (x % side != 0) target[x] = mixWithGrid(target[x]);
      }
    }
  }
}

// Uses the same cell size and tileAtCell as drawTiles, so both must change together. At zoom 2 the
// point (37, 5) is in column 2, row 0, on tile pixel (2, 2). The tile may lie past the data, as no
// size is known here.
std::optional<ViewPoint> pointAt(const ViewLayout& layout, int x, int y) {
  if (x < 0 || y < 0) return std::nullopt;
  const unsigned side = kTileSide * layout.zoom;
  const auto ux = static_cast<unsigned>(x);
  const auto uy = static_cast<unsigned>(y);
  const unsigned column = ux / side;
  if (column >= viewColumns(layout)) return std::nullopt;
  ViewPoint point;
  point.tile = tileAtCell(layout, column, uy / side);
  point.pixelX = ux % side / layout.zoom;
  point.pixelY = uy % side / layout.zoom;
  point.tileByte = point.tile * tileBytes(layout.format);
  return point;
}

}  // namespace rxk::studio
