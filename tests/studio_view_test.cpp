// The studio's view of tiles, pixel by pixel: every format, arrangement,
// zoom, width and offset against a picture made here the plain way (the
// sprites placed one by one in the order a game's sprite memory holds them,
// each pixel's index from tile_format's sheet of one tile a row), and the
// palettes and the palette bar.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>
#include <span>
#include <vector>

#include "extract/tiles/palette.h"
#include "extract/tiles/tile_format.h"
#include "studio/colour_word.h"
#include "studio/tile_view.h"
#include "studio/view_palette.h"

namespace {

using namespace rxk;
using namespace rxk::studio;
using Bytes = std::vector<std::uint8_t>;

Bytes randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// Which tile each cell shows, built forwards: sprite after sprite in sprite
// memory order, each put at the next place of the view.
std::map<std::pair<unsigned, std::size_t>, std::size_t> cellsOf(const ViewLayout& layout,
                                                                std::size_t sprites) {
  std::map<std::pair<unsigned, std::size_t>, std::size_t> cells;
  const unsigned across = layout.arrangement == TileArrangement::k16x16 ? 2 : 1;
  const unsigned down = layout.arrangement == TileArrangement::k8x8 ? 1 : 2;
  const unsigned perRow = std::max(1u, layout.tilesPerRow / across);
  for (std::size_t j = 0; j < sprites; ++j) {
    std::vector<std::size_t> tiles;  // in reading order within the sprite
    if (layout.arrangement == TileArrangement::k8x8) {
      tiles = {j};
    } else if (layout.arrangement == TileArrangement::k8x16) {
      const std::size_t n = j / 16 * 32 + j % 16;
      tiles = {n, n + 16};
    } else {
      const std::size_t n = j / 8 * 32 + j % 8 * 2;
      tiles = {n, n + 1, n + 16, n + 17};
    }
    const unsigned col = static_cast<unsigned>(j % perRow) * across;
    const std::size_t row = j / perRow * down;
    for (unsigned dy = 0; dy < down; ++dy)
      for (unsigned dx = 0; dx < across; ++dx)
        cells[{col + dx, row + dy}] = tiles[dy * across + dx];
  }
  return cells;
}

std::array<Pixel, 256> testColours() {
  std::array<Pixel, 256> colours{};
  for (unsigned i = 0; i < 256; ++i)
    colours[i] = makePixel(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                           static_cast<std::uint8_t>(i * 7));
  return colours;
}

// The picture the view must show for `bytes`.
// The pixels of a last tile the bytes end inside that no byte holds: those
// whose index changes when the missing bytes are 0xFF rather than 0.
std::vector<bool> unheldPixels(const Bytes& bytes, TileFormat format) {
  const std::size_t size = tileBytes(format);
  std::vector<bool> unheld(64, false);
  if (bytes.size() % size == 0) return unheld;
  Bytes zeros(bytes.end() - static_cast<std::ptrdiff_t>(bytes.size() % size), bytes.end());
  Bytes ones = zeros;
  zeros.resize(size, 0x00);
  ones.resize(size, 0xFF);
  const Sheet a = bytesToSheet(zeros, format, 1).value();
  const Sheet b = bytesToSheet(ones, format, 1).value();
  for (std::size_t i = 0; i < 64; ++i) unheld[i] = a.indices[i] != b.indices[i];
  return unheld;
}

PixelBuffer expectedView(const Bytes& bytes, const ViewLayout& layout, unsigned width,
                         unsigned height) {
  const std::array<Pixel, 256> colours = testColours();
  const std::size_t size = tileBytes(layout.format);
  const std::size_t tiles = (bytes.size() + size - 1) / size;
  const Sheet sheet = bytesToSheet(bytes, layout.format, 1).value();  // tile t at rows 8t..8t+7
  const std::vector<bool> unheld = unheldPixels(bytes, layout.format);
  const unsigned side = 8 * layout.zoom;
  const auto cells = cellsOf(layout, 4096);
  PixelBuffer out;
  out.resize(width, height);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      const unsigned column = x / side;
      const std::size_t row = y / side;
      Pixel p = kViewBackground;
      const auto cell = cells.find({column, row});
      if (cell != cells.end()) {
        const std::size_t tile = cell->second;
        if (tile >= tiles) {
          p = kEmptyCell;
        } else {
          const unsigned px = x % side / layout.zoom;
          const unsigned py = y % side / layout.zoom;
          p = colours[sheet.indices[(tile * 8 + py) * 8 + px]];
          if (tile + 1 == tiles && unheld[py * 8 + px])
            p = (px + py) % 2 != 0 ? kUnstoredDark : kUnstoredLight;
        }
        if (layout.grid && (x % side == 0 || y % side == 0))
          p = 0xFF000000u | (((p & 0xFEFEFEu) >> 1) + ((kGridColour & 0xFEFEFEu) >> 1));
      }
      out.pixels[std::size_t{y} * width + x] = p;
    }
  }
  return out;
}

