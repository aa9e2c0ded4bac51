// The studio's editor without a window: canvases of indices over tile
// bytes, every tool, selections, copy and paste, and the undo history of
// every kind of step.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "extract/codec/block_pack.h"
#include "extract/common/data_error.h"
#include "extract/common/error_codes.h"
#include "extract/common/io_error.h"
#include "extract/entries/entry_files.h"
#include "extract/rom/file_services.h"
#include "extract/tiles/palette.h"
#include "extract/tiles/tile_format.h"
#include "png/png_sheet.h"
#include "studio/edit/canvas_tools.h"
#include "studio/edit/edit_document.h"
#include "studio/edit/edit_history.h"
#include "studio/edit/index_canvas.h"
#include "tests/rom_builder.h"

namespace rxk::studio {
namespace {

using test::Bytes;

Bytes noise(std::uint32_t seed, std::size_t size) {
  return test::noiseBytes(seed, size);
}

// The sheet's pixel (x, y) of `bytes` drawn `perRow` tiles a row.
unsigned sheetPixel(const Bytes& bytes, TileFormat format, unsigned perRow, unsigned x,
                    unsigned y) {
  const Sheet sheet = bytesToSheet(bytes, format, perRow).value();
  return sheet.indices[std::size_t{y} * sheet.size.width + x];
}

TEST(IndexCanvas, ShowsEachFormatAsTheSheetDoes) {
  for (const TileFormat format : kTileFormats) {
    SCOPED_TRACE(std::string(tileFormatName(format)));
    const Bytes bytes = noise(7, tileBytes(format) * 11);
    const IndexCanvas canvas(bytes, {format, 4, TileArrangement::k8x8});
    const Sheet sheet = bytesToSheet(bytes, format, 4).value();
    ASSERT_EQ(canvas.width(), sheet.size.width);
    ASSERT_EQ(canvas.height(), sheet.size.height);
    for (unsigned y = 0; y < canvas.height(); ++y)
      for (unsigned x = 0; x < canvas.width(); ++x)
        ASSERT_EQ(canvas.index({int(x), int(y)}), sheet.indices[y * sheet.size.width + x])
            << x << "," << y;
    // Cells past the eleventh tile hold no pixel.
    EXPECT_FALSE(canvas.editable({3 * 8, 2 * 8}));
    EXPECT_TRUE(canvas.editable({2 * 8 + 7, 2 * 8 + 7}));
  }
}

TEST(IndexCanvas, LaysSpritesOutInSpriteOrder) {
  struct Case {
    TileArrangement arrangement;
    unsigned perRow;
    // Tiles of the first cells, row by row: 4 cells a row, 4 rows.
    std::vector<std::size_t> tiles;
  };
  const Case cases[] = {
      {TileArrangement::k16x16, 4, {0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23}},
      {TileArrangement::k8x16, 4, {0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23}},
      {TileArrangement::k16x16, 2, {0, 1, 16, 17, 2, 3, 18, 19}},
      {TileArrangement::k8x8, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
  };
  for (const Case& c : cases) {
    const IndexCanvas canvas(Bytes(32 * 64), {TileFormat::Planar8, c.perRow, c.arrangement});
    const unsigned columns = canvas.width() / 8;
    for (std::size_t i = 0; i < c.tiles.size(); ++i) {
      const auto tile = canvas.tileAtCell(static_cast<unsigned>(i % columns), i / columns);
      ASSERT_TRUE(tile);
      EXPECT_EQ(*tile, c.tiles[i]) << "cell " << i;
      const CanvasPoint origin = canvas.tileOrigin(*tile);
      EXPECT_EQ(origin, (CanvasPoint{int(i % columns * 8), int(i / columns * 8)}));
    }
  }
  // With 16 tiles a row, 16x16 sprites give the plain picture.
  const Bytes bytes = noise(3, 64 * 32);
  const IndexCanvas sprites(bytes, {TileFormat::Planar4, 16, TileArrangement::k16x16});
  for (unsigned y = 0; y < sprites.height(); ++y)
    for (unsigned x = 0; x < sprites.width(); ++x)
      ASSERT_EQ(sprites.index({int(x), int(y)}), sheetPixel(bytes, TileFormat::Planar4, 16, x, y));
}

// One pixel changed in every format, at every place of a tile: the sheet of
// the new bytes differs from the old in exactly that pixel.
TEST(IndexCanvas, AnEditChangesOnlyThePixelItTouches) {
  for (const TileFormat format : kTileFormats) {
    SCOPED_TRACE(std::string(tileFormatName(format)));
    const Bytes bytes = noise(11, tileBytes(format) * 6);
    const CanvasLayout layout{format, 3, TileArrangement::k8x8};
    for (const CanvasPoint p : {CanvasPoint{0, 0}, CanvasPoint{13, 5}, CanvasPoint{23, 15}}) {
      IndexCanvas canvas(bytes, layout);
      const unsigned was = canvas.index(p);
      const auto index = static_cast<std::uint8_t>((was + 1) & canvas.maxIndex());
      const PixelChange change{p, index};
      const std::vector<TilePatch> patches = canvas.apply(std::span(&change, 1));
      ASSERT_EQ(patches.size(), 1u);
      EXPECT_EQ(canvas.index(p), index);
      const Sheet before = bytesToSheet(bytes, format, 3).value();
      const Sheet after = bytesToSheet(canvas.bytes(), format, 3).value();
      std::size_t differ = 0;
      for (std::size_t i = 0; i < before.indices.size(); ++i)
        differ += before.indices[i] != after.indices[i];
      EXPECT_EQ(differ, 1u);
      EXPECT_EQ(after.indices[std::size_t(p.y) * after.size.width + std::size_t(p.x)], index);
      // Only the touched tile's bytes change.
      const std::size_t size = tileBytes(format);
      for (std::size_t i = 0; i < bytes.size(); ++i)
        if (i / size != patches[0].tile) {
          ASSERT_EQ(canvas.bytes()[i], bytes[i]);
        }
    }
  }
}

// An entry of 100 bytes as 4bpp: three tiles and 4 bytes of a fourth, which
// hold rows 0 and 1 of planes 0 and 1 only: no pixel of it has every bit.
// As 2bpp: six tiles and 4 bytes: rows 0 and 1 of the seventh are whole.
TEST(IndexCanvas, APartialLastTileTakesOnlyThePixelsItStores) {
  const Bytes bytes = noise(5, 100);
  const IndexCanvas four(bytes, {TileFormat::Planar4, 16, TileArrangement::k8x8});
  EXPECT_EQ(four.tileCount(), 4u);
  EXPECT_TRUE(four.editable({23, 7}));
  EXPECT_FALSE(four.editable({24, 0}));

  IndexCanvas two(bytes, {TileFormat::Planar2, 16, TileArrangement::k8x8});
  for (int y = 0; y < 8; ++y)
    for (int x = 48; x < 56; ++x) EXPECT_EQ(two.editable({x, y}), y < 2) << x << "," << y;
  const PixelChange changes[] = {{{50, 1}, 3}, {{50, 2}, 3}};
  const auto patches = two.apply(changes);
  EXPECT_EQ(two.bytes().size(), 100u);
  EXPECT_EQ(two.index({50, 1}), 3u);
  EXPECT_EQ(two.index({50, 2}), 0u);  // refused: nothing would keep it
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0].after.size(), 4u);
}

TEST(CanvasTools, LineStepsOnePixelAtATime) {
  const std::vector<CanvasPoint> expected = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}};
  EXPECT_EQ(linePoints({0, 0}, {5, 2}), expected);
  std::vector<CanvasPoint> back = linePoints({5, 2}, {0, 0});
  EXPECT_EQ(back.size(), expected.size());
  EXPECT_EQ(back.front(), (CanvasPoint{5, 2}));
  EXPECT_EQ(back.back(), (CanvasPoint{0, 0}));
  EXPECT_EQ(linePoints({3, 3}, {3, 3}), (std::vector<CanvasPoint>{{3, 3}}));
  // Where the line passes half way between two pixels, Bresenham's steps
  // both ways at once.
  EXPECT_EQ(linePoints({0, 0}, {4, 2}),
            (std::vector<CanvasPoint>{{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}));
  EXPECT_EQ(linePoints({0, 0}, {4, 1}),
            (std::vector<CanvasPoint>{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}));
  EXPECT_EQ(linePoints({0, 0}, {0, 9}).size(), 10u);
}

