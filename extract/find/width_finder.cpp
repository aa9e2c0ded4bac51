#include "extract/find/width_finder.h"

#include <algorithm>

namespace rxk {
namespace {

// The share of the 8 pixels that differ between two pixel rows.
double rowDifference(const std::uint8_t* a, const std::uint8_t* b) {
  unsigned differ = 0;
  for (unsigned x = 0; x < kTileSide; ++x) differ += a[x] != b[x] ? 1u : 0u;
  return static_cast<double>(differ) / kTileSide;
}

// Rows inside the tiles alike by less than this share of pixels more than
// chance: no picture to go by.
constexpr double kMinStructure = 0.05;

}  // namespace

std::vector<WidthGuess> likelyWidths(std::span<const std::uint8_t> bytes, TileFormat format) {
  const std::size_t perTile = tileBytes(format);
  const std::size_t tiles = (bytes.size() + perTile - 1) / perTile;
  if (tiles < 2) return {};
  // One tile a row: tile t's pixel row y is sheet row 8t + y.
  const TileResult<Sheet> sheet = bytesToSheet(bytes, format, 1);
  if (!sheet) return {};
  const std::vector<std::uint8_t>& pixels = sheet.value().indices;
  const auto row = [&](std::size_t tile, unsigned y) {
    return pixels.data() + (tile * kTileSide + y) * kTileSide;
  };

  double inside = 0;
  for (std::size_t t = 0; t < tiles; ++t)
    for (unsigned y = 0; y + 1 < kTileSide; ++y) inside += rowDifference(row(t, y), row(t, y + 1));
  inside /= static_cast<double>(tiles * (kTileSide - 1));

  std::vector<WidthGuess> guesses;
  std::vector<double> across;
  const auto widest = static_cast<unsigned>(std::min<std::size_t>(tiles - 1, kMaxGuessedWidth));
  for (unsigned width = 1; width <= widest; ++width) {
    double differ = 0;
    for (std::size_t t = 0; t + width < tiles; ++t)
      differ += rowDifference(row(t, kTileSide - 1), row(t + width, 0));
    across.push_back(differ / static_cast<double>(tiles - width));
  }
  // Chance: the median over the widths, most of which are wrong.
  std::vector<double> sorted = across;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
                   sorted.end());
  const double chance = sorted[sorted.size() / 2];
  for (unsigned width = 1; width <= widest; ++width) {
    const double differ = across[width - 1];
    const double score = chance - inside >= kMinStructure
                             ? std::clamp((chance - differ) / (chance - inside), -1.0, 1.0)
                             : 0.0;
    guesses.push_back({width, score, tiles % width == 0});
  }
  std::stable_sort(guesses.begin(), guesses.end(), [](const WidthGuess& a, const WidthGuess& b) {
    if (a.dividesTiles != b.dividesTiles) return a.dividesTiles;
    return a.score > b.score;
  });
  return guesses;
}

}  // namespace rxk
