/*
 * Checks the conversion between packed tile bytes and a sheet of one-byte pixel indices, in both
 * directions. Bytes go through bytesToSheet, which lays tiles out in rows of a chosen width, and
 * sheetToBytes takes the indices back with the original byte count, because the sheet's size does
 * not tell how much of its last row is padding. Hand-made tiles pin the bit layouts, since a round
 * trip alone would also pass if both directions shared the same wrong layout. Further tests pin
 * the sizes, limits, error kinds and error texts. The tests share no state, and random data comes
 * from fixed seeds, so a failure repeats.
 */
#include "extract/tiles/tile_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace rxk {
namespace {

using Bytes = std::vector<std::uint8_t>;

// `size` bytes, the bytes at `at` set to `values`.
Bytes bytesWith(std::size_t size, std::initializer_list<std::pair<std::size_t, std::uint8_t>> set) {
  // Starting from zeros lets a caller list just the bytes that matter. at() throws on a position
  // outside `size`, so a mistyped offset in a table fails the test instead of writing past the
  // buffer.
  Bytes bytes(size, 0);
  for (const auto& [at, value] : set) bytes.at(at) = value;
  return bytes;
}

// 8 rows of 8 hex digits, one a pixel; rows left out are all 0.
Bytes pixelsFromRows(std::initializer_list<std::pair<unsigned, const char*>> rows) {
  // A hex digit reaches 15 at most, so this notation cannot express larger 8bpp indices; the
  // eight-bit test fills its pixel arrays by hand.
  Bytes pixels(64, 0);
  for (const auto& [row, digits] : rows) {
    const std::string text = digits;
    // ASSERT_EQ needs a function returning void, so this is an EXPECT and the code goes on after a
    // mismatch. A row that is too short then makes substr or stoi throw, and the test still fails.
    EXPECT_EQ(text.size(), 8u);
    for (unsigned x = 0; x < 8; ++x)
      pixels.at(row * 8 + x) = static_cast<std::uint8_t>(std::stoi(text.substr(x, 1), nullptr, 16));
  }
  return pixels;
}

Bytes randomBytes(std::size_t size, std::uint32_t seed) {
  // The standard fixes mt19937's output for a given seed, so the same size and seed give the same
  // bytes on each platform.
  std::mt19937 rng(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

TEST(TileFormatTest, NamesSizesAndParsing) {
  // A tile has 64 pixels, so its byte size is 64 * bits / 8, that is 8 * bits: 3bpp takes 24
  // bytes. Each name is checked both ways, printed from the format and parsed back to it.
  const struct {
    TileFormat format;
    const char* name;
    unsigned bits;
    unsigned bytes;
  } cases[] = {
      {TileFormat::Planar1, "1bpp", 1, 8},         {TileFormat::Planar2, "2bpp", 2, 16},
      {TileFormat::Planar3, "3bpp", 3, 24},        {TileFormat::Planar4, "4bpp", 4, 32},
      {TileFormat::Planar8, "8bpp", 8, 64},        {TileFormat::Linear4, "4bpp-linear", 4, 32},
      {TileFormat::Linear8, "8bpp-linear", 8, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tileFormatName(c.format), c.name);
    EXPECT_EQ(parseTileFormat(c.name), c.format);
    EXPECT_EQ(bitsPerPixel(c.format), c.bits);
    EXPECT_EQ(tileBytes(c.format), c.bytes);
  }
  // Parsing takes exact names: no other case, no surrounding space, no prefix or suffix alone, and
  // no "-planar" to match "-linear", since the planar formats carry no suffix.
  for (const char* bad : {"", "4BPP", "4bpp ", "4", "bpp", "16bpp", "4bpp-planar", "linear"})
    EXPECT_FALSE(parseTileFormat(bad).has_value()) << bad;
  EXPECT_EQ(kDefaultTileFormat, TileFormat::Planar4);
}

// One tile of each format, its bytes written down from the format's layout.
TEST(TileFormatTest, HandMadeTilesGiveTheirPixelsAndBack) {
  // In the planar formats a pixel is the sum of its plane bits, plane p counting 1 << p. Row 0 of
  // the 2bpp tile has 0xF0 (11110000) as plane 0 and 0xCC (11001100) as plane 1, so its pixels are
  // 3 3 1 1 2 2 0 0. In the 4bpp tile, byte 19 is 16 + 2 * 1 + 1, plane 3 of row 1; with plane 0
  // set too, the row is all 1 + 8 = 9.
  const struct {
    TileFormat format;
    Bytes bytes;
    Bytes pixels;
  } cases[] = {
      // 1bpp: a byte a row, the most significant bit leftmost.
      {TileFormat::Planar1,
       {0xF0, 0x01, 0x00, 0xFF, 0xAA, 0x81, 0x0F, 0xC3},
       pixelsFromRows({{0, "11110000"},
                       {1, "00000001"},
                       {3, "11111111"},
                       {4, "10101010"},
                       {5, "10000001"},
                       {6, "00001111"},
                       {7, "11000011"}})},
      // 2bpp: row r's plane 0 at 2r, plane 1 at 2r + 1.
      {TileFormat::Planar2, bytesWith(16, {{0, 0xF0}, {1, 0xCC}, {2, 0x01}, {3, 0x80}, {14, 0xFF}}),
       pixelsFromRows({{0, "33112200"}, {1, "20000001"}, {7, "11111111"}})},
      // 3bpp: planes 0-1 in bytes 0-15, plane 2 a byte a row in 16-23.
      {TileFormat::Planar3,
       bytesWith(24,
                 {{0, 0x80}, {1, 0x40}, {6, 0xFF}, {7, 0xFF}, {16, 0x20}, {19, 0xFF}, {23, 0x01}}),
       pixelsFromRows({{0, "12400000"}, {3, "77777777"}, {7, "00000004"}})},
      // 4bpp: planes 0-1 in bytes 0-15, planes 2-3 in 16-31.
      {TileFormat::Planar4,
       bytesWith(32, {{0, 0x80},
                      {1, 0x40},
                      {16, 0x20},
                      {17, 0x10},  // row 0
                      {2, 0xFF},
                      {19, 0xFF},  // row 1: planes 0 and 3
                      {11, 0x0F},
                      {26, 0x0F},    // row 5: planes 1 and 2
                      {31, 0x01}}),  // row 7: plane 3
       pixelsFromRows({{0, "12480000"}, {1, "99999999"}, {5, "00006666"}, {7, "00000008"}})},
      // 4bpp-linear: 4 bytes a row, the low nibble the left pixel.
      {TileFormat::Linear4,
       bytesWith(32, {{0, 0x21}, {1, 0x43}, {2, 0x65}, {3, 0x87}, {28, 0xF0}, {31, 0x0E}}),
       pixelsFromRows({{0, "12345678"}, {7, "0f0000e0"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(tileFormatName(c.format)));
    // One tile a row makes the sheet exactly 8 by 8, so its indices can be compared with the
    // hand-written rows directly.
    const TileResult<Sheet> sheet = bytesToSheet(c.bytes, c.format, 1);
    ASSERT_TRUE(sheet.ok());
    EXPECT_EQ(sheet.value().size.width, 8u);
    EXPECT_EQ(sheet.value().size.height, 8u);
    EXPECT_EQ(sheet.value().indices, c.pixels);
    // The byte count is that of the whole tile, so the bytes left at zero are compared as well as
    // the ones set.
    const auto back = sheetToBytes(c.pixels, 8, 8, c.format, c.bytes.size());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), c.bytes);
  }
}

TEST(TileFormatTest, HandMadeEightBitTiles) {
  // 8bpp: pairs of planes 0-1, 2-3, 4-5, 6-7 at 0, 16, 32, 48. Row 0 sets
  // plane p's bit for pixel p; row 7 has plane 7 everywhere and plane 0 at
  // the right.
  const Bytes planar = bytesWith(64, {{0, 0x80},
                                      {1, 0x40},
                                      {16, 0x20},
                                      {17, 0x10},
                                      {32, 0x08},
                                      {33, 0x04},
                                      {48, 0x02},
                                      {49, 0x01},
                                      {63, 0xFF},
                                      {14, 0x01}});
  Bytes planarPixels(64, 0);
  // Plane p's byte has just bit 0x80 >> p set, which is column p, so pixel x holds 1 << x: 1, 2, 4
  // and on to 128. Two planes swapped or a bit order reversed would change this row.
  for (unsigned x = 0; x < 8; ++x) planarPixels[x] = static_cast<std::uint8_t>(1u << x);
  // Byte 63 is 48 + 2 * 7 + 1, plane 7 of row 7, so 0xFF there puts 128 in the whole row.
  for (unsigned x = 0; x < 8; ++x) planarPixels[56 + x] = 128;
  // Byte 14 is 2 * 7, plane 0 of row 7, and its lowest bit is the rightmost pixel: 128 + 1. This
  // has to follow the loop, which would overwrite it with 128.
  planarPixels[63] = 129;

  // 8bpp-linear: a byte a pixel.
  Bytes linear(64, 0);
  for (unsigned i = 0; i < 8; ++i) linear[i] = static_cast<std::uint8_t>(i);
  // Values 255 down to 248 cover indices with the top bit set, which a signed or masked conversion
  // would damage.
  for (unsigned i = 0; i < 8; ++i) linear[56 + i] = static_cast<std::uint8_t>(255 - i);

  // The table holds references, so the arrays above must outlive it. `linear` stands on both sides
  // because a single 8bpp-linear tile, one a row, has the same order as its pixels.
  const struct {
    TileFormat format;
    const Bytes& bytes;
    const Bytes& pixels;
  } cases[] = {{TileFormat::Planar8, planar, planarPixels}, {TileFormat::Linear8, linear, linear}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(tileFormatName(c.format)));
    const TileResult<Sheet> sheet = bytesToSheet(c.bytes, c.format, 1);
    ASSERT_TRUE(sheet.ok());
    EXPECT_EQ(sheet.value().indices, c.pixels);
    const auto back = sheetToBytes(c.pixels, 8, 8, c.format, 64);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), c.bytes);
  }
}

TEST(TileFormatTest, SheetPlacesTilesLeftToRightPadsAndLeavesEmptyCellsZero) {
  // 8bpp-linear tiles of one value each, 2 a row: tiles 1, 2 / 3 and a part
  // of tile 4 (10 bytes) / nothing.
  Bytes bytes;
  // With the 10 bytes added below, the input is 3 * 64 + 10 = 202 bytes, which rounds up to 4
  // tiles and so to 2 rows of 2.
  for (const std::uint8_t v : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}})
    bytes.insert(bytes.end(), 64, v);
  bytes.insert(bytes.end(), 10, 4);
  const TileResult<Sheet> sheet = bytesToSheet(bytes, TileFormat::Linear8, 2);
  ASSERT_TRUE(sheet.ok());
  const Sheet& s = sheet.value();
  ASSERT_EQ(s.size.width, 16u);
  ASSERT_EQ(s.size.height, 16u);
  // The 16 is the sheet's width, asserted just above; without that check a wrong size could make
  // this read outside the indices.
  auto at = [&](unsigned x, unsigned y) { return s.indices[y * 16 + x]; };
  EXPECT_EQ(at(0, 0), 1);
  EXPECT_EQ(at(7, 7), 1);
  EXPECT_EQ(at(8, 0), 2);
  EXPECT_EQ(at(15, 7), 2);
  EXPECT_EQ(at(0, 8), 3);
  EXPECT_EQ(at(7, 15), 3);
  // The partial tile: its first 10 pixels in reading order, then zeros.
  EXPECT_EQ(at(8, 8), 4);
  // The partial tile starts at (8, 8). Its first 8 bytes fill columns 8 to 15 of row 8, the last
  // two land at (8, 9) and (9, 9), and (10, 9) is the first padded pixel.
  EXPECT_EQ(at(15, 8), 4);
  EXPECT_EQ(at(8, 9), 4);
  EXPECT_EQ(at(9, 9), 4);
  EXPECT_EQ(at(10, 9), 0);
  EXPECT_EQ(at(15, 15), 0);

  // The width stays tilesPerRow tiles even for fewer tiles; a third row is
  // added only when needed.
  const TileResult<SheetSize> one = sheetSize(1, TileFormat::Planar4, 16);
  ASSERT_TRUE(one.ok());
  // A single byte already counts as a whole tile, and 16 tiles of 8 pixels make the width 128.
  EXPECT_EQ(one.value().width, 128u);
  EXPECT_EQ(one.value().height, 8u);
  // 128 bytes are exactly 4 tiles of 32, two rows at 2 a row. The call below adds one byte, which
  // starts a fifth tile and with it a third row of 8 pixels.
  const TileResult<SheetSize> exact = sheetSize(4 * 32, TileFormat::Planar4, 2);
  EXPECT_EQ(exact.value().height, 16u);
  const TileResult<SheetSize> more = sheetSize(4 * 32 + 1, TileFormat::Planar4, 2);
  EXPECT_EQ(more.value().height, 24u);
}