TEST(CanvasTools, FloodFillKeepsToItsRegionAcrossTiles) {
  // Two tiles side by side, 8bpp, all 0, with a wall of index 5 at column 10
  // (in the second tile) from top to bottom.
  Bytes bytes(2 * 64, 0);
  IndexCanvas canvas(bytes, {TileFormat::Linear8, 2, TileArrangement::k8x8});
  std::vector<PixelChange> wall;
  for (int y = 0; y < 8; ++y) wall.push_back({{10, y}, 5});
  canvas.apply(wall);
  canvas.apply(floodFill(canvas, {0, 0}, 7));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(canvas.index({x, y}), x < 10 ? 7u : x == 10 ? 5u : 0u) << x << "," << y;
  // Not through a diagonal gap: a pixel enclosed on its four sides.
  IndexCanvas diag(Bytes(64, 0), {TileFormat::Linear8, 1, TileArrangement::k8x8});
  diag.apply(std::vector<PixelChange>{{{1, 0}, 1}, {{0, 1}, 1}});
  diag.apply(floodFill(diag, {0, 0}, 2));
  EXPECT_EQ(diag.index({0, 0}), 2u);
  EXPECT_EQ(diag.index({1, 1}), 0u);
  EXPECT_TRUE(floodFill(diag, {0, 0}, 2).empty());  // already that index
  EXPECT_TRUE(floodFill(diag, {99, 0}, 2).empty());
}

