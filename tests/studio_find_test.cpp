// Finding graphics in the studio: the raw bytes as 15-bit colour swatches
// and the strip of an entry at its likely widths, drawn into pixels.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "extract/codec/block_decoder.h"
#include "extract/codec/block_pack.h"
#include "extract/common/edit_error.h"
#include "extract/edit/write_back.h"
#include "extract/find/width_finder.h"
#include "extract/rom/pointer_table.h"
#include "extract/rom/rom_image.h"
#include "extract/tiles/palette.h"
#include "sample/sample_tiles.h"
#include "studio/edit/edit_document.h"
#include "studio/image_finds.h"
#include "studio/studio_presenter.h"
#include "studio/swatch_view.h"
#include "studio/tile_view.h"
#include "studio/view_palette.h"
#include "studio/width_strip.h"
#include "tests/rom_builder.h"
#include "tests/studio_fake_ui.h"

namespace {

using namespace rxk;
using namespace rxk::studio;

// The swatch tests expect a full 5-bit channel to widen to a full 8-bit one: the word 0x001F is
// this red, 0x03E0 the green and 0x7C00 the blue.
constexpr Pixel kRed = makePixel(0xFF, 0, 0);
constexpr Pixel kGreen = makePixel(0, 0xFF, 0);
constexpr Pixel kBlue = makePixel(0, 0, 0xFF);
constexpr Pixel kBlack = makePixel(0, 0, 0);

// The buffer starts in an odd colour rather than black, so that a pixel the drawing leaves
// untouched does not pass for one of the four colours above.
PixelBuffer blank(unsigned width, unsigned height) {
  PixelBuffer out;
  out.resize(width, height);
  std::fill(out.pixels.begin(), out.pixels.end(), makePixel(1, 2, 3));
  return out;
}

// Sets just the three parts these tests vary; the rest of the layout keeps its defaults.
ViewLayout swatchLayout(unsigned perRow, unsigned zoom, bool grid = false) {
  ViewLayout layout;
  layout.tilesPerRow = perRow;
  layout.zoom = zoom;
  layout.grid = grid;
  return layout;
}

// Red, green, blue, a word with its top bit set (black, crossed), and a last
// byte without its pair.
const std::vector<std::uint8_t> kSwatchBytes{0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0x00, 0x80, 0x42};

TEST(SwatchView, EachWordIsACellOfItsColour) {
  // Cells are 8 pixels square at zoom 1, so two a row fill x 0 to 15 and the last 8 columns are
  // background. The nine bytes make four whole words and a half one, which falls in cell 4 at (0,
  // 16). The height of 28 cuts the fourth row of cells in half, and that part must be drawn too.
  PixelBuffer out = blank(24, 28);
  drawSwatches(kSwatchBytes, swatchLayout(2, 1), out);
  const struct {
    unsigned x, y;
    Pixel pixel;
  } cases[] = {
      {0, 0, kRed},
      {7, 7, kRed},
      {8, 0, kGreen},
      {15, 7, kGreen},
      {16, 0, kViewBackground},  // right of the cells
      {23, 27, kViewBackground},
      {0, 8, kBlue},
      {7, 15, kBlue},
      {8, 8, kNoColourMark},  // the top bit set: crossed on the diagonal
      {15, 15, kNoColourMark},
      {9, 8, kBlack},
      {8, 15, kBlack},
      {0, 16, kUnstoredLight},  // the byte without its pair
      {1, 16, kUnstoredDark},
      {1, 17, kUnstoredLight},
      {8, 16, kEmptyCell},  // past the bytes
      {0, 24, kEmptyCell},
  };
  for (const auto& c : cases) EXPECT_EQ(out.at(c.x, c.y), c.pixel) << c.x << ", " << c.y;
}

TEST(SwatchView, ZoomAndGridAsTheTilesHaveThem) {
  // Zoom 2 makes a cell 16 pixels wide, and two of them end at x 32, where the background starts.
  // The grid is mixed into the first pixel row and column of a cell, one pixel thick whatever the
  // zoom: (1, 1) and (15, 15) are plain red, and x 16 is the next cell's grid line.
  PixelBuffer out = blank(40, 16);
  drawSwatches(kSwatchBytes, swatchLayout(2, 2, true), out);
  const struct {
    unsigned x, y;
    Pixel pixel;
  } cases[] = {
      {0, 0, mixWithGrid(kRed)},
      {5, 0, mixWithGrid(kRed)},
      {0, 5, mixWithGrid(kRed)},
      {1, 1, kRed},
      {15, 15, kRed},
      {16, 3, mixWithGrid(kGreen)},
      {17, 3, kGreen},
      {32, 0, kViewBackground},
  };
  for (const auto& c : cases) EXPECT_EQ(out.at(c.x, c.y), c.pixel) << c.x << ", " << c.y;
}

TEST(SwatchView, BytesShownAndTheWordUnderAPoint) {
  // A row is 16 words of 2 bytes, so 32 bytes. A row that is partly visible counts as shown:
  // height 8 gives one row, height 9 gives two and so 64 bytes. At zoom 2 a height of 64 holds
  // four rows of 16 pixels, 128 bytes.
  EXPECT_EQ(swatchRowBytes(swatchLayout(16, 1)), 32u);
  EXPECT_EQ(swatchBytesShown(swatchLayout(16, 1), 8), 32u);
  EXPECT_EQ(swatchBytesShown(swatchLayout(16, 1), 9), 64u);
  EXPECT_EQ(swatchBytesShown(swatchLayout(16, 2), 64), 128u);
  EXPECT_EQ(swatchBytesShown(swatchLayout(3, 1), 0), 0u);
  const struct {
    int x, y;
    std::optional<std::size_t> byte;
  } cases[] = {
      {0, 0, 0}, {8, 0, 2}, {9, 9, 6}, {16, 0, std::nullopt}, {-1, 0, std::nullopt}, {0, 23, 8},
  };
  // The answer comes from the layout alone, as no bytes are passed in. Point (9, 9) is column 1 of
  // row 1, cell 3, so byte 6. Points left of the first cell or right of the last in a row give no
  // byte instead of falling into a neighbouring row.
  for (const auto& c : cases)
    EXPECT_EQ(swatchByteAt(swatchLayout(2, 1), c.x, c.y), c.byte) << c.x << ", " << c.y;
}

// Red rises and blue falls with the index, so no two indexes share a colour and a wrong tile
// cannot pass for the right one. Index 1, for example, is (1, 0x80, 254).
std::array<Pixel, 256> indexColours() {
  std::array<Pixel, 256> colours{};
  for (unsigned i = 0; i < 256; ++i)
    colours[i] = makePixel(static_cast<std::uint8_t>(i), 0x80, static_cast<std::uint8_t>(255 - i));
  return colours;
}

TEST(WidthStrip, PanelsGoLeftToRightThenInBandsBelow) {
  const std::vector<unsigned> widths{4, 2, 8, 1, 3};
  // 8 tiles: 4 a row is 2 rows, 2 a row 4, 8 a row 1, 1 a row 8, 3 a row 3.
  const std::vector<StripPanel> panels = layoutWidthStrip(widths, 8, 1, 119, 200);
  const std::vector<StripPanel> expected{
      {4, 6, 6, 32, 16},  {2, 44, 6, 16, 32},  {8, 6, 44, 64, 8},
      {1, 76, 44, 8, 64}, {3, 6, 114, 24, 24},
  };
  EXPECT_EQ(panels, expected);
  // A band that does not fit below is left out; the first panel always is there.
  EXPECT_EQ(layoutWidthStrip(widths, 8, 1, 119, 50).size(), 2u);
  // The first panel is 32 pixels wide and cannot fit into 10 by 10, yet it is kept, so a strip of
  // some widths has something to show even in a tiny view.
  EXPECT_EQ(layoutWidthStrip(widths, 8, 1, 10, 10).size(), 1u);
  // At most kStripRows rows a panel, and zoom scales the cells.
  const std::vector<unsigned> one{1};
  EXPECT_EQ(layoutWidthStrip(one, 100, 2, 400, 400).front(),
            (StripPanel{1, 6, 6, 16, static_cast<unsigned>(kStripRows) * 16}));
  // The result is the panel's index in the strip, not its width. Panel 0 covers x 6 to 37 and y 6
  // to 21, both ends included; x 38 is already in the gap and belongs to no panel.
  EXPECT_EQ(stripPanelAt(panels, 6, 6), 0u);
  EXPECT_EQ(stripPanelAt(panels, 37, 21), 0u);
  EXPECT_EQ(stripPanelAt(panels, 38, 6), std::nullopt);
  EXPECT_EQ(stripPanelAt(panels, 44, 37), 1u);
  EXPECT_EQ(stripPanelAt(panels, 10, 120), 4u);
}

TEST(WidthStrip, EachPanelShowsTheTilesAtItsWidthAndTheChosenOneIsFramed) {
  // Four 8bpp-linear tiles, each all one index (1, 2, 3, 4).
  std::vector<std::uint8_t> bytes;
  // At one byte a pixel a tile is 64 bytes, so each tile is a flat colour and a single pixel tells
  // which tile was drawn there.
  for (std::uint8_t t = 1; t <= 4; ++t) bytes.insert(bytes.end(), 64, t);
  const std::vector<unsigned> widths{2, 4};
  const std::vector<StripPanel> panels = layoutWidthStrip(widths, 4, 1, 100, 60);
  ASSERT_EQ(panels.size(), 2u);  // 2 a row at (6, 6), 4 a row at (28, 6)
  PixelBuffer out = blank(100, 60);
  const std::array<Pixel, 256> colours = indexColours();
  // The same four tiles fall differently in each panel: at 2 a row tile 3 starts the second row at
  // (6, 14), at 4 a row tile 4 ends the first at x 52 to 59. The frame belongs to panel index 1
  // and lies in the gap around it: x 25 to 27 on its left, with background again at 24, so it
  // covers none of the tiles.
  drawWidthStrip(bytes, TileFormat::Linear8, 1, panels, colours, 1, out);
  const struct {
    unsigned x, y;
    Pixel pixel;
  } cases[] = {
      {6, 6, colours[1]},      {14, 6, colours[2]},      {6, 14, colours[3]},
      {14, 21, colours[4]},    {28, 6, colours[1]},      {52, 13, colours[4]},
      {0, 0, kViewBackground}, {27, 6, kStripFrame},     {25, 3, kStripFrame},
      {61, 14, kStripFrame},   {24, 6, kViewBackground}, {40, 20, kViewBackground},
  };
  for (const auto& c : cases) EXPECT_EQ(out.at(c.x, c.y), c.pixel) << c.x << ", " << c.y;
}

TEST(ImageFinds, FreeRunsAreOfferedWithTheFillerTickedAndZerosSaidToBeLiveData) {
  const std::vector<FreeRun> runs{
      {{0x20000, 0x24000}, 0xFF}, {{0x30000, 0x30800}, 0x00}, {{0x40000, 0x40400}, 0x55}};
  // The end of a run is exclusive: 0x24000 - 0x20000 is 0x4000, or 16384 bytes. Of these three
  // runs the $FF one alone arrives ticked. The $55 run stays unticked like the zeros, so a run is
  // not ticked merely for being uniform.
  const FreeSpaceOffer offer = offerFreeSpace(runs);
  ASSERT_EQ(offer.items.size(), 3u);
  EXPECT_EQ(offer.items[0].text, "$020000-$024000  16384 bytes of $FF");
  EXPECT_TRUE(offer.items[0].checked);
  EXPECT_EQ(offer.items[1].text,
            "$030000-$030800  2048 bytes of $00 (zeros: often live data, blank tiles or tables)");
  EXPECT_FALSE(offer.items[1].checked);
  EXPECT_FALSE(offer.items[2].checked);
  EXPECT_NE(offer.message.find("Runs of zeros are often live data"), std::string::npos);
  EXPECT_TRUE(offerFreeSpace({}).items.empty());
}

TEST(ImageFinds, AcceptedRunsFollowTheRangesGivenAndNeverOverlapThem) {
  const std::vector<FreeRun> runs{
      {{0x20000, 0x24000}, 0xFF}, {{0x30000, 0x30800}, 0x00}, {{0x40000, 0x40400}, 0xFF}};
  const std::vector<ByteRange> given{{0x40200, 0x40300}};
  const struct {
    std::vector<bool> ticks;
    std::vector<ByteRange> ranges;
    std::size_t added, leftOut;
  } cases[] = {
      {{false, false, false}, {{0x40200, 0x40300}}, 0, 0},
      {{true, false, false}, {{0x40200, 0x40300}, {0x20000, 0x24000}}, 1, 0},
      {{true, true, true}, {{0x40200, 0x40300}, {0x20000, 0x24000}, {0x30000, 0x30800}}, 2, 1},
  };
  for (const auto& c : cases) {
    // Accepted runs are added after the ranges already given, in their own order. The third run,
    // 0x40000-0x40400, contains the given 0x40200-0x40300, so it is left out whole, not trimmed or
    // split, and counted in leftOut: with all three ticked, two are added and one is not.
    const AcceptedFreeSpace accepted = acceptFreeSpace(given, runs, c.ticks);
    EXPECT_EQ(accepted.ranges, c.ranges);
    EXPECT_EQ(accepted.added, c.added);
    EXPECT_EQ(accepted.leftOut, c.leftOut);
  }
  // No more than a list holds.
  std::vector<ByteRange> full;
  // These ranges are 16 bytes long, 0x1000 apart, and start at 0x100000, above all three runs.
  // None of them overlaps a run, so the refusal below can come only from the list being full.
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(kMaxFreeRanges); ++i)
    full.push_back({0x100000 + i * 0x1000, 0x100000 + i * 0x1000 + 0x10});
  const std::vector<bool> all{true, true, true};
  const AcceptedFreeSpace none = acceptFreeSpace(full, runs, all);
  EXPECT_EQ(none.ranges, full);
  EXPECT_EQ(none.leftOut, 3u);
}

