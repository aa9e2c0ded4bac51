// Sheets back to indices: the text a sheet carries, the size and index
// checks, the exact colour matching of truecolour sheets, and colours that
// stand for several indices told apart by each pixel's past.
#include "extract/tiles/sheet_pixels.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "extract/common/data_error.h"

namespace rxk {
namespace {

// Runs the call and hands back the text of the DataError it throws, so a test can compare the
// whole message. A call that throws nothing gives "(no error)", which equals none of the expected
// messages; other exception types pass through.
std::string errorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const DataError& error) {
    return error.what();
  }
  return "(no error)";
}

TEST(SheetPixelsTest, TheTagSaysFormatAndByteCount) {
  const SheetTag tag{"4bpp-linear", 12345, {}};
  EXPECT_EQ(formatSheetTag(tag), "format=4bpp-linear bytes=12345");
  EXPECT_EQ(parseSheetTag(formatSheetTag(tag)), tag);
  // The fields may come in either order, and an unknown one such as width=16 is skipped.
  EXPECT_EQ(parseSheetTag("bytes=0 format=1bpp"), (SheetTag{"1bpp", 0, {}}));
  EXPECT_EQ(parseSheetTag("format=2bpp width=16 bytes=7"), (SheetTag{"2bpp", 7, {}}));
  // The long byte count, about 10^20, does not fit even 64 unsigned bits.
  for (const char* bad :
       {"", "format=4bpp", "bytes=12", "format=4bpp bytes=12x",
        "format=4bpp bytes=1:", "format=4bpp bytes=-1", "format= bytes=1",
        "format=4bpp bytes=1 bytes=2", "format=4bpp  bytes=1",
        "format=4bpp bytes=99999999999999999999", "=x format=4bpp bytes=1", "junk"})
    EXPECT_FALSE(parseSheetTag(bad)) << bad;
}

TEST(SheetPixelsTest, SizesMustBeWholeTiles) {
  EXPECT_NO_THROW(checkSheetSize(128, 8));
  EXPECT_EQ(errorOf([] { checkSheetSize(12, 8); }),
            "image of 12 x 8 pixels: width and height must be multiples of 8");
  EXPECT_EQ(errorOf([] { checkSheetSize(8, 20); }),
            "image of 8 x 20 pixels: width and height must be multiples of 8");
}

TEST(SheetPixelsTest, ColoursMatchTheirLowestIndexAndTransparentIsZero) {
  const Palette palette{Rgb{0, 0, 0}, Rgb{10, 20, 30}, Rgb{10, 20, 30}, Rgb{255, 0, 0}};
  // Two rows of three. The fourth colour is not in the palette and the fifth would be index 3 if
  // opaque, yet alpha 0 makes both 0.
  const std::vector<Rgba> pixels{{10, 20, 30, 255}, {255, 0, 0, 255}, {0, 0, 0, 255},
                                 {99, 99, 99, 0},   {255, 0, 0, 0},   {10, 20, 30, 255}};
  EXPECT_EQ(matchPixelsToPalette(pixels, 3, palette),
            (std::vector<std::uint8_t>{1, 3, 0, 0, 0, 1}));

  std::vector<Rgba> missing = pixels;
  // Blue is 31 instead of 30: a near colour is refused, not rounded. Pixel 4 in rows of 3 is (1,
  // 1).
  missing[4] = Rgba{10, 20, 31, 255};
  EXPECT_EQ(errorOf([&] { matchPixelsToPalette(missing, 3, palette); }),
            "pixel (1, 1): colour #0A141F is not in the palette");
  std::vector<Rgba> partly = pixels;
  partly[2].a = 128;
  // A second bad pixel, later in row order, so the message must name the first.
  partly[5] = Rgba{1, 1, 1, 255};
  EXPECT_EQ(errorOf([&] { matchPixelsToPalette(partly, 3, palette); }),
            "pixel (2, 0): partly transparent (alpha 128); only opaque or fully transparent "
            "pixels map to indices");
}

// Black at indices 0, 2 and 3, red at 1. Each pixel arrives as its colour's
// lowest index; its past decides which black it is.
TEST(SheetPixelsTest, ASharedColourTakesThePixelsPastOrIsRefusedWhereEdited) {
  const Palette palette{Rgb{0, 0, 0}, Rgb{255, 0, 0}, Rgb{0, 0, 0}, Rgb{0, 0, 0}};
  const struct {
    const char* name;
    std::vector<std::uint8_t> lowest;  // 4 pixels a row
    std::vector<PastIndex> past;
    std::vector<std::uint8_t> expected;  // empty: `error`
    std::string error;
  } cases[] = {
      {"unchanged blacks keep their own index", {0, 0, 0, 1}, {0, 2, 3, 1}, {0, 2, 3, 1}, ""},
      {"a colour of its own is never changed", {1, 1, 0, 0}, {3, 0, 0, 2}, {1, 1, 0, 2}, ""},
      {"no tile of the entry there: the lowest",
       {0, 0, 1, 1},
       {kNoPast, 3, kNoPast, 1},
       {0, 3, 1, 1},
       ""},
      {"black drawn over red: refused, named",
       {1, 0, 0, 0, 0, 0, 0, 0},
       {1, 2, 3, 0, 2, 1, 0, 0},
       {},
       "pixel (1, 1): colour #000000 stands for indices 0, 2 and 3, and the pixel was index 1 "
       "before this edit: which one is meant cannot be known (give each index a colour of its "
       "own to draw it)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> indices = c.lowest;
    if (c.expected.empty()) {
      EXPECT_EQ(errorOf([&] { resolveSharedColours(indices, c.past, palette, 4, 0); }), c.error);
      continue;
    }
    resolveSharedColours(indices, c.past, palette, 4, 0);
    EXPECT_EQ(indices, c.expected);
  }

  // The same through both ways of reading by colour: a truecolour row, and
  // an indexed one whose palette an editor sorted anew (red first).
  const std::vector<PastIndex> past{3, 1, 2, 0};
  std::vector<std::uint8_t> out(4);
  PaletteMatcher(palette).match(
      std::vector<Rgba>{{0, 0, 0, 255}, {255, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}}, 4, 0,
      out.data(), past);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{3, 1, 2, 0}));
  const std::vector<Rgb> sorted{Rgb{255, 0, 0}, Rgb{0, 0, 0}};
  const std::vector<std::uint8_t> file{1, 0, 1, 1};
  EXPECT_EQ(matchIndicesByColour(file, 4, sorted, palette, 0, past),
            (std::vector<std::uint8_t>{3, 1, 2, 0}));
  // Without a past an indexed sheet's black cannot be told apart at all.
  EXPECT_EQ(errorOf([&] { matchIndicesByColour(file, 4, sorted, palette, 5); }),
            "pixel (0, 5): colour #000000 stands for indices 0, 2 and 3 of the colours the sheet "
            "was written with, and its palette was changed");
}

}  // namespace
}  // namespace rxk