TEST(TileFormatTest, EmptyInputMakesOneRowOfEmptyCells) {
  const TileResult<Sheet> sheet = bytesToSheet({}, TileFormat::Planar4, 3);
  ASSERT_TRUE(sheet.ok());
  EXPECT_EQ(sheet.value().size.width, 24u);
  // The height must not be 0 for empty input, since sheetToBytes refuses a sheet without height
  // and the way back would fail.
  EXPECT_EQ(sheet.value().size.height, 8u);
  EXPECT_EQ(sheet.value().indices, Bytes(24 * 8, 0));
  const auto back = sheetToBytes(sheet.value().indices, 24, 8, TileFormat::Planar4, 0);
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(back.value().empty());
}

TEST(TileFormatTest, EveryFormatRoundTripsOddLengthsAndWidths) {
  for (const TileFormat format : kTileFormats) {
    const std::size_t tile = tileBytes(format);
    // The lengths fall on and next to a tile boundary, where rounding goes wrong first, and
    // include several tiles with a partial one at the end.
    for (const std::size_t length :
         {std::size_t{1}, tile - 1, tile, tile + 1, 5 * tile + 3, 37 * tile + 11, 64 * tile}) {
      for (const unsigned width : {1u, 3u, 7u, 16u, 33u}) {
        SCOPED_TRACE(std::string(tileFormatName(format)) + ", " + std::to_string(length) +
                     " bytes, " + std::to_string(width) + " tiles a row");
        // The widths are all below 131, so each pair of length and width gets a seed of its own.
        const Bytes bytes = randomBytes(length, static_cast<std::uint32_t>(length * 131 + width));
        const TileResult<Sheet> sheet = bytesToSheet(bytes, format, width);
        ASSERT_TRUE(sheet.ok());
        const SheetSize size = sheet.value().size;
        // Both divisions round up. For 4bpp, 5 * 32 + 3 = 163 bytes make 6 tiles; at 7 a row that
        // is one row, 8 pixels high, with one empty cell.
        const std::size_t tiles = (length + tile - 1) / tile;
        EXPECT_EQ(size.width, width * 8);
        EXPECT_EQ(size.height, 8 * ((tiles + width - 1) / width));
        EXPECT_EQ(sheet.value().indices.size(), std::size_t{size.width} * size.height);
        const auto back =
            sheetToBytes(sheet.value().indices, size.width, size.height, format, bytes.size());
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back.value(), bytes);
        // Read back at full capacity: the padding and the empty cells are zeros.
        const std::size_t capacity = sheetCapacity(size.width, size.height, format);
        const auto all =
            sheetToBytes(sheet.value().indices, size.width, size.height, format, capacity);
        ASSERT_TRUE(all.ok());
        // The expected bytes are the input followed by zeros up to the capacity. In the 163-byte
        // case at 7 tiles a row the capacity is 7 * 32 = 224, so 61 zeros follow: 29 of padding
        // and 32 of the empty cell.
        Bytes padded = bytes;
        padded.resize(capacity, 0);
        EXPECT_EQ(all.value(), padded);
      }
    }
  }
}

