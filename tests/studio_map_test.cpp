// The image map's strip: its columns and the bytes they show, the drawing
// pixel by pixel (each kind's colour, a tiny item, the marker), and the
// presenter through a fake window (a click selects the entry or moves the
// raw view, the status bar names what lies under the mouse, the strip after
// a plan).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "extract/codec/block_pack.h"
#include "extract/common/number_text.h"
#include "extract/rom/pointer_table.h"
#include "studio/edit/map_strip.h"
#include "studio/studio_image.h"
#include "studio/studio_presenter.h"
#include "tests/rom_builder.h"
#include "tests/studio_fake_ui.h"

namespace rxk::studio {
namespace {

using test::Bytes;

// --- the columns ---------------------------------------------------------------

TEST(MapStrip, ColumnsSplitTheFileEvenlyAndEveryByteHasOne) {
  // A file of `size` bytes is laid over `width` columns, and the cases cover a strip narrower than
  // the file, as wide as it, and wider, where several columns must show the same byte.
  struct Case {
    std::int64_t size;
    unsigned width;
  };
  // The pairs 97 over 96 and 96 over 97 sit just either side of one byte a column, where a
  // rounding slip in the split would show first. Sizes stay small because the loops below try each
  // non-empty range, about half a million of them for 1000 bytes.
  for (const Case c : {Case{1, 1}, Case{1, 7}, Case{5, 13}, Case{13, 5}, Case{64, 64},
                       Case{1000, 3}, Case{97, 96}, Case{96, 97}}) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, " + std::to_string(c.width) + " columns");
    EXPECT_FALSE(stripColumnBytes(c.size, c.width, -1));
    EXPECT_FALSE(stripColumnBytes(c.size, c.width, static_cast<int>(c.width)));
    EXPECT_EQ(stripColumnBytes(c.size, c.width, 0)->begin, 0);
    EXPECT_EQ(stripColumnBytes(c.size, c.width, static_cast<int>(c.width) - 1)->end, c.size);
    // Every range's columns are exactly those showing one of its bytes.
    for (std::int64_t b = 0; b < c.size; ++b)
      for (std::int64_t e = b + 1; e <= c.size; ++e) {
        // With b < e and e no larger than the file, the range holds at least one byte of it, so an
        // empty answer here is a failure, and `columns` may be dereferenced after the check.
        const auto columns = stripColumns(c.size, c.width, {b, e});
        ASSERT_TRUE(columns);
        for (unsigned x = 0; x < c.width; ++x) {
          const ByteRange shown = *stripColumnBytes(c.size, c.width, static_cast<int>(x));
          // Both ranges are half-open, so two that merely touch do not overlap: a column showing
          // bytes 0 to 3 has end 4 and must stay out of a range that begins at 4.
          const bool overlaps = shown.begin < e && b < shown.end;
          ASSERT_EQ(overlaps, columns->first <= x && x <= columns->second)
              << "range " << b << "-" << e << ", column " << x;
        }
      }
    // Columns follow each other; narrower than a byte, they repeat it.
    for (unsigned x = 1; x < c.width; ++x) {
      const ByteRange before = *stripColumnBytes(c.size, c.width, static_cast<int>(x) - 1);
      const ByteRange here = *stripColumnBytes(c.size, c.width, static_cast<int>(x));
      // The first half demands no gap and no overlap between neighbours. The second is allowed
      // only when there are more columns than bytes, as with 5 bytes over 13 columns, where a
      // neighbour may start at the same byte again.
      EXPECT_TRUE(here.begin == before.end || (c.width > c.size && here.begin == before.begin));
    }
  }
}

TEST(MapStrip, ColumnsOfAHugeFileAndOfNothing) {
  // At 2^62 bytes a plain 64-bit product of size and column overflows (times 512 it would be
  // 2^71), so these checks hold only if the split avoids that product. Each of the 1024 columns
  // covers 2^52 bytes.
  constexpr std::int64_t kHuge = std::int64_t{1} << 62;
  EXPECT_EQ(stripColumnBytes(kHuge, 1024, 1023)->end, kHuge);
  EXPECT_EQ(stripColumnBytes(kHuge, 1024, 512)->begin, kHuge / 2);
  EXPECT_EQ(stripColumns(kHuge, 1024, {kHuge - 1, kHuge}), (std::pair{1023u, 1023u}));
  EXPECT_FALSE(stripColumnBytes(0, 10, 0));
  EXPECT_FALSE(stripColumns(0, 10, {0, 5}));
  // The range starts at offset 100, one past the last byte of a 100-byte file, so no column shows
  // any of it.
  EXPECT_FALSE(stripColumns(100, 10, {100, 200}));  // past the file
  EXPECT_FALSE(stripColumns(100, 0, {0, 5}));
  // Only bytes 0 to 4 of the range exist, and with 10 bytes a column they all lie in column 0.
  EXPECT_EQ(stripColumns(100, 10, {-50, 5}), (std::pair{0u, 0u}));  // clipped
}

// --- the drawing ---------------------------------------------------------------

MapItem item(MapItemKind kind, ByteRange range, std::vector<int> entries = {}, bool moved = false,
             std::int64_t roomLeft = 0) {
  // The defaults let a map list just what matters to it: no entries, not moved, no room left.
  return {kind, range, std::move(entries), moved, roomLeft};
}

// A map of 200 bytes, drawn one byte a column.
ImageMap smallMap() {
  // Two overlaps are deliberate. The new block at 100-120 comes after the free range it lies in,
  // while the moved block at 160-170 comes before the freed range over the same bytes. The drawing
  // test expects the new block and the moved block on top, so neither "first item wins" nor "last
  // item wins" would satisfy both.
  ImageMap map;
  map.imageSize = 200;
  map.items = {
      item(MapItemKind::kTable, {0, 10}),
      item(MapItemKind::kBlock, {20, 40}, {1}),
      item(MapItemKind::kBlock, {40, 60}, {2}),
      item(MapItemKind::kBlock, {60, 80}, {3, 4}),
      item(MapItemKind::kFreeRange, {100, 150}, {}, false, 30),
      item(MapItemKind::kNewBlock, {100, 120}, {1}),
      item(MapItemKind::kBlock, {160, 170}, {5}, true),
      item(MapItemKind::kFreed, {160, 170}),
      item(MapItemKind::kFreed, {175, 180}),
  };
  return map;
}

// The buffer gets its size before the call because drawImageMap is told no other width or height.
// Without `marked`, no marker is asked for.
PixelBuffer drawnMap(const ImageMap& map, unsigned width, unsigned height,
                     std::vector<ByteRange> marked = {}) {
  PixelBuffer out;
  out.resize(width, height);
  drawImageMap(map, marked, out);
  return out;
}

TEST(MapStrip, DrawsEachKindInItsColourOverTheWholeHeight) {
  const ImageMap map = smallMap();
  // 200 columns for 200 bytes, so the offsets in the table below serve as column numbers too.
  const PixelBuffer strip = drawnMap(map, 200, 12);
  struct Expect {
    std::int64_t from, to;
    StripKind kind;
    bool alternate;
  };
  // The flag picks the second shade, which tells neighbours of one kind apart: the block at 40-60
  // is the second plain block. The freed range at 175-180 takes it as well, although the first
  // freed range, at 160-170, is hidden under the moved block. The block of entries 3 and 4 is a
  // kind of its own and starts with the first shade.
  const Expect expected[] = {
      {0, 10, StripKind::kTable, false},        {10, 20, StripKind::kUnused, false},
      {20, 40, StripKind::kBlock, false},       {40, 60, StripKind::kBlock, true},
      {60, 80, StripKind::kSharedBlock, false}, {80, 100, StripKind::kUnused, false},
      {100, 120, StripKind::kNewBlock, false},  {120, 150, StripKind::kFreeRange, false},
      {150, 160, StripKind::kUnused, false},    {160, 170, StripKind::kMoved, false},
      {170, 175, StripKind::kUnused, false},    {175, 180, StripKind::kFreed, true},
      {180, 200, StripKind::kUnused, false},
  };
  for (const Expect& e : expected)
    for (std::int64_t x = e.from; x < e.to; ++x)
      for (unsigned y = 0; y < strip.height; ++y)
        ASSERT_EQ(strip.at(static_cast<unsigned>(x), y), stripColour(e.kind, e.alternate))
            << "column " << x << ", row " << y;
  // Every kind has a colour of its own, and the shades differ.
  std::vector<Pixel> colours;
  // The kinds are cast from 0 up to kNewBlock, so one added to the enum after kNewBlock would
  // escape this check unless the bound moves with it.
  for (int k = 0; k <= static_cast<int>(StripKind::kNewBlock); ++k)
    for (const bool alternate : {false, true})
      colours.push_back(stripColour(static_cast<StripKind>(k), alternate));
  // unique() drops only equal neighbours, hence the sort. It returns the leftover tail, and a tail
  // that begins at end() means no colour occurred twice.
  std::ranges::sort(colours);
  EXPECT_EQ(std::ranges::unique(colours).begin(), colours.end());
  // The marker must differ from each shade too, or a marked column could not be told from its
  // item.
  EXPECT_EQ(std::ranges::find(colours, kStripMarker), colours.end());
}

TEST(MapStrip, MarksTheSelectedBytesAtTheTopAndBottomRows) {
  const ImageMap map = smallMap();
  // Entry 1 has its block at 20-40 and its new block at 100-120. At 2 bytes a column these are
  // columns 10 to 19 and 50 to 59, the ones the loop below expects to be marked.
  const PixelBuffer strip = drawnMap(map, 100, 24, entryRanges(map, 1));  // 2 bytes a column
  EXPECT_EQ(entryRanges(map, 1), (std::vector<ByteRange>{{20, 40}, {100, 120}}));
  const unsigned rows = stripMarkerRows(24);
  EXPECT_EQ(rows, 4u);
  for (unsigned x = 0; x < 100; ++x) {
    const bool marked = (x >= 10 && x < 20) || (x >= 50 && x < 60);
    for (unsigned y = 0; y < 24; ++y) {
      // With 4 marker rows of 24, the edges are rows 0 to 3 and 20 to 23, which leaves the item's
      // own colour in the rows between.
      const bool edge = y < rows || y >= 24 - rows;
      if (marked && edge)
        ASSERT_EQ(strip.at(x, y), kStripMarker) << x << "," << y;
      else
        ASSERT_EQ(strip.at(x, y), strip.at(x, 12)) << x << "," << y;
    }
  }
  EXPECT_EQ(strip.at(15, 12), stripColour(StripKind::kBlock));
  EXPECT_EQ(strip.at(55, 12), stripColour(StripKind::kNewBlock));
  // Too low for a marker: the colours only.
  const PixelBuffer thin = drawnMap(map, 100, 2, entryRanges(map, 1));
  EXPECT_EQ(thin.at(15, 0), stripColour(StripKind::kBlock));
  // A sixth of the height, and one row from 3 rows on.
  const std::pair<unsigned, unsigned> heights[] = {{0, 0},  {2, 0},  {3, 1}, {5, 1},
                                                   {11, 1}, {12, 2}, {24, 4}};
  // The division rounds down, so 11 rows give 1 and 12 give 2. Heights 3 to 5 would give 0 by
  // division alone and are raised to 1.
  for (const auto& [height, markers] : heights)
    EXPECT_EQ(stripMarkerRows(height), markers) << height;
  // Three rows are the least that hold a marker at both edges and still leave one row between them
  // for the colour.
  const PixelBuffer low = drawnMap(map, 100, 3, entryRanges(map, 1));
  EXPECT_EQ(low.at(15, 0), kStripMarker);
  EXPECT_EQ(low.at(15, 1), stripColour(StripKind::kBlock));
  EXPECT_EQ(low.at(15, 2), kStripMarker);
}

TEST(MapStrip, AnItemNarrowerThanAPixelStillShows) {
  ImageMap map;
  // 4 MiB over 256 columns is 0x4000 bytes a column, so the items of one or two bytes below fill
  // only a tiny part of theirs.
  map.imageSize = 4 << 20;
  map.items = {
      item(MapItemKind::kFreeRange, {0x100000, 0x200000}),
      item(MapItemKind::kBlock, {0x150001, 0x150003}, {7}),         // 2 bytes in 16 KiB a column
      item(MapItemKind::kFreeRange, {0x300000, 0x300001}),          // 1 byte alone
      item(MapItemKind::kNewBlock, {(4 << 20) - 1, 4 << 20}, {7}),  // the last byte
  };
  const PixelBuffer strip = drawnMap(map, 256, 24, {{0x150001, 0x150003}});
  // 0x150001 / 0x4000 is column 84. It is covered by the large free range as well, so the two-byte
  // block must win the whole column from it while columns 83 and 85 stay free.
  const unsigned block = 0x150001 / 0x4000;
  EXPECT_EQ(strip.at(block, 12), stripColour(StripKind::kBlock));
  EXPECT_EQ(strip.at(block, 0), kStripMarker);
  EXPECT_EQ(strip.at(block - 1, 12), stripColour(StripKind::kFreeRange));
  EXPECT_EQ(strip.at(block + 1, 12), stripColour(StripKind::kFreeRange));
  // The marker is widened to a whole column like the block, but must not spill into the next one.
  EXPECT_EQ(strip.at(block + 1, 0), stripColour(StripKind::kFreeRange));
  // The lone byte falls in column 192 and gets the second shade, being the second free range of
  // the map.
  EXPECT_EQ(strip.at(0x300000 / 0x4000, 12), stripColour(StripKind::kFreeRange, true));
  EXPECT_EQ(strip.at(0x300000 / 0x4000 + 1, 12), stripColour(StripKind::kUnused));
  EXPECT_EQ(strip.at(255, 12), stripColour(StripKind::kNewBlock));
  // The items under a column, at the strip's edges too.
  EXPECT_EQ(stripItemsAt(map, 256, block).size(), 2u);
  EXPECT_EQ(stripItemsAt(map, 256, 255).size(), 1u);
  EXPECT_TRUE(stripItemsAt(map, 256, 0).empty());
  // Column 256 is one past the last; like -1, it must give an empty list rather than the items at
  // the nearest edge.
  EXPECT_TRUE(stripItemsAt(map, 256, 256).empty());
  EXPECT_TRUE(stripItemsAt(map, 256, -1).empty());
}

// A block rewritten in place has not moved; one placed elsewhere has.
TEST(MapStrip, OnlyABlockPlacedElsewhereIsMoved) {
  // Two entries with blocks of 0x100 bytes at 0x30000 and 0x31000. In the plan the first is
  // rewritten where it is with 0x80 bytes, and the second goes to 0x33000 with 0x200.
  std::vector<PlacementEntry> entries(2);
  for (int i = 0; i < 2; ++i) {
    PlacementEntry& e = entries[static_cast<std::size_t>(i)];
    e.number = i + 1;
    e.slotOffset = kTableStart + 4 * i;
    e.blockOffset = 0x30000 + 0x1000 * i;
    e.packedLength = 0x100;
  }
  PlacementPlan plan;
  plan.imageSize = 0x34000;
  plan.placements = {
      {1, kTableStart, 0x30000, 0x100, 0x30000, 0x80, PlacementRule::kInPlace, -1},
      {2, kTableStart + 4, 0x31000, 0x100, 0x33000, 0x200, PlacementRule::kFreeRange, 0}};
  // What the plan gives up: the last 0x80 bytes of the first block, and the whole old place of the
  // second.
  plan.freedRanges = {{0x30080, 0x30100}, {0x31000, 0x31100}};
  const std::vector<FreeRangeRoom> room = {{{0x33000, 0x34000}, 0x1000 - 0x200}};
  const ImageMap map = buildImageMap(0x34000, entries, {{0x33000, 0x34000}}, &plan, &room);
  // 0x340 columns for 0x34000 bytes make 0x100 bytes a column, so an offset's column is the offset
  // without its last two hex digits: 0x31000 is column 0x310.
  const PixelBuffer strip = drawnMap(map, 0x340, 4);
  // This column holds the rewritten block and the freed bytes behind it, and the new block's
  // colour has to win.
  EXPECT_EQ(strip.at(0x300, 2), stripColour(StripKind::kNewBlock));
  EXPECT_EQ(strip.at(0x310, 2), stripColour(StripKind::kMoved));
  EXPECT_FALSE(map.itemsAt(0x30000)[0]->moved);
  // 0x33300 lies behind the new block's end at 0x33200, so the free range is the item found there.
  // It keeps 0xE00 of its 0x1000 bytes.
  EXPECT_EQ(map.itemsAt(0x33300)[0]->roomLeft, 0x1000 - 0x200);
}

// --- the presenter ---------------------------------------------------------------

Bytes pattern(std::uint8_t seed, std::size_t size) {
  // Sixteen bytes equal to the seed, then 32 that climb slowly, and so on, which gives packBlock
  // both runs and changing data. With seed 3, bytes 0 to 15 are 3 and byte 16 is 48 >> 3 = 6;
  // larger values keep their low 8 bits.
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i)
    data[i] = static_cast<std::uint8_t>((i / 16 % 3 == 0) ? seed : (i * seed) >> 3);
  return data;
}