// A small image: entries 1 (512 bytes of 4bpp tiles) and 2 (256 bytes).
struct EditScene {
  test::TempDir dir;
  std::string path = dir.file("game.rom");
  Bytes first = noise(1, 512);
  Bytes second = noise(2, 256);
  EditScene() {
    test::RomBuilder rom;
    rom.addBlock(0, 0x30000, packBlock(first).bytes);
    rom.addBlock(1, 0x31000, packBlock(second).bytes);
    rom.put(0x32000, Bytes(64, 0x11));  // where a palette lies
    rom.writeTo(path);
  }
  EditDocument open() const { return EditDocument::open(systemFileServices(), path); }
};

const CanvasLayout k4bpp{TileFormat::Planar4, 4, TileArrangement::k8x8};

TEST(CanvasEditor, EachToolIsOneStepAndUndoes) {
  EditScene scene;
  EditDocument doc = scene.open();
  CanvasEditor editor(doc, EditTarget::ofEntry(1), k4bpp);
  const Bytes start = scene.first;

  const CanvasPoint stroke[] = {{0, 0}, {5, 0}, {5, 3}};
  ASSERT_TRUE(editor.pencil(stroke, 9));
  for (int x = 0; x <= 5; ++x) EXPECT_EQ(editor.canvas().index({x, 0}), 9u);
  for (int y = 0; y <= 3; ++y) EXPECT_EQ(editor.canvas().index({5, y}), 9u);
  EXPECT_EQ(editor.eyedropper({5, 2}), 9u);
  ASSERT_TRUE(editor.line({0, 10}, {31, 10}, 3));
  ASSERT_TRUE(editor.fill({0, 20}, 4));
  EXPECT_EQ(editor.eyedropper({0, 20}), 4u);
  ASSERT_TRUE(editor.flipTileAt({9, 9}, FlipDirection::kHorizontal));
  EXPECT_EQ(doc.history().size(), 4u);
  EXPECT_EQ(doc.history().undoName(), "Flip tile");
  EXPECT_TRUE(doc.hasUnsavedEdits());
  EXPECT_EQ(doc.editedEntries(), std::vector<int>{1});

  std::vector<Bytes> states;
  while (doc.history().canUndo()) {
    states.push_back(Bytes(doc.bytes(EditTarget::ofEntry(1))->begin(),
                           doc.bytes(EditTarget::ofEntry(1))->end()));
    ASSERT_TRUE(doc.undo());
  }
  EXPECT_TRUE(std::ranges::equal(*doc.bytes(EditTarget::ofEntry(1)), start));
  EXPECT_EQ(editor.canvas().bytes(), start);
  EXPECT_FALSE(doc.hasUnsavedEdits());
  for (auto it = states.rbegin(); it != states.rend(); ++it) {
    ASSERT_TRUE(doc.redo());
    EXPECT_EQ(editor.canvas().bytes(), *it);
  }
  EXPECT_FALSE(doc.redo());
  // A pencil on what is already there is no step.
  const CanvasPoint same[] = {{0, 0}};
  EXPECT_FALSE(editor.pencil(same, 9));
  EXPECT_EQ(doc.history().size(), 4u);
  // An index the format cannot hold changes nothing.
  EXPECT_FALSE(editor.pencil(same, 200));
}

