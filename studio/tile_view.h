// The view of tiles: how a run of tile bytes is laid out on the screen (the
// tile format, tiles a row, the arrangement of 8x16 and 16x16 sprites),
// drawing it at an integer zoom into a pixel buffer, and finding what lies
// under a point of it.
//
// Cells: the view is a grid of 8x8 cells, `tilesPerRow` a row, from the top.
// Arrangement 8x8 puts tile t in cell (t % tilesPerRow, t / tilesPerRow).
// 8x16 and 16x16 show sprites as a game's sprite memory holds them, 16 tiles
// a row: a 16x16 sprite is tiles n, n+1 (its top half) and n+16, n+17 (its
// bottom half), an 8x16 sprite tiles n and n+16. Sprites follow each other
// as that memory has them: in a band of 32 tiles (two rows of 16), 8 sprites
// of 16x16 (n = 0, 2, ..., 14) or 16 of 8x16 (n = 0, 1, ..., 15), then the
// next band. The view shows them one after another, as many a row as
// tilesPerRow tiles hold (at least one). With 16 tiles a row this is the
// same picture as 8x8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "extract/tiles/tile_arrangement.h"
#include "extract/tiles/tile_format.h"
#include "studio/pixel_buffer.h"

namespace rxk::studio {

// The arrangements are the library's (a project keeps them too).
using rxk::parseTileArrangement;
using rxk::TileArrangement;
using rxk::tileArrangementName;

inline constexpr unsigned kMinZoom = 1;
inline constexpr unsigned kMaxZoom = 16;
// The most tiles a row the studio offers (the sheet allows more).
inline constexpr unsigned kMaxViewTilesPerRow = 256;

struct ViewLayout {
  TileFormat format = kDefaultTileFormat;
  unsigned tilesPerRow = kDefaultTilesPerRow;  // 1 to kMaxViewTilesPerRow
  TileArrangement arrangement = TileArrangement::k8x8;
  unsigned zoom = 1;  // kMinZoom to kMaxZoom
  bool grid = false;  // a line at every tile's top and left edge
};

// Colours of the parts of the view that are not tiles.
inline constexpr Pixel kViewBackground = makePixel(0x2B, 0x2B, 0x2B);  // beside and below the cells
inline constexpr Pixel kEmptyCell = makePixel(0x3C, 0x3C, 0x3C);       // a cell past the last tile
// A pixel of a partial last tile that no byte holds: a fine checker of these.
inline constexpr Pixel kUnstoredLight = makePixel(0x70, 0x70, 0x70);
inline constexpr Pixel kUnstoredDark = makePixel(0x48, 0x48, 0x48);
inline constexpr Pixel kGridColour = makePixel(0x80, 0x80, 0xFF);  // mixed half and half

// A pixel under a grid line: half its colour, half kGridColour.
constexpr Pixel mixWithGrid(Pixel p) {
  return 0xFF000000u | (((p & 0xFEFEFEu) >> 1) + ((kGridColour & 0xFEFEFEu) >> 1));
}

// Cells across and down one sprite: 1x1, 1x2, 2x2.
unsigned spriteColumns(TileArrangement arrangement);
unsigned spriteRows(TileArrangement arrangement);
// The cells a row of the view has: tilesPerRow, made a whole number of
// sprites (at least one).
unsigned viewColumns(const ViewLayout& layout);
// The tiles one row of sprites holds (the bytes a step of one row moves:
// this times tileBytes).
std::size_t tilesPerSpriteRow(const ViewLayout& layout);

// The tile (counted from the first byte shown) in cell (column, row).
std::size_t tileAtCell(const ViewLayout& layout, unsigned column, std::size_t row);

// Which of a tile's 64 pixels (row by row) are stored when only its first
// `kept` bytes are: those whose every bit lands in them (all of them for a
// whole tile).
std::vector<bool> storedPixels(TileFormat format, std::size_t kept);

// Draws `bytes` (the bytes from the view's first one on; tiles past them are
// empty cells; the pixels of a last partial tile that its bytes do not hold
// are a checker of kUnstoredLight and kUnstoredDark) into `out`, which
// keeps its size: cell (c, r) at (c * 8 * zoom, r * 8 * zoom), each pixel a
// square of zoom x zoom of its colour in `colours` (indexed by the pixel's
// index, 256 entries). `bytes` need only hold the tiles the buffer shows
// (tilesShown). Everything right of the cells is kViewBackground.
void drawTiles(std::span<const std::uint8_t> bytes, const ViewLayout& layout,
               std::span<const Pixel, 256> colours, PixelBuffer& out);

// How many bytes from the first shown a buffer of `height` device pixels
// needs: up to the end of the last tile any of its cells shows.
std::size_t bytesShown(const ViewLayout& layout, unsigned height);
// The rows of cells that `height` device pixels show in full.
std::size_t fullRowsShown(const ViewLayout& layout, unsigned height);

// What lies under the device pixel (x, y) of a view drawn by drawTiles.
struct ViewPoint {
  std::size_t tile = 0;  // as tileAtCell gives it
  unsigned pixelX = 0;   // within the tile, 0 to 7
  unsigned pixelY = 0;
  std::size_t tileByte = 0;  // the tile's first byte, from the first shown
};
// Nothing beside the cells (or at a negative point).
std::optional<ViewPoint> pointAt(const ViewLayout& layout, int x, int y);

// The index of pixel (x, y) of tile `tile` of `bytes` (0 past their end).
unsigned pixelIndex(std::span<const std::uint8_t> bytes, TileFormat format, std::size_t tile,
                    unsigned x, unsigned y);

}  // namespace rxk::studio