// Three entries, the second and third sharing a block, room at
// 0x33000-0x34000, and a strip of one column for each 256 bytes.
constexpr std::int64_t kImageSize = 0x34000;
// 0x34000 / 256 is 832 with nothing left over. columnOf() relies on this: a changed size that is
// no multiple of 256 would make its answers drift from the strip's own split.
constexpr unsigned kStripWidth = kImageSize / 256;
constexpr unsigned kStripHeight = 24;

int columnOf(std::int64_t offset) {
  return static_cast<int>(offset / 256);
}

// A presenter with the image open in a fake window. Tests act through `studio->` and read the
// outcome from `studio.ui`. The member order matters: `path` is made from `dir`, and the
// presenter, declared last, is destroyed before the window it was given.
struct MapStudio {
  test::TempDir dir;
  std::string path = dir.file("game.rom");
  test::FakeStudioUi ui;
  std::unique_ptr<StudioPresenter> presenter;

  MapStudio() {
    test::RomBuilder rom;
    rom.addBlock(0, 0x30000, packBlock(pattern(3, 1024)).bytes);
    rom.addBlock(1, 0x31000, packBlock(pattern(5, 512)).bytes);
    // Slot 2 gets the address of slot 1's block, which makes entries 2 and 3 share it. Slots count
    // from 0 and entries from 1, and a slot holds the file offset plus kBankBase.
    rom.setSlot(2, kBankBase + 0x31000);
    rom.put(0x33000, Bytes(0x1000, 0xEE));
    rom.resize(kImageSize);
    rom.writeTo(path);
    presenter = std::make_unique<StudioPresenter>(ui, StudioOptions{});
    presenter->onPaletteBarResized(320, 20);
    presenter->onViewResized(256, 128);
    // The strip's size is reported before the image is opened; the helpers below count on this
    // exact width and height.
    presenter->onImageMapResized(kStripWidth, kStripHeight);
    presenter->onStarted();
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed open
    // is only recorded here.
    EXPECT_TRUE(presenter->openImage(path));
  }
  StudioPresenter* operator->() { return presenter.get(); }
  // The middle row is free of markers (4 rows at each edge of 24), so this reads the item's colour
  // whether it is selected or not.
  Pixel colourAt(std::int64_t offset) {
    return ui.imageMap.at(static_cast<unsigned>(columnOf(offset)), kStripHeight / 2);
  }
  // Row 0 belongs to the marker when there is one.
  bool markedAt(std::int64_t offset) {
    return ui.imageMap.at(static_cast<unsigned>(columnOf(offset)), 0) == kStripMarker;
  }
};