// A view scrolled to byte 37 of an entry: its canvas starts there, and an
// edit changes the entry's bytes from there on, nothing before.
TEST(CanvasEditor, ACanvasFromAnOffsetEditsTheBytesShown) {
  EditScene scene;
  EditDocument doc = scene.open();
  const EditTarget shown = EditTarget::ofEntry(1, 37);
  CanvasEditor editor(doc, shown, {TileFormat::Linear8, 2, TileArrangement::k8x8});
  EXPECT_EQ(editor.canvas().bytes().size(), 512u - 37u);
  EXPECT_EQ(editor.eyedropper({1, 0}), scene.first[38]);
  const CanvasPoint at[] = {{1, 0}};
  ASSERT_TRUE(editor.pencil(at, static_cast<std::uint8_t>(scene.first[38] ^ 0xFF)));
  const auto now = *doc.bytes(EditTarget::ofEntry(1));
  for (std::size_t i = 0; i < now.size(); ++i)
    EXPECT_EQ(now[i], i == 38 ? scene.first[38] ^ 0xFF : scene.first[i]) << i;
  EXPECT_FALSE(doc.bytes(EditTarget::ofEntry(1, 513)));
  EXPECT_FALSE(doc.bytes(EditTarget::ofEntry(1, 500, 13)));
  EXPECT_TRUE(doc.bytes(EditTarget::ofEntry(1, 500, 12)));
}

TEST(CanvasEditor, TileFlipsMirrorTheTileInPlace) {
  EditScene scene;
  EditDocument doc = scene.open();
  CanvasEditor editor(doc, EditTarget::ofEntry(1), k4bpp);
  const IndexCanvas before = editor.canvas();
  ASSERT_TRUE(editor.flipTileAt({12, 3}, FlipDirection::kVertical));  // tile 1
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 32; ++x) {
      const bool inTile = x >= 8 && x < 16;
      EXPECT_EQ(editor.canvas().index({x, y}), before.index({x, inTile ? 7 - y : y}));
    }
  ASSERT_TRUE(editor.flipTileAt({12, 3}, FlipDirection::kVertical));
  EXPECT_EQ(editor.canvas().bytes(), before.bytes());
}

TEST(CanvasEditor, ASelectionMovesFlipsAndDeletes) {
  EditScene scene;
  EditDocument doc = scene.open();
  CanvasEditor editor(doc, EditTarget::ofEntry(1), k4bpp);
  const IndexCanvas before = editor.canvas();
  const CanvasRect rect{2, 3, 5, 4};
  editor.select(rect);

  // A drag of three moves is one step, made from where the drag started.
  ASSERT_TRUE(editor.moveSelection(4, 0));
  ASSERT_TRUE(editor.moveSelection(4, 1));
  ASSERT_TRUE(editor.moveSelection(1, 1));
  EXPECT_EQ(doc.history().size(), 1u);
  EXPECT_EQ(editor.selection(), (CanvasRect{11, 5, 5, 4}));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      unsigned want = before.index({x, y});
      if (rect.contains({x, y})) want = 0;
      if (editor.selection()->contains({x, y})) want = before.index({x - 9, y - 2});
      ASSERT_EQ(editor.canvas().index({x, y}), want) << x << "," << y;
    }
  // The pixels the drag passed over came back.
  EXPECT_EQ(editor.canvas().index({8, 3}), before.index({8, 3}));

  ASSERT_TRUE(editor.flipSelection(FlipDirection::kHorizontal));
  EXPECT_EQ(editor.canvas().index({11, 5}), before.index({6, 3}));
  ASSERT_TRUE(editor.flipSelection(FlipDirection::kVertical));
  EXPECT_EQ(editor.canvas().index({11, 5}), before.index({6, 6}));
  ASSERT_TRUE(editor.deleteSelection());
  EXPECT_EQ(editor.canvas().index({13, 7}), 0u);
  EXPECT_EQ(doc.history().size(), 4u);
  // A move after another step is a step of its own.
  ASSERT_TRUE(editor.moveSelection(0, 8));
  EXPECT_EQ(doc.history().size(), 5u);
  while (doc.undo()) {
  }
  EXPECT_EQ(editor.canvas().bytes(), before.bytes());
}