struct ViewCase {
  TileFormat format;
  unsigned tilesPerRow;
  TileArrangement arrangement;
  unsigned zoom;
  bool grid;
  std::size_t byteCount;
  std::size_t offset;
  unsigned width;
  unsigned height;
};

class StudioViewTest : public ::testing::TestWithParam<ViewCase> {};

TEST_P(StudioViewTest, EveryPixelIsTheTilesIndexInItsColour) {
  const ViewCase& c = GetParam();
  const Bytes all = randomBytes(c.byteCount, static_cast<unsigned>(c.byteCount + c.offset));
  const Bytes shown(all.begin() + static_cast<std::ptrdiff_t>(std::min(c.offset, all.size())),
                    all.end());
  ViewLayout layout{c.format, c.tilesPerRow, c.arrangement, c.zoom, c.grid};
  PixelBuffer view;
  view.resize(c.width, c.height);
  std::fill(view.pixels.begin(), view.pixels.end(), 0x12345678u);  // nothing of it may stay
  const std::array<Pixel, 256> colours = testColours();
  drawTiles(shown, layout, colours, view);
  const PixelBuffer expected = expectedView(shown, layout, c.width, c.height);
  ASSERT_EQ(view.pixels.size(), expected.pixels.size());
  for (unsigned y = 0; y < c.height; ++y)
    for (unsigned x = 0; x < c.width; ++x)
      ASSERT_EQ(view.at(x, y), expected.at(x, y)) << "pixel (" << x << ", " << y << ")";

  // What bytesShown asks for is all the drawing needs: the bytes past it
  // change nothing.
  const std::size_t needed = bytesShown(layout, c.height);
  if (needed < shown.size()) {
    PixelBuffer cut;
    cut.resize(c.width, c.height);
    drawTiles(std::span(shown).first(needed), layout, colours, cut);
    EXPECT_EQ(cut.pixels, view.pixels);
  }

  // The point under a pixel names the tile and the pixel the picture shows.
  const auto cells = cellsOf(layout, 4096);
  for (unsigned y = 0; y < c.height; y += 7) {
    for (unsigned x = 0; x < c.width; x += 5) {
      const auto point = pointAt(layout, static_cast<int>(x), static_cast<int>(y));
      const auto cell = cells.find({x / (8 * c.zoom), y / (8 * c.zoom)});
      ASSERT_EQ(point.has_value(), cell != cells.end()) << x << ", " << y;
      if (!point) continue;
      EXPECT_EQ(point->tile, cell->second);
      EXPECT_EQ(point->pixelX, x % (8 * c.zoom) / c.zoom);
      EXPECT_EQ(point->pixelY, y % (8 * c.zoom) / c.zoom);
      EXPECT_EQ(point->tileByte, point->tile * tileBytes(c.format));
      const bool held = point->tileByte + tileBytes(c.format) <= shown.size() ||
                        !unheldPixels(shown, c.format)[point->pixelY * 8 + point->pixelX];
      if (point->tileByte < shown.size() && !c.grid && held) {
        EXPECT_EQ(colours[pixelIndex(shown, c.format, point->tile, point->pixelX, point->pixelY)],
                  view.at(x, y));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Views, StudioViewTest,
    ::testing::Values(
        // Each format, 8x8, zoom 1: the plain sheet, with a partial last tile.
        ViewCase{TileFormat::Planar1, 16, TileArrangement::k8x8, 1, false, 1000, 0, 160, 96},
        ViewCase{TileFormat::Planar2, 16, TileArrangement::k8x8, 1, false, 1000, 0, 128, 64},
        ViewCase{TileFormat::Planar3, 5, TileArrangement::k8x8, 1, false, 1000, 0, 64, 64},
        ViewCase{TileFormat::Planar4, 16, TileArrangement::k8x8, 1, false, 1000, 3, 130, 70},
        ViewCase{TileFormat::Planar8, 4, TileArrangement::k8x8, 2, false, 1000, 0, 80, 80},
        ViewCase{TileFormat::Linear4, 7, TileArrangement::k8x8, 3, false, 777, 1, 200, 120},
        ViewCase{TileFormat::Linear8, 3, TileArrangement::k8x8, 1, false, 640, 64, 30, 90},
        // Sprites at widths that are and are not whole sprites, past the data.
        ViewCase{TileFormat::Planar4, 16, TileArrangement::k16x16, 1, false, 4096, 0, 128, 128},
        ViewCase{TileFormat::Planar4, 4, TileArrangement::k16x16, 2, false, 4096, 32, 80, 300},
        ViewCase{TileFormat::Planar4, 5, TileArrangement::k16x16, 1, false, 2048, 0, 48, 200},
        ViewCase{TileFormat::Planar4, 1, TileArrangement::k16x16, 1, false, 2048, 0, 24, 200},
        ViewCase{TileFormat::Planar2, 6, TileArrangement::k8x16, 2, false, 3000, 16, 100, 200},
        ViewCase{TileFormat::Linear8, 2, TileArrangement::k8x16, 1, false, 4000, 0, 16, 160},
        // The grid, zooms, a view narrower than the tiles.
        ViewCase{TileFormat::Planar4, 8, TileArrangement::k8x8, 4, true, 2000, 0, 300, 200},
        ViewCase{TileFormat::Planar4, 16, TileArrangement::k16x16, 3, true, 2000, 0, 200, 100},
        ViewCase{TileFormat::Planar2, 16, TileArrangement::k8x8, 16, false, 512, 0, 150, 300},
        // Nothing to show: every cell empty.
        ViewCase{TileFormat::Planar4, 16, TileArrangement::k8x8, 2, false, 0, 0, 64, 32}));

TEST(StudioView, SixteenTilesARowShowSpritesAsTheyLieIn8x8) {
  const Bytes bytes = randomBytes(8192, 7);
  PixelBuffer plain, sprites;
  plain.resize(128, 256);
  sprites.resize(128, 256);
  const std::array<Pixel, 256> colours = testColours();
  drawTiles(bytes, {TileFormat::Planar4, 16, TileArrangement::k8x8, 1, false}, colours, plain);
  drawTiles(bytes, {TileFormat::Planar4, 16, TileArrangement::k16x16, 1, false}, colours, sprites);
  EXPECT_EQ(plain.pixels, sprites.pixels);
  drawTiles(bytes, {TileFormat::Planar4, 16, TileArrangement::k8x16, 1, false}, colours, sprites);
  EXPECT_EQ(plain.pixels, sprites.pixels);
}

TEST(StudioView, APixelIndexComesFromTheBytesShownOnly) {
  // 40 bytes of 4bpp, 32 a tile: a whole tile, then rows 0 to 3 of the
  // second's planes 0 and 1. The ones after them are no part of what is shown.
  const Bytes buffer(96, 0xFF);
  const std::span<const std::uint8_t> shown(buffer.data(), 40);
  EXPECT_EQ(pixelIndex(shown, TileFormat::Planar4, 0, 7, 7), 15u);
  EXPECT_EQ(pixelIndex(shown, TileFormat::Planar4, 1, 0, 3), 3u);
  EXPECT_EQ(pixelIndex(shown, TileFormat::Planar4, 1, 0, 4), 0u);
  EXPECT_EQ(pixelIndex(shown, TileFormat::Planar4, 2, 0, 0), 0u);
  EXPECT_EQ(pixelIndex(shown, TileFormat::Planar4, 9, 0, 0), 0u);
}

TEST(StudioView, TheSpriteOrderIsNThenNPlus1ThenNPlus16AndNPlus17) {
  const ViewLayout two{TileFormat::Planar4, 2, TileArrangement::k16x16, 1, false};
  EXPECT_EQ(tileAtCell(two, 0, 0), 0u);
  EXPECT_EQ(tileAtCell(two, 1, 0), 1u);
  EXPECT_EQ(tileAtCell(two, 0, 1), 16u);
  EXPECT_EQ(tileAtCell(two, 1, 1), 17u);
  EXPECT_EQ(tileAtCell(two, 0, 2), 2u);    // the second sprite under the first
  EXPECT_EQ(tileAtCell(two, 0, 16), 32u);  // the ninth: the next band
  const ViewLayout tall{TileFormat::Planar4, 1, TileArrangement::k8x16, 1, false};
  EXPECT_EQ(tileAtCell(tall, 0, 1), 16u);
  EXPECT_EQ(tileAtCell(tall, 0, 2), 1u);
  EXPECT_EQ(tileAtCell(tall, 0, 32), 32u);
  EXPECT_EQ(tilesPerSpriteRow(two), 4u);
  EXPECT_EQ(tilesPerSpriteRow(tall), 2u);
}

TEST(StudioPalette, TheRowInUseAndTheGreyRampForWhatIsMissing) {
  Palette colours;
  for (unsigned i = 0; i < 40; ++i) colours.push_back(Rgb{static_cast<std::uint8_t>(i), 1, 2});
  const Palette row2 = coloursInUse(colours, 4, 2);  // entries 32 to 47
  ASSERT_EQ(row2.size(), 16u);
  for (unsigned i = 0; i < 8; ++i)
    EXPECT_EQ(row2[i], (Rgb{static_cast<std::uint8_t>(32 + i), 1, 2}));
  const Palette grey = makeGreyRamp(16);
  for (unsigned i = 8; i < 16; ++i) EXPECT_EQ(row2[i], grey[i]) << i;
  // A row past the 256 colours is the last one; 8 bits have one row.
  EXPECT_EQ(coloursInUse(colours, 4, 99), coloursInUse(colours, 4, 15));
  Palette all;
  for (unsigned i = 0; i < 256; ++i) all.push_back(Rgb{static_cast<std::uint8_t>(i), 3, 4});
  const Palette last = coloursInUse(all, 4, 99);
  ASSERT_EQ(last.size(), 16u);
  EXPECT_EQ(last[0], (Rgb{240, 3, 4}));
  EXPECT_EQ(last[15], (Rgb{255, 3, 4}));
  EXPECT_EQ(paletteRows(2), 64u);
  EXPECT_EQ(paletteRows(8), 1u);
  EXPECT_EQ(coloursInUse({}, 8, 0), makeGreyRamp(256));
}

TEST(StudioPalette, TheBarShowsEachColourInItsCellAndFindsItAgain) {
  Palette colours;
  for (unsigned i = 0; i < 16; ++i) colours.push_back(Rgb{static_cast<std::uint8_t>(16 * i), 0, 0});
  PixelBuffer bar;
  bar.resize(320, 20);
  drawPaletteBar(colours, 3u, bar);
  for (unsigned i = 0; i < 16; ++i) {
    const unsigned cx = i * 20 + 10, cy = 10;
    EXPECT_EQ(bar.at(cx, cy), makePixel(static_cast<std::uint8_t>(16 * i), 0, 0)) << i;
    EXPECT_EQ(paletteIndexAt(16, 320, 20, static_cast<int>(cx), cy), i);
  }
  EXPECT_EQ(bar.at(3 * 20 + 1, 5), makePixel(255, 255, 255));  // the highlight's frame
  // The drawing index: a black and a white ring inside the cell, apart from
  // the hover's frame; on the hovered cell both show.
  for (const unsigned drawing : {5u, 3u}) {
    drawPaletteBar(colours, 3u, bar, drawing);
    const unsigned x0 = drawing * 20;
    EXPECT_EQ(bar.at(x0 + 1, 10), drawing == 3 ? makePixel(255, 255, 255) : bar.at(x0 + 10, 10));
    EXPECT_EQ(bar.at(x0 + 2, 10), makePixel(0, 0, 0));
    EXPECT_EQ(bar.at(x0 + 3, 10), makePixel(255, 255, 255));
    EXPECT_EQ(bar.at(x0 + 10, 10), makePixel(static_cast<std::uint8_t>(16 * drawing), 0, 0));
  }
  EXPECT_EQ(bar.at(3 * 20 + 2, 10), makePixel(0, 0, 0));
  EXPECT_EQ(paletteIndexAt(16, 320, 20, 330, 5), std::nullopt);
  EXPECT_EQ(paletteIndexAt(16, 320, 20, -1, 5), std::nullopt);
  // 256 colours: 32 a row, 8 rows.
  PixelBuffer big;
  big.resize(320, 80);
  drawPaletteBar(makeGreyRamp(256), std::nullopt, big);
  EXPECT_EQ(paletteIndexAt(256, 320, 80, 15, 15), 33u);
  EXPECT_EQ(big.at(15, 15), makePixel(33, 33, 33));
  // 40 colours: 32 a row, the second row's cells past the 40th are none.
  EXPECT_EQ(paletteIndexAt(40, 320, 40, 75, 25), 39u);
  EXPECT_EQ(paletteIndexAt(40, 320, 40, 85, 25), std::nullopt);
  EXPECT_EQ(paletteIndexAt(40, 320, 40, 315, 25), std::nullopt);
}

// The picker's conversion: five bits a channel, the word as the image stores
// it; a change of the channels keeps the top bit, only the word typed whole
// sets it.
TEST(ColourWord, ChannelsAndTheStoredWordBothWaysWithTheTopBitKept) {
  struct Case {
    std::uint16_t word;
    ColourChannels channels;
  };
  const Case cases[] = {
      {0x0000, {0, 0, 0}},  {0x001F, {31, 0, 0}},   {0x03E0, {0, 31, 0}},
      {0x7C00, {0, 0, 31}}, {0x7FFF, {31, 31, 31}}, {0x14A8, {8, 5, 5}},
      {0x8000, {0, 0, 0}},  {0xFFFF, {31, 31, 31}}, {0x8421, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(channelsOf(c.word), c.channels) << c.word;
    EXPECT_EQ(withChannels(c.word, c.channels), c.word) << c.word;
    EXPECT_EQ(withChannels(c.word & 0x8000, c.channels), c.word) << "the top bit kept";
    EXPECT_EQ(parseColourWord(formatColourWord(c.word)), c.word);
  }
  EXPECT_EQ(withChannels(0x8000, {31, 0, 0}), 0x801F);
  EXPECT_EQ(withChannels(0xFFFF, {0, 0, 0}), 0x8000);
  EXPECT_EQ(withChannels(0x7FFF, {0, 0, 0}), 0x0000);
  EXPECT_EQ(withChannels(0, {32, 33, 63}), 0x7C20) << "five bits a channel";
  // The swatch: 5-bit channels to 8-bit as the view shows them.
  EXPECT_EQ(swatchColour(withChannels(0x8000, {31, 16, 0})), (Rgb{255, 132, 0}));

  EXPECT_EQ(formatColourWord(0x03E0), "$03E0");
  EXPECT_EQ(formatColourWord(0xFFFF), "$FFFF");
  EXPECT_EQ(colourBytesText(0x03E0), "E0 03");
  const std::pair<std::string, std::optional<std::uint16_t>> typed[] = {
      {"$03E0", 0x03E0},
      {"0x3e0", 0x03E0},
      {"3E0", 0x03E0},
      {" 7fff ", 0x7FFF},
      {"8000", 0x8000},
      {"0XFFFF", 0xFFFF},
      {"0", 0},
      {"", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"12345", std::nullopt},
      {"$1G", std::nullopt},
      {"-1", std::nullopt},
      {"7 F", std::nullopt},
      {"$$10", std::nullopt},
  };
  for (const auto& [text, word] : typed) EXPECT_EQ(parseColourWord(text), word) << text;
}

}  // namespace
