// RXK Studio's presenter driven as a user drives the window, through a fake
// window (studio_fake_ui.h): opening images, the entries, keys, the mouse,
// fields, palettes, the settings it remembers, export and the errors. What
// the view shows is checked against the bytes the reference decoder gives
// (one buffer for the whole table, as Unpack decodes) and against the
// image's own bytes, drawn by drawTiles (itself checked pixel by pixel in
// studio_view_test.cpp).
#include "studio/studio_presenter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "extract/common/number_text.h"
#include "extract/entries/unpack.h"
#include "extract/rom/pointer_table.h"
#include "extract/rom/rom_image.h"
#include "extract/tiles/palette.h"
#include "png/png_codec.h"
#include "studio/edit/canvas_tools.h"
#include "studio/edit/index_canvas.h"
#include "studio/edit/map_strip.h"
#include "studio/studio_clipboard.h"
#include "studio/studio_image.h"
#include "studio/studio_settings.h"
#include "studio/tile_view.h"
#include "studio/view_palette.h"
#include "tests/cli_runner.h"
#include "tests/reference_decoder.h"
#include "tests/rom_builder.h"
#include "tests/studio_fake_ui.h"

namespace {

namespace fs = std::filesystem;
using namespace rxk;
using namespace rxk::studio;
using rxk::test::BlockWriter;
using rxk::test::Bytes;
using rxk::test::FakeStudioUi;
using rxk::test::literalBlock;
using rxk::test::readFile;
using rxk::test::RomBuilder;
using rxk::test::TempDir;

constexpr unsigned kViewWidth = 512;
constexpr unsigned kViewHeight = 256;

Bytes pattern(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>((i * 37 + seed * 11 + (i >> 5)) & 0xFF);
  return bytes;
}

// An image of four entries: a literal block, a block filling the whole
// decode buffer, a block whose copies reach
// before its own start (so its bytes are those Unpack's shared buffer gives),
// a second slot pointing at the first block, and 15-bit colours at 0x100.
struct TestImage {
  TempDir dir;
  std::string path;
  Bytes bytes;
  std::vector<Bytes> entries;  // what Unpack writes for each

  TestImage() {
    RomBuilder rom;
    rom.addBlock(0, 0x30000, literalBlock(pattern(1000, 1)));
    rom.addBlock(1, 0x31000, rxk::test::runBlock(0xEE, 65535));  // fills the whole buffer
    BlockWriter reach(3, 40);  // copies of 3 + code bytes from 100 bytes back
    reach.literal(0xAA).copy(100, 0).copy(100, 15, 20).copy(2, 4);
    rom.addBlock(2, 0x32000, reach.bytes());
    rom.setSlot(3, kBankBase + 0x30000);
    Bytes colours;
    for (unsigned i = 0; i < 64; ++i) {
      const auto c = static_cast<std::uint16_t>(i * 0x0421 + 3);
      colours.push_back(static_cast<std::uint8_t>(c));
      colours.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    rom.put(0x100, colours);
    rom.resize(0x34000);
    path = dir.file("game.rom");
    rom.writeTo(path);
    bytes = rom.bytes();
    RomImage image(bytes);
    const auto buffer = std::make_unique<DecodeBuffer>();
    for (const std::int32_t offset : {0x30000, 0x31000, 0x32000, 0x30000}) {
      const DecodedBlock block = rxk::test::referenceDecodeBlock(image, offset, *buffer);
      entries.emplace_back(buffer->begin(), buffer->begin() + block.size);
    }
  }
};

// The presenter over a fake window, as the window starts it.
struct Studio {
  FakeStudioUi ui;
  std::unique_ptr<StudioPresenter> presenter;

  explicit Studio(const std::string& settingsFolder = {},
                  std::optional<std::string> openAtStart = std::nullopt) {
    StudioOptions options;
    options.settingsFolder = settingsFolder;
    options.openAtStart = std::move(openAtStart);
    presenter = std::make_unique<StudioPresenter>(ui, std::move(options));
    presenter->onPaletteBarResized(320, 20);
    presenter->onViewResized(kViewWidth, kViewHeight);
    presenter->onStarted();
  }
  StudioPresenter* operator->() { return presenter.get(); }

