// The studio's clipboard images: a clip of indices as an indexed PNG and an
// 8-bit bitmap that give its indices back exactly, and images from other
// programs (PNG of every colour type, bitmaps of 1 to 32 bits, decoded
// pixels) matched through the view's colours or refused with the first
// pixel that does not fit. The PNGs from outside are written by the test's
// own builder, the bitmaps byte by byte here.
#include "studio/studio_clipboard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "extract/common/data_error.h"
#include "png/png_codec.h"
#include "tests/png_builder.h"

namespace {

using namespace rxk;
using namespace rxk::studio;
using rxk::test::Bytes;

IndexClip clipOf(int width, int height, std::vector<std::uint8_t> indices) {
  return {width, height, std::move(indices)};
}

// Colours where index 5 shows the same colour as index 2.
Palette sixteen() {
  Palette p;
  for (unsigned i = 0; i < 16; ++i)
    p.push_back({static_cast<std::uint8_t>(i * 16), static_cast<std::uint8_t>(255 - i * 8),
                 static_cast<std::uint8_t>(i * 3)});
  p[5] = p[2];
  return p;
}

void put32(Bytes& b, std::uint32_t v) {
  for (int s = 0; s < 32; s += 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

// A packed bitmap: a header of `headerSize` bytes (the later fields 0 but
// for `masks` at 40 in a larger header), then `extra` (masks, colours), then
// `rows` as they are.
Bytes bitmap(std::int32_t width, std::int32_t height, unsigned bits, std::uint32_t compression,
             const Bytes& extra, const Bytes& rows, std::uint32_t coloursUsed = 0,
             std::uint32_t headerSize = 40, std::vector<std::uint32_t> masks = {}) {
  Bytes b;
  put32(b, headerSize);
  put32(b, static_cast<std::uint32_t>(width));
  put32(b, static_cast<std::uint32_t>(height));
  b.insert(b.end(), {1, 0, static_cast<std::uint8_t>(bits), 0});
  put32(b, compression);
  put32(b, static_cast<std::uint32_t>(rows.size()));
  put32(b, 0);
  put32(b, 0);
  put32(b, coloursUsed);
  put32(b, 0);
  for (const std::uint32_t m : masks) put32(b, m);
  b.resize(headerSize, 0);
  b.insert(b.end(), extra.begin(), extra.end());
  b.insert(b.end(), rows.begin(), rows.end());
  return b;
}

ClipboardImage pngForm(Bytes png) {
  ClipboardImage image;
  image.png = std::move(png);
  return image;
}
ClipboardImage dibForm(Bytes dib) {
  ClipboardImage image;
  image.dib = std::move(dib);
  return image;
}

// A copy read back from each of its forms gives its indices, whatever its
// size and whatever colours stand for two indices.
TEST(StudioClipboard, ACopyGivesItsIndicesBackFromEachForm) {
  const Palette colours = sixteen();
  for (const auto& [w, h] : {std::pair{1, 1}, {3, 5}, {7, 2}, {9, 1}, {8, 8}, {13, 3}}) {
    IndexClip clip = clipOf(w, h, {});
    for (int i = 0; i < w * h; ++i) clip.indices.push_back(static_cast<std::uint8_t>((i * 7) % 16));
    clip.indices[0] = 5;  // the colour of index 2 too
    const ClipboardImage image = clipboardImageOf(clip, colours);
    const PngImage png = decodePng(image.png);
    EXPECT_TRUE(png.indexed);
    EXPECT_EQ(png.bitDepth, 4u);
    ASSERT_EQ(png.palette.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i)
      EXPECT_EQ((Rgb{png.palette[i].r, png.palette[i].g, png.palette[i].b}), colours[i]);
    EXPECT_EQ(png.indices, clip.indices);
    for (const ClipboardImage& form : {pngForm(image.png), dibForm(image.dib)}) {
      const IndexClip back = clipFromClipboardImage(form, colours, 15);
      EXPECT_EQ(back.width, w);
      EXPECT_EQ(back.height, h);
      EXPECT_EQ(back.indices, clip.indices) << w << " x " << h;
    }
  }
}

// The bitmap as Windows keeps a CF_DIB: the header's fields, the colour
// table (blue, green, red, 0), the rows bottom up, padded to 4 bytes.
TEST(StudioClipboard, TheBitmapIsAnEightBitDibBottomUp) {
  const Palette colours = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {1, 2, 3}};
  const IndexClip clip = clipOf(3, 2, {0, 1, 2, 3, 2, 1});
  const Bytes dib = encodeClipBitmap(clip, colours);
  Bytes expected = bitmap(3, 2, 8, 0, {}, {}, 4);
  expected[20] = 8;                    // the rows' size
  expected[24] = expected[28] = 0x13;  // 2835 pixels a metre
  expected[25] = expected[29] = 0x0B;
  expected.insert(expected.end(), {30, 20, 10, 0, 60, 50, 40, 0, 90, 80, 70, 0, 3, 2, 1, 0});
  expected.insert(expected.end(), {3, 2, 1, 0, 0, 1, 2, 0});
  EXPECT_EQ(dib, expected);
}

// An index past the colours given (a palette shorter than the format's)
// gets the grey ramp's colour; the PNG's depth holds the largest index.
TEST(StudioClipboard, IndicesPastTheColoursGetTheGreyRamp) {
  const PngImage png = decodePng(clipboardImageOf(clipOf(2, 1, {1, 6}), {{9, 9, 9}}).png);
  EXPECT_EQ(png.bitDepth, 4u);
  ASSERT_EQ(png.palette.size(), 7u);
  EXPECT_EQ(png.palette[0], (Rgba{9, 9, 9, 255}));
  EXPECT_EQ(png.palette[6], (Rgba{102, 102, 102, 255}));
  EXPECT_THROW(clipboardImageOf(clipOf(0, 0, {}), {}), DataError);
  // The smallest depth that holds the largest index, and its ramp's grey.
  const struct {
    std::uint8_t index;
    unsigned depth;
    std::uint8_t grey;
  } depths[] = {{1, 1, 255}, {2, 2, 170}, {3, 2, 255}, {4, 4, 68}, {15, 4, 255}, {16, 8, 16}};
  for (const auto& d : depths) {
    SCOPED_TRACE(static_cast<int>(d.index));
    const PngImage one = decodePng(clipboardImageOf(clipOf(1, 1, {d.index}), {{9, 9, 9}}).png);
    EXPECT_EQ(one.bitDepth, d.depth);
    ASSERT_EQ(one.palette.size(), d.index + 1u);
    EXPECT_EQ(one.palette[d.index], (Rgba{d.grey, d.grey, d.grey, 255}));
  }
}

// Images from other programs, in every form, and what a paste makes of them.
TEST(StudioClipboard, ImagesFromOtherProgramsAreMatchedOrRefused) {
  const Palette colours = sixteen();  // #204030 at index 2 and 5
  const auto bgr = [&](unsigned i) { return Bytes{colours[i].b, colours[i].g, colours[i].r}; };
  const auto rgb = [&](unsigned i) { return Bytes{colours[i].r, colours[i].g, colours[i].b}; };
  const auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // 24-bit, bottom up: the top row is the last; each row padded to 8 bytes.
  const Bytes rows24 = cat({bgr(3), bgr(0), {0, 0}, bgr(5), bgr(1), {0, 0}});
  // 32-bit with bit fields after the header, alpha in no mask; top down.
  const Bytes masks32 = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0};
  const Bytes rows32 = cat({bgr(7), {0}, bgr(2), {0x11}});
  // 16-bit 5-5-5: colours whose channels are 5-bit values widened.
  const Palette fives = {{0, 0, 0}, {255, 0, 0}, {0, 132, 0}, {0, 0, 8}};
  const Bytes rows16 = {0x00, 0x7C, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00};
  // 1-bit and 4-bit indexed bitmaps: their indices, whatever their colours.
  const Bytes table2 = {0, 0, 0, 0, 1, 1, 1, 0};
  const Bytes rows1 = {0xA0, 0, 0, 0};
  const Bytes rows4 = {0xC3, 0x70, 0, 0};
  // PNGs of the colour types: RGB, RGBA (a transparent pixel is index 0),
  // grey, and an indexed one with index 12.
  const Bytes pngRgb = test::makePng(2, 1, 8, 2, test::unfilteredRows(cat({rgb(4), rgb(5)}), 6));
  const Bytes pngRgba =
      test::makePng(2, 1, 8, 6, test::unfilteredRows(cat({rgb(9), {255}, {1, 2, 3, 0}}), 8));
  const Bytes pngGrey = test::makePng(2, 1, 8, 0, test::unfilteredRows({0, 0x40}, 2));
  const Bytes pngIndexed =
      test::makePng(2, 1, 4, 3, test::unfilteredRows({0x1C}, 1), {{"PLTE", Bytes(16 * 3, 7)}});
  const Bytes pngStray =
      test::makePng(2, 2, 8, 2, test::unfilteredRows(cat({rgb(1), rgb(2), rgb(3), {1, 2, 3}}), 6));
  const Bytes pngAlpha = test::makePng(1, 1, 8, 6, test::unfilteredRows(cat({rgb(1), {128}}), 4));
  ClipboardImage decoded;
  decoded.width = 2;
  decoded.height = 1;
  decoded.pixels = {{0, 255, 0, 0}, {colours[6].r, colours[6].g, colours[6].b, 255}};
  ClipboardImage tooMany = decoded;
  tooMany.width = 1u << 12;
  tooMany.height = 1u << 11;  // 8 Mi pixels, its pixels left out
  tooMany.pixels.clear();
  ClipboardImage none;
  none.width = 0;
  none.height = 3;

  struct Case {
    const char* name;
    ClipboardImage image;
    Palette colours;
    unsigned maxIndex;
    std::vector<std::uint8_t> indices;  // empty: refused with `error`
    std::string error;
  };
  const Case cases[] = {
      {"24-bit bitmap, a colour of two indices",
       dibForm(bitmap(2, 2, 24, 0, {}, rows24)),
       colours,
       15,
       {2, 1, 3, 0},
       ""},
      {"32-bit bit fields, top down",
       dibForm(bitmap(2, -1, 32, 3, masks32, rows32)),
       colours,
       15,
       {7, 2},
       ""},
      {"32-bit in a V5 header, alpha mask",
       dibForm(bitmap(1, 1, 32, 3, {}, {0, 0, 0, 0}, 0, 124, {0xFF0000, 0xFF00, 0xFF, 0xFF000000})),
       colours,
       15,
       {0},
       ""},
      {"32-bit in a V3 header, a transparent pixel of no colour of the palette",
       dibForm(bitmap(1, 1, 32, 3, {}, {0x10, 0x20, 0x30, 0}, 0, 56,
                      {0xFF0000, 0xFF00, 0xFF, 0xFF000000})),
       colours,
       15,
       {0},
       ""},
      {"16-bit 5-5-5", dibForm(bitmap(4, 1, 16, 0, {}, rows16)), fives, 3, {1, 2, 3, 0}, ""},
      {"1-bit indices", dibForm(bitmap(3, 1, 1, 0, table2, rows1)), colours, 1, {1, 0, 1}, ""},
      {"1-bit indices, both colours used",
       dibForm(bitmap(3, 1, 1, 0, table2, rows1, 2)),
       colours,
       1,
       {1, 0, 1},
       ""},
      {"4-bit indices, two colours used",
       dibForm(bitmap(3, 1, 4, 0, table2, rows4, 2)),
       colours,
       15,
       {12, 3, 7},
       ""},
      {"4-bit index above 2bpp",
       dibForm(bitmap(3, 1, 4, 0, table2, rows4, 2)),
       colours,
       3,
       {},
       "pixel (0, 0) of the clip has index 12, above 3, the largest this tile format holds"},
      {"RGB PNG, a colour of two indices", pngForm(pngRgb), colours, 15, {4, 2}, ""},
      {"RGBA PNG, a transparent pixel", pngForm(pngRgba), colours, 15, {9, 0}, ""},
      {"grey PNG", pngForm(pngGrey), makeGreyRamp(5), 4, {0, 1}, ""},
      {"indexed PNG", pngForm(pngIndexed), colours, 15, {1, 12}, ""},
      {"indexed PNG, index above 3bpp",
       pngForm(pngIndexed),
       colours,
       7,
       {},
       "pixel (1, 0) of the clip has index 12, above 7, the largest this tile format holds"},
      {"a colour not in the palette",
       pngForm(pngStray),
       colours,
       15,
       {},
       "pixel (1, 1): colour #010203 is not in the palette"},
      {"partly transparent",
       pngForm(pngAlpha),
       colours,
       15,
       {},
       "pixel (0, 0): partly transparent (alpha 128); only opaque or fully transparent pixels "
       "map to indices"},
      {"pixels a toolkit decoded", decoded, colours, 15, {0, 6}, ""},
      {"pixels of more than a paste takes",
       tooMany,
       colours,
       15,
       {},
       "the clipboard's image of 4096 x 2048 pixels is larger than a paste takes (4194304 "
       "pixels)"},
      {"no pixels", none, colours, 15, {}, "the clipboard's image has no pixels"},
      {"a bitmap of no width",
       dibForm(bitmap(0, 4, 8, 0, {}, {})),
       colours,
       15,
       {},
       "the clipboard's bitmap of 0 x 4 pixels has no pixels"},
      {"a huge bitmap with no rows",
       dibForm(bitmap(30000, -30000, 8, 0, {}, {})),
       colours,
       15,
       {},
       "the clipboard's image of 30000 x 30000 pixels is larger than a paste takes (4194304 "
       "pixels)"},
      {"a bitmap that ends early",
       dibForm(bitmap(2, 2, 24, 0, {}, Bytes(15))),
       colours,
       15,
       {},
       "the clipboard's bitmap ends before its last row"},
      {"a run-length bitmap",
       dibForm(bitmap(2, 2, 8, 1, {}, Bytes(64))),
       colours,
       15,
       {},
       "the clipboard's bitmap is compressed (compression 1), which the studio does not read"},
      {"a core header",
       dibForm(Bytes{12, 0, 0, 0, 1, 0, 1, 0, 1, 0, 8, 0}),
       colours,
       15,
       {},
       "the clipboard's bitmap is shorter than its header"},
      {"a header of an unknown size",
       dibForm(bitmap(1, 1, 8, 0, {}, Bytes(4), 0, 44)),
       colours,
       15,
       {},
       "the clipboard's bitmap has a header of 44 bytes, not one the studio reads"},
      {"a 2-bit bitmap",
       dibForm(bitmap(1, 1, 2, 0, {}, Bytes(4))),
       colours,
       15,
       {},
       "the clipboard's bitmap has 2 bits a pixel, not one the studio reads"},
      {"a mask with a gap",
       dibForm(
           bitmap(1, 1, 32, 3, {0x0F, 0xF0, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0}, {})),
       colours,
       15,
       {},
       "the clipboard's bitmap has a colour mask that is not one run of bits"},
      {"too many colours",
       dibForm(bitmap(1, 1, 8, 0, {}, Bytes(4), 257)),
       colours,
       15,
       {},
       "the clipboard's bitmap has a colour table of 257 colours"},
      {"not a PNG", pngForm({1, 2, 3}), colours, 15, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const IndexClip clip = clipFromClipboardImage(c.image, c.colours, c.maxIndex);
      EXPECT_EQ(clip.indices, c.indices);
      EXPECT_FALSE(c.indices.empty()) << "taken";
    } catch (const DataError& error) {
      EXPECT_TRUE(c.indices.empty()) << error.what();
      if (!c.error.empty()) {
        EXPECT_EQ(error.what(), c.error);
      }
    }
  }
}

// A PNG larger than a paste takes is refused by its header, before its
// pixels are decoded (it holds one row of them here).
TEST(StudioClipboard, AHugePngIsRefusedByItsHeader) {
  const Bytes huge = test::makePng(4000, 2000, 8, 2, test::unfilteredRows(Bytes(12000), 12000));
  try {
    clipFromClipboardImage(pngForm(huge), {}, 255);
    FAIL() << "taken";
  } catch (const DataError& error) {
    EXPECT_STREQ(error.what(), "PNG image of 4000 x 2000 pixels: larger than rxk reads");
  }
  ClipboardImage big = dibForm(Bytes(kMaxClipboardBytes + 1));
  EXPECT_THROW(clipFromClipboardImage(big, {}, 255), DataError);
}

// A form of exactly the most bytes a paste takes, and an image of exactly
// the most pixels, are taken; one byte or one row more is refused.
TEST(StudioClipboard, AFormAndAnImageAtTheLimitsAreTaken) {
  const Palette black = {{0, 0, 0}};
  Bytes dib = bitmap(1, 1, 24, 0, {}, {0, 0, 0, 0});  // one black pixel
  dib.resize(kMaxClipboardBytes, 0);
  EXPECT_EQ(clipFromClipboardImage(dibForm(dib), black, 255).indices, Bytes{0});
  dib.push_back(0);
  try {
    clipFromClipboardImage(dibForm(dib), black, 255);
    ADD_FAILURE() << "taken";
  } catch (const DataError& error) {
    EXPECT_STREQ(error.what(), "the clipboard's image takes more than 64 MiB");
  }

  ClipboardImage decoded;
  decoded.width = 2048;
  decoded.height = 2048;  // 4,194,304 pixels
  decoded.pixels.assign(std::size_t{2048} * 2048, Rgba{0, 0, 0, 255});
  EXPECT_EQ(clipFromClipboardImage(decoded, black, 255).indices.size(), 4194304u);
  decoded.height = 2049;
  decoded.pixels.resize(std::size_t{2048} * 2049, Rgba{0, 0, 0, 255});
  try {
    clipFromClipboardImage(decoded, black, 255);
    ADD_FAILURE() << "taken";
  } catch (const DataError& error) {
    EXPECT_STREQ(error.what(),
                 "the clipboard's image of 2048 x 2049 pixels is larger than a paste takes "
                 "(4194304 pixels)");
  }
}

}  // namespace