// A sheet whose pixels are all valid and arbitrary turns into bytes that
// give back exactly that sheet.
TEST(TileFormatTest, EverySheetOfValidIndicesRoundTrips) {
  std::mt19937 rng(7);
  for (const TileFormat format : kTileFormats) {
    SCOPED_TRACE(std::string(tileFormatName(format)));
    // For 8bpp the limit is 256, so it needs a type wider than a byte; the remainders below it
    // still fit one.
    const unsigned limit = 1u << bitsPerPixel(format);
    const unsigned width = 40, height = 24;
    Bytes pixels(width * height);
    for (auto& p : pixels) p = static_cast<std::uint8_t>(rng() % limit);
    const std::size_t capacity = sheetCapacity(width, height, format);
    // 40 by 24 pixels are 5 by 3 tiles.
    EXPECT_EQ(capacity, 15 * tileBytes(format));
    // The full capacity is asked for because each cell holds arbitrary pixels; a smaller count
    // would drop some of them and the sheet would not come back equal.
    const auto bytes = sheetToBytes(pixels, width, height, format, capacity);
    ASSERT_TRUE(bytes.ok());
    const TileResult<Sheet> sheet = bytesToSheet(bytes.value(), format, width / 8);
    ASSERT_TRUE(sheet.ok());
    EXPECT_EQ(sheet.value().indices, pixels);
  }
}