TEST(ImageFinds, StepsGoToTheNextFoundOffsetEitherWay) {
  const std::vector<std::int64_t> offsets{0x100, 0x2A0, 0x8000};
  const struct {
    std::int64_t at;
    int direction;
    std::optional<std::int64_t> to;
  } cases[] = {
      {0, 1, 0x100},
      {0x100, 1, 0x2A0},
      {0x101, 1, 0x2A0},
      {0x8000, 1, std::nullopt},
      {0x9000, -1, 0x8000},
      {0x2A0, -1, 0x100},
      {0x100, -1, std::nullopt},
      {0x2A1, -1, 0x2A0},
  };
  // A step goes strictly past the current offset: from 0x100 forward it gives 0x2A0, not 0x100
  // again, and from 0x2A1 back it gives 0x2A0. The current offset need not be a found one. There
  // is no wrapping at either end, and an empty list gives nothing.
  for (const auto& c : cases)
    EXPECT_EQ(stepFoundOffset(offsets, c.at, c.direction), c.to) << c.at << " " << c.direction;
  EXPECT_EQ(stepFoundOffset({}, 0, 1), std::nullopt);
}

TEST(ImageFinds, WidthStepsFollowTheFindersOrder) {
  const std::vector<WidthGuess> guesses{
      {8, 0.9, true}, {4, 0.5, true}, {16, 0.2, true}, {7, 0.1, false}};
  const struct {
    unsigned current;
    int direction;
    std::optional<unsigned> to;
  } cases[] = {
      {8, 1, 4u}, {4, 1, 16u}, {16, 1, 7u}, {7, 1, std::nullopt},
      {3, 1, 8u}, {3, -1, 7u}, {4, -1, 8u}, {8, -1, std::nullopt},
  };
  // Steps follow the position in the list, not the size of the width: 8, 4, 16, 7. A width that is
  // not listed, such as 3, enters at the first guess going forward and at the last going back.
  // Neither end wraps round.
  for (const auto& c : cases)
    EXPECT_EQ(stepLikelyWidth(guesses, c.current, c.direction), c.to)
        << c.current << " " << c.direction;
  EXPECT_EQ(stepLikelyWidth({}, 8, 1), std::nullopt);
  // 48 tiles at 8 a row are exactly 6 rows. At 7 a row, 6 rows hold 42 tiles and the other 6 need
  // a seventh, so the text counts 7 and calls the last one short. Scores are rounded to two
  // decimals, -0.256 to -0.26, and a single tile is put in the singular.
  EXPECT_EQ(likelyWidthText(guesses[0], 48),
            "8 tiles a row: 6 whole rows of the 48 tiles, score 0.90");
  EXPECT_EQ(likelyWidthText(guesses[3], 48),
            "7 tiles a row: 7 rows, the last one short, score 0.10");
  EXPECT_EQ(likelyWidthText({1, -0.256, true}, 2),
            "1 tile a row: 2 whole rows of the 2 tiles, score -0.26");
}