TEST(StudioImageMap, ShowsTheFileAndMarksTheSelectedEntry) {
  MapStudio studio;
  ASSERT_EQ(studio.ui.imageMap.width, kStripWidth);
  ASSERT_EQ(studio.ui.imageMap.height, kStripHeight);
  // The table starts in the middle of a column, at $02D536. 0x100 further on, the column lies
  // wholly inside the table.
  EXPECT_EQ(studio.colourAt(kTableStart + 0x100), stripColour(StripKind::kTable));
  EXPECT_EQ(studio.colourAt(0x30000), stripColour(StripKind::kBlock));
  EXPECT_EQ(studio.colourAt(0x31000), stripColour(StripKind::kSharedBlock));
  EXPECT_EQ(studio.colourAt(0x20000), stripColour(StripKind::kUnused));
  // No test step selected anything: opening the image already selects the first entry.
  EXPECT_TRUE(studio.markedAt(0x30000));
  EXPECT_FALSE(studio.markedAt(0x31000));
  // The free ranges typed show at once.
  studio->onFieldEdited(Field::kFreeRanges, {0, "0x33000-0x34000"});
  EXPECT_EQ(studio.colourAt(0x33800), stripColour(StripKind::kFreeRange));
}

TEST(StudioImageMap, AClickSelectsTheEntryThereAndStepsThroughASharedBlock) {
  MapStudio studio;
  // Rows count from 0, so row 1 is entry 2, the first to use the shared block. Further clicks on
  // the same column go on to entry 3 and then back to entry 2.
  studio->onImageMapClick(columnOf(0x31000), 10, 0, 0);
  EXPECT_EQ(studio.ui.selectedRow, std::optional<std::size_t>(1));
  EXPECT_TRUE(studio.markedAt(0x31000));
  EXPECT_FALSE(studio.markedAt(0x30000));
  studio->onImageMapClick(columnOf(0x31000), 10, 0, 0);
  EXPECT_EQ(studio.ui.selectedRow, std::optional<std::size_t>(2));
  studio->onImageMapClick(columnOf(0x31000), 10, 0, 0);
  EXPECT_EQ(studio.ui.selectedRow, std::optional<std::size_t>(1));
  studio->onImageMapClick(columnOf(0x30000), 10, 0, 0);
  EXPECT_EQ(studio.ui.selectedRow, std::optional<std::size_t>(0));
  // Nothing there, another button, or past the strip: the selection stays.
  studio->onImageMapClick(columnOf(0x20000), 10, 0, 0);
  // The same place with button 0 would select entry 2, so the unchanged row shows that the button
  // was looked at.
  studio->onImageMapClick(columnOf(0x31000), 10, 1, 0);
  studio->onImageMapClick(static_cast<int>(kStripWidth), 10, 0, 0);
  studio->onImageMapClick(-1, 10, 0, 0);
  EXPECT_EQ(studio.ui.selectedRow, std::optional<std::size_t>(0));
}