TEST(TileFormatTest, RefusesBadWidthsAndHugeSheetsWithoutOverflow) {
  // Zero cannot divide a tile count into rows, and the largest unsigned times 8 pixels wraps
  // around, so a check made on the multiplied width could miss it.
  for (const unsigned width : {0u, kMaxTilesPerRow + 1, std::numeric_limits<unsigned>::max()}) {
    const TileResult<SheetSize> size = sheetSize(100, TileFormat::Planar4, width);
    ASSERT_FALSE(size.ok());
    EXPECT_EQ(size.error().kind, TileErrorKind::kTilesPerRowOutOfRange);
    EXPECT_FALSE(bytesToSheet(Bytes(100), TileFormat::Planar4, width).ok());
  }
  EXPECT_TRUE(sheetSize(100, TileFormat::Planar4, kMaxTilesPerRow).ok());
  EXPECT_EQ(kMaxTilesPerRow, 4096u);

  // Rounding up by adding tile - 1 would wrap here: for 8-byte tiles the sum becomes 6, giving 0
  // tiles and a sheet that looks tiny instead of too large.
  const std::size_t huge = std::numeric_limits<std::size_t>::max();
  for (const TileFormat format : kTileFormats) {
    const TileResult<SheetSize> size = sheetSize(huge, format, 1);
    ASSERT_FALSE(size.ok());
    EXPECT_EQ(size.error().kind, TileErrorKind::kSheetTooLarge);
    const TileResult<SheetSize> wide = sheetSize(huge, format, kMaxTilesPerRow);
    EXPECT_FALSE(wide.ok());
  }
  // The tallest sheet, and one tile more.
  const std::size_t rows = kMaxSheetHeight / 8;
  // A 1bpp tile is 8 bytes, so at one tile a row the byte count equals the height in pixels.
  // sheetSize takes just a length, so this limit is tested without a buffer of that size.
  const TileResult<SheetSize> tallest = sheetSize(rows * 8, TileFormat::Planar1, 1);
  ASSERT_TRUE(tallest.ok());
  EXPECT_EQ(tallest.value().height, kMaxSheetHeight);
  EXPECT_EQ(kMaxSheetHeight, 0x7FFFFFF8u);  // whole tile rows, below 2^31
  // The extra byte needs another tile row, which would bring the height to 0x80000000.
  const TileResult<SheetSize> taller = sheetSize(rows * 8 + 1, TileFormat::Planar1, 1);
  ASSERT_FALSE(taller.ok());
  EXPECT_EQ(taller.error().kind, TileErrorKind::kSheetTooLarge);
}