// An image with entry 1 at 0x30000 and a block the table does not name at
// 0x34000, pointed at from 0x33000 and 0x33008; 0xFF filler at 0x36000-0x38000.
struct FoundImage {
  test::TempDir dir;
  std::string path = dir.file("found.rom");
  test::Bytes hidden = test::tileLikeBytes(4, 768);
  // The block's packed length in the image, known only after packing. The document tests hand it
  // to addFoundBlock, which refuses a length one byte less.
  std::int64_t packed = 0;
  // The whole image as first written, against which a test can show that a save left all other
  // bytes alone.
  test::Bytes before;
  static constexpr std::int64_t kAt = 0x34000;

  FoundImage() {
    const test::Bytes block = packBlock(hidden).bytes;
    packed = static_cast<std::int64_t>(block.size());
    // A pointer is the file offset plus kBankBase, stored in three bytes with the lowest first.
    // For 0x34000 it is 0xC34000, so the bytes are 00 40 C3; the tests below look for these after
    // a save.
    const auto p = static_cast<std::uint32_t>(kAt + kBankBase);
    const test::Bytes pointer{static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
                              static_cast<std::uint8_t>(p >> 16)};
    test::RomBuilder rom;
    rom.addBlock(0, 0x30000, packBlock(test::tileLikeBytes(2, 256)).bytes);
    rom.put(0x33000, pointer).put(0x33008, pointer).put(kAt, block);
    rom.put(0x36000, test::Bytes(0x2000, 0xFF)).resize(0x38000);
    rom.writeTo(path);
    before = rom.bytes();
  }
};