TEST(StudioImageMap, AClickInRawModeMovesTheViewThereKeepingItsPhase) {
  MapStudio studio;
  studio->onCommand(Command::kRawMode);
  // 0x25 is 37, which is one tile of 32 bytes and 5 bytes more.
  studio->onFieldEdited(Field::kOffset, {0, "0x25"});  // 4 bits a pixel: 32-byte tiles, phase 5
  // The column begins at 0x31000, a multiple of 32, and the phase of 5 is added to it, giving
  // 0x31005.
  studio->onImageMapClick(columnOf(0x31000), 3, 0, 0);
  EXPECT_EQ(studio.ui.text(Field::kOffset), "$031005");
  EXPECT_TRUE(studio.markedAt(0x31005));
  // In raw mode the mark follows the view's offset and no longer the selected entry.
  EXPECT_FALSE(studio.markedAt(0x30000));
  studio->onImageMapClick(0, 3, 0, 0);
  EXPECT_EQ(studio.ui.text(Field::kOffset), "$000005");
  studio->onImageMapClick(static_cast<int>(kStripWidth) - 1, 3, 0, 0);
  EXPECT_EQ(studio.ui.text(Field::kOffset), formatDollarHex(kImageSize - 256 + 5));
}

TEST(StudioImageMap, TheStatusBarNamesWhatLiesUnderTheMouse) {
  MapStudio studio;
  studio->onImageMapMouseMove(columnOf(0x31000), 5);
  // The text is compared only up to "$031" because the block's end depends on how well packBlock
  // did. The column's own range names its last byte, $0310FF.
  EXPECT_TRUE(studio.ui.status.starts_with(
      "Image map: offset $031000-$0310FF · shared block of entries 2, 3 $031000-$031"))
      << studio.ui.status;
  studio->onImageMapMouseMove(columnOf(kTableStart), 5);
  // Here the second number is one past the last byte: $02D916 less $02D536 is 992.
  EXPECT_NE(studio.ui.status.find("pointer table $02D536-$02D916 (992 bytes)"), std::string::npos)
      << studio.ui.status;
  studio->onImageMapMouseMove(columnOf(0x20000), 5);
  EXPECT_EQ(studio.ui.status, "Image map: offset $020000-$0200FF · no block");
  studio->onImageMapMouseLeave();
  // When the mouse leaves, the line about the selected entry comes back.
  EXPECT_TRUE(studio.ui.status.starts_with("Entry 1 (block $030000)")) << studio.ui.status;
}