TEST(TileFormatTest, RefusesSheetsThatAreNoWholeTilesOrHoldTooFewBytes) {
  // Each case breaks one rule only. 12 * 8 = 96 and 8 * 9 = 72 indices match their sizes, so just
  // the dimension is wrong there, and a byte count of 0 cannot be the cause. Zero is a multiple of
  // 8 but is refused too. In the last case two 4bpp tiles hold 64 bytes and 65 are asked for.
  const struct {
    const char* name;
    unsigned width, height;
    std::size_t indices, byteCount;
    TileErrorKind kind;
  } cases[] = {
      {"width not a multiple of 8", 12, 8, 96, 0, TileErrorKind::kSheetNotWholeTiles},
      {"height not a multiple of 8", 8, 9, 72, 0, TileErrorKind::kSheetNotWholeTiles},
      {"no width", 0, 8, 0, 0, TileErrorKind::kSheetNotWholeTiles},
      {"no height", 8, 0, 0, 0, TileErrorKind::kSheetNotWholeTiles},
      {"fewer indices than pixels", 16, 8, 127, 0, TileErrorKind::kSheetNotWholeTiles},
      {"more indices than pixels", 16, 8, 129, 0, TileErrorKind::kSheetNotWholeTiles},
      {"one byte more than the tiles hold", 16, 8, 128, 65, TileErrorKind::kByteCountTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes =
        sheetToBytes(Bytes(c.indices, 0), c.width, c.height, TileFormat::Planar4, c.byteCount);
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error().kind, c.kind);
  }
  // The same sheet with exactly 64 bytes is accepted, which fixes the limit as inclusive.
  EXPECT_TRUE(sheetToBytes(Bytes(128, 0), 16, 8, TileFormat::Planar4, 64).ok());
}