// Decodes straight from the image's bytes and not through the document, so a test sees what was
// really saved. The buffer has a fixed size, and just the first block.size bytes of it belong to
// the block.
test::Bytes blockAt(const test::Bytes& image, std::int64_t offset) {
  RomImage rom(image, "<image>");
  DecodeBuffer buffer{};
  const DecodedBlock block = decodeBlock(rom, offset, buffer);
  return test::Bytes(buffer.begin(), buffer.begin() + block.size);
}

// The found block's bytes replaced whole (as drawing over all of it would).
void replaceFound(EditDocument& doc, int number, const test::Bytes& bytes) {
  // A patch carries the old bytes beside the new ones, so both must have the same length. A failed
  // ASSERT here ends this helper but not the test that called it, which goes on with the document
  // unchanged.
  const auto was = doc.bytes(EditTarget::ofFound(number));
  ASSERT_TRUE(was);
  ASSERT_EQ(was->size(), bytes.size());
  std::vector<BytePatch> patches{{0, test::Bytes(was->begin(), was->end()), bytes}};
  doc.applyPatches(EditTarget::ofFound(number), patches, true);
}

TEST(FoundBlockDocument, AFoundBlockIsEditedAndWrittenBackInPlace) {
  FoundImage image;
  EditDocument doc = EditDocument::open(systemFileServices(), image.path);
  // No value means the block was refused: here for a length one byte short, below for a block the
  // table already names and for an offset added before. A refusal uses up no number, so the first
  // block accepted is 0, the number ofFound then takes.
  EXPECT_EQ(doc.addFoundBlock(FoundImage::kAt, image.packed - 1, {}), std::nullopt);
  EXPECT_EQ(doc.addFoundBlock(0x30000, 16, {}), std::nullopt);  // the entry's block
  ASSERT_EQ(doc.addFoundBlock(FoundImage::kAt, image.packed, {0x33000, 0x33008}), 0);
  EXPECT_EQ(doc.addFoundBlock(FoundImage::kAt, image.packed, {}), std::nullopt);  // twice
  ASSERT_TRUE(doc.bytes(EditTarget::ofFound(0)));
  EXPECT_TRUE(std::ranges::equal(*doc.bytes(EditTarget::ofFound(0)), image.hidden));
  EXPECT_FALSE(doc.hasUnsavedEdits());

  // One byte repeated packs very small, so the new block fits into the room of the old one.
  const test::Bytes plain(image.hidden.size(), 0x11);
  replaceFound(doc, 0, plain);
  EXPECT_TRUE(doc.hasUnsavedEdits());
  EXPECT_EQ(doc.editedFoundBlocks(), std::vector<int>{0});
  EXPECT_TRUE(doc.foundBlockFits(0));
  // With no free ranges given there is nowhere to move to, so the save can succeed only by writing
  // in place.
  doc.save(doc.planWriteBack({}));
  const test::Bytes after = test::readFile(image.path);
  EXPECT_EQ(blockAt(after, FoundImage::kAt), plain);
  // The new block is shorter than the old one. The comparison below starts right after the new
  // length, so it also covers the tail of the old packed bytes, which has to stay as it was and
  // not be cleared.
  const auto newSize = static_cast<std::ptrdiff_t>(packBlock(plain).bytes.size());
  // Only the block's own first bytes changed; the pointers and the rest stay.
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + FoundImage::kAt, image.before.begin()));
  EXPECT_TRUE(std::equal(after.begin() + FoundImage::kAt + newSize, after.end(),
                         image.before.begin() + FoundImage::kAt + newSize));
  EXPECT_FALSE(doc.hasUnsavedEdits());
  EXPECT_EQ(doc.foundBlocks()[0].offset, FoundImage::kAt);
  // The document takes over the length of the block just written, not the one it was added with.
  EXPECT_EQ(doc.foundBlocks()[0].packedLength, newSize);
}