TEST(StudioImageMap, AfterApplyTheStripShowsThePlanUntilTheEditsChange) {
  MapStudio studio;
  studio->onFieldEdited(Field::kFreeRanges, {0, "0x33000-0x34000"});
  studio->onEntrySelected(1);  // entry 2: its block is shared, so any change moves it
  studio->onCommand(Command::kToolPencil);
  // A press and release at one point is a stroke of a single dot, enough to count as a change.
  studio->onViewMouseDown(5, 5, 0, 0);
  studio->onViewMouseUp(5, 5, 0, 0);
  // The star in the title shows that the stroke changed something. Without a change there is
  // nothing to move, so the test stops here if it is missing.
  ASSERT_NE(studio.ui.title.find('*'), std::string::npos);
  EXPECT_EQ(studio.colourAt(0x33000), stripColour(StripKind::kFreeRange));

  studio->onCommand(Command::kWriteBackPlan);
  ASSERT_EQ(studio.ui.reports.size(), 1u);
  EXPECT_EQ(studio.colourAt(0x33000), stripColour(StripKind::kNewBlock));
  EXPECT_EQ(studio.colourAt(0x33F00), stripColour(StripKind::kFreeRange));
  // Entry 3 still uses the old block, yet it shows as moved since entry 2 leaves it.
  EXPECT_EQ(studio.colourAt(0x31000), stripColour(StripKind::kMoved));
  EXPECT_EQ(studio.colourAt(0x30000), stripColour(StripKind::kBlock));
  // The selected entry is marked at both its places, the planned one and the one it has in the
  // image.
  EXPECT_TRUE(studio.markedAt(0x33000));  // entry 2's new block
  EXPECT_TRUE(studio.markedAt(0x31000));
  studio->onImageMapMouseMove(columnOf(0x33000), 5);
  EXPECT_NE(studio.ui.status.find("new block of entry 2 $033000-"), std::string::npos)
      << studio.ui.status;
  EXPECT_NE(studio.ui.status.find(" bytes left"), std::string::npos);
  EXPECT_TRUE(studio.ui.status.ends_with(" · after the plan")) << studio.ui.status;
  studio->onImageMapMouseLeave();

  // An undo changes the edits: the strip is the image's again.
  studio->onCommand(Command::kUndo);
  // No command withdraws the plan; the undo alone must bring the image's own strip back.
  EXPECT_EQ(studio.colourAt(0x33000), stripColour(StripKind::kFreeRange));
  EXPECT_EQ(studio.colourAt(0x31000), stripColour(StripKind::kSharedBlock));
  // Applied again and saved: the saved image's blocks, entry 2 now alone at
  // its new place.
  studio->onCommand(Command::kRedo);
  studio->onCommand(Command::kWriteBackPlan);
  EXPECT_EQ(studio.colourAt(0x33000), stripColour(StripKind::kNewBlock));
  studio->onCommand(Command::kSave);
  ASSERT_TRUE(studio.ui.errors.empty()) << studio.ui.errors[0];
  // After the save the block belongs to the image and is drawn as a plain block, no longer as a
  // new one.
  EXPECT_EQ(studio.colourAt(0x33000), stripColour(StripKind::kBlock));
  // Only entry 3 is left here, so the block is no longer shared. It is the second plain block in
  // the file, after 0x30000, and so takes the second shade; the one at 0x33000 is the third and
  // returns to the first.
  EXPECT_EQ(studio.colourAt(0x31000), stripColour(StripKind::kBlock, true));
}

}  // namespace
}  // namespace rxk::studio