// A paste floats over the pixels: dragged, it takes its clip along and the
// pixels under it come back where it leaves, all one step; Esc (cancel)
// takes it back whole with the selection before it; dropped, it stays.
TEST(CanvasEditor, APasteFloatsOverThePixelsUntilDroppedOrCancelled) {
  EditScene scene;
  EditDocument doc = scene.open();
  CanvasEditor editor(doc, EditTarget::ofEntry(1), k4bpp);
  const IndexCanvas before = editor.canvas();
  IndexClip clip{3, 2, {1, 2, 3, 4, 5, 6}};
  editor.select({20, 10, 2, 2});
  ASSERT_TRUE(editor.paste(clip, {4, 4}));
  EXPECT_TRUE(editor.floating());
  ASSERT_TRUE(editor.moveSelection(5, 0));
  ASSERT_TRUE(editor.moveSelection(1, 2));
  EXPECT_EQ(doc.history().size(), 1u);
  EXPECT_EQ(editor.selection(), (CanvasRect{10, 6, 3, 2}));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const CanvasPoint p{x, y};
      const unsigned want =
          editor.selection()->contains(p) ? clip.at(x - 10, y - 6) : before.index(p);
      ASSERT_EQ(editor.canvas().index(p), want) << x << "," << y;
    }
  // Cancelled: the pixels as before the paste, the selection as it was.
  ASSERT_TRUE(editor.cancelFloating());
  EXPECT_FALSE(editor.floating());
  EXPECT_EQ(editor.canvas().bytes(), before.bytes());
  EXPECT_EQ(editor.selection(), (CanvasRect{20, 10, 2, 2}));

  // Dropped: it stays, and a drag then moves the pixels as a selection does.
  ASSERT_TRUE(editor.paste(clip, {0, 0}));
  editor.dropFloating();
  EXPECT_FALSE(editor.floating());
  ASSERT_TRUE(editor.moveSelection(0, 4));
  EXPECT_EQ(editor.canvas().index({0, 0}), 0u);  // left behind, as a selection leaves
  EXPECT_EQ(editor.canvas().index({2, 5}), clip.at(2, 1));
}

// Undo and Redo bring the selection back with the pixels: a paste undone
// takes its marquee away, redone brings it back; a move undone puts the
// marquee where the move began.
TEST(CanvasEditor, UndoAndRedoBringTheSelectionBack) {
  EditScene scene;
  EditDocument doc = scene.open();
  CanvasEditor editor(doc, EditTarget::ofEntry(1), k4bpp);
  const IndexCanvas before = editor.canvas();
  IndexClip clip{2, 2, {7, 7, 7, 7}};
  ASSERT_TRUE(editor.paste(clip, {8, 8}));
  ASSERT_TRUE(editor.undo());
  EXPECT_EQ(editor.canvas().bytes(), before.bytes());
  EXPECT_EQ(editor.selection(), std::nullopt);
  ASSERT_TRUE(editor.redo());
  EXPECT_EQ(editor.selection(), (CanvasRect{8, 8, 2, 2}));
  EXPECT_EQ(editor.canvas().index({9, 9}), 7u);
  editor.select({0, 0, 4, 4});
  ASSERT_TRUE(editor.moveSelection(3, 3));
  ASSERT_TRUE(editor.moveSelection(1, 0));
  ASSERT_TRUE(editor.undo());
  EXPECT_EQ(editor.selection(), (CanvasRect{0, 0, 4, 4}));
  ASSERT_TRUE(editor.redo());
  EXPECT_EQ(editor.selection(), (CanvasRect{4, 3, 4, 4}));
  // A step this editor did not make leaves the selection alone.
  doc.setPaletteColour(0x32000, 0, 0x1234);
  ASSERT_TRUE(editor.undo());
  EXPECT_EQ(editor.selection(), (CanvasRect{4, 3, 4, 4}));
}