  void press(Key key, unsigned modifiers = kNoModifier) {
    EXPECT_TRUE(presenter->onKey(KeyEvent{key, 0, modifiers}));
  }
  void type(char32_t c, unsigned modifiers = kNoModifier) {
    EXPECT_TRUE(presenter->onKey(KeyEvent{Key::kCharacter, c, modifiers}));
  }
  std::uint64_t offset() { return parseByteOffset(ui.text(Field::kOffset)).value(); }
  void edit(Field field, const std::string& text) {
    presenter->onFieldEdited(field, FieldEdit{0, text});
  }
  void choose(Field field, int value) { presenter->onFieldEdited(field, FieldEdit{value, {}}); }
};

// What the view must show: `bytes` from `offset` on, in `layout`, in `colours`.
PixelBuffer drawn(std::span<const std::uint8_t> bytes, std::size_t offset, const ViewLayout& layout,
                  const Palette& colours) {
  PixelBuffer out;
  out.resize(kViewWidth, kViewHeight);
  const std::array<Pixel, 256> lookup = pixelsOf(colours);
  drawTiles(bytes.subspan(std::min(offset, bytes.size())), layout, lookup, out);
  return out;
}

ViewLayout layoutOf(TileFormat format, unsigned tilesPerRow = 16, unsigned zoom = kDefaultZoom,
                    TileArrangement arrangement = TileArrangement::k8x8, bool grid = false) {
  return ViewLayout{format, tilesPerRow, arrangement, zoom, grid};
}

TEST(StudioPresenter, ListsTheEntriesAndShowsTheFirstAsUnpackDecodesIt) {
  TestImage image;
  Studio studio({}, image.path);
  EXPECT_TRUE(studio.ui.errors.empty());
  EXPECT_EQ(studio.ui.title, "game.rom - RXK Studio");
  ASSERT_EQ(studio.ui.columns.size(), 7u);
  EXPECT_EQ(studio.ui.columns[6].title, "Name");  // from the project beside the image
  ASSERT_EQ(studio.ui.rows.size(), 4u);
  EXPECT_EQ(studio.ui.rows[0].size(), 7u);
  const std::vector<std::vector<std::string>> expected{
      {"1", "$C30000", "$030000", "4", std::to_string(image.bytes.size() * 0 + 0), "1000"},
  };
  EXPECT_EQ(studio.ui.rows[0][0], "1");
  EXPECT_EQ(studio.ui.rows[0][1], "$C30000");
  EXPECT_EQ(studio.ui.rows[0][2], "$030000");
  EXPECT_EQ(studio.ui.rows[0][3], "4");  // entry 4 points at the same block
  EXPECT_EQ(studio.ui.rows[0][5], "1000");
  EXPECT_EQ(studio.ui.rows[3][3], "1");
  EXPECT_EQ(studio.ui.rows[2][5], "40");
  EXPECT_EQ(studio.ui.rows[1][3], "");
  EXPECT_EQ(studio.ui.selectedRow, std::optional<std::size_t>(0));
  EXPECT_EQ(studio.ui.view.pixels,
            drawn(image.entries[0], 0, layoutOf(TileFormat::Planar4), makeGreyRamp(16)).pixels);
  EXPECT_EQ(studio.ui.value(Field::kMode), 0);
}

TEST(StudioPresenter, AnEntryShowsWhatUnpacksSharedBufferGivesIt) {
  TestImage image;
  Studio studio({}, image.path);
  studio->onEntrySelected(2);
  EXPECT_EQ(studio.ui.selectedRow, std::optional<std::size_t>(2));
  // Its copies read what entry 2 left 100 bytes before the buffer's end and
  // start: not what the block alone would give.
  EXPECT_EQ(studio.ui.view.pixels,
            drawn(image.entries[2], 0, layoutOf(TileFormat::Planar4), makeGreyRamp(16)).pixels);
  RomImage alone(image.bytes);
  const auto fresh = std::make_unique<DecodeBuffer>();
  const DecodedBlock block = rxk::test::referenceDecodeBlock(alone, 0x32000, *fresh);
  const Bytes blockAlone(fresh->begin(), fresh->begin() + block.size);
  EXPECT_NE(blockAlone, image.entries[2]);
  EXPECT_NE(studio.ui.view.pixels,
            drawn(blockAlone, 0, layoutOf(TileFormat::Planar4), makeGreyRamp(16)).pixels);
  // Decoding the same block at its offset, alone, gives the block alone.
  studio->onCommand(Command::kRawMode);
  studio.edit(Field::kOffset, "0x32000");
  studio->onCommand(Command::kDecodeHere);
  EXPECT_EQ(studio.ui.value(Field::kMode), 2);
  EXPECT_EQ(studio.ui.view.pixels,
            drawn(blockAlone, 0, layoutOf(TileFormat::Planar4), makeGreyRamp(16)).pixels);
  EXPECT_EQ(studio.ui.selectedRow, std::nullopt);
}

TEST(StudioPresenter, KeysStepTheRawOffsetByAByteATileARowAndAPage) {
  TestImage image;
  Studio studio({}, image.path);
  studio->onCommand(Command::kRawMode);
  ASSERT_EQ(studio.ui.value(Field::kMode), 1);
  const std::uint64_t row = 16 * 32;                            // 4bpp, 16 tiles a row
  const std::uint64_t page = kViewHeight / (8 * kDefaultZoom);  // full rows a page
  struct Step {
    Key key;
    char32_t character;
    unsigned modifiers;
    std::uint64_t offset;
  };
  const std::vector<Step> steps{
      {Key::kCharacter, '+', 0, 1},
      {Key::kCharacter, '+', 0, 2},
      {Key::kCharacter, '-', 0, 1},
      {Key::kRight, 0, 0, 33},
      {Key::kDown, 0, 0, 33 + row},
      {Key::kUp, 0, 0, 33},
      {Key::kUp, 0, 0, 33},  // no row above: as far as whole rows go
      {Key::kLeft, 0, 0, 1},
      {Key::kLeft, 0, 0, 1},
      {Key::kPageDown, 0, 0, 1 + page * row},
      {Key::kPageUp, 0, 0, 1},
      {Key::kHome, 0, 0, 0},
      {Key::kEnd, 0, 0, 0x34000 - page * row},
      {Key::kDown, 0, 0, 0x34000 - (page - 1) * row},
  };
  for (const Step& s : steps) {
    EXPECT_TRUE(studio->onKey(KeyEvent{s.key, s.character, s.modifiers}));
    EXPECT_EQ(studio.offset(), s.offset) << "after key " << static_cast<int>(s.key);
  }
  // The view shows the file's bytes from the offset.
  studio.edit(Field::kOffset, "$123");
  EXPECT_EQ(studio.offset(), 0x123u);
  EXPECT_EQ(studio.ui.view.pixels,
            drawn(image.bytes, 0x123, layoutOf(TileFormat::Planar4), makeGreyRamp(16)).pixels);
  // Past the end: the last byte.
  studio.edit(Field::kOffset, "99999999");
  EXPECT_EQ(studio.offset(), 0x34000u - 1);
  // The scroll bar follows, and moves the offset by rows, keeping the phase.
  studio.edit(Field::kOffset, "0x1003");
  EXPECT_EQ(studio.ui.scrollPosition, static_cast<int>(0x1000 / row));
  studio->onScrolled(3);
  EXPECT_EQ(studio.offset(), 3 * row + 3);
}

TEST(StudioPresenter, TheOffsetFieldTakesDecimalAndBothHexadecimalForms) {
  TestImage image;
  Studio studio({}, image.path);
  studio->onCommand(Command::kRawMode);
  for (const std::string text : {"0x20", "$20", "32", " 0X20 ", "$0020"}) {
    studio.edit(Field::kOffset, "0");
    studio.edit(Field::kOffset, text);
    EXPECT_EQ(studio.offset(), 32u) << text;
  }
  EXPECT_TRUE(studio.ui.errors.empty());
  studio.edit(Field::kOffset, "12zz");
  ASSERT_EQ(studio.ui.errors.size(), 1u);
  EXPECT_EQ(studio.ui.errors[0], "Offset: '12zz' is not an offset (decimal, 0x or $ hexadecimal)");
  EXPECT_EQ(studio.offset(), 32u);  // unchanged
  studio->onCommand(Command::kGoToOffset);
  EXPECT_EQ(studio.ui.focused, std::optional<Field>(Field::kOffset));
}

TEST(StudioPresenter, FormatsWidthsArrangementsZoomAndGridFromKeysAndFields) {
  TestImage image;
  Studio studio({}, image.path);
  const Bytes& e = image.entries[0];
  const std::vector<TileFormat> cycle{TileFormat::Planar8, TileFormat::Linear4, TileFormat::Linear8,
                                      TileFormat::Planar1, TileFormat::Planar2, TileFormat::Planar3,
                                      TileFormat::Planar4};
  for (const TileFormat f : cycle) {
    studio.press(Key::kTab);
    EXPECT_EQ(studio.ui.fields[Field::kFormat]
                  .choices[static_cast<std::size_t>(studio.ui.value(Field::kFormat))],
              tileFormatName(f));
    EXPECT_EQ(studio.ui.view.pixels,
              drawn(e, 0, layoutOf(f), makeGreyRamp(std::size_t{1} << bitsPerPixel(f))).pixels)
        << tileFormatName(f);
  }
  studio.press(Key::kTab, kShift);
  EXPECT_EQ(studio.ui.value(Field::kFormat), 2);  // 3bpp
  studio.choose(Field::kFormat, 1);               // 2bpp
  studio.press(Key::kRight, kShift);
  studio.press(Key::kRight, kShift);
  studio.press(Key::kLeft, kShift);
  EXPECT_EQ(studio.ui.value(Field::kTilesPerRow), 17);
  studio.choose(Field::kArrangement, 2);
  studio.type('g');
  studio->onViewWheel(10, 10, 2, kCtrl);
  EXPECT_EQ(studio.ui.value(Field::kZoom), static_cast<int>(kDefaultZoom) + 2);
  EXPECT_TRUE(studio.ui.checked[Command::kToggleGrid]);
  EXPECT_EQ(studio.ui.view.pixels, drawn(e, 0,
                                         layoutOf(TileFormat::Planar2, 17, kDefaultZoom + 2,
                                                  TileArrangement::k16x16, true),
                                         makeGreyRamp(4))
                                       .pixels);
  // Ctrl+0: the largest zoom at which a row fits the view's width.
  studio.type('0', kCtrl);
  EXPECT_EQ(studio.ui.value(Field::kZoom), static_cast<int>(kViewWidth / (16 * 8)));
  studio.choose(Field::kTilesPerRow, 2);
  studio->onCommand(Command::kZoomFit);
  EXPECT_EQ(studio.ui.value(Field::kZoom), 16);
  studio->onViewWheel(0, 0, 5, kCtrl);
  EXPECT_EQ(studio.ui.value(Field::kZoom), 16);
  // The wheel alone scrolls rows.
  studio.choose(Field::kZoom, 1);
  studio->onViewWheel(0, 0, -1, kNoModifier);
  EXPECT_EQ(studio.offset(), 3u * 2 * 2 * 16);  // three rows of one 16x16 sprite, 2bpp
}

TEST(StudioPresenter, SweepingThePaletteOffsetRedrawsWithTheImagesColours) {
  TestImage image;
  Studio studio({}, image.path);
  studio.edit(Field::kPaletteOffset, "0x100");
  EXPECT_EQ(studio.ui.value(Field::kPalette), 1);
  auto coloursAt = [&](std::size_t offset, unsigned bits, unsigned row) {
    const Palette all = decodeColours15(
        std::span(image.bytes)
            .subspan(offset, std::min<std::size_t>(512, image.bytes.size() - offset)),
        256);
    return coloursInUse(all, bits, row);
  };
  EXPECT_EQ(
      studio.ui.view.pixels,
      drawn(image.entries[0], 0, layoutOf(TileFormat::Planar4), coloursAt(0x100, 4, 0)).pixels);
  const int viewsBefore = studio.ui.views;
  studio.type(']');
  studio.type(']');
  studio.type('}');
  studio.type('[');
  EXPECT_EQ(studio.ui.views, viewsBefore + 4);  // redrawn at every step
  EXPECT_EQ(studio.ui.text(Field::kPaletteOffset), "$000122");
  EXPECT_EQ(
      studio.ui.view.pixels,
      drawn(image.entries[0], 0, layoutOf(TileFormat::Planar4), coloursAt(0x122, 4, 0)).pixels);
  // A row of the larger palette, for formats under 8 bits.
  studio.type('.');
  studio.type('.');
  studio.type(',');
  EXPECT_EQ(studio.ui.value(Field::kPaletteRow), 1);
  EXPECT_EQ(
      studio.ui.view.pixels,
      drawn(image.entries[0], 0, layoutOf(TileFormat::Planar4), coloursAt(0x122, 4, 1)).pixels);
  // The palette bar shows the 16 colours in use.
  const Palette inUse = coloursAt(0x122, 4, 1);
  for (unsigned i = 0; i < 16; ++i)
    EXPECT_EQ(studio.ui.paletteBar.at(i * 20 + 10, 10),
              makePixel(inUse[i].r, inUse[i].g, inUse[i].b));
  studio->onCommand(Command::kPaletteGrey);
  EXPECT_EQ(studio.ui.view.pixels,
            drawn(image.entries[0], 0, layoutOf(TileFormat::Planar4), makeGreyRamp(16)).pixels);
}

TEST(StudioPresenter, APaletteFileAndItsRows) {
  TestImage image;
  const std::string pal = image.dir.file("colours.pal");
  std::string jasc = "JASC-PAL\r\n0100\r\n32\r\n";
  for (unsigned i = 0; i < 32; ++i)
    jasc += std::to_string(i * 8) + " " + std::to_string(255 - i * 8) + " 7\r\n";
  rxk::test::writeFile(pal, rxk::test::text(jasc));
  Studio studio({}, image.path);
  studio.ui.answers.push_back(pal);
  studio->onCommand(Command::kPaletteFile);
  EXPECT_TRUE(studio.ui.errors.empty());
  EXPECT_EQ(studio.ui.value(Field::kPalette), 2);
  EXPECT_EQ(studio.ui.fields[Field::kPalette].choices[2], "File: colours.pal");
  Palette file;
  for (unsigned i = 0; i < 32; ++i)
    file.push_back(
        Rgb{static_cast<std::uint8_t>(i * 8), static_cast<std::uint8_t>(255 - i * 8), 7});
  studio.choose(Field::kPaletteRow, 1);
  EXPECT_EQ(
      studio.ui.view.pixels,
      drawn(image.entries[0], 0, layoutOf(TileFormat::Planar4), coloursInUse(file, 4, 1)).pixels);
  // A file that is no palette: its error, and the view keeps its colours.
  const std::string bad = image.dir.file("bad.pal");
  rxk::test::writeFile(bad, rxk::test::text("JASC-PAL\n0100\n2\n1 2\n"));
  studio.ui.answers.push_back(bad);
  studio->onCommand(Command::kPaletteFile);
  ASSERT_EQ(studio.ui.errors.size(), 1u);
  EXPECT_TRUE(studio.ui.errors[0].starts_with(bad + ": ")) << studio.ui.errors[0];
  EXPECT_EQ(studio.ui.fields[Field::kPalette].choices[2], "File: colours.pal");
}

TEST(StudioPresenter, TheStatusBarNamesWhatLiesUnderTheMouse) {
  TestImage image;
  Studio studio({}, image.path);
  studio->onCommand(Command::kRawMode);
  studio.edit(Field::kOffset, "0x30000");
  studio.edit(Field::kPaletteOffset, "0x100");
  // Tile 17 (second row, second column), its pixel (2, 5), at zoom 3.
  const int x = (8 + 2) * 3 + 1, y = (8 + 5) * 3 + 2;
  studio->onViewMouseMove(x, y, kNoModifier);
  const Sheet tile =
      bytesToSheet(std::span(image.bytes).subspan(0x30000 + 17 * 32, 32), TileFormat::Planar4, 1)
          .value();
  const unsigned index = tile.indices[5 * 8 + 2];
  const Palette colours =
      coloursInUse(decodeColours15(std::span(image.bytes).subspan(0x100, 512), 256), 4, 0);
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%02X%02X%02X", colours[index].r, colours[index].g,
                colours[index].b);
  // The pencil is chosen from the start: the index it draws with is named.
  EXPECT_EQ(studio.ui.status, "Raw bytes · drawing with index 1 · offset $030220 · tile " +
                                  std::to_string(0x30000 / 32 + 17) + " · pixel (2, 5) · index " +
                                  std::to_string(index) + " · colour " + hex);
  // In block mode: the decoded offset and the entry.
  studio->onEntrySelected(1);
  studio->onViewMouseMove(1, 1, kNoModifier);
  EXPECT_TRUE(studio.ui.status.starts_with(
      "Entry 2 (block $031000) · drawing with index 1 · decoded offset $000000 · tile 0"))
      << studio.ui.status;
  studio->onViewMouseLeave();
  EXPECT_TRUE(studio.ui.status.starts_with("Entry 2 (block $031000) · drawing with index 1 · 4bpp"))
      << studio.ui.status;
}

// A file 512 bytes over a multiple of 32 KiB is read through its copier
// header: the entries, the raw bytes and Export all are the image's after
// it, and the status bar says so.
TEST(StudioPresenter, AnImageBehindACopierHeaderIsReadThroughIt) {
  TestImage image;
  Bytes padded = image.bytes;
  padded.resize(0x38000);
  const std::string plain = image.dir.file("padded.rom");
  rxk::test::writeFile(plain, padded);
  Bytes file(512 + padded.size(), 0x5A);  // the header, then the image
  std::copy(padded.begin(), padded.end(), file.begin() + 512);
  const std::string headed = image.dir.file("game.smc");
  rxk::test::writeFile(headed, file);

  Studio studio({}, headed);
  ASSERT_TRUE(studio.ui.errors.empty()) << studio.ui.errors[0];
  EXPECT_EQ(studio.ui.rows.size(), 4u);
  studio->onCommand(Command::kRawMode);
  studio.edit(Field::kOffset, "0x30000");
  EXPECT_TRUE(studio.ui.status.starts_with("Raw bytes · read through its 512-byte copier header"))
      << studio.ui.status;
  EXPECT_TRUE(studio.ui.status.ends_with("offset $030000 of $038000")) << studio.ui.status;
  EXPECT_EQ(studio.ui.view.pixels,
            drawn(padded, 0x30000, layoutOf(TileFormat::Planar4), makeGreyRamp(16)).pixels);

  const std::string mine = image.dir.file("mine");
  studio.ui.answers.push_back(mine);
  studio->onCommand(Command::kExportAll);
  ASSERT_TRUE(studio.ui.errors.empty()) << studio.ui.errors[0];
  const std::string theirs = image.dir.file("theirs");
  ASSERT_EQ(rxk::test::runCliCommand({"unpack", plain, "-o", theirs, "--png", "-q"}).code, 0);
  EXPECT_EQ(rxk::test::folderNames(mine), rxk::test::folderNames(theirs));
  for (const std::string& name : rxk::test::folderNames(theirs))
    EXPECT_EQ(readFile(fs::path(mine) / name), readFile(fs::path(theirs) / name)) << name;
}

TEST(StudioPresenter, ImagesThatCannotBeOpenedGetRxkClisMessages) {
  TempDir dir;
  Studio studio;
  EXPECT_FALSE(studio->openImage(dir.file("missing.rom")));
  EXPECT_FALSE(studio->openImage(dir.path().string()));
  ASSERT_EQ(studio.ui.errors.size(), 2u);
  EXPECT_EQ(studio.ui.errors[0], dir.file("missing.rom") + ": File not found");
  EXPECT_EQ(studio.ui.errors[1], dir.path().string() + ": is a folder");
  EXPECT_EQ(studio.ui.title, "RXK Studio");
  EXPECT_FALSE(studio.ui.enabled[Command::kExportSheet]);
  // An image that ends inside the table: the message, and its bytes in raw mode.
  const std::string shortRom = dir.file("short.rom");
  rxk::test::writeFile(shortRom, RomBuilder().resize(kTableStart + 6).bytes());
  EXPECT_TRUE(studio->openImage(shortRom));
  ASSERT_EQ(studio.ui.errors.size(), 3u);
  EXPECT_EQ(studio.ui.errors[2], shortRom + ": Read beyond end of file");
  EXPECT_EQ(studio.ui.value(Field::kMode), 1);
  EXPECT_TRUE(studio.ui.rows.empty());
  EXPECT_FALSE(studio.ui.enabled[Command::kExportAll]);
  EXPECT_TRUE(studio.ui.enabled[Command::kExportSheet]);
}

TEST(StudioPresenter, AnEntryThatFailsShowsItsReason) {
  TempDir dir;
  RomBuilder rom;
  rom.addBlock(0, 0x30000, literalBlock(pattern(64, 1)));
  rom.setSlot(1, 0xFFFFF0);  // past the end of the image
  const std::string path = dir.file("bad.rom");
  rom.resize(0x30100).writeTo(path);
  Studio studio({}, path);
  ASSERT_EQ(studio.ui.rows.size(), 2u);
  EXPECT_EQ(studio.ui.rows[1][4], "");
  EXPECT_EQ(studio.ui.rows[1][5], "Read beyond end of file");
  studio->onEntrySelected(1);
  EXPECT_EQ(studio.ui.status, path + ": entry 2 (pointer $FFFFF0): Read beyond end of file");
  EXPECT_FALSE(studio.ui.enabled[Command::kExportSheet]);
}

TEST(StudioPresenter, RemembersEachEntrysViewAndTheRecentFiles) {
  TestImage image;
  const std::string config = image.dir.file("config/rxk-studio");
  {
    Studio studio(config, image.path);
    studio->onEntrySelected(1);
    studio.choose(Field::kFormat, 1);
    studio.choose(Field::kTilesPerRow, 9);
    studio.choose(Field::kArrangement, 1);
    studio.edit(Field::kPaletteOffset, "$100");
    studio.choose(Field::kPaletteRow, 3);
    studio->onEntrySelected(2);
    studio.choose(Field::kFormat, 4);
    studio->onEntrySelected(1);
    studio.choose(Field::kZoom, 5);
    EXPECT_TRUE(studio->onCloseRequested());
  }
  Studio again(config, image.path);
  EXPECT_EQ(again.ui.selectedRow, std::optional<std::size_t>(1));
  EXPECT_EQ(again.ui.value(Field::kFormat), 1);
  EXPECT_EQ(again.ui.value(Field::kTilesPerRow), 9);
  EXPECT_EQ(again.ui.value(Field::kArrangement), 1);
  EXPECT_EQ(again.ui.value(Field::kPalette), 1);
  EXPECT_EQ(again.ui.text(Field::kPaletteOffset), "$000100");
  EXPECT_EQ(again.ui.value(Field::kPaletteRow), 3);
  EXPECT_EQ(again.ui.value(Field::kZoom), 5);
  again->onEntrySelected(2);
  EXPECT_EQ(again.ui.value(Field::kFormat), 4);
  again->onEntrySelected(0);
  EXPECT_EQ(again.ui.value(Field::kFormat), 3);  // never changed: the default
  ASSERT_EQ(again.ui.recent.size(), 1u);
  EXPECT_EQ(again.ui.recent[0], fs::path(image.path).lexically_normal().string());
  // The settings file lies in the folder, never beside the image.
  EXPECT_TRUE(fs::exists(imageSettingsPath(config, image.path)));
  EXPECT_EQ(std::distance(fs::directory_iterator(image.dir.path()), fs::directory_iterator()), 2);
  // A recent file opens again.
  Studio third(config);
  ASSERT_EQ(third.ui.recent.size(), 1u);
  third->onRecentFile(0);
  EXPECT_EQ(third.ui.title, "game.rom - RXK Studio");
}

TEST(StudioPresenter, ExportsTheViewExactlyAsRxkCliImageWritesIt) {
  TestImage image;
  Studio studio({}, image.path);
  studio->onEntrySelected(1);
  studio.choose(Field::kFormat, 1);  // 2bpp
  studio.choose(Field::kTilesPerRow, 12);
  studio.edit(Field::kPaletteOffset, "0x100");
  const std::string sheet = image.dir.file("mine.png");
  studio.ui.answers.push_back(sheet);
  studio->onCommand(Command::kExportSheet);
  ASSERT_TRUE(studio.ui.errors.empty()) << studio.ui.errors[0];
  EXPECT_EQ(studio.ui.suggested.back(), image.dir.file("2)$031000.png"));
  const std::string bin = image.dir.file("entry2.bin");
  rxk::test::writeFile(bin, image.entries[1]);
  const auto cli =
      rxk::test::runCliCommand({"image", bin, "--format", "2bpp", "--width", "12", "--palette",
                                image.path + "@0x100", "-o", image.dir.file("cli.png")});
  ASSERT_EQ(cli.code, 0) << cli.err;
  EXPECT_EQ(readFile(sheet), readFile(image.dir.file("cli.png")));
  // Raw bytes: what the view shows.
  studio->onCommand(Command::kRawMode);
  studio.edit(Field::kOffset, "0x30010");
  studio.ui.answers.push_back(image.dir.file("raw.png"));
  studio->onCommand(Command::kExportSheet);
  const std::size_t shown = bytesShown(layoutOf(TileFormat::Planar4), kViewHeight);
  rxk::test::writeFile(bin,
                       Bytes(image.bytes.begin() + 0x30010,
                             image.bytes.begin() + 0x30010 + static_cast<std::ptrdiff_t>(shown)));
  ASSERT_EQ(rxk::test::runCliCommand({"image", bin, "-o", image.dir.file("cli-raw.png")}).code, 0);
  EXPECT_EQ(readFile(image.dir.file("raw.png")), readFile(image.dir.file("cli-raw.png")));
  // A cancelled dialog writes nothing.
  studio->onCommand(Command::kExportSheet);
  EXPECT_EQ(std::distance(fs::directory_iterator(image.dir.path()), fs::directory_iterator()), 6);
}

TEST(StudioPresenter, ExportsEveryEntryAsUnpackPngDoesWithProgress) {
  TestImage image;
  Studio studio({}, image.path);
  const std::string mine = image.dir.file("mine");
  studio.ui.answers.push_back(mine);
  studio->onCommand(Command::kExportAll);
  ASSERT_TRUE(studio.ui.errors.empty()) << studio.ui.errors[0];
  EXPECT_EQ(studio.ui.suggested.back(), defaultOutputFolder(image.path));
  EXPECT_FALSE(studio.ui.progressShown);
  ASSERT_FALSE(studio.ui.progress.empty());
  EXPECT_EQ(studio.ui.progress.back().done, 4u);
  EXPECT_EQ(studio.ui.progress.back().total, 4u);
  const std::string theirs = image.dir.file("theirs");
  ASSERT_EQ(rxk::test::runCliCommand({"unpack", image.path, "-o", theirs, "--png", "-q"}).code, 0);
  std::vector<std::string> names;
  for (const auto& f : fs::directory_iterator(theirs)) {
    names.push_back(f.path().filename().string());
    EXPECT_EQ(readFile(f.path()), readFile(fs::path(mine) / f.path().filename())) << names.back();
  }
  // Four files, four sheets and the folder's record of what was written.
  EXPECT_EQ(names.size(), 9u);
  EXPECT_TRUE(fs::is_regular_file(fs::path(mine) / "rxk-unpack.txt"));
  EXPECT_EQ(std::distance(fs::directory_iterator(mine), fs::directory_iterator()), 9);
  EXPECT_EQ(studio.ui.status, "Exported 4 entries to " + mine);
  // Stopped from the progress bar: the entries before stay, the run ends.
  studio.ui.cancelAt = 2;
  studio.ui.answers.push_back(image.dir.file("stopped"));
  studio->onCommand(Command::kExportAll);
  EXPECT_FALSE(studio.ui.progressShown);
  EXPECT_EQ(
      std::distance(fs::directory_iterator(image.dir.file("stopped")), fs::directory_iterator()),
      4);
  EXPECT_TRUE(studio.ui.errors.empty());
  // A folder holding an edit: refused, nothing written, the edit kept.
  const fs::path edited = fs::path(mine) / "2)$031000.bin";
  rxk::test::writeFile(edited, rxk::test::text("my edit"));
  studio.ui.answers.push_back(mine);
  studio->onCommand(Command::kExportAll);
  ASSERT_EQ(studio.ui.errors.size(), 1u);
  // The file named as unpack names the files it writes: the folder, "/" and the name.
  EXPECT_EQ(studio.ui.errors[0], mine + ": 1 file holds other contents than unpack would write (" +
                                     mine + "/2)$031000.bin); nothing written");
  EXPECT_EQ(readFile(edited), rxk::test::text("my edit"));
}

TEST(StudioPresenter, ExportAllReportsAFailingEntryAsRxkCliDoes) {
  TempDir dir;
  RomBuilder rom;
  rom.addBlock(0, 0x30000, literalBlock(pattern(64, 1)));
  rom.setSlot(1, 0xFFFFF0);
  const std::string path = dir.file("bad.rom");
  rom.resize(0x30100).writeTo(path);
  Studio studio({}, path);
  studio.ui.answers.push_back(dir.file("out"));
  studio->onCommand(Command::kExportAll);
  ASSERT_EQ(studio.ui.errors.size(), 1u);
  const auto cli = rxk::test::runCliCommand({"unpack", path, "-o", dir.file("cli"), "-q"});
  EXPECT_EQ(cli.err, "rxk-cli: " + studio.ui.errors[0] + "\n");
  EXPECT_TRUE(fs::exists(dir.file("out/1)$030000.png")));
}

TEST(StudioPresenter, ADroppedFileOpensAndQuitSavesAndCloses) {
  TestImage image;
  const std::string config = image.dir.file("config");
  Studio studio(config);
  studio->onFilesDropped({image.path, "/nowhere"});
  EXPECT_EQ(studio.ui.title, "game.rom - RXK Studio");
  studio->onCommand(Command::kQuit);
  EXPECT_TRUE(studio.ui.closed);
  EXPECT_TRUE(fs::exists(imageSettingsPath(config, image.path)));
  studio->onCommand(Command::kClose);
  EXPECT_EQ(studio.ui.title, "RXK Studio");
  EXPECT_FALSE(studio.ui.enabled[Command::kExportSheet]);
  EXPECT_FALSE(studio->onKey(KeyEvent{Key::kCharacter, '+', 0}));
}

// --- editing ------------------------------------------------------------

// `entry` (the bytes the view shows) with the pencil stroke through canvas
// points `points` in index `index`, laid out as the view lays out 4bpp, 16
// tiles a row.
Bytes stroked(const Bytes& entry, std::span<const CanvasPoint> points, std::uint8_t index) {
  IndexCanvas canvas(entry, {TileFormat::Planar4, 16, TileArrangement::k8x8});
  canvas.apply(pencilStroke(points, index));
  return canvas.bytes();
}

// The stroke `stroked` is given, drawn with the mouse at the default zoom:
// through canvas points (2, 1), (6, 4) and (10, 1).
constexpr CanvasPoint kStroke[] = {{2, 1}, {6, 4}, {10, 1}};
void drawStroke(Studio& studio) {
  constexpr int z = static_cast<int>(kDefaultZoom);
  studio->onViewMouseDown(2 * z + 1, 1 * z + 1, 0, 0);
  studio->onViewMouseMove(6 * z, 4 * z, 0);
  studio->onViewMouseMove(10 * z + 2, 1 * z, 0);
  studio->onViewMouseUp(10 * z + 2, 1 * z, 0, 0);
}

// Raw bytes drawn over an entry's block: Save refuses with the reason and
// writes nothing; undone, nothing is refused. Drawn past the blocks, the
// bytes are saved in place and nothing else changes.
TEST(StudioEditing, ARawEditInABlockIsRefusedAtSaveAndOneBesideItIsSaved) {
  const TestImage image;
  Studio studio({}, image.path);
  studio->onCommand(Command::kRawMode);
  studio->onCommand(Command::kToolPencil);
  constexpr int z = static_cast<int>(kDefaultZoom);
  const auto stroke = [&] {
    studio->onViewMouseDown(1, 1, 0, 0);
    studio->onViewMouseMove(7 * z, 1, 0);
    studio->onViewMouseMove(7 * z, 7 * z, 0);
    studio->onViewMouseUp(7 * z, 7 * z, 0, 0);
  };
  studio.edit(Field::kOffset, "0x30000");
  stroke();
  ASSERT_EQ(studio.ui.title, "game.rom * - RXK Studio");
  studio->onCommand(Command::kSave);
  ASSERT_EQ(studio.ui.errors.size(), 1u);
  EXPECT_NE(studio.ui.errors[0].find(image.path), std::string::npos) << studio.ui.errors[0];
  EXPECT_NE(studio.ui.errors[0].find("lies in the block of entry 1 (0x030000-"), std::string::npos)
      << studio.ui.errors[0];
  EXPECT_EQ(readFile(image.path), image.bytes);
  EXPECT_EQ(studio.ui.title, "game.rom * - RXK Studio");
  studio.type('z', kCtrl);
  EXPECT_EQ(studio.ui.title, "game.rom - RXK Studio");
  studio->onCommand(Command::kWriteBackPlan);
  EXPECT_EQ(studio.ui.errors.size(), 1u);

  studio.edit(Field::kOffset, "0x33000");
  stroke();
  ASSERT_EQ(studio.ui.title, "game.rom * - RXK Studio");
  studio->onCommand(Command::kSave);
  ASSERT_EQ(studio.ui.errors.size(), 1u) << studio.ui.errors.back();
  EXPECT_EQ(studio.ui.title, "game.rom - RXK Studio");
  const Bytes saved = readFile(image.path);
  ASSERT_EQ(saved.size(), image.bytes.size());
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (i < 0x33000 || i >= 0x33020) {
      ASSERT_EQ(saved[i], image.bytes[i]) << i;
    }
  }
  EXPECT_NE(saved, image.bytes);
}

