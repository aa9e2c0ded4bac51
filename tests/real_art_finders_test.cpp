// The finders on pictures no one drew for them: sprite sheets from a game's
// art, cut to 16 colours (tests/real_art_sheets.sh makes them into the
// folder $RXK_REAL_ART), packed as blocks and hidden with their palettes
// among filler, noise, uncompressed tiles and code-like bytes. The scanner
// finds every block at its offset among its first candidates, the palette
// finder every palette, and the width finder each sheet's width first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "extract/codec/block_pack.h"
#include "extract/find/block_scan.h"
#include "extract/find/palette_scan.h"
#include "extract/find/width_finder.h"
#include "png/png_codec.h"
#include "sample/sample_tiles.h"
#include "tests/rom_builder.h"

namespace rxk {
namespace {

using test::Bytes;

struct Sheet {
  std::string name;
  unsigned tilesWide = 0;
  Bytes tiles;                         // 4bpp planar
  std::vector<std::uint16_t> colours;  // 15-bit, the background first
};

std::filesystem::path artFolder() {
  const char* folder = std::getenv("RXK_REAL_ART");
  return folder ? folder : "";
}

Bytes readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::uint16_t word15(const Rgba& c) {
  return static_cast<std::uint16_t>((c.r >> 3) | ((c.g >> 3) << 5) | ((c.b >> 3) << 10));
}

// The sheet as an artist keeps it: the most used colour (the background)
// index 0, then ramps: the greys, then each hue of six in turn, each from
// dark to light.
Sheet readSheet(const std::filesystem::path& path) {
  PngImage png = decodePng(readAll(path));
  if (!png.indexed) {  // a grey sheet: its colours in order of first use
    for (const Rgba& pixel : png.pixels) {
      const auto it = std::find(png.palette.begin(), png.palette.end(), pixel);
      png.indices.push_back(static_cast<std::uint8_t>(it - png.palette.begin()));
      if (it == png.palette.end()) png.palette.push_back(pixel);
    }
  }
  if (png.width % 8 != 0 || png.height % 8 != 0 || png.palette.size() > 16)
    throw std::runtime_error(path.string() + ": not a sheet of whole tiles in 16 colours");
  std::vector<std::size_t> uses(png.palette.size());
  for (const std::uint8_t index : png.indices) ++uses.at(index);
  const auto background =
      static_cast<std::size_t>(std::max_element(uses.begin(), uses.end()) - uses.begin());
  const auto light = [&](std::size_t i) {
    const Rgba& c = png.palette[i];
    return 299 * c.r + 587 * c.g + 114 * c.b;
  };
  // 0 for a grey, else 1 + the sixth of the colour wheel it lies in.
  const auto ramp = [&](std::size_t i) {
    const Rgba& c = png.palette[i];
    const int hi = std::max({c.r, c.g, c.b});
    const int lo = std::min({c.r, c.g, c.b});
    if (hi - lo < 24) return 0;
    const double d = hi - lo;
    double hue = hi == c.r   ? (c.g - c.b) / d
                 : hi == c.g ? 2 + (c.b - c.r) / d
                             : 4 + (c.r - c.g) / d;
    if (hue < 0) hue += 6;
    return 1 + static_cast<int>(hue) % 6;
  };
  std::vector<std::size_t> order(png.palette.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if ((a == background) != (b == background)) return a == background;
    if (ramp(a) != ramp(b)) return ramp(a) < ramp(b);
    return light(a) != light(b) ? light(a) < light(b) : a < b;
  });
  std::vector<std::uint8_t> newIndex(png.palette.size());
  Sheet sheet;
  sheet.name = path.stem().string();
  for (std::size_t i = 0; i < order.size(); ++i) {
    newIndex[order[i]] = static_cast<std::uint8_t>(i);
    sheet.colours.push_back(word15(png.palette[order[i]]));
  }
  sheet.tilesWide = png.width / 8;
  sample::Canvas canvas(static_cast<int>(png.width / 8), static_cast<int>(png.height / 8));
  for (std::uint32_t y = 0; y < png.height; ++y)
    for (std::uint32_t x = 0; x < png.width; ++x)
      canvas.set(static_cast<int>(x), static_cast<int>(y),
                 newIndex[png.indices[static_cast<std::size_t>(y) * png.width + x]]);
  sheet.tiles = canvas.planarTiles(4);
  return sheet;
}

std::vector<Sheet> sheets(const std::filesystem::path& folder) {
  std::vector<Sheet> found;
  std::vector<std::filesystem::path> paths;
  for (const auto& file : std::filesystem::directory_iterator(folder))
    if (file.path().extension() == ".png") paths.push_back(file.path());
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) found.push_back(readSheet(path));
  return found;
}

struct Hidden {
  std::string name;
  std::int64_t block = 0;
  std::int64_t blockSize = 0;
  std::size_t decodedSize = 0;
  std::int64_t palette = 0;
};