// The selection around each step is kept with the document: a canvas made
// again for the same entry and layout (as the studio makes one after a
// save) brings it back on Undo and Redo; one of another layout or entry
// leaves its own alone.
TEST(CanvasEditor, ACanvasMadeAgainBringsTheSelectionBackToo) {
  EditScene scene;
  EditDocument doc = scene.open();
  {
    CanvasEditor editor(doc, EditTarget::ofEntry(1), k4bpp);
    editor.select({0, 0, 4, 4});
    ASSERT_TRUE(editor.moveSelection(3, 2));
  }
  {
    CanvasEditor other(doc, EditTarget::ofEntry(1), {TileFormat::Planar4, 2, k4bpp.arrangement});
    other.select({1, 1, 2, 2});
    ASSERT_TRUE(other.undo());
    EXPECT_EQ(other.selection(), (CanvasRect{1, 1, 2, 2}));
    ASSERT_TRUE(other.redo());
  }
  CanvasEditor again(doc, EditTarget::ofEntry(1), k4bpp);
  ASSERT_TRUE(again.undo());
  EXPECT_EQ(again.selection(), (CanvasRect{0, 0, 4, 4}));
  ASSERT_TRUE(again.redo());
  EXPECT_EQ(again.selection(), (CanvasRect{3, 2, 4, 4}));
}

TEST(CanvasEditor, PasteKeepsIndicesAcrossFormatsAndModes) {
  EditScene scene;
  EditDocument doc = scene.open();
  // Copied from a 2bpp view of entry 2...
  CanvasEditor from(doc, EditTarget::ofEntry(2), {TileFormat::Planar2, 4, TileArrangement::k8x8});
  from.select({0, 0, 8, 8});
  const IndexClip clip = *from.copySelection();
  EXPECT_LE(largestIndex(clip), 3u);
  // ...into a 4bpp entry and into the file's raw bytes as 8bpp-linear.
  CanvasEditor into(doc, EditTarget::ofEntry(1), k4bpp);
  ASSERT_TRUE(into.paste(clip, {3, 2}));
  EXPECT_EQ(into.selection(), (CanvasRect{3, 2, 8, 8}));
  CanvasEditor raw(doc, EditTarget::raw(0x32000, 64),
                   {TileFormat::Linear8, 1, TileArrangement::k8x8});
  ASSERT_TRUE(raw.paste(clip, {0, 0}));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(into.canvas().index({x + 3, y + 2}), clip.at(x, y));
      EXPECT_EQ(raw.canvas().index({x, y}), clip.at(x, y));
      EXPECT_EQ(doc.image()[0x32000 + std::size_t(y) * 8 + std::size_t(x)], clip.at(x, y));
    }

  // A clip of 4bpp indices into 2bpp: refused, naming the first pixel too deep.
  CanvasEditor deep(doc, EditTarget::ofEntry(1), k4bpp);
  deep.select({0, 0, 16, 8});
  IndexClip wide = *deep.copySelection();
  wide.indices.assign(wide.indices.size(), 1);
  wide.indices[17] = 12;
  try {
    from.paste(wide, {0, 0});
    FAIL() << "pasted";
  } catch (const DataError& error) {
    EXPECT_STREQ(
        error.what(),
        "pixel (1, 1) of the clip has index 12, above 3, the largest this tile format holds");
  }
  EXPECT_EQ(doc.history().size(), 2u);
}

TEST(CanvasEditor, APastedImageIsMatchedThroughThePalette) {
  const Palette palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 0, 0}};
  const std::vector<Rgba> pixels = {
      {255, 0, 0, 255}, {0, 255, 0, 255}, {9, 9, 9, 0}, {0, 0, 0, 255}};
  const IndexClip clip = clipFromImage(pixels, 2, 2, palette);
  EXPECT_EQ(clip.indices, (std::vector<std::uint8_t>{1, 2, 0, 0}));  // lowest index; transparent 0
  const std::vector<Rgba> stray = {
      {255, 0, 0, 255}, {0, 255, 0, 255}, {1, 2, 3, 255}, {7, 7, 7, 255}};
  try {
    clipFromImage(stray, 2, 2, palette);
    FAIL() << "matched";
  } catch (const DataError& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("(0, 1)"), std::string::npos) << text;
    EXPECT_NE(text.find("#010203"), std::string::npos) << text;
  }
  EXPECT_THROW(clipFromImage(pixels, 3, 2, palette), DataError);
}

