// The width finder: pictures drawn as tiles, in several formats and widths,
// get their own width first; the divisors of the tile count come first.
#include "extract/find/width_finder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "sample/sample_tiles.h"
#include "tests/rom_builder.h"

namespace rxk {
namespace {

// A smooth picture of `colours` colours, tilesWide x tilesHigh tiles.
sample::Canvas smoothPicture(int tilesWide, int tilesHigh, int colours) {
  sample::Canvas canvas(tilesWide, tilesHigh);
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x) {
      const double v = std::sin(x * 0.11) + std::cos(y * 0.07) + std::sin((x + y) * 0.05);
      canvas.set(x, y,
                 static_cast<std::uint8_t>(static_cast<int>((v + 3) / 6 * colours) % colours));
    }
  return canvas;
}

TEST(WidthFinder, PutsEachPicturesOwnWidthFirst) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    TileFormat format;
    unsigned width;
  };
  const Case cases[] = {
      {"rings, 4bpp", sample::drawRings().planarTiles(4), TileFormat::Planar4, 16},
      {"plasma, 4bpp", sample::drawPlasma().planarTiles(4), TileFormat::Planar4, 16},
      {"12 x 5, 4bpp", smoothPicture(12, 5, 16).planarTiles(4), TileFormat::Planar4, 12},
      {"20 x 6, 2bpp", smoothPicture(20, 6, 4).planarTiles(2), TileFormat::Planar2, 20},
      {"7 x 9, 2bpp", smoothPicture(7, 9, 4).planarTiles(2), TileFormat::Planar2, 7},
  };
  for (const Case& c : cases) {
    const std::vector<WidthGuess> guesses = likelyWidths(c.bytes, c.format);
    ASSERT_FALSE(guesses.empty()) << c.what;
    EXPECT_EQ(guesses[0].tilesPerRow, c.width) << c.what;
    EXPECT_TRUE(guesses[0].dividesTiles) << c.what;
    EXPECT_GT(guesses[0].score, 0.5) << c.what;
  }
}

TEST(WidthFinder, RanksTheDivisorsFirstAndNoiseLow) {
  // 60 tiles of noise: no width continues its rows.
  const std::vector<std::uint8_t> noise = test::noiseBytes(4, 60 * 32);
  const std::vector<WidthGuess> guesses = likelyWidths(noise, TileFormat::Planar4);
  ASSERT_EQ(guesses.size(), 59u);  // 1 to 59: each leaves a boundary
  const std::vector<unsigned> divisors = {1, 2, 3, 4, 5, 6, 10, 12, 15, 20, 30};
  for (std::size_t i = 0; i < guesses.size(); ++i) {
    EXPECT_EQ(guesses[i].dividesTiles, i < divisors.size()) << i;
    EXPECT_LT(guesses[i].score, 0.3) << guesses[i].tilesPerRow;
  }
  // Fewer than two tiles: nothing to guess; a partial last tile counts.
  EXPECT_TRUE(likelyWidths({}, TileFormat::Planar4).empty());
  EXPECT_TRUE(likelyWidths(std::vector<std::uint8_t>(32, 1), TileFormat::Planar4).empty());
  EXPECT_EQ(likelyWidths(std::vector<std::uint8_t>(33, 1), TileFormat::Planar4).size(), 1u);
}

TEST(WidthFinder, ScoresEachWidthAgainstChanceAndTheRowsInsideTiles) {
  // A 1bpp ramp two tiles wide and three high. Inside its tiles, a row and
  // the next differ in 1/21 of their pixels; a tile's last row and the first
  // of the tile 1 to 5 tiles on, in 1/2, 0, 2/3, 3/8 and 3/4. Chance is the
  // median of those, 1/2.
  const std::vector<std::uint8_t> ramp = {
      0x00, 0x00, 0x00, 0x01, 0x01, 0x03, 0x03, 0x07, 0x00, 0x80, 0x80, 0xC0,
      0xC0, 0xE0, 0xE0, 0xF0, 0x07, 0x07, 0x0F, 0x0F, 0x1F, 0x1F, 0x3F, 0x3F,
      0xF0, 0xF0, 0xF8, 0xF8, 0xFC, 0xFC, 0xFE, 0xFE, 0x3F, 0x7F, 0x7F, 0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const std::vector<WidthGuess> guesses = likelyWidths(ramp, TileFormat::Planar1);
  ASSERT_EQ(guesses.size(), 5u);
  // (1/2 - differ) / (1/2 - 1/21), at most 1; the divisors of 6 first.
  const struct {
    unsigned width;
    double score;
  } expected[] = {{2, 1.0}, {1, 0.0}, {3, -7.0 / 19}, {4, 21.0 / 76}, {5, -21.0 / 38}};
  for (std::size_t i = 0; i < guesses.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(guesses[i].tilesPerRow, expected[i].width);
    EXPECT_NEAR(guesses[i].score, expected[i].score, 1e-12);
    EXPECT_EQ(guesses[i].dividesTiles, expected[i].width <= 3);
  }
}

}  // namespace
}  // namespace rxk