TEST(FoundBlockDocument, ABlockThatOutgrowsItsRoomMovesOnlyWithTheChosenPointers) {
  FoundImage image;
  EditDocument doc = EditDocument::open(systemFileServices(), image.path);
  ASSERT_EQ(doc.addFoundBlock(FoundImage::kAt, image.packed, {0x33000, 0x33008}), 0);
  // Noise gives the packer next to nothing to shorten, so the result is larger than the old packed
  // block. That is what makes the in-place write impossible.
  const test::Bytes noise = test::noiseBytes(5, image.hidden.size());
  replaceFound(doc, 0, noise);
  EXPECT_FALSE(doc.foundBlockFits(0));
  const std::vector<ByteRange> filler{{0x36000, 0x38000}};
  // Free space is given here but no pointer is chosen, and moving the block would leave nothing
  // pointing at it. The save must be refused with an EditError, and the comparison after it shows
  // that the file was not touched, not even in part.
  try {
    doc.save(doc.planWriteBack(filler));
    ADD_FAILURE() << "saved with no pointer chosen";
  } catch (const EditError& error) {
    EXPECT_EQ(error.code(), kFoundBlockRefused);
  }
  EXPECT_EQ(test::readFile(image.path), image.before);
  doc.chooseFoundPointers(0, {0x33008, 0x35000});  // 0x35000 was not found: left out
  EXPECT_EQ(doc.foundBlocks()[0].chosen, std::vector<std::int64_t>{0x33008});
  const WriteBackPlan plan = doc.planWriteBack(filler);
  // The plan's text names the old and the new offset. The block goes to 0x36000, the start of the
  // free range.
  EXPECT_NE(plan.text().find("found  034000  036000"), std::string::npos) << plan.text();
  doc.save(plan);
  const test::Bytes after = test::readFile(image.path);
  EXPECT_EQ(blockAt(after, 0x36000), noise);
  EXPECT_EQ(test::Bytes(after.begin() + 0x33000, after.begin() + 0x33003),
            (test::Bytes{0x00, 0x40, 0xC3}));  // as it was
  EXPECT_EQ(test::Bytes(after.begin() + 0x33008, after.begin() + 0x3300B),
            (test::Bytes{0x00, 0x60, 0xC3}));  // to 0x36000
  EXPECT_EQ(doc.foundBlocks()[0].offset, 0x36000);
  // The pointer at 0x33000 still leads to the old place, so it no longer belongs to the moved
  // block and drops out of its list.
  EXPECT_EQ(doc.foundBlocks()[0].pointers, std::vector<std::int64_t>{0x33008});
  EXPECT_TRUE(std::ranges::equal(*doc.bytes(EditTarget::ofFound(0)), noise));
  EXPECT_FALSE(doc.hasUnsavedEdits());
}

// --- through the presenter and a fake window ---------------------------------

// A 12 x 5 tile picture (4bpp) as entry 1, two palettes of sixteen 15-bit
// colours in ramps at 0x20000 and 0x20400, 0xFF filler at 0x34000-0x36000.
struct FinderImage {
  test::TempDir dir;
  std::string path = dir.file("finds.rom");
  test::Bytes picture;

  // Builds one palette as sixteen little-endian 15-bit words; a different step gives different
  // reds and so a different palette. With step 2, colour 5 has red 10, green 26 and blue 5, the
  // word 0x174A, stored as 4A 17. Blue never exceeds 15, so the top bit is clear in every word.
  static test::Bytes ramp(unsigned step) {
    test::Bytes bytes;
    for (unsigned i = 0; i < 16; ++i) {
      const auto c =
          static_cast<std::uint16_t>(i == 0 ? 0 : (i * step) % 32 | (31 - i) << 5 | i << 10);
      bytes.push_back(static_cast<std::uint8_t>(c));
      bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return bytes;
  }

  FinderImage() {
    sample::Canvas canvas(12, 5);
    for (int y = 0; y < canvas.height(); ++y)
      for (int x = 0; x < canvas.width(); ++x) {
        // Slow waves make neighbouring tiles run smoothly into each other, which lets the finder
        // rank the true width of 12 first. The sum lies between -3 and 3 and is scaled to 0 to 16;
        // the remainder turns a 16 at the very top into index 0. At (0, 0) the sum is 1, which
        // gives index 10.
        const double v = std::sin(x * 0.11) + std::cos(y * 0.07) + std::sin((x + y) * 0.05);
        canvas.set(x, y, static_cast<std::uint8_t>(static_cast<int>((v + 3) / 6 * 16) % 16));
      }
    picture = canvas.planarTiles(4);
    test::RomBuilder rom;
    rom.addBlock(0, 0x30000, packBlock(picture).bytes);
    rom.put(0x20000, ramp(2)).put(0x20400, ramp(3));
    rom.put(0x34000, test::Bytes(0x2000, 0xFF)).resize(0x38000);
    rom.writeTo(path);
  }
};

struct FinderStudio {
  // Declared before the presenter because members are built in this order and the presenter is
  // given a reference to it.
  test::FakeStudioUi ui;
  StudioPresenter presenter{ui, StudioOptions{}};