TEST(EditDocument, PaletteColoursAreStoredAsTheImageStoresThem) {
  EditScene scene;
  EditDocument doc = scene.open();
  EXPECT_EQ(doc.paletteColour(0x32000, 3), 0x1111);
  doc.setPaletteColour(0x32000, 3, 0x7C1F);  // blue 31, red 31
  EXPECT_EQ(doc.image()[0x32006], 0x1F);
  EXPECT_EQ(doc.image()[0x32007], 0x7C);
  EXPECT_EQ(expandColour15(doc.paletteColour(0x32000, 3)), (Rgb{255, 0, 255}));
  EXPECT_EQ(doc.history().undoName(), "Palette colour 3");
  doc.setPaletteColour(0x32000, 3, 0x7C1F);  // the same colour: no step
  EXPECT_EQ(doc.history().size(), 1u);
  ASSERT_TRUE(doc.undo());
  EXPECT_EQ(doc.image(), doc.savedImage());
  EXPECT_FALSE(doc.hasUnsavedEdits());
  ASSERT_TRUE(doc.redo());
  EXPECT_EQ(doc.paletteColour(0x32000, 3), 0x7C1F);
}

TEST(EditDocument, AnImportedSheetReplacesTheEntryAndUndoes) {
  EditScene scene;
  EditDocument doc = scene.open();
  const Bytes tiles = noise(9, 300);
  const std::vector<std::uint8_t> png = encodeSheetPng(tiles, TileFormat::Planar2, 8, {});
  doc.importSheet(2, png, {}, "new.png");
  EXPECT_TRUE(std::ranges::equal(*doc.bytes(EditTarget::ofEntry(2)), tiles));
  EXPECT_EQ(doc.history().undoName(), "Import new.png");
  ASSERT_TRUE(doc.undo());
  EXPECT_TRUE(std::ranges::equal(*doc.bytes(EditTarget::ofEntry(2)), scene.second));
  ASSERT_TRUE(doc.redo());
  EXPECT_EQ(doc.bytes(EditTarget::ofEntry(2))->size(), 300u);
  try {
    doc.importSheet(2, Bytes{1, 2, 3}, {}, "bad.png");
    FAIL() << "imported";
  } catch (const DataError& error) {
    EXPECT_EQ(error.file(), "bad.png");
  }
  EXPECT_EQ(doc.history().size(), 1u);
}

// Files are read whole up to a limit: a larger image or sheet is refused
// with its name (no more than the limit and a byte read); one of exactly the
// limit is read.
TEST(EditDocument, FilesPastTheirLimitAreRefusedByName) {
  EditScene scene;
  const std::string huge = scene.dir.file("huge.rom");
  test::writeFile(huge, Bytes{});
  std::filesystem::resize_file(huge, kMaxEditedImage + 1);  // sparse: no disk used
  try {
    EditDocument::open(systemFileServices(), huge);
    FAIL() << "opened";
  } catch (const IoError& error) {
    EXPECT_EQ(error.code(), kEditImageTooLarge);
    EXPECT_EQ(error.file(), huge);
  }
  EditDocument doc = scene.open();
  const std::string sheet = scene.dir.file("huge.png");
  test::writeFile(sheet, Bytes{});
  std::filesystem::resize_file(sheet, kMaxSheetFile + 1);
  try {
    doc.importSheetFile(1, sheet, {});
    FAIL() << "imported";
  } catch (const IoError& error) {
    EXPECT_EQ(error.code(), kImportTooLarge);
    EXPECT_EQ(error.file(), sheet);
  }
  std::filesystem::resize_file(sheet, kMaxSheetFile);  // read, and then no PNG
  EXPECT_THROW(doc.importSheetFile(1, sheet, {}), DataError);
  EXPECT_EQ(doc.history().size(), 0u);
}