// The pencil is chosen from the start, and a tool's key chooses its tool,
// never turning it off: the first drag draws, and so does one after Ctrl+1
// pressed twice.
TEST(StudioEditing, ThePencilIsChosenAtStartAndAToolsKeyNeverTurnsItOff) {
  const TestImage image;
  for (const int presses : {0, 1, 2}) {
    SCOPED_TRACE(std::to_string(presses) + " presses of Ctrl+1");
    Studio studio;
    ASSERT_TRUE(studio->openImage(image.path));
    for (int i = 0; i < presses; ++i) studio->onCommand(Command::kToolPencil);  // Ctrl+1
    EXPECT_TRUE(studio.ui.checked[Command::kToolPencil]);
    drawStroke(studio);
    const ViewLayout l = layoutOf(TileFormat::Planar4);
    const Palette grey = coloursInUse({}, 4, 0);
    EXPECT_EQ(studio.ui.view.pixels,
              drawn(stroked(image.entries[0], kStroke, 1), 0, l, grey).pixels);
    EXPECT_EQ(studio.ui.title, "game.rom * - RXK Studio");
  }
}

// Entry 1's 1,000 bytes end 8 bytes into its 32nd tile. In 2bpp those bytes
// hold the tile's first four rows, which draw; a pixel below them, and every
// pixel of the tile in 4bpp (whose planes 2 and 3 lie past the end), is not
// drawn, and the status bar says why: the entry's size is kept.
TEST(StudioEditing, APartialLastTileDrawsWhatItsBytesHoldAndSaysWhyNotTheRest) {
  const TestImage image;
  struct Case {
    TileFormat format;
    int row;  // of the last tile
    bool drawn;
  };
  for (const Case c : {Case{TileFormat::Planar2, 1, true}, Case{TileFormat::Planar2, 5, false},
                       Case{TileFormat::Planar4, 0, false}}) {
    SCOPED_TRACE(std::string(tileFormatName(c.format)) + ", row " + std::to_string(c.row));
    Studio studio;
    ASSERT_TRUE(studio->openImage(image.path));
    const auto format = std::ranges::find(kTileFormats, c.format) - kTileFormats.begin();
    studio->onFieldEdited(Field::kFormat, FieldEdit{static_cast<int>(format), {}});
    const auto size = tileBytes(c.format);
    const std::size_t last = image.entries[0].size() / size;  // 62 in 2bpp, 31 in 4bpp
    constexpr int z = static_cast<int>(kDefaultZoom);
    const int x = static_cast<int>(last % kDefaultTilesPerRow) * 8 + 3;
    const int y = static_cast<int>(last / kDefaultTilesPerRow) * 8 + c.row;
    studio->onViewMouseDown(x * z, y * z, 0, 0);
    studio->onViewMouseUp(x * z, y * z, 0, 0);
    EXPECT_EQ(studio.ui.title, c.drawn ? "game.rom * - RXK Studio" : "game.rom - RXK Studio");
    if (!c.drawn) {
      EXPECT_NE(
          studio.ui.status.find("is not drawn: the bytes end inside this last tile (8 of its " +
                                std::to_string(size) + " bytes)"),
          std::string::npos)
          << studio.ui.status;
      EXPECT_NE(studio.ui.status.find("the entry's size stays as it is"), std::string::npos);
      // The pixel is shown shaded, apart from the tile's stored pixels.
      const Pixel shown =
          studio.ui.view.at(static_cast<unsigned>(x * z), static_cast<unsigned>(y * z));
      EXPECT_TRUE(shown == kUnstoredLight || shown == kUnstoredDark);
    }
    // Moving on with no button down gives the status bar back to the mouse.
    studio->onViewMouseMove(1, 1, 0);
    EXPECT_EQ(studio.ui.status.find("is not drawn"), std::string::npos);
  }
}