TEST(TileFormatTest, NamesTheFirstPixelInReadingOrderWhoseIndexIsTooLarge) {
  struct Bad {
    unsigned x, y;
    std::uint8_t index;
  };
  // In the first case the width is 32, so (20, 2) is index 2 * 32 + 20 = 84 and (3, 7) is 227:
  // reading order meets (20, 2) first. The second case asks for a single byte, yet a bad pixel in
  // the last tile is still refused, so the check covers the whole sheet and not just the tiles
  // that yield bytes.
  const struct {
    const char* name;
    TileFormat format;
    unsigned width, height;
    std::size_t byteCount;
    std::vector<Bad> bad;
    Bad expected;
  } cases[] = {
      // Tile order would meet (3, 7) of tile 0 before (20, 2) of tile 2.
      {"reading order, not tile order",
       TileFormat::Planar4,
       32,
       16,
       32 * 8,
       {{3, 7, 16}, {20, 2, 200}},
       {20, 2, 200}},
      {"in a cell past the byte count",
       TileFormat::Planar4,
       32,
       16,
       1,
       {{31, 15, 17}},
       {31, 15, 17}},
      {"the last pixel of a larger sheet",
       TileFormat::Planar1,
       24,
       16,
       48,
       {{23, 15, 2}},
       {23, 15, 2}},
      {"the first pixel", TileFormat::Planar3, 8, 8, 24, {{0, 0, 8}, {1, 0, 9}}, {0, 0, 8}},
      {"16 in 4bpp-linear", TileFormat::Linear4, 16, 8, 64, {{9, 4, 16}}, {9, 4, 16}},
      {"4 in 2bpp", TileFormat::Planar2, 16, 8, 32, {{15, 7, 4}}, {15, 7, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The filler 1 is a valid index even in 1bpp, so the listed pixels are the only bad ones.
    Bytes pixels(std::size_t{c.width} * c.height, 1);
    for (const Bad& b : c.bad) pixels[b.y * c.width + b.x] = b.index;
    const auto bytes = sheetToBytes(pixels, c.width, c.height, c.format, c.byteCount);
    ASSERT_FALSE(bytes.ok());
    const TileError& error = bytes.error();
    EXPECT_EQ(error.kind, TileErrorKind::kIndexOutOfRange);
    EXPECT_EQ(error.x, c.expected.x);
    EXPECT_EQ(error.y, c.expected.y);
    EXPECT_EQ(error.index, c.expected.index);
  }
  // The largest index of each format is taken.
  for (const TileFormat format : kTileFormats) {
    // For 8bpp this is 255, the largest value a byte holds, so no pixel can be too large there and
    // the table above has no 8bpp case.
    const Bytes pixels(64, static_cast<std::uint8_t>((1u << bitsPerPixel(format)) - 1));
    EXPECT_TRUE(sheetToBytes(pixels, 8, 8, format, tileBytes(format)).ok());
  }
}

TEST(TileFormatTest, ErrorTexts) {
  // The format supplies both the name and the largest index in the text, here 2^4 - 1 = 15. The
  // braces give kind, x, y and index in that order; the kinds below leave the position out, as
  // their texts do not use it.
  EXPECT_EQ(tileErrorText({TileErrorKind::kIndexOutOfRange, 20, 2, 200}, TileFormat::Planar4),
            "pixel (20, 2) has index 200, above 15, the largest 4bpp holds");
  EXPECT_EQ(tileErrorText({TileErrorKind::kIndexOutOfRange, 0, 9, 2}, TileFormat::Planar1),
            "pixel (0, 9) has index 2, above 1, the largest 1bpp holds");
  EXPECT_EQ(tileErrorText({TileErrorKind::kTilesPerRowOutOfRange}, TileFormat::Planar4),
            "the width must be 1 to 4096 tiles");
  EXPECT_EQ(tileErrorText({TileErrorKind::kSheetNotWholeTiles}, TileFormat::Planar4),
            "the width and height must be multiples of 8");
  EXPECT_EQ(tileErrorText({TileErrorKind::kByteCountTooLarge}, TileFormat::Planar4),
            "the image's tiles hold fewer bytes than its byte count");
  EXPECT_EQ(tileErrorText({TileErrorKind::kSheetTooLarge}, TileFormat::Planar4),
            "too many tiles for one sheet at this width");
}

}  // namespace
}  // namespace rxk