TEST(EditHistory, HasNoSmallLimitAndKnowsTheSavedPoint) {
  EditScene scene;
  EditDocument doc = scene.open();
  CanvasEditor editor(doc, EditTarget::ofEntry(1), k4bpp);
  for (int i = 0; i < 5000; ++i) {
    const CanvasPoint p[] = {{i % 32, i / 32 % 32}};
    editor.pencil(p, static_cast<std::uint8_t>(i / 1024 % 2 == 0 ? 15 : 14));
  }
  const std::size_t steps = doc.history().size();
  EXPECT_GT(steps, 4000u);
  for (std::size_t i = 0; i < steps; ++i) ASSERT_TRUE(doc.undo());
  EXPECT_FALSE(doc.undo());
  EXPECT_EQ(editor.canvas().bytes(), scene.first);
  EXPECT_TRUE(doc.history().atSavedPoint());
  ASSERT_TRUE(doc.redo());
  EXPECT_FALSE(doc.history().atSavedPoint());
  ASSERT_TRUE(doc.undo());
  // A new step after undoing: the steps undone are gone.
  const CanvasPoint p[] = {{31, 31}};
  ASSERT_TRUE(editor.pencil(p, 1));
  EXPECT_EQ(doc.history().size(), 1u);
  EXPECT_FALSE(doc.history().canRedo());
}

// A step that counts how often it is done, and leaves the document alone.
class CountedStep final : public EditCommand {
 public:
  explicit CountedStep(int& done) : done_(done) {}
  std::string name() const override { return "step"; }
  void execute(EditDocument&) override { ++done_; }
  void undo(EditDocument&) override { --done_; }

 private:
  int& done_;
};

TEST(EditHistory, AStepAmendedAfterASaveIsNoLongerTheSavedOne) {
  EditScene scene;
  EditDocument doc = scene.open();
  int done = 0;
  EditHistory history;
  history.execute(doc, std::make_unique<CountedStep>(done));
  history.markSaved();
  history.amendLast(doc, std::make_unique<CountedStep>(done));
  EXPECT_EQ(done, 1);
  EXPECT_EQ(history.size(), 1u);
  EXPECT_FALSE(history.atSavedPoint());
  ASSERT_TRUE(history.undo(doc));
  ASSERT_TRUE(history.redo(doc));
  EXPECT_FALSE(history.atSavedPoint());
  // Saved before the step amended: undone, the document is as saved.
  history.execute(doc, std::make_unique<CountedStep>(done));
  history.amendLast(doc, std::make_unique<CountedStep>(done));
  history.markSaved();
  history.execute(doc, std::make_unique<CountedStep>(done));
  history.amendLast(doc, std::make_unique<CountedStep>(done));
  EXPECT_EQ(done, 3);
  EXPECT_FALSE(history.atSavedPoint());
  ASSERT_TRUE(history.undo(doc));
  EXPECT_TRUE(history.atSavedPoint());
}

TEST(FreeRanges, AreReadAsTypedAndWrittenBackTheSame) {
  struct Case {
    const char* text;
    std::optional<std::vector<ByteRange>> ranges;
  };
  const Case cases[] = {
      {"", std::vector<ByteRange>{}},
      {"  , ", std::vector<ByteRange>{}},
      {"0x33000-0x34000", std::vector<ByteRange>{{0x33000, 0x34000}}},
      {"$10-$20,30-40  0x50-0x60", std::vector<ByteRange>{{0x10, 0x20}, {30, 40}, {0x50, 0x60}}},
      {"5-5", std::nullopt},
      {"9-5", std::nullopt},
      {"0x10", std::nullopt},
      {"a-b", std::nullopt},
      {"-5-9", std::nullopt},
      {"0-0x8000000000000000", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseFreeRanges(c.text), c.ranges);
    if (c.ranges) {
      EXPECT_EQ(parseFreeRanges(formatFreeRanges(*c.ranges)), c.ranges);
    }
  }
  std::string many;
  for (int i = 0; i <= static_cast<int>(kMaxFreeRanges); ++i)
    many += std::to_string(i * 10) + "-" + std::to_string(i * 10 + 5) + " ";
  EXPECT_FALSE(parseFreeRanges(many));
}

}  // namespace
}  // namespace rxk::studio
