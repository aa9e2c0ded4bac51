// Tile bytes to PNG sheets and back through the platform's codec: every
// format round-trips with no options, indexed sheets keep their indices,
// truecolour sheets match the palette exactly, and bad sheets fail naming the
// first offending pixel.
#include "png/png_sheet.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "extract/common/data_error.h"
#include "extract/tiles/sheet_pixels.h"
#include "png/png_codec.h"
#include "tests/png_builder.h"

namespace rxk {
namespace {

using test::Bytes;

std::string errorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const DataError& error) {
    return error.what();
  }
  return "(no error)";
}

TEST(PngSheetTest, EveryFormatRoundTripsWithNoOptions) {
  std::mt19937 random(14);
  for (const TileFormat format : kTileFormats) {
    const std::size_t tile = tileBytes(format);
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, tile, 17 * tile + 5}) {
      for (const unsigned tilesPerRow : {1u, 3u, 16u}) {
        Bytes bytes(length);
        for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
        const Bytes png = encodeSheetPng(bytes, format, tilesPerRow, {});
        const PngImage image = decodePng(png);
        ASSERT_TRUE(image.indexed);
        EXPECT_EQ(image.bitDepth, bitsPerPixel(format) == 3 ? 8u : bitsPerPixel(format));
        EXPECT_EQ(image.palette.size(), std::size_t{1} << bitsPerPixel(format));
        EXPECT_EQ(image.width, 8 * tilesPerRow);
        ASSERT_EQ(image.texts.size(), 1u);
        EXPECT_EQ(image.texts[0].keyword, "rxk");
        // The format, the byte count, then the palette the sheet was written with.
        const std::string head = "format=" + std::string(tileFormatName(format)) +
                                 " bytes=" + std::to_string(length) + " palette=";
        EXPECT_TRUE(image.texts[0].value.starts_with(head)) << image.texts[0].value;
        const std::optional<SheetTag> tag = parseSheetTag(image.texts[0].value);
        ASSERT_TRUE(tag);
        EXPECT_EQ(tag->palette, makeGreyRamp(std::size_t{1} << bitsPerPixel(format)));
        const SheetBytes back = decodeSheetPng(png, std::nullopt, {});
        EXPECT_EQ(back.format, format);
        EXPECT_EQ(back.bytes, bytes)
            << tileFormatName(format) << ", " << length << " bytes, " << tilesPerRow << " a row";
      }
    }
  }
}

TEST(PngSheetTest, TheSheetShowsTheTileAsWrittenDownInTheGivenColours) {
  // 4bpp planar, row 0: planes 0 and 1 in bytes 0 and 1, planes 2 and 3 in
  // bytes 16 and 17. Bits 1,0,1,0 (index 5) for the left four pixels, 0,1,1,0
  // (index 6) for the right four.
  Bytes tile(32, 0);
  tile[0] = 0xF0;
  tile[1] = 0x0F;
  tile[16] = 0xFF;
  const Palette colours{Rgb{1, 1, 1}, Rgb{2, 2, 2}};
  const PngImage image = decodePng(encodeSheetPng(tile, TileFormat::Planar4, 1, colours));
  EXPECT_EQ(std::vector<std::uint8_t>(image.indices.begin(), image.indices.begin() + 8),
            (std::vector<std::uint8_t>{5, 5, 5, 5, 6, 6, 6, 6}));
  EXPECT_EQ(image.palette[0], (Rgba{1, 1, 1, 255}));
  EXPECT_EQ(image.palette[1], (Rgba{2, 2, 2, 255}));
  EXPECT_EQ(image.palette[5], (Rgba{85, 85, 85, 255}));  // the ramp's entry 5 of 16
  EXPECT_EQ(errorOf([&] { encodeSheetPng(tile, TileFormat::Planar1, 1, Palette(3)); }),
            "the palette has 3 colours; 1 bits a pixel take at most 2");
}

// An 8x8 2-bit indexed sheet (no tag) whose palette has the same colour twice.
Bytes indexedSheet(std::uint8_t index) {
  Bytes rows;
  for (int y = 0; y < 8; ++y) {
    rows.push_back(0);
    rows.push_back(static_cast<std::uint8_t>(0b00011011));  // 0, 1, 2, 3
    rows.push_back(static_cast<std::uint8_t>(index * 0b01010101));
  }
  return test::makePng(8, 8, 2, 3, rows, {{"PLTE", Bytes{0, 0, 0, 9, 9, 9, 9, 9, 9, 0, 0, 0}}});
}

TEST(PngSheetTest, IndexedSheetsKeepTheirIndicesWhateverTheColours) {
  const SheetBytes sheet = decodeSheetPng(indexedSheet(2), TileFormat::Planar2, {});
  // Row r: low plane bits 0,1,0,1,0,0,0,0 = 0x50; high plane 0,0,1,1,1,1,1,1 = 0x3F.
  Bytes expected;
  for (int r = 0; r < 8; ++r) {
    expected.push_back(0x50);
    expected.push_back(0x3F);
  }
  EXPECT_EQ(sheet.bytes, expected);
  EXPECT_EQ(errorOf([] { decodeSheetPng(indexedSheet(3), TileFormat::Planar1, {}); }), errorOf([] {
              throw DataError(tileErrorText(TileError{TileErrorKind::kIndexOutOfRange, 2, 0, 2},
                                            TileFormat::Planar1));
            }));
}