// A paste floats: dragged, the pixels it leaves are the image's own again;
// Esc takes it back whole, Enter drops it where it lies.
TEST(StudioEditing, EscTakesAFloatingPasteBackAndEnterDropsIt) {
  const TestImage image;
  Studio studio;
  ASSERT_TRUE(studio->openImage(image.path));
  const ViewLayout l = layoutOf(TileFormat::Planar4);
  const Palette grey = coloursInUse({}, 4, 0);
  const auto unedited = drawn(image.entries[0], 0, l, grey).pixels;
  constexpr int z = static_cast<int>(kDefaultZoom);
  studio->onCommand(Command::kToolSelect);
  studio->onViewMouseDown(0, 0, 0, 0);
  studio->onViewMouseUp(7 * z, 7 * z, 0, 0);
  studio->onCommand(Command::kCopy);
  for (const Key key : {Key::kEscape, Key::kEnter}) {
    studio->onCommand(Command::kPaste);
    EXPECT_TRUE(studio.ui.checked[Command::kToolSelect]);
    // Dragged a tile across: the pixels it left are the image's own again.
    studio->onViewMouseDown(2 * z, 2 * z, 0, 0);
    studio->onViewMouseMove(10 * z, 2 * z, 0);
    studio->onViewMouseUp(10 * z, 2 * z, 0, 0);
    EXPECT_EQ(studio.ui.title, "game.rom * - RXK Studio");
    const auto moved = studio.ui.view.pixels;
    studio.press(key);
    if (key == Key::kEscape) {
      EXPECT_EQ(studio.ui.view.pixels, unedited);
      EXPECT_EQ(studio.ui.title, "game.rom - RXK Studio");
    } else {
      EXPECT_EQ(studio.ui.view.pixels, moved);
      EXPECT_EQ(studio.ui.title, "game.rom * - RXK Studio");
    }
  }
}

