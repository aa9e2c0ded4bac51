/*
 * Keeps a set of tiles twice, as stored bytes and as decoded indices, and carries pixel edits
 * through to both. The constructor places the tiles in cells, recording the way there and back
 * (cells_ and origins_), and decodes each one; a pixel lookup then goes from point to cell to tile
 * to index. apply encodes the changed tiles and returns patches, whose bytes setTileBytes can put
 * back. Both call decodeTile after writing bytes, which keeps indices_ in step with bytes_.
 */
#include "studio/edit/index_canvas.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <map>

namespace rxk::studio {

IndexCanvas::IndexCanvas(std::vector<std::uint8_t> bytes, const CanvasLayout& layout)
    : layout_(layout), bytes_(std::move(bytes)) {
  const std::size_t size = tileBytes(layout_.format);
  // Rounds up so that a partial tile counts: 70 bytes at 32 a tile give (70 + 31) / 32 = 3 tiles,
  // the last with 6 bytes.
  tileCount_ = (bytes_.size() + size - 1) / size;
  maxIndex_ = (1u << bitsPerPixel(layout_.format)) - 1;
  const ViewLayout view = layout_.view();
  columns_ = viewColumns(view);

  // Rows of sprites until every tile has its cell; each tile has exactly one.
  const unsigned band = spriteRows(layout_.arrangement);
  origins_.assign(tileCount_, kNoTile);
  std::size_t placed = 0;
  while (placed < tileCount_) {
    // A whole band of rows is added at a time, even when the tiles run out inside it, so a sprite
    // taller than one cell is not cut off. rows_ moves on with each row and serves as the row
    // number meanwhile.
    for (unsigned r = 0; r < band; ++r, ++rows_)
      for (unsigned c = 0; c < columns_; ++c) {
        const std::size_t tile = studio::tileAtCell(view, c, rows_);
        const bool real = tile < tileCount_;
        cells_.push_back(real ? tile : kNoTile);
        if (real) {
          origins_[tile] = rows_ * columns_ + c;
          ++placed;
        }
      }
  }

  indices_.assign(tileCount_ * kTilePixels, 0);
  for (std::size_t t = 0; t < tileCount_; ++t) decodeTile(t);

  // Which pixels of a partial last tile are stored: those whose every bit
  // lands in the bytes kept.
  if (tileCount_ > 0 && tileByteCount(tileCount_ - 1) < size)
    lastTileStored_ = storedPixels(layout_.format, tileByteCount(tileCount_ - 1));
}

std::size_t IndexCanvas::tileByteCount(std::size_t tile) const {
  const std::size_t size = tileBytes(layout_.format);
  // The tile must be below tileCount_, or the unsigned subtraction could wrap.
  return std::min(size, bytes_.size() - tile * size);
}

void IndexCanvas::decodeTile(std::size_t tile) {
  const std::size_t size = tileBytes(layout_.format);
  const std::span<const std::uint8_t> one(bytes_.data() + tile * size, tileByteCount(tile));
  const TileResult<Sheet> sheet = bytesToSheet(one, layout_.format, 1);
  std::copy_n(sheet.value().indices.begin(), kTilePixels,
              indices_.begin() + static_cast<std::ptrdiff_t>(tile * kTilePixels));
}

std::optional<std::size_t> IndexCanvas::tileAtCell(unsigned column, std::size_t row) const {
  if (column >= columns_ || row >= rows_) return std::nullopt;
  const std::size_t tile = cells_[row * columns_ + column];
  if (tile == kNoTile) return std::nullopt;
  return tile;
}

std::optional<std::size_t> IndexCanvas::tileAt(CanvasPoint p) const {
  // Negative points must be refused before the casts, which would turn them into huge unsigned
  // values.
  if (p.x < 0 || p.y < 0) return std::nullopt;
  return tileAtCell(static_cast<unsigned>(p.x) / kTileSide,
                    static_cast<std::size_t>(p.y) / kTileSide);
}

CanvasPoint IndexCanvas::tileOrigin(std::size_t tile) const {
  assert(tile < tileCount_);
  const std::size_t cell = origins_[tile];
  // With 16 columns, cell 19 is column 3 of row 1, so its origin is pixel (24, 8).
  return {static_cast<int>(cell % columns_ * kTileSide),
          static_cast<int>(cell / columns_ * kTileSide)};
}

bool IndexCanvas::editable(CanvasPoint p) const {
  const std::optional<std::size_t> tile = tileAt(p);
  if (!tile) return false;
  // An empty lastTileStored_ means that the last tile is whole.
  if (*tile + 1 < tileCount_ || lastTileStored_.empty()) return true;
  // The % and * run from left to right: pixel (13, 10) is column 5, row 2 of its tile, so 2 * 8 +
  // 5 = 21.
  return lastTileStored_[static_cast<unsigned>(p.y) % kTileSide * kTileSide +
                         static_cast<unsigned>(p.x) % kTileSide];
}

unsigned IndexCanvas::index(CanvasPoint p) const {
  const std::optional<std::size_t> tile = tileAt(p);
  if (!tile) return 0;
  return tileIndex(*tile, static_cast<unsigned>(p.x) % kTileSide,
                   static_cast<unsigned>(p.y) % kTileSide);
}

std::vector<TilePatch> IndexCanvas::apply(std::span<const PixelChange> changes) {
  // The changed tiles' new pixels, in tile order.
  std::map<std::size_t, std::vector<std::uint8_t>> tiles;
  for (const PixelChange& change : changes) {
    if (change.index > maxIndex_ || !editable(change.at)) continue;
    const std::size_t tile = *tileAt(change.at);
    auto [it, fresh] = tiles.try_emplace(tile);
    // The first change to a tile copies its current pixels and later ones write into the same
    // copy, so the tile is encoded once with all its changes.
    if (fresh)
      it->second.assign(indices_.begin() + static_cast<std::ptrdiff_t>(tile * kTilePixels),
                        indices_.begin() + static_cast<std::ptrdiff_t>((tile + 1) * kTilePixels));
    it->second[static_cast<unsigned>(change.at.y) % kTileSide * kTileSide +
               static_cast<unsigned>(change.at.x) % kTileSide] = change.index;
  }
  std::vector<TilePatch> patches;
  const std::size_t size = tileBytes(layout_.format);
  for (auto& [tile, pixels] : tiles) {
    const std::size_t count = tileByteCount(tile);
    // Every index is checked above, and an 8x8 sheet is whole tiles.
    std::vector<std::uint8_t> after =
        sheetToBytes(pixels, kTileSide, kTileSide, layout_.format, count).value();
    const auto first = bytes_.begin() + static_cast<std::ptrdiff_t>(tile * size);
    std::vector<std::uint8_t> before(first, first + static_cast<std::ptrdiff_t>(count));
    if (before == after) continue;
    std::copy(after.begin(), after.end(), first);
    // Has to follow the copy, because it decodes from bytes_.
    decodeTile(tile);
    patches.push_back({tile, std::move(before), std::move(after)});
  }
  return patches;
}

void IndexCanvas::setTileBytes(std::size_t tile, std::span<const std::uint8_t> bytes) {
  assert(tile < tileCount_ && bytes.size() == tileByteCount(tile));
  std::copy(bytes.begin(), bytes.end(),
            bytes_.begin() + static_cast<std::ptrdiff_t>(tile * tileBytes(layout_.format)));
  decodeTile(tile);
}

}  // namespace rxk::studio