  explicit FinderStudio(const std::string& path) {
    // The view gets its size before the image is opened. Zoom is set to 1 last, since the tests
    // find their pixels and clicks by cells of 8 pixels.
    presenter.onPaletteBarResized(320, 20);
    presenter.onViewResized(512, 256);
    presenter.onStarted();
    EXPECT_TRUE(presenter.openImage(path));
    presenter.onFieldEdited(Field::kZoom, FieldEdit{1, {}});
  }
  // The key must be reported as handled, even where it changes nothing, as with a step past the
  // last likely width.
  void key(Key key, unsigned modifiers = kNoModifier) {
    EXPECT_TRUE(presenter.onKey(KeyEvent{key, 0, modifiers}));
  }
  void type(char32_t c) { EXPECT_TRUE(presenter.onKey(KeyEvent{Key::kCharacter, c, kNoModifier})); }
  const std::string& text(Field field) { return ui.text(field); }
  int value(Field field) { return ui.value(field); }
};

TEST(StudioFinds, FreeSpaceIsOfferedAndTheFieldChangesOnlyWhenAccepted) {
  FinderImage image;
  FinderStudio studio(image.path);
  EXPECT_TRUE(studio.ui.enabled[Command::kOfferFreeSpace]);
  // Cancelled: the field stays as it was.
  studio.presenter.onCommand(Command::kOfferFreeSpace);
  // No answer was queued, which the fake window treats as a cancel. The question is still
  // recorded, so its contents can be checked.
  ASSERT_EQ(studio.ui.checkQuestions.size(), 1u);
  EXPECT_EQ(studio.text(Field::kFreeRanges), "");
  // Kept as a copy, because the commands further down ask again while this first offer is still in
  // use.
  const test::FakeStudioUi::CheckQuestion offered = studio.ui.checkQuestions[0];
  EXPECT_NE(offered.message.find("Runs of zeros are often live data"), std::string::npos);
  std::vector<std::string> ticked;
  for (const auto& item : offered.items)
    if (item.checked) ticked.push_back(item.text);
  EXPECT_EQ(ticked, std::vector<std::string>{"$034000-$036000  8192 bytes of $FF"});
  for (const auto& item : offered.items)
    if (!item.checked) {
      EXPECT_NE(item.text.find("bytes of $00 (zeros: often live data"), std::string::npos)
          << item.text;
    }
  // Accepted as offered: the filler only.
  studio.ui.checkAnswers.push_back(std::vector<bool>{});
  studio.presenter.onCommand(Command::kOfferFreeSpace);
  EXPECT_EQ(studio.text(Field::kFreeRanges), "$34000-$36000");
  // Again, with nothing ticked: nothing is added, nothing lost.
  studio.ui.checkAnswers.push_back(std::vector<bool>(offered.items.size(), false));
  studio.presenter.onCommand(Command::kOfferFreeSpace);
  EXPECT_EQ(studio.text(Field::kFreeRanges), "$34000-$36000");
}

TEST(StudioFinds, ThePaletteKeysLandOnTheFoundPalettes) {
  FinderImage image;
  FinderStudio studio(image.path);
  const struct {
    char32_t key;
    std::string offset;
  } steps[] = {{'>', "$020000"}, {'>', "$020400"}, {'>', "$020400"},
               {'<', "$020000"}, {'<', "$020000"}, {'>', "$020400"}};
  // The first '>' lands on the first palette, and the next on the second. A further '>' stays
  // there, and '<' stays on the first in the same way: the keys stop at both ends. Each step also
  // makes the image the palette's source.
  for (const auto& step : steps) {
    studio.type(step.key);
    EXPECT_EQ(studio.text(Field::kPaletteOffset), step.offset);
    EXPECT_EQ(studio.value(Field::kPalette), static_cast<int>(PaletteSource::kImage));
  }
  EXPECT_NE(studio.ui.status.find("Found palette 2 of 2 at $020400"), std::string::npos)
      << studio.ui.status;
}

TEST(StudioFinds, TheSwatchViewShowsEachWordAsItsColour) {
  FinderImage image;
  FinderStudio studio(image.path);
  studio.type('c');
  EXPECT_TRUE(studio.ui.checked[Command::kSwatchView]);
  EXPECT_EQ(studio.value(Field::kMode), 1);  // raw bytes
  studio.presenter.onFieldEdited(Field::kOffset, FieldEdit{0, "0x20000"});
  const test::Bytes colours = FinderImage::ramp(2);
  for (unsigned i = 0; i < 16; ++i) {
    const auto word = static_cast<std::uint16_t>(colours[2 * i] | colours[2 * i + 1] << 8);
    const Rgb c = expandColour15(word);
    // At 16 swatches a row the palette's 32 bytes fill exactly the first row. Swatch i starts at x
    // 8 * i, and the pixel 3 in and 3 down lies inside it.
    EXPECT_EQ(studio.ui.view.at(8 * i + 3, 3), makePixel(c.r, c.g, c.b)) << i;
  }
  // The next row is the next 32 bytes: the zeros after the palette.
  EXPECT_EQ(studio.ui.view.at(3, 11), makePixel(0, 0, 0));
  // Down steps a row of swatches; a click takes the palette from a swatch.
  studio.key(Key::kDown);
  EXPECT_EQ(studio.text(Field::kOffset), "$020020");
  studio.key(Key::kUp);
  // A press and release at one point make a click. X 41 is in swatch 5, and 5 words of 2 bytes
  // after 0x20000 give 0x2000A: the palette may start at any word, not just at a found one.
  studio.presenter.onViewMouseDown(8 * 5 + 1, 1, 0, kNoModifier);
  studio.presenter.onViewMouseUp(8 * 5 + 1, 1, 0, kNoModifier);
  EXPECT_EQ(studio.text(Field::kPaletteOffset), "$02000A");
  studio.type('c');
  EXPECT_FALSE(studio.ui.checked[Command::kSwatchView]);
}

TEST(StudioFinds, TheWidthKeysStepThroughTheLikelyWidths) {
  FinderImage image;
  FinderStudio studio(image.path);
  // The finder is asked directly here, so the test follows whatever order it gives and fixes only
  // the best width, 12.
  const std::vector<WidthGuess> guesses = likelyWidths(image.picture, TileFormat::Planar4);
  ASSERT_GE(guesses.size(), 3u);
  EXPECT_EQ(guesses[0].tilesPerRow, 12u);
  EXPECT_EQ(studio.value(Field::kTilesPerRow), 16);
  for (const WidthGuess& guess : guesses) {
    studio.key(Key::kRight, kCtrl);
    EXPECT_EQ(studio.value(Field::kTilesPerRow), static_cast<int>(guess.tilesPerRow));
  }
  studio.key(Key::kRight, kCtrl);  // past the last: it stays
  EXPECT_EQ(studio.value(Field::kTilesPerRow), static_cast<int>(guesses.back().tilesPerRow));
  studio.key(Key::kLeft, kCtrl);
  EXPECT_EQ(studio.value(Field::kTilesPerRow),
            static_cast<int>(guesses[guesses.size() - 2].tilesPerRow));
  // A width set by hand: the keys start again from the best one.
  studio.presenter.onFieldEdited(Field::kTilesPerRow,
                                 FieldEdit{static_cast<int>(guesses[2].tilesPerRow), {}});
  // The width just set by hand is itself one of the guesses, and yet the step goes to the first
  // and not to the one after it. What counts is that it was set by hand.
  studio.key(Key::kRight, kCtrl);
  EXPECT_EQ(studio.value(Field::kTilesPerRow), 12);
  EXPECT_NE(studio.ui.status.find("Likely width 1 of"), std::string::npos) << studio.ui.status;
  // The strip: the first is chosen from a width not among them; Right, Enter.
  studio.presenter.onFieldEdited(Field::kTilesPerRow, FieldEdit{63, {}});
  studio.presenter.onFieldEdited(Field::kTilesPerRow, FieldEdit{64, {}});
  studio.type('w');
  EXPECT_NE(studio.ui.status.find("Likely widths"), std::string::npos) << studio.ui.status;
  // The first panel, 12 tiles wide, shows the entry's first tile at its corner.
  EXPECT_EQ(studio.ui.view.at(kStripGap / 2, kStripGap / 2), kStripFrame);
  studio.key(Key::kRight);
  studio.key(Key::kEnter);
  EXPECT_EQ(studio.value(Field::kTilesPerRow), static_cast<int>(guesses[1].tilesPerRow));
  EXPECT_EQ(studio.ui.status.find("Likely widths"), std::string::npos);
  // A click on the first panel takes its width; Esc leaves the width alone.
  studio.type('w');
  // One pixel inside the first panel on both axes, so the click hits the panel and not its frame.
  studio.presenter.onViewMouseDown(kStripGap + 1, kStripGap + 1, 0, kNoModifier);
  studio.presenter.onViewMouseUp(kStripGap + 1, kStripGap + 1, 0, kNoModifier);
  EXPECT_EQ(studio.value(Field::kTilesPerRow), 12);
  studio.type('w');
  // The choice is moved first, so that Esc has something to throw away: the width must still be
  // the 12 taken by the click.
  studio.key(Key::kRight);
  studio.key(Key::kEscape);
  EXPECT_EQ(studio.value(Field::kTilesPerRow), 12);
}

// The block found at 0x34000 beside the entries: viewed, edited, and written
// back in place, then grown and moved with the one pointer ticked.
TEST(StudioFinds, AFoundBlockIsViewedEditedAndWrittenBackInPlaceOrMoved) {
  FoundImage image;
  // Noise among the filler, to copy over the block so that it grows.
  test::Bytes before = image.before;
  // The noise covers 0x35000 to 0x35800, between the block at 0x34000 and the free range at
  // 0x36000, so neither is disturbed. The file is written again with it, and from here on the
  // local copy is the one to compare with, not image.before.
  const test::Bytes noise = test::noiseBytes(8, 0x800);
  std::copy(noise.begin(), noise.end(), before.begin() + 0x35000);
  test::writeFile(image.path, before);
  FinderStudio studio(image.path);
  // The copy and paste further down have to work without a system clipboard.
  studio.ui.hasSystemClipboard = false;
  EXPECT_TRUE(studio.ui.enabled[Command::kFindBlocks]);
  studio.presenter.onCommand(Command::kFindBlocks);
  std::optional<std::size_t> row;
  for (std::size_t i = 0; i < studio.ui.rows.size(); ++i)
    if (studio.ui.rows[i][0] == "found" && studio.ui.rows[i][2] == "$034000") row = i;
  ASSERT_TRUE(row) << studio.ui.status;
  EXPECT_EQ(*row, 1u);  // right after the table's one entry, the best found
  // The block's address as a pointer holds it: 0x34000 plus kBankBase. The columns after the
  // offset are the pointers found, the packed length and the decoded length.
  EXPECT_EQ(studio.ui.rows[*row][1], "$C34000");
  EXPECT_NE(studio.ui.rows[*row][3].find("2 pointers"), std::string::npos);
  EXPECT_EQ(studio.ui.rows[*row][4], std::to_string(image.packed));
  EXPECT_EQ(studio.ui.rows[*row][5], "768");

  // Viewed as an entry is: its decoded bytes, from its first.
  studio.presenter.onEntrySelected(*row);
  EXPECT_EQ(studio.ui.selectedRow, row);
  EXPECT_EQ(studio.value(Field::kMode), 3);
  EXPECT_NE(studio.ui.status.find("Block found at $034000"), std::string::npos) << studio.ui.status;
  {
    // The expected view is drawn from the known bytes at the size given to onViewResized, and all
    // pixels are compared, so the background around the tiles has to match too. Sixteen greys are
    // filled in and the other colours stay zero.
    PixelBuffer expected;
    expected.resize(512, 256);
    std::array<Pixel, 256> grey{};
    const Palette ramp = makeGreyRamp(16);
    for (std::size_t i = 0; i < 16; ++i) grey[i] = makePixel(ramp[i].r, ramp[i].g, ramp[i].b);
    ViewLayout l;
    l.zoom = 1;
    drawTiles(image.hidden, l, grey, expected);
    EXPECT_EQ(studio.ui.view.pixels, expected.pixels);
  }

  // Exported as an entry is: its sheet, named for its offset.
  const std::string sheet = image.dir.file("found.png");
  // The answer has to be queued before the command, because the file name is asked for while the
  // command runs.
  studio.ui.answers.push_back(sheet);
  studio.presenter.onCommand(Command::kExportSheet);
  ASSERT_FALSE(studio.ui.suggested.empty());
  EXPECT_TRUE(studio.ui.suggested.back().ends_with("found@034000.png"))
      << studio.ui.suggested.back();
  EXPECT_FALSE(test::readFile(sheet).empty());

  // Edited: every pixel index 0, which packs smaller: written in place.
  studio.presenter.onCommand(Command::kToolSelect);
  // The drag covers 128 by 16 pixels, or two rows of 16 tiles. The block's 768 bytes are 24 tiles
  // of 32 bytes, so it is covered whole, and the 8 cells beyond its end are selected with it.
  studio.presenter.onViewMouseDown(0, 0, 0, kNoModifier);
  studio.presenter.onViewMouseMove(127, 15, kNoModifier);
  studio.presenter.onViewMouseUp(127, 15, 0, kNoModifier);
  studio.presenter.onCommand(Command::kDeleteSelection);
  EXPECT_NE(studio.ui.title.find('*'), std::string::npos);
  studio.presenter.onCommand(Command::kSave);
  ASSERT_TRUE(studio.ui.errors.empty()) << studio.ui.errors.front();
  EXPECT_TRUE(studio.ui.checkQuestions.empty());  // it fits: no pointer asked about
  const test::Bytes zeros(768, 0);
  test::Bytes after = test::readFile(image.path);
  EXPECT_EQ(blockAt(after, FoundImage::kAt), zeros);
  const auto smaller = static_cast<std::ptrdiff_t>(packBlock(zeros).bytes.size());
  // Both pointers lie below the block, so this also shows that a write in place leaves them alone.
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + FoundImage::kAt, before.begin()));
  EXPECT_TRUE(std::equal(after.begin() + FoundImage::kAt + smaller, after.end(),
                         before.begin() + FoundImage::kAt + smaller));

  // The noise copied over it: it grows, moves into the free range, and only
  // the pointer ticked follows it.
  studio.presenter.onFieldEdited(Field::kFreeRanges, FieldEdit{0, "$36000-$38000"});
  studio.presenter.onCommand(Command::kRawMode);
  // The same drag as before now takes 32 tiles of noise, 1024 bytes. The block has room for 768 of
  // them, so just the first 24 tiles of the copy end up in it.
  studio.presenter.onFieldEdited(Field::kOffset, FieldEdit{0, "$35000"});
  studio.presenter.onViewMouseDown(0, 0, 0, kNoModifier);
  studio.presenter.onViewMouseMove(127, 15, kNoModifier);
  studio.presenter.onViewMouseUp(127, 15, 0, kNoModifier);
  studio.presenter.onCommand(Command::kCopy);
  studio.presenter.onEntrySelected(*row);
  studio.presenter.onCommand(Command::kPaste);
  studio.key(Key::kEnter);
  // Queued before the save, which asks the question while it runs. The ticks go by the order of
  // the items: the pointer at 0x33000 stays, the one at 0x33008 follows the block.
  studio.ui.checkAnswers.push_back(std::vector<bool>{false, true});
  studio.presenter.onCommand(Command::kSave);
  ASSERT_TRUE(studio.ui.errors.empty()) << studio.ui.errors.front();
  // One question in all: this save asked it, and the save in place before it did not.
  ASSERT_EQ(studio.ui.checkQuestions.size(), 1u);
  const auto& asked = studio.ui.checkQuestions[0].items;
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].text, "the pointer at $033000");
  EXPECT_EQ(asked[1].text, "the pointer at $033008");
  const test::Bytes edited(noise.begin(), noise.begin() + 768);
  const test::Bytes grown = test::readFile(image.path);
  EXPECT_EQ(blockAt(grown, 0x36000), edited);
  EXPECT_EQ(test::Bytes(grown.begin() + 0x33000, grown.begin() + 0x33003),
            (test::Bytes{0x00, 0x40, 0xC3}));  // not ticked: as it was
  EXPECT_EQ(test::Bytes(grown.begin() + 0x33008, grown.begin() + 0x3300B),
            (test::Bytes{0x00, 0x60, 0xC3}));  // ticked: to 0x36000
  // The file is compared with its state after the first save, in three pieces that leave out just
  // the 3 bytes of the ticked pointer, 0x33008 to 0x3300A, and the new block at 0x36000. The old
  // block stays readable at 0x34000, which the unticked pointer still needs.
  const auto moved = static_cast<std::ptrdiff_t>(packBlock(edited).bytes.size());
  // Nothing else changed: not the entry, not the old block's bytes.
  EXPECT_TRUE(std::equal(grown.begin(), grown.begin() + 0x33008, after.begin()));
  EXPECT_TRUE(
      std::equal(grown.begin() + 0x3300B, grown.begin() + 0x36000, after.begin() + 0x3300B));
  EXPECT_TRUE(
      std::equal(grown.begin() + 0x36000 + moved, grown.end(), after.begin() + 0x36000 + moved));
  // The list shows it where it now lies.
  EXPECT_EQ(studio.ui.rows[*row][2], "$036000");
}

}  // namespace
