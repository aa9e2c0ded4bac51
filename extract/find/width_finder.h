// Finding how wide a picture of tiles is: for an entry's bytes in a tile
// format, the likely numbers of tiles a row, ranked.
//
// Laid out W tiles a row, tile t's bottom pixel row meets the top row of
// tile t + W. In a picture drawn as tiles those rows continue each other
// about as well as two rows inside a tile do; at a wrong width they are rows
// of unrelated places. A width's score is how well they continue: 1 when the
// share of pixels that differ across its boundaries is that between
// neighbouring rows inside the tiles, 0 when it is that of the median width
// (chance: most widths are wrong), below 0 worse; 0 for every width when the
// rows inside the tiles are not alike by 5% of pixels more than chance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "extract/tiles/tile_format.h"

namespace rxk {

// The widest width tried.
inline constexpr unsigned kMaxGuessedWidth = 64;

struct WidthGuess {
  unsigned tilesPerRow = 0;
  double score = 0;
  bool dividesTiles = false;  // the tile count is a whole number of rows of it
};

// The widths from 1 to min(tile count, kMaxGuessedWidth) that give at least
// one boundary between tile rows: those that divide the tile count first,
// then the rest, each part best first (score, then the narrower width).
// Nothing for bytes of fewer than two tiles. A last tile the bytes fill in
// part counts as a tile, its missing bytes 0.
std::vector<WidthGuess> likelyWidths(std::span<const std::uint8_t> bytes, TileFormat format);

}  // namespace rxk