// The tile conversions' refusals come out as DataErrors with their codes.
TEST(PngSheetTest, RefusalsCarryTheirCodes) {
  const auto codeOf = [](const std::function<void()>& run) {
    try {
      run();
    } catch (const DataError& error) {
      return static_cast<int>(error.code());
    }
    return 0;
  };
  EXPECT_EQ(codeOf([] { decodeSheetPng(indexedSheet(3), TileFormat::Planar1, {}); }),
            kIndexOutOfRange);
  EXPECT_EQ(codeOf([] { encodeSheetPng(Bytes(32, 0), TileFormat::Planar4, 0, {}); }),
            kTilesPerRowOutOfRange);
  EXPECT_EQ(codeOf([] { decodeSheetPng(Bytes{1, 2, 3}, TileFormat::Planar4, {}); }), kInvalidData);
}

TEST(PngSheetTest, TruecolourSheetsMatchThePaletteExactly) {
  // 8x8 RGBA: row y, pixel x is colour (x % 4): red, the grey 85 twice in the
  // palette, transparent.
  const Palette colours{Rgb{200, 0, 0}, Rgb{85, 85, 85}, Rgb{85, 85, 85}};
  const auto makeRgba = [](std::uint8_t alpha) {
    Bytes rows;
    for (int y = 0; y < 8; ++y) {
      rows.push_back(0);
      for (int x = 0; x < 8; ++x) {
        const Bytes pixel = x % 4 == 0   ? Bytes{200, 0, 0, 255}
                            : x % 4 == 1 ? Bytes{85, 85, 85, 255}
                            : x % 4 == 2 ? Bytes{255, 255, 255, 255}
                                         : Bytes{1, 2, 3, alpha};
        rows.insert(rows.end(), pixel.begin(), pixel.end());
      }
    }
    return test::makePng(8, 8, 8, 6, rows);
  };
  // 2bpp: entry 3 is the ramp's white; 85 is index 1, not 2.
  const SheetBytes sheet = decodeSheetPng(makeRgba(0), TileFormat::Planar2, colours);
  // Indices 0, 1, 3, 0 twice a row: low plane 0,1,1,0,0,1,1,0 = 0x66, high 0,0,1,0,0,0,1,0 = 0x22.
  Bytes expected;
  for (int r = 0; r < 8; ++r) {
    expected.push_back(0x66);
    expected.push_back(0x22);
  }
  EXPECT_EQ(sheet.bytes, expected);
  EXPECT_EQ(errorOf([&] { decodeSheetPng(makeRgba(255), TileFormat::Planar2, colours); }),
            "pixel (3, 0): colour #010203 is not in the palette (a truecolour sheet, matched "
            "through the colours given; name other colours with --palette)");
  EXPECT_EQ(errorOf([&] { decodeSheetPng(makeRgba(255), TileFormat::Planar2, {}); }),
            "pixel (0, 0): colour #C80000 is not in the palette (a truecolour sheet, matched "
            "through the grey ramp; name other colours with --palette)");
  EXPECT_EQ(errorOf([&] { decodeSheetPng(makeRgba(0), TileFormat::Planar1, colours); }),
            "the palette has 3 colours; 1 bits a pixel take at most 2");
}

TEST(PngSheetTest, BadSheetsAreErrors) {
  EXPECT_EQ(errorOf([] { decodeSheetPng(test::text("GIF89a"), std::nullopt, {}); }),
            "not a PNG file");
  EXPECT_EQ(errorOf([] {
              decodeSheetPng(test::makePng(12, 8, 8, 0, Bytes(13 * 8, 0)), std::nullopt, {});
            }),
            "image of 12 x 8 pixels: width and height must be multiples of 8");
  const Bytes rows(9 * 8, 0);
  const Bytes unknown = test::makePng(
      8, 8, 8, 0, rows, {}, {{"tEXt", test::text(std::string("rxk\0format=5bpp bytes=1", 23))}});
  EXPECT_EQ(errorOf([&] { decodeSheetPng(unknown, std::nullopt, {}); }),
            "the sheet's text names an unknown tile format \"5bpp\"");
  EXPECT_EQ(decodeSheetPng(unknown, TileFormat::Planar1, {}).bytes.size(), 8u);
  const Bytes tooMany = test::makePng(
      8, 8, 8, 0, rows, {}, {{"tEXt", test::text(std::string("rxk\0format=1bpp bytes=9", 23))}});
  EXPECT_EQ(errorOf([&] { decodeSheetPng(tooMany, std::nullopt, {}); }),
            "the sheet's text says 9 bytes, but its tiles hold 8");
  // A grey sheet with no tag: 4bpp, the grey ramp, all of its one tile.
  EXPECT_EQ(decodeSheetPng(test::makePng(8, 8, 8, 0, rows), std::nullopt, {}).bytes, Bytes(32, 0));
}

}  // namespace
}  // namespace rxk