class RealArt : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(artFolder().empty()) << "RXK_REAL_ART names no folder";
    sheets_ = sheets(artFolder());
    ASSERT_EQ(sheets_.size(), 6u) << "the sheets of tests/real_art_sheets.sh";
    for (const Sheet& sheet : sheets(artFolder() / "filler"))
      fillerTiles_.insert(fillerTiles_.end(), sheet.tiles.begin(), sheet.tiles.end());
    ASSERT_GE(fillerTiles_.size(), 600'000u) << "the filler sheets of tests/real_art_sheets.sh";
  }
  Bytes hide(std::uint32_t seed, std::vector<Hidden>& hidden) const;
  std::vector<Sheet> sheets_;
  Bytes fillerTiles_;  // other graphics of the art, uncompressed
};

// A 2 MiB image of filler, its uncompressed tiles the art's other sheets,
// with each sheet's block and its palette at odd offsets far apart.
Bytes RealArt::hide(std::uint32_t seed, std::vector<Hidden>& hidden) const {
  Bytes image = test::mixedFillerBytes(seed, 0x200000, fillerTiles_);
  std::int64_t at = 0x10345;
  for (const Sheet& sheet : sheets_) {
    const Bytes block = packBlock(sheet.tiles).bytes;
    std::copy(block.begin(), block.end(), image.begin() + at);
    Hidden h{sheet.name, at, static_cast<std::int64_t>(block.size()), sheet.tiles.size(), 0};
    h.palette = at + static_cast<std::int64_t>(block.size()) + 0x1203;
    for (std::size_t i = 0; i < sheet.colours.size(); ++i) {
      image[static_cast<std::size_t>(h.palette) + 2 * i] =
          static_cast<std::uint8_t>(sheet.colours[i]);
      image[static_cast<std::size_t>(h.palette) + 2 * i + 1] =
          static_cast<std::uint8_t>(sheet.colours[i] >> 8);
    }
    hidden.push_back(h);
    at = h.palette + 0x4000 + 0x111;
  }
  return image;
}

TEST_F(RealArt, TheScannerFindsEverySheetAtItsOffsetFirst) {
  for (std::uint32_t seed = 11; seed < 27; ++seed) {
    std::vector<Hidden> hidden;
    const Bytes image = hide(seed, hidden);
    const std::vector<BlockCandidate> found = scanBlocks(image, {});
    ASSERT_GE(found.size(), hidden.size());
    const auto firstFew = found.begin() + static_cast<std::ptrdiff_t>(hidden.size());
    for (const Hidden& h : hidden) {
      const auto match = std::find_if(found.begin(), firstFew,
                                      [&](const BlockCandidate& c) { return c.offset == h.block; });
      ASSERT_NE(match, firstFew) << h.name << ", seed " << seed;
      EXPECT_EQ(match->packedLength, h.blockSize) << h.name;
      EXPECT_EQ(match->decodedSize, h.decodedSize) << h.name;
      EXPECT_EQ(match->tileBytes, 32u) << h.name;
    }
  }
}

// A palette of one or two ramps ranks among the first; one of several
// hues (the big ship's blues, greys and oranges), whose steps jump from ramp
// to ramp, comes after some rows of uncompressed tiles, within 32 steps.
TEST_F(RealArt, ThePaletteFinderRanksEverySheetsPaletteAmongTheFirst) {
  for (const std::uint32_t seed : {13u, 14u, 15u}) {
    std::vector<Hidden> hidden;
    const Bytes image = hide(seed, hidden);
    std::vector<ByteRange> blocks;
    for (const Hidden& h : hidden) blocks.push_back({h.block, h.block + h.blockSize});
    const std::vector<PaletteCandidate> found = scanPalettes(image, blocks);
    std::size_t first = 0;  // of the palettes, ranked among the first six
    for (const Hidden& h : hidden) {
      // Where the word before it makes as good a row, the row may start
      // there, a word early.
      const auto match = std::find_if(found.begin(), found.end(), [&](const PaletteCandidate& p) {
        return p.offset == h.palette || p.offset == h.palette - 2;
      });
      ASSERT_NE(match, found.end()) << h.name << ", seed " << seed;
      const auto rank = static_cast<std::size_t>(match - found.begin());
      EXPECT_LT(rank, 32u) << h.name << ", seed " << seed;
      EXPECT_EQ(match->colours, 16u) << h.name;
      first += rank < hidden.size() ? 1u : 0u;
    }
    EXPECT_GE(first, 5u) << "seed " << seed;
  }
}

TEST_F(RealArt, TheWidthFinderGuessesEachSheetsWidthFirst) {
  for (const Sheet& sheet : sheets_) {
    const std::vector<WidthGuess> guesses = likelyWidths(sheet.tiles, TileFormat::Planar4);
    ASSERT_FALSE(guesses.empty()) << sheet.name;
    EXPECT_EQ(guesses.front().tilesPerRow, sheet.tilesWide) << sheet.name;
  }
}

}  // namespace
}  // namespace rxk