// A pencil stroke with the mouse: one step, shown, undone by Ctrl+Z, redone
// by Ctrl+Shift+Z and Ctrl+Y, saved, and the saved image unpacks to it.
TEST(StudioEditing, APencilStrokeIsOneStepThatUndoesAndSaves) {
  const TestImage image;
  Studio studio;
  ASSERT_TRUE(studio->openImage(image.path));
  EXPECT_FALSE(studio.ui.enabled[Command::kUndo]);
  studio->onCommand(Command::kToolPencil);
  EXPECT_TRUE(studio.ui.checked[Command::kToolPencil]);
  drawStroke(studio);
  const Bytes edited = stroked(image.entries[0], kStroke, 1);
  ASSERT_NE(edited, image.entries[0]);
  const ViewLayout l = layoutOf(TileFormat::Planar4);
  const Palette grey = coloursInUse({}, 4, 0);
  EXPECT_EQ(studio.ui.view.pixels, drawn(edited, 0, l, grey).pixels);
  EXPECT_EQ(studio.ui.title, "game.rom * - RXK Studio");
  EXPECT_TRUE(studio.ui.enabled[Command::kUndo]);

  studio.type('z', kCtrl);
  EXPECT_EQ(studio.ui.view.pixels, drawn(image.entries[0], 0, l, grey).pixels);
  EXPECT_EQ(studio.ui.title, "game.rom - RXK Studio");
  EXPECT_FALSE(studio.ui.enabled[Command::kUndo]);
  studio.type('z', kCtrl | kShift);
  EXPECT_EQ(studio.ui.view.pixels, drawn(edited, 0, l, grey).pixels);
  studio->onCommand(Command::kUndo);
  studio->onCommand(Command::kRedo);
  EXPECT_EQ(studio.ui.view.pixels, drawn(edited, 0, l, grey).pixels);

  studio->onCommand(Command::kWriteBackPlan);
  ASSERT_EQ(studio.ui.reports.size(), 1u);
  EXPECT_TRUE(studio.ui.reports[0].starts_with(
      "entry  old at  new at  old size  new size  old bytes  new bytes  placed\n"))
      << studio.ui.reports[0];
  EXPECT_TRUE(studio.ui.errors.empty());

  studio->onCommand(Command::kSave);
  EXPECT_TRUE(studio.ui.errors.empty()) << studio.ui.errors[0];
  EXPECT_EQ(studio.ui.title, "game.rom - RXK Studio");
  const fs::path out = image.dir.path() / "check";
  ASSERT_EQ(test::runCliCommand({"unpack", image.path, "-o", out.string(), "-q"}).code, 0);
  std::vector<fs::path> names;
  for (const auto& item : fs::directory_iterator(out))
    if (item.path().extension() == ".bin") names.push_back(item.path());
  std::ranges::sort(names);
  ASSERT_EQ(names.size(), image.entries.size());
  EXPECT_EQ(readFile(names[0]), edited);
  for (std::size_t i = 1; i < names.size(); ++i) EXPECT_EQ(readFile(names[i]), image.entries[i]);
  // The view shows the saved image's entry.
  EXPECT_EQ(studio.ui.view.pixels, drawn(edited, 0, l, grey).pixels);
}

