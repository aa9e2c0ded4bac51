// An entry's bytes (or a raw range of the image's) as a canvas of palette
// indices, laid out in a tile format and an arrangement, that edits change
// pixel by pixel.
//
// The canvas is a grid of 8x8 cells laid out exactly as the studio's view
// lays them out (tile_view.h: viewColumns a row, tileAtCell): arrangement
// 8x8 puts tile t in cell (t % columns, t / columns); 8x16 and 16x16 take
// the tiles in a game's sprite order, a 16x16 sprite being tiles n, n+1
// (top) and n+16, n+17 (bottom). A cell past the last tile holds no pixel.
//
// Pixels go to bytes and back only through tile_format.h: a changed tile is
// converted back to its bytes whole, so a pixel that no edit touched keeps
// its bits. The last tile may be stored only in part (an entry's size need
// not be a whole number of tiles): a pixel of it is editable only when every
// bit of its index lies inside the bytes; the others read as 0 and refuse
// edits, since no byte would keep them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "extract/tiles/tile_format.h"
#include "studio/tile_view.h"

namespace rxk::studio {

// The view's layout without what only the screen needs (zoom, grid).
struct CanvasLayout {
  TileFormat format = kDefaultTileFormat;
  unsigned tilesPerRow = kDefaultTilesPerRow;  // at least 1
  TileArrangement arrangement = TileArrangement::k8x8;
  friend bool operator==(const CanvasLayout&, const CanvasLayout&) = default;
  ViewLayout view() const { return {format, tilesPerRow, arrangement, kMinZoom, false}; }
};

// A pixel of the canvas, in canvas pixels from its top-left corner.
struct CanvasPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const CanvasPoint&, const CanvasPoint&) = default;
};

// One pixel set to an index.
struct PixelChange {
  CanvasPoint at;
  std::uint8_t index = 0;
};

// The bytes of one tile before and after an edit: what undo puts back.
struct TilePatch {
  std::size_t tile = 0;
  std::vector<std::uint8_t> before;
  std::vector<std::uint8_t> after;
};

class IndexCanvas {
 public:
  IndexCanvas() = default;
  IndexCanvas(std::vector<std::uint8_t> bytes, const CanvasLayout& layout);

  const CanvasLayout& layout() const { return layout_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  unsigned width() const { return columns_ * kTileSide; }
  unsigned height() const { return static_cast<unsigned>(rows_ * kTileSide); }
  std::size_t tileCount() const { return tileCount_; }
  // The largest index the format holds: 2^bits - 1.
  unsigned maxIndex() const { return maxIndex_; }

  // The tile in cell (column, row), nothing for a cell past the last tile or
  // outside the canvas.
  std::optional<std::size_t> tileAtCell(unsigned column, std::size_t row) const;
  // The tile under a pixel, nothing outside the tiles.
  std::optional<std::size_t> tileAt(CanvasPoint p) const;
  // The cell of tile `tile` (its top-left pixel).
  CanvasPoint tileOrigin(std::size_t tile) const;

  // Whether a pixel lies on a tile and every bit of its index is stored.
  bool editable(CanvasPoint p) const;
  // The index of a pixel; 0 where no tile is or the bits are not stored.
  unsigned index(CanvasPoint p) const;
  // The index of pixel (x, y) of tile `tile`.
  unsigned tileIndex(std::size_t tile, unsigned x, unsigned y) const {
    return indices_[tile * kTilePixels + y * kTileSide + x];
  }

  // Sets the pixels (the later of two changes of one pixel wins); pixels
  // that are not editable and indices above maxIndex are passed over. Gives
  // each changed tile's bytes before and after, in tile order; tiles whose
  // bytes stay the same are left out.
  std::vector<TilePatch> apply(std::span<const PixelChange> changes);
  // Puts a tile's bytes (as a patch holds them) back, and its pixels.
  void setTileBytes(std::size_t tile, std::span<const std::uint8_t> bytes);

  static constexpr unsigned kTilePixels = kTileSide * kTileSide;

 private:
  void decodeTile(std::size_t tile);
  std::size_t tileByteCount(std::size_t tile) const;

  CanvasLayout layout_;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint8_t> indices_;  // tile by tile, 64 a tile, row by row
  std::vector<std::size_t> cells_;     // rows_ * columns_, kNoTile past the last tile
  std::vector<std::size_t> origins_;   // each tile's cell (row * columns + column)
  std::vector<bool> lastTileStored_;   // the last tile's pixels, when it is partial
  std::size_t tileCount_ = 0;
  unsigned columns_ = 1;
  std::size_t rows_ = 0;
  unsigned maxIndex_ = 0;
  static constexpr std::size_t kNoTile = static_cast<std::size_t>(-1);
};

}  // namespace rxk::studio