TEST(StudioEditing, ToolsFillPickSelectAndFlipFromTheView) {
  const TestImage image;
  Studio studio;
  ASSERT_TRUE(studio->openImage(image.path));
  constexpr int z = static_cast<int>(kDefaultZoom);
  IndexCanvas expected(image.entries[0], {TileFormat::Planar4, 16, TileArrangement::k8x8});
  // The index under (3, 0), picked, then a line in it.
  studio->onCommand(Command::kToolPicker);
  studio->onViewMouseDown(3 * z, 0, 0, 0);
  studio->onViewMouseUp(3 * z, 0, 0, 0);
  const auto picked = static_cast<std::uint8_t>(expected.index({3, 0}));
  studio->onCommand(Command::kToolLine);
  studio->onViewMouseDown(0, 20 * z, 0, 0);
  studio->onViewMouseMove(30 * z, 22 * z, 0);
  studio->onViewMouseUp(30 * z, 22 * z, 0, 0);
  expected.apply(straightLine({0, 20}, {30, 22}, picked));
  // A selection dragged by (8, 0) in two moves: one step.
  studio->onCommand(Command::kToolSelect);
  studio->onViewMouseDown(1 * z, 1 * z, 0, 0);
  studio->onViewMouseUp(6 * z, 5 * z, 0, 0);
  studio->onViewMouseDown(2 * z, 2 * z, 0, 0);
  studio->onViewMouseMove(6 * z, 2 * z, 0);
  studio->onViewMouseMove(10 * z, 2 * z, 0);
  studio->onViewMouseUp(10 * z, 2 * z, 0, 0);
  expected.apply(moveRect(expected, {1, 1, 6, 5}, 8, 0));
  studio->onCommand(Command::kFlipHorizontal);
  expected.apply(flipRect(expected, {9, 1, 6, 5}, FlipDirection::kHorizontal));
  // A fill from the palette bar's index 5.
  studio->onCommand(Command::kToolFill);
  const std::optional<unsigned> five = [&]() -> std::optional<unsigned> {
    for (int x = 0; x < 320; ++x)
      if (paletteIndexAt(16, 320, 20, x, 10) == 5u) {
        studio->onPaletteBarClick(x, 10, 0, 0);
        return 5u;
      }
    return std::nullopt;
  }();
  ASSERT_TRUE(five);
  studio->onViewMouseDown(40 * z, 30 * z, 0, 0);
  studio->onViewMouseUp(40 * z, 30 * z, 0, 0);
  expected.apply(floodFill(expected, {40, 30}, 5));
  const ViewLayout l = layoutOf(TileFormat::Planar4);
  EXPECT_EQ(studio.ui.view.pixels, drawn(expected.bytes(), 0, l, coloursInUse({}, 4, 0)).pixels);
  // Four steps: line, move, flip, fill.
  for (int i = 0; i < 4; ++i) studio->onCommand(Command::kUndo);
  EXPECT_EQ(studio.ui.view.pixels, drawn(image.entries[0], 0, l, coloursInUse({}, 4, 0)).pixels);
  EXPECT_FALSE(studio.ui.enabled[Command::kUndo]);
}

// Copy puts the selection on the system clipboard as an indexed PNG and an
// 8-bit bitmap; Paste takes the clipboard's image: the studio's own copy with
// its indices into a deeper format, another program's truecolour image
// matched through the view's colours, and refusals that leave the entry as
// it was.
TEST(StudioEditing, CopyAndPasteGoThroughTheSystemClipboard) {
  const TestImage image;
  Studio studio;
  ASSERT_TRUE(studio->openImage(image.path));
  constexpr int z = static_cast<int>(kDefaultZoom);
  studio->onCommand(Command::kToolSelect);
  studio->onViewMouseDown(1 * z, 1 * z, 0, 0);
  studio->onViewMouseUp(6 * z, 5 * z, 0, 0);
  studio->onCommand(Command::kCopy);
  const IndexClip clip =
      copyRect(IndexCanvas(image.entries[0], {TileFormat::Planar4, 16, TileArrangement::k8x8}),
               {1, 1, 6, 5});
  ASSERT_TRUE(studio.ui.clipboard);
  const PngImage png = decodePng(studio.ui.clipboard->png);
  EXPECT_TRUE(png.indexed);
  EXPECT_EQ(png.width, 6u);
  EXPECT_EQ(png.indices, clip.indices);
  ASSERT_EQ(png.palette.size(), 16u);
  EXPECT_EQ(png.palette[15], (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(studio.ui.clipboard->dib, encodeClipBitmap(clip, coloursInUse({}, 4, 0)));

  // Into 8bpp-linear, where the grey ramp's colours have other indices: the
  // indices as copied.
  studio.choose(Field::kFormat, 6);
  studio->onCommand(Command::kPaste);
  const CanvasLayout linear{TileFormat::Linear8, 16, TileArrangement::k8x8};
  IndexCanvas expected(image.entries[0], linear);
  expected.apply(pasteClip(clip, {0, 0}));
  // The view as the pick tool shows it (no selection drawn), the select tool
  // chosen again.
  const auto shows = [&](std::span<const std::uint8_t> bytes) {
    studio->onCommand(Command::kToolPicker);
    const bool same = studio.ui.view.pixels ==
                      drawn(bytes, 0, layoutOf(TileFormat::Linear8), coloursInUse({}, 8, 0)).pixels;
    studio->onCommand(Command::kToolSelect);
    return same;
  };
  EXPECT_TRUE(shows(expected.bytes()));

  // Another program's truecolour image, at the selection (the paste's place).
  studio.ui.clipboard = ClipboardImage{};
  studio.ui.clipboard->width = 2;
  studio.ui.clipboard->height = 1;
  studio.ui.clipboard->pixels = {{3, 3, 3, 255}, {200, 200, 200, 255}};
  studio->onCommand(Command::kPaste);
  expected.apply(pasteClip({2, 1, {3, 200}}, {0, 0}));
  EXPECT_TRUE(shows(expected.bytes()));
  EXPECT_TRUE(studio.ui.errors.empty()) << studio.ui.errors[0];

  // Refused, each with its reason; the entry stays as it was.
  studio.ui.clipboard->pixels[1] = {1, 2, 3, 255};
  studio->onCommand(Command::kPaste);
  studio.ui.clipboard = ClipboardImage{};
  studio->onCommand(Command::kPaste);
  studio.ui.clipboard.reset();
  studio->onCommand(Command::kPaste);
  studio.choose(Field::kFormat, 1);  // 2bpp
  studio.ui.clipboard = clipboardImageOf({1, 1, {12}}, {});
  studio->onCommand(Command::kPaste);
  EXPECT_EQ(
      studio.ui.errors,
      (std::vector<std::string>{
          "Paste: pixel (1, 0): colour #010203 is not in the palette",
          "Paste: the clipboard holds no image", "Paste: the system clipboard could not be read",
          "Paste: pixel (0, 0) of the clip has index 12, above 3, the largest this tile "
          "format holds"}));
  studio.choose(Field::kFormat, 6);
  EXPECT_TRUE(shows(expected.bytes()));
  studio->onCommand(Command::kUndo);
  studio->onCommand(Command::kUndo);
  EXPECT_TRUE(shows(image.entries[0]));
  EXPECT_FALSE(studio.ui.enabled[Command::kUndo]);

  // A copy the system does not take is said; a window without a clipboard
  // pastes the studio's own copy.
  studio.ui.errors.clear();
  studio.ui.clipboardRefuses = true;
  studio->onViewMouseDown(0, 0, 0, 0);
  studio->onViewMouseUp(z, 0, 0, 0);
  studio->onCommand(Command::kCopy);
  EXPECT_EQ(studio.ui.errors, (std::vector<std::string>{"Copy: the system clipboard could not be "
                                                        "written (another program holds it)"}));
  studio.ui.hasSystemClipboard = false;
  studio->onViewMouseDown(4 * z, 4 * z, 0, 0);
  studio->onViewMouseUp(4 * z, 4 * z, 0, 0);
  studio->onCommand(Command::kPaste);
  expected = IndexCanvas(image.entries[0], linear);
  expected.apply(pasteClip(copyRect(expected, {0, 0, 2, 1}), {4, 4}));
  EXPECT_TRUE(shows(expected.bytes()));
}

TEST(StudioEditing, UnsavedEditsAreAskedAboutBeforeClosing) {
  const TestImage image;
  Studio studio;
  ASSERT_TRUE(studio->openImage(image.path));
  EXPECT_TRUE(studio->onCloseRequested());  // nothing to ask about
  EXPECT_TRUE(studio.ui.saveQuestions.empty());
  studio->onCommand(Command::kToolPencil);
  studio->onViewMouseDown(0, 0, 0, 0);
  studio->onViewMouseUp(0, 0, 0, 0);
  const Bytes before = readFile(image.path);

  EXPECT_FALSE(studio->onCloseRequested());  // cancel: the window stays
  EXPECT_EQ(studio.ui.saveQuestions.size(), 1u);
  studio->onCommand(Command::kQuit);
  EXPECT_FALSE(studio.ui.closed);
  EXPECT_FALSE(studio->openImage(image.path));  // another image: asked too, cancelled
  // File > Open asks before its dialog: cancelled, no dialog; dropped, the
  // dialog, and no second question for the file chosen.
  const std::size_t questions = studio.ui.saveQuestions.size();
  studio->onCommand(Command::kOpen);
  EXPECT_EQ(studio.ui.saveQuestions.size(), questions + 1);
  EXPECT_TRUE(studio.ui.asked.empty());
  studio.ui.saveChoices = {StudioUi::SaveChoice::kDiscard};
  studio->onCommand(Command::kOpen);  // the dialog cancelled: the edits stay
  EXPECT_EQ(studio.ui.asked, std::vector<std::string>{"Open image"});
  EXPECT_EQ(studio.ui.title, "game.rom * - RXK Studio");
  studio.ui.saveChoices = {StudioUi::SaveChoice::kDiscard};
  studio.ui.answers = {image.path};
  studio->onCommand(Command::kOpen);
  EXPECT_EQ(studio.ui.saveQuestions.size(), questions + 3);
  EXPECT_EQ(studio.ui.title, "game.rom - RXK Studio");
  EXPECT_EQ(readFile(image.path), before);
  studio->onViewMouseDown(0, 0, 0, 0);  // an edit again, for the questions on closing
  studio->onViewMouseUp(0, 0, 0, 0);
  studio.ui.saveChoices = {StudioUi::SaveChoice::kDiscard};
  EXPECT_TRUE(studio->onCloseRequested());
  EXPECT_EQ(readFile(image.path), before);
  studio.ui.saveChoices = {StudioUi::SaveChoice::kSave};
  EXPECT_TRUE(studio->onCloseRequested());
  EXPECT_NE(readFile(image.path), before);
  EXPECT_EQ(studio.ui.title, "game.rom - RXK Studio");
}

TEST(StudioEditing, SaveNoticesAnImageChangedOnDisk) {
  const TestImage image;
  Studio studio;
  ASSERT_TRUE(studio->openImage(image.path));
  studio->onCommand(Command::kToolPencil);
  studio->onViewMouseDown(0, 0, 0, 0);
  studio->onViewMouseUp(0, 0, 0, 0);
  Bytes other = image.bytes;
  other[7] ^= 0xFF;
  test::writeFile(image.path, other);
  studio->onCommand(Command::kSave);
  ASSERT_EQ(studio.ui.errors.size(), 1u);
  EXPECT_NE(studio.ui.errors[0].find("changed on disk"), std::string::npos) << studio.ui.errors[0];
  EXPECT_EQ(readFile(image.path), other);
  EXPECT_EQ(studio.ui.title, "game.rom * - RXK Studio");
  studio.ui.answers = {image.dir.file("copy.rom")};
  studio->onCommand(Command::kSaveAs);
  EXPECT_EQ(studio.ui.errors.size(), 1u);
  EXPECT_EQ(studio.ui.title, "copy.rom - RXK Studio");
}

TEST(StudioEditing, FreeRangesAreTypedShownInThePlanAndKeptPerImage) {
  const TestImage image;
  TempDir settings;
  {
    Studio studio(settings.path().string());
    ASSERT_TRUE(studio->openImage(image.path));
    studio.edit(Field::kFreeRanges, "0x33000-0x34000 $20-$30");
    EXPECT_EQ(studio.ui.text(Field::kFreeRanges), "$33000-$34000, $20-$30");
    studio.edit(Field::kFreeRanges, "0x33000-0x34000");
    studio.edit(Field::kFreeRanges, "0x34000-0x33000");  // refused, the ranges kept
    ASSERT_EQ(studio.ui.errors.size(), 1u);
    EXPECT_TRUE(studio.ui.errors[0].starts_with("Free ranges: '0x34000-0x33000' is not"));
    EXPECT_EQ(studio.ui.text(Field::kFreeRanges), "$33000-$34000");
    studio->onCommand(Command::kToolPencil);
    studio->onViewMouseDown(0, 0, 0, 0);
    studio->onViewMouseUp(0, 0, 0, 0);
    studio->onCommand(Command::kWriteBackPlan);
    ASSERT_EQ(studio.ui.reports.size(), 1u);
    EXPECT_NE(studio.ui.reports[0].find("free range 0x033000-0x034000: "), std::string::npos)
        << studio.ui.reports[0];
    studio.ui.saveChoices = {StudioUi::SaveChoice::kDiscard};
    EXPECT_TRUE(studio->onCloseRequested());
  }
  Studio again(settings.path().string());
  ASSERT_TRUE(again->openImage(image.path));
  EXPECT_EQ(again.ui.text(Field::kFreeRanges), "$33000-$34000");
}

// The x of a palette bar cell (320 x 20, 16 colours) showing `index`.
int barX(unsigned index) {
  for (int x = 0; x < 320; ++x)
    if (paletteIndexAt(16, 320, 20, x, 10) == index) return x + 4;
  ADD_FAILURE() << "no cell " << index;
  return 0;
}

// A colour of the image's palette: chosen on the bar, edited through the
// picker (the menu, the right button, a double-click), shown at once in the
// view and the bar, one step that undoes and redoes, listed by the plan as
// written in place, and saved as exactly its two bytes.
TEST(StudioEditing, AColourOfTheImagesPaletteIsEditedUndoneAndSavedAsItsTwoBytes) {
  const TestImage image;
  Studio studio;
  ASSERT_TRUE(studio->openImage(image.path));
  studio.edit(Field::kPaletteOffset, "0x100");
  EXPECT_TRUE(studio.ui.enabled[Command::kEditColour]);
  studio->onPaletteBarClick(barX(5), 10, 0, 0);
  studio.ui.colourAnswers = {0x7C1F};
  studio->onCommand(Command::kEditColour);
  ASSERT_EQ(studio.ui.colourQuestions.size(), 1u);
  EXPECT_EQ(studio.ui.colourQuestions[0].second, 5 * 0x0421 + 3);
  EXPECT_EQ(
      studio.ui.colourQuestions[0].first,
      "Colour 5 of the palette at $000100: bytes $00010A-$00010B of the image, now $14A8 (A8 14)");
  const auto coloursOf = [](const Bytes& file) {
    return coloursInUse(decodeColours15(std::span(file).subspan(0x100, 512), 256), 4, 0);
  };
  Bytes edited = image.bytes;
  edited[0x10A] = 0x1F;
  edited[0x10B] = 0x7C;
  const ViewLayout l = layoutOf(TileFormat::Planar4);
  EXPECT_EQ(studio.ui.view.pixels, drawn(image.entries[0], 0, l, coloursOf(edited)).pixels);
  const auto barPixel = [&](unsigned index) {
    return studio.ui.paletteBar
        .pixels[10 * studio.ui.paletteBar.width + static_cast<unsigned>(barX(index))];
  };
  EXPECT_EQ(barPixel(5), makePixel(255, 0, 255));
  EXPECT_EQ(studio.ui.title, "game.rom * - RXK Studio");

  studio.type('z', kCtrl);
  EXPECT_EQ(studio.ui.view.pixels, drawn(image.entries[0], 0, l, coloursOf(image.bytes)).pixels);
  EXPECT_NE(barPixel(5), makePixel(255, 0, 255));
  EXPECT_EQ(studio.ui.title, "game.rom - RXK Studio");
  studio->onCommand(Command::kRedo);
  EXPECT_EQ(studio.ui.view.pixels, drawn(image.entries[0], 0, l, coloursOf(edited)).pixels);
  EXPECT_EQ(barPixel(5), makePixel(255, 0, 255));

  // The right button and a double-click edit the colour under them; a
  // cancelled picker changes nothing.
  studio.ui.colourAnswers = {0x8000};
  studio->onPaletteBarClick(barX(2), 10, 1, 0);
  ASSERT_EQ(studio.ui.colourQuestions.size(), 2u);
  EXPECT_EQ(studio.ui.colourQuestions[1].second, 2 * 0x0421 + 3);
  edited[0x104] = 0x00;
  edited[0x105] = 0x80;
  studio->onPaletteBarDoubleClick(barX(9), 10);
  ASSERT_EQ(studio.ui.colourQuestions.size(), 3u);
  EXPECT_EQ(studio.ui.colourQuestions[2].second, 9 * 0x0421 + 3);

  studio->onCommand(Command::kWriteBackPlan);
  ASSERT_EQ(studio.ui.reports.size(), 1u);
  EXPECT_EQ(studio.ui.reports[0],
            "bytes 0x000104-0x000106: written in place\n"
            "bytes 0x00010A-0x00010C: written in place\n"
            "the image: 212992 bytes");
  EXPECT_TRUE(studio.ui.information.empty());
  studio->onCommand(Command::kSave);
  EXPECT_TRUE(studio.ui.errors.empty()) << studio.ui.errors[0];
  EXPECT_EQ(readFile(image.path), edited);
  EXPECT_EQ(studio.ui.title, "game.rom - RXK Studio");
  EXPECT_EQ(studio.ui.view.pixels, drawn(image.entries[0], 0, l, coloursOf(edited)).pixels);
}

// The colours of a palette file or the grey ramp are not the image's: the
// command is off and says why. A palette offset inside the table, a block
// or past the image's end is refused with its reason, and nothing changes.
TEST(StudioEditing, OnlyAPaletteOfTheImageOutsideTheTableAndTheBlocksIsEdited) {
  const TestImage image;
  Studio studio;
  ASSERT_TRUE(studio->openImage(image.path));
  EXPECT_FALSE(studio.ui.enabled[Command::kEditColour]);
  studio.ui.colourAnswers = {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF};
  studio->onCommand(Command::kEditColour);
  ASSERT_EQ(studio.ui.information.size(), 1u);
  EXPECT_TRUE(studio.ui.information[0].starts_with(
      "Only a palette read from the image can be edited and written back into it."));
  struct Case {
    std::string offset;
    unsigned index;
    std::string error;
  };
  const Case cases[] = {
      {"0x30000", 3,
       "Edit colour: colour 3 (bytes 0x030006-0x030008) lies in the block of entry 1 "
       "(0x030000-0x03"},
      {"$2D536", 0,
       "Edit colour: colour 0 (bytes 0x02D536-0x02D538) lies in the pointer table "
       "(0x02D536-0x02D916): written there, it would change where the table's entries point."},
      {"0x33FFC", 2,
       "Edit colour: colour 2 (bytes 0x034000-0x034002) lies past the image's end (0x034000): "
       "only colours inside the image can be written back."},
  };
  for (const Case& c : cases) {
    studio.ui.errors.clear();
    studio.edit(Field::kPaletteOffset, c.offset);
    ASSERT_TRUE(studio.ui.enabled[Command::kEditColour]) << c.offset;
    studio->onPaletteBarClick(barX(c.index), 10, 1, 0);
    ASSERT_EQ(studio.ui.errors.size(), 1u) << c.offset;
    EXPECT_TRUE(studio.ui.errors[0].starts_with(c.error)) << studio.ui.errors[0];
  }
  EXPECT_TRUE(studio.ui.colourQuestions.empty());
  EXPECT_FALSE(studio.ui.enabled[Command::kUndo]);
  EXPECT_EQ(studio.ui.title, "game.rom - RXK Studio");
  // The colours just before the end may be edited.
  studio->onPaletteBarClick(barX(1), 10, 1, 0);
  EXPECT_EQ(studio.ui.colourQuestions.size(), 1u);
  EXPECT_EQ(studio.ui.title, "game.rom * - RXK Studio");
}

// A plan the library refuses (a free range over the pointer table) is an
// error shown, and nothing is written.
TEST(StudioEditing, ARefusedPlanIsShownAsAnErrorAndNothingIsWritten) {
  const TestImage image;
  Studio studio;
  ASSERT_TRUE(studio->openImage(image.path));
  studio.edit(Field::kFreeRanges, "0x2D500-0x2D600");
  studio->onCommand(Command::kToolPencil);
  studio->onViewMouseDown(0, 0, 0, 0);
  studio->onViewMouseUp(0, 0, 0, 0);
  studio->onCommand(Command::kWriteBackPlan);
  studio->onCommand(Command::kSave);
  ASSERT_EQ(studio.ui.errors.size(), 2u);
  for (const std::string& error : studio.ui.errors)
    EXPECT_NE(error.find("free range 0x02D500-0x02D600 overlaps the pointer table"),
              std::string::npos)
        << error;
  EXPECT_TRUE(studio.ui.reports.empty());
  EXPECT_EQ(readFile(image.path), image.bytes);
  EXPECT_EQ(studio.ui.title, "game.rom * - RXK Studio");
}

// Everything that reads the bytes the view shows reads the same bytes, as
// edited and from the view's offset: the drawing, the status bar under the
// mouse, Export view (the sheet's pixel indices), Copy and the image map's
// marks. An entry: its bytes as edited from the offset to its end; raw
// bytes: the file's with the raw edits, as many as the view holds (fewer at
// the file's end).
TEST(StudioEditing, TheViewExportCopyStatusAndMapReadTheEditedBytesFromTheOffset) {
  struct Case {
    const char* name;
    bool raw;
    std::size_t offset;
  };
  for (const Case& c :
       {Case{"entry 1 from $40", false, 0x40}, Case{"raw bytes past the blocks", true, 0x33000},
        Case{"raw bytes at the file's end", true, 0x33F00}}) {
    SCOPED_TRACE(c.name);
    const TestImage image;
    Studio studio;
    constexpr unsigned kStripWidth = 0x34000 / 256;  // a column for each 256 bytes
    studio->onImageMapResized(kStripWidth, 24);
    ASSERT_TRUE(studio->openImage(image.path));
    if (c.raw) studio->onCommand(Command::kRawMode);
    studio.edit(Field::kOffset, formatDollarHex(c.offset));
    constexpr int z = static_cast<int>(kDefaultZoom);
    const ViewLayout l = layoutOf(TileFormat::Planar4);
    const std::size_t shown = bytesShown(l, kViewHeight);
    const Bytes before =
        c.raw
            ? Bytes(image.bytes.begin() + static_cast<std::ptrdiff_t>(c.offset),
                    image.bytes.begin() +
                        static_cast<std::ptrdiff_t>(std::min(c.offset + shown, image.bytes.size())))
            : Bytes(image.entries[0].begin() + static_cast<std::ptrdiff_t>(c.offset),
                    image.entries[0].end());
    const CanvasLayout canvasLayout{TileFormat::Planar4, 16, TileArrangement::k8x8};
    ASSERT_NE(IndexCanvas(before, canvasLayout).index({6, 4}), 9u);

    studio->onCommand(Command::kToolPencil);
    studio->onPaletteBarClick(barX(9), 10, 0, 0);
    drawStroke(studio);
    const Bytes edited = stroked(before, kStroke, 9);
    ASSERT_NE(edited, before);
    EXPECT_EQ(studio.ui.view.pixels, drawn(edited, 0, l, coloursInUse({}, 4, 0)).pixels);

    studio->onViewMouseMove(6 * z + 1, 4 * z + 1, 0);
    EXPECT_NE(studio.ui.status.find(" · pixel (6, 4) · index 9 · "), std::string::npos)
        << studio.ui.status;

    const std::string sheet = image.dir.file("view.png");
    studio.ui.answers.push_back(sheet);
    studio->onCommand(Command::kExportSheet);
    ASSERT_TRUE(studio.ui.errors.empty()) << studio.ui.errors[0];
    const PngImage png = decodePng(readFile(sheet));
    ASSERT_TRUE(png.indexed);
    EXPECT_EQ(png.width, 16u * 8);
    EXPECT_EQ(png.indices[4 * png.width + 6], 9u);
    EXPECT_EQ(png.indices, bytesToSheet(edited, TileFormat::Planar4, 16).value().indices);

    studio->onCommand(Command::kToolSelect);
    studio->onViewMouseDown(1 * z, 1 * z, 0, 0);
    studio->onViewMouseUp(11 * z, 5 * z, 0, 0);
    studio->onCommand(Command::kCopy);
    ASSERT_TRUE(studio.ui.clipboard);
    EXPECT_EQ(decodePng(studio.ui.clipboard->png).indices,
              copyRect(IndexCanvas(edited, canvasLayout), {1, 1, 11, 5}).indices);

    // The strip marks the file's bytes the raw view shows; an entry's block
    // for an entry.
    const auto marked = [&](std::size_t offset) {
      return studio.ui.imageMap.at(static_cast<unsigned>(offset / 256), 0) == kStripMarker;
    };
    const std::size_t first = c.raw ? c.offset : 0x30000;
    const std::size_t end =
        c.raw ? c.offset + edited.size() : 0x30000 + std::stoul(studio.ui.rows[0][4]);
    for (std::size_t at = 0x2F000; at < image.bytes.size(); at += 256)
      EXPECT_EQ(marked(at), at + 256 > first && at < end) << formatDollarHex(at);
  }
}

}  // namespace
