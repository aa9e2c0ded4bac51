// rxk-studio in a real X window: an Xvfb server of the test's own, the
// program started on an image of sprite art and driven from outside with
// xdotool as a new user drives it: find the entry's width with
// Shift+Right, its palette by typing an offset and sweeping it with ] and
// [, export the view through the save dialog. The sheet written must be the
// one rxk-cli image writes for the same bytes, width and palette; a
// screenshot of the window is saved ($RXK_STUDIO_SCREENSHOT, or beside this
// test's executable).
//
// The image is the one rxk-sprite-rom writes (bench/sprite_rom.h: real
// sprite art with its palettes) when that program was built and the art is
// installed; otherwise an image of the same form made here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "extract/entries/entry_view.h"
#include "extract/rom/pointer_table.h"
#include "extract/rom/rom_image.h"
#include "extract/tiles/tile_format.h"
#include "png/png_codec.h"
#include "studio/edit/map_strip.h"
#include "tests/cli_runner.h"
#include "tests/png_builder.h"
#include "tests/rom_builder.h"
#include "tests/x_session.h"

namespace {

using namespace rxk::test;
using rxk::test::Bytes;

// Where rxk-sprite-rom keeps the palettes, and the width of its first sheet
// in tiles (TecnoballZ's all_sprites.png, 320 pixels wide).
constexpr std::int64_t kPaletteOffset = 0x2C000;
constexpr unsigned kSpriteWidth = 40;

// An image of the same form when the sprite art is not at hand: 4bpp tiles of
// a sheet 40 tiles wide (rings), its 16 colours at kPaletteOffset.
void writeStandInImage(const std::string& path) {
  const unsigned width = kSpriteWidth * 8, height = 13 * 8;
  std::vector<std::uint8_t> indices(std::size_t{width} * height);
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x)
      indices[std::size_t{y} * width + x] =
          static_cast<std::uint8_t>(((x - 160) * (x - 160) + (y - 52) * (y - 52)) / 97 % 16);
  Bytes tiles;
  for (unsigned ty = 0; ty < height / 8; ++ty)
    for (unsigned tx = 0; tx < width / 8; ++tx)
      for (unsigned plane = 0; plane < 4; plane += 2)
        for (unsigned y = 0; y < 8; ++y)
          for (unsigned p = plane; p < plane + 2; ++p) {
            std::uint8_t byte = 0;
            for (unsigned x = 0; x < 8; ++x)
              byte = static_cast<std::uint8_t>(
                  byte << 1 | ((indices[std::size_t{ty * 8 + y} * width + tx * 8 + x] >> p) & 1));
            tiles.push_back(byte);
          }
  Bytes palette;
  for (unsigned i = 0; i < 16; ++i) {
    const unsigned c = (i * 2) | ((31 - i * 2) << 5) | ((i * 37 % 32) << 10);
    palette.push_back(static_cast<std::uint8_t>(c));
    palette.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  RomBuilder rom;
  rom.put(kPaletteOffset, palette);
  rom.addBlock(0, static_cast<std::int32_t>(rxk::kTableEnd),
               literalBlock(Bytes(tiles.begin(), tiles.begin() + 16384)));
  rom.writeTo(path);
}

TEST(StudioEndToEnd, FindsASpritesWidthAndPaletteAndExportsIt) {
  std::string missing;
  const std::optional<Tools> tools = findTools(missing);
  ASSERT_TRUE(tools) << "missing " << missing << ": run scripts/install-deps.sh gui-test";

  TempDir dir;
  const std::string rom = dir.file("sprites.rom");
  std::filesystem::create_directories(dir.file("config"));
  const fs::path spriteTool(RXK_SPRITE_ROM_PATH);
  bool sprites = false;
  if (!spriteTool.empty() && fs::exists(spriteTool))
    sprites = run({spriteTool.string(), rom}, childEnvironment(""), dir.path()).exitCode == 0;
  if (!sprites) writeStandInImage(rom);

  VirtualDisplay display(tools->xvfb, dir.path() / "xvfb.log", "1280x800x24");
  std::vector<std::string> env = childEnvironment(display.name());
  env.push_back("XDG_CONFIG_HOME=" + dir.file("config"));
  const XDoTool xdotool(tools->xdotool, env, dir.path());
  const auto findWindow = [&](const std::string& title, Clock::duration timeout) {
    return xdotool.findWindow(title, timeout);
  };
  const auto key = [&](const std::string& keys) {
    ASSERT_EQ(xdotool({"key", "--delay", "40", keys}).exitCode, 0);
  };

  Child app({RXK_STUDIO_PATH, rom}, env, dir.path() / "studio.log", dir.path());
  const std::string window = findWindow("sprites.rom - RXK Studio", 60s);
  ASSERT_FALSE(window.empty()) << "no window came up";
  std::this_thread::sleep_for(500ms);
  // A right-click on the view: the keyboard is the window's (there is no
  // window manager to give it), and the view's; the left button would draw
  // with the pencil, chosen from the start.
  ASSERT_EQ(xdotool({"mousemove", "--window", window, "700", "300", "click", "3"}).exitCode, 0);
  std::this_thread::sleep_for(200ms);

  // The width: Shift+Right until the sprites stand upright.
  for (unsigned w = 16; w < kSpriteWidth; ++w) key("shift+Right");
  // The palette: Ctrl+P, an offset near it, Enter; then the sweep, a colour
  // at a time, the view redrawn at every step.
  key("ctrl+p");
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(xdotool({"type", "--delay", "30", "$2BFFA"}).exitCode, 0);
  key("Return");
  for (int i = 0; i < 3; ++i) key("bracketright");  // $2C000
  key("bracketleft");
  key("bracketright");
  // Zoom 2, and the export through the save dialog.
  key("ctrl+minus");
  std::this_thread::sleep_for(300ms);
  const std::string sheet = dir.file("entry1.png");
  key("ctrl+e");
  const std::string dialog = findWindow("Export view as PNG sheet", 60s);
  ASSERT_FALSE(dialog.empty()) << "no save dialog";
  std::this_thread::sleep_for(500ms);
  key("ctrl+a");
  ASSERT_EQ(xdotool({"type", "--delay", "15", sheet}).exitCode, 0);
  key("Return");
  const auto deadline = Clock::now() + 60s;
  while (!fs::exists(sheet) && Clock::now() < deadline) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(sheet)) << "nothing exported";
  EXPECT_TRUE(findWindow("RXK Studio", 0s).empty()) << "an error box came up";

  // The same sheet as rxk-cli image of the entry's bytes (Unpack's), 40
  // tiles a row, the colours at $2C000 of the image.
  std::string bin;
  {
    rxk::RomImage image(rxk::systemFileServices(), rom);
    const rxk::ImageEntries entries(image);
    const auto bytes = entries.view(0).bytes;
    bin = dir.file("entry1.bin");
    writeFile(bin, Bytes(bytes.begin(), bytes.end()));
  }
  const CliResult cli = runCliCommand({"image", bin, "--width", std::to_string(kSpriteWidth),
                                       "--palette", rom + "@0x2C000", "-o", dir.file("cli.png")});
  ASSERT_EQ(cli.code, 0) << cli.err;
  EXPECT_EQ(readFile(sheet), readFile(dir.file("cli.png")));

  // The screenshot: the window with the sprites in their colours.
  std::this_thread::sleep_for(700ms);
  const char* chosen = std::getenv("RXK_STUDIO_SCREENSHOT");
  const fs::path screenshot =
      chosen && *chosen ? fs::path(chosen) : fs::path(RXK_STUDIO_SCREENSHOT_DEFAULT);
  if (screenshot.has_parent_path()) fs::create_directories(screenshot.parent_path());
  const Result shot =
      run({tools->import, "-window", window, "-strip", screenshot.string()}, env, dir.path(), 60s);
  EXPECT_EQ(shot.exitCode, 0) << shot.output;
  EXPECT_TRUE(app.running());
}

// Drawing with the mouse, the plan, Save, and the question on closing: the
// saved image's entry differs from the old one only in pixels now index 1
// (the pencil's), and unpacks as rxk-cli unpacks it. The screenshot of the
// window with the edit and the plan applied is saved ($RXK_STUDIO_EDIT_SCREENSHOT, or beside this
// test's executable).
TEST(StudioEndToEnd, DrawsWithThePencilAndSavesTheEdit) {
  std::string missing;
  const std::optional<Tools> tools = findTools(missing);
  ASSERT_TRUE(tools) << "missing " << missing << ": run scripts/install-deps.sh gui-test";
  TempDir dir;
  const std::string rom = dir.file("sprites.rom");
  std::filesystem::create_directories(dir.file("config"));
  writeStandInImage(rom);
  const Bytes before = readFile(rom);

  VirtualDisplay display(tools->xvfb, dir.path() / "xvfb.log", "1280x800x24");
  std::vector<std::string> env = childEnvironment(display.name());
  env.push_back("XDG_CONFIG_HOME=" + dir.file("config"));
  const XDoTool xdotool(tools->xdotool, env, dir.path());
  const auto findWindow = [&](const std::string& title, Clock::duration timeout) {
    return xdotool.findWindow(title, timeout);
  };
  const auto key = [&](const std::string& keys) {
    ASSERT_EQ(xdotool({"key", "--delay", "40", keys}).exitCode, 0);
  };

  Child app({RXK_STUDIO_PATH, rom}, env, dir.path() / "studio.log", dir.path());
  const std::string window = findWindow("sprites.rom - RXK Studio", 60s);
  ASSERT_FALSE(window.empty()) << "no window came up";
  std::this_thread::sleep_for(500ms);
  // The window fits the screen, 1280 pixels wide: its least width, as it
  // tells the X server, with the default font.
  if (const std::optional<std::string> xprop = findProgram("xprop")) {
    const Result hints = run({*xprop, "-id", window, "WM_NORMAL_HINTS"}, env, dir.path());
    const std::size_t at = hints.output.find("minimum size: ");
    ASSERT_NE(at, std::string::npos) << hints.output;
    EXPECT_LE(std::stoi(hints.output.substr(at + 14)), 1280) << hints.output;
  } else {
    ADD_FAILURE() << "no xprop: run scripts/install-deps.sh gui-test";
  }
  ASSERT_EQ(xdotool({"mousemove", "--window", window, "700", "300", "click", "3"}).exitCode, 0);
  std::this_thread::sleep_for(200ms);

  // The pencil, index 15 from the palette bar's last cell, a stroke across
  // the view in steps.
  key("ctrl+1");
  // The bar spans the window: its last cell is the width's last 40 pixels.
  int width = 0;
  {
    std::istringstream shell(xdotool({"getwindowgeometry", "--shell", window}).output);
    for (std::string line; std::getline(shell, line);)
      if (line.starts_with("WIDTH=")) width = std::stoi(line.substr(6));
  }
  ASSERT_GT(width, 400);
  ASSERT_EQ(
      xdotool({"mousemove", "--window", window, std::to_string(width - 40), "90", "click", "1"})
          .exitCode,
      0);
  ASSERT_EQ(xdotool({"mousemove", "--window", window, "420", "160", "mousedown", "1"}).exitCode, 0);
  for (int i = 1; i <= 20; ++i)
    ASSERT_EQ(xdotool({"mousemove", "--window", window, std::to_string(420 + i * 25),
                       std::to_string(160 + i * 12)})
                  .exitCode,
              0);
  ASSERT_EQ(xdotool({"mouseup", "1"}).exitCode, 0);
  ASSERT_FALSE(findWindow("sprites.rom * - RXK Studio", 30s).empty()) << "no edit made";

  // The plan, then Save.
  key("ctrl+shift+p");
  ASSERT_FALSE(findWindow("Write-back plan", 30s).empty()) << "no plan shown";
  key("Return");
  // The screenshot: the stroke, and the image map showing the plan.
  std::this_thread::sleep_for(500ms);
  const char* chosen = std::getenv("RXK_STUDIO_EDIT_SCREENSHOT");
  const fs::path screenshot =
      chosen && *chosen ? fs::path(chosen) : fs::path(RXK_STUDIO_EDIT_SCREENSHOT_DEFAULT);
  if (screenshot.has_parent_path()) fs::create_directories(screenshot.parent_path());
  EXPECT_EQ(
      run({tools->import, "-window", window, "-strip", screenshot.string()}, env, dir.path(), 60s)
          .exitCode,
      0);

  // With no window manager the closed box gives the keyboard back to no one:
  // a click on the entry already selected takes it again.
  ASSERT_EQ(xdotool({"mousemove", "--window", window, "100", "136", "click", "1"}).exitCode, 0);
  std::this_thread::sleep_for(200ms);
  key("ctrl+s");
  ASSERT_FALSE(findWindow("sprites.rom - RXK Studio", 30s).empty()) << "not saved";
  const Bytes after = readFile(rom);
  ASSERT_NE(after, before);

  // Every pixel of the entry that changed is the pencil's index 15.
  const auto entryOf = [&](const Bytes& image) {
    rxk::RomImage opened(image);
    const rxk::ImageEntries entries(opened);
    const auto bytes = entries.view(0).bytes;
    return Bytes(bytes.begin(), bytes.end());
  };
  const Bytes oldEntry = entryOf(before), newEntry = entryOf(after);
  ASSERT_EQ(oldEntry.size(), newEntry.size());
  const auto oldSheet = rxk::bytesToSheet(oldEntry, rxk::TileFormat::Planar4, 16).value();
  const auto newSheet = rxk::bytesToSheet(newEntry, rxk::TileFormat::Planar4, 16).value();
  std::size_t changed = 0;
  for (std::size_t i = 0; i < oldSheet.indices.size(); ++i)
    if (oldSheet.indices[i] != newSheet.indices[i]) {
      ++changed;
      EXPECT_EQ(newSheet.indices[i], 15) << "pixel " << i;
    }
  EXPECT_GT(changed, 10u);
  const fs::path unpacked = dir.path() / "check";
  ASSERT_EQ(runCliCommand({"unpack", rom, "-o", unpacked.string(), "-q"}).code, 0);

  // An undo is an unsaved edit again: Quit asks, Escape keeps the window.
  key("ctrl+z");
  ASSERT_FALSE(findWindow("sprites.rom * - RXK Studio", 30s).empty()) << "no undo";
  key("ctrl+q");
  ASSERT_FALSE(findWindow("RXK Studio", 30s).empty()) << "no question";
  key("Escape");
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(app.running());
  EXPECT_EQ(readFile(rom), after);
}

// Copy and paste through the X clipboard, read and written by xclip as
// another program would: the studio's copy is an indexed PNG in the view's
// colours holding the entry's indices, and offers other forms too; a
// truecolour PNG and a BMP from outside are pasted matched through the view's
// colours, a PNG with a colour the view lacks is refused with a box, and the
// saved entry differs only where the pastes went.
TEST(StudioEndToEnd, CopiesToAndPastesFromTheSystemClipboard) {
  std::string missing;
  std::optional<Tools> tools = findTools(missing);
  const std::optional<std::string> xclip = findProgram("xclip");
  if (!xclip) missing += std::string(missing.empty() ? "" : ", ") + "xclip";
  ASSERT_TRUE(tools && xclip) << "missing " << missing << ": run scripts/install-deps.sh gui-test";
  TempDir dir;
  const std::string rom = dir.file("sprites.rom");
  std::filesystem::create_directories(dir.file("config"));
  writeStandInImage(rom);
  const Bytes before = readFile(rom);

  VirtualDisplay display(tools->xvfb, dir.path() / "xvfb.log", "1280x800x24");
  std::vector<std::string> env = childEnvironment(display.name());
  env.push_back("XDG_CONFIG_HOME=" + dir.file("config"));
  const XDoTool xdotool(tools->xdotool, env, dir.path());
  const auto key = [&](const std::string& keys) {
    ASSERT_EQ(xdotool({"key", "--delay", "40", keys}).exitCode, 0);
  };
  // The mouse moved to (x, y) of `window`, then `what` ("click", "mousedown",
  // "mouseup") with the left button, if anything.
  const auto mouse = [&](const std::string& window, int x, int y, const std::string& what) {
    std::vector<std::string> args = {"mousemove", "--window", window, std::to_string(x),
                                     std::to_string(y)};
    if (!what.empty()) args.insert(args.end(), {what, "1"});
    ASSERT_EQ(xdotool(args).exitCode, 0);
  };
  // The studio's copy on the clipboard, as another program reads it, once
  // the studio has put it there: until then the clipboard holds nothing, or
  // what another program offered (a truecolour PNG, a BMP), and the studio
  // copies an indexed PNG. A busy machine may take the studio a while.
  const auto readClipboard = [&]() {
    const auto until = std::chrono::steady_clock::now() + 30s;
    for (;;) {
      const Result r =
          run({*xclip, "-selection", "clipboard", "-t", "image/png", "-o"}, env, dir.path(), 30s);
      if (r.exitCode == 0) {
        try {
          rxk::PngImage image = rxk::decodePng(Bytes(r.output.begin(), r.output.end()));
          if (image.indexed) return image;
        } catch (const std::exception&) {
          // not a PNG (yet)
        }
      }
      if (std::chrono::steady_clock::now() > until) {
        ADD_FAILURE() << "no indexed PNG on the clipboard in 30 s: " << r.output;
        return rxk::PngImage{};
      }
      std::this_thread::sleep_for(50ms);
    }
  };
  // A PNG put on the clipboard by another program (xclip keeps it there).
  const auto offer = [&](const Bytes& image, const std::string& type = "image/png") {
    const std::string file = dir.file("offered");
    writeFile(file, image);
    ASSERT_EQ(run({*xclip, "-selection", "clipboard", "-t", type, "-i", file}, env, dir.path(), 30s)
                  .exitCode,
              0);
  };

  Child app({RXK_STUDIO_PATH, rom}, env, dir.path() / "studio.log", dir.path());
  const std::string window = xdotool.findWindow("sprites.rom - RXK Studio", 60s);
  ASSERT_FALSE(window.empty()) << "no window came up";
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(xdotool({"mousemove", "--window", window, "700", "300", "click", "3"}).exitCode, 0);
  std::this_thread::sleep_for(200ms);

  // A selection dragged across the view, copied.
  key("ctrl+5");
  mouse(window, 421, 161, "mousedown");
  mouse(window, 470, 190, "");
  mouse(window, 500, 221, "mouseup");
  key("ctrl+c");
  const rxk::PngImage copied = readClipboard();
  ASSERT_TRUE(copied.indexed);
  ASSERT_EQ(copied.palette.size(), 16u);
  for (unsigned i = 0; i < 16; ++i)
    EXPECT_EQ(copied.palette[i],
              (rxk::Rgba{static_cast<std::uint8_t>(i * 17), static_cast<std::uint8_t>(i * 17),
                         static_cast<std::uint8_t>(i * 17), 255}));
  ASSERT_GT(copied.width, 4u);
  ASSERT_GT(copied.height, 4u);
  const std::string targets =
      run({*xclip, "-selection", "clipboard", "-t", "TARGETS", "-o"}, env, dir.path()).output;
  EXPECT_NE(targets.find("image/bmp"), std::string::npos) << targets;

  // The copy's indices lie in the entry's sheet (16 tiles a row, as shown).
  const auto sheetOf = [&](const Bytes& image) {
    rxk::RomImage opened(image);
    const rxk::ImageEntries entries(opened);
    const auto bytes = entries.view(0).bytes;
    return rxk::bytesToSheet(Bytes(bytes.begin(), bytes.end()), rxk::TileFormat::Planar4, 16)
        .value();
  };
  const auto oldSheet = sheetOf(before);
  const auto at = [](const auto& sheet, std::uint32_t x, std::uint32_t y) {
    return sheet.indices[std::size_t{y} * sheet.size.width + x];
  };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> places;
  for (std::uint32_t y = 0; y + copied.height <= oldSheet.size.height; ++y)
    for (std::uint32_t x = 0; x + copied.width <= oldSheet.size.width; ++x) {
      bool same = true;
      for (std::uint32_t cy = 0; same && cy < copied.height; ++cy)
        for (std::uint32_t cx = 0; same && cx < copied.width; ++cx)
          same = at(oldSheet, x + cx, y + cy) == copied.indices[cy * copied.width + cx];
      if (same) places.emplace_back(x, y);
    }
  ASSERT_FALSE(places.empty()) << "the copy's indices are not the entry's";

  // A truecolour PNG from another program, in two of the view's greys: pasted
  // at the selection, and copied again it is indices 15 and 1.
  const Bytes greys = {255, 255, 255, 17, 17, 17, 17, 17, 17, 255, 255, 255};
  offer(makePng(2, 2, 8, 2, unfilteredRows(greys, 6)));
  key("ctrl+v");
  ASSERT_FALSE(xdotool.findWindow("sprites.rom * - RXK Studio", 30s).empty()) << "not pasted";
  key("ctrl+c");
  const rxk::PngImage pasted = readClipboard();
  EXPECT_TRUE(pasted.indexed);
  EXPECT_EQ(pasted.indices, (Bytes{15, 1, 1, 15}));

  // A BMP file, the form Qt decodes itself: two pixels, greys 2 and 15.
  Bytes bmp = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0,  54, 0, 0, 0, 40, 0, 0, 0, 2,
               0,   0,   0,  1, 0, 0, 0, 1, 0, 24, 0,  0, 0, 0, 0,  8, 0, 0, 0};
  bmp.resize(54, 0);
  bmp.insert(bmp.end(), {34, 34, 34, 255, 255, 255, 0, 0});
  offer(bmp, "image/bmp");
  key("ctrl+v");
  key("ctrl+c");
  EXPECT_EQ(readClipboard().indices, (Bytes{2, 15}));

  // A colour the view lacks: a box says so, nothing changes.
  offer(makePng(1, 1, 8, 2, unfilteredRows({1, 2, 3}, 3)));
  key("ctrl+v");
  ASSERT_FALSE(xdotool.findWindow("RXK Studio", 30s).empty()) << "no error box";
  key("Return");
  std::this_thread::sleep_for(300ms);
  mouse(window, 100, 111, "click");  // the keyboard back to the window
  std::this_thread::sleep_for(200ms);
  key("ctrl+s");
  ASSERT_FALSE(xdotool.findWindow("sprites.rom - RXK Studio", 30s).empty()) << "not saved";

  // The saved entry: the four pixels at one of the copy's places, the rest as
  // it was.
  const auto newSheet = sheetOf(readFile(rom));
  bool found = false;
  for (const auto& [x, y] : places) {
    auto expected = oldSheet;
    const std::uint8_t four[] = {2, 15, 1, 15};  // the BMP's row over the PNG's
    for (std::uint32_t i = 0; i < 4; ++i)
      expected.indices[std::size_t{y + i / 2} * expected.size.width + x + i % 2] = four[i];
    found = found || expected.indices == newSheet.indices;
  }
  EXPECT_TRUE(found) << "the saved entry is not the paste";
  EXPECT_TRUE(app.running());
}

// The image map's strip as the screen shows it: found in a capture of the
// window by its colours, an xdotool click on entry 2's block selects that
// entry (the marker moves there).
struct Capture {
  int width = 0, height = 0;
  Bytes rgb;
  std::uint32_t at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                           static_cast<std::size_t>(x)) *
                          3;
    return 0xFF000000u | std::uint32_t{rgb[i]} << 16 | std::uint32_t{rgb[i + 1]} << 8 | rgb[i + 2];
  }
};

TEST(StudioEndToEnd, AClickOnTheImageMapSelectsTheEntryThere) {
  std::string missing;
  const std::optional<Tools> tools = findTools(missing);
  ASSERT_TRUE(tools) << "missing " << missing << ": run scripts/install-deps.sh gui-test";
  TempDir dir;
  const std::string rom = dir.file("two.rom");
  RomBuilder image;
  image.addBlock(0, 0x30000, literalBlock(Bytes(4096, 0x11)));
  image.addBlock(1, 0x38000, literalBlock(Bytes(4096, 0x22)));
  image.resize(0x40000).writeTo(rom);

  VirtualDisplay display(tools->xvfb, dir.path() / "xvfb.log",
                         "1600x900x24");  // wider than the window
  std::vector<std::string> env = childEnvironment(display.name());
  env.push_back("XDG_CONFIG_HOME=" + dir.file("config"));
  const XDoTool xdotool(tools->xdotool, env, dir.path());
  Child app({RXK_STUDIO_PATH, rom}, env, dir.path() / "studio.log", dir.path());
  const std::string window = xdotool.findWindow("two.rom - RXK Studio", 60s);
  ASSERT_FALSE(window.empty()) << "no window came up";
  std::this_thread::sleep_for(700ms);

  const auto capture = [&] {
    Capture c;
    std::istringstream shell(xdotool({"getwindowgeometry", "--shell", window}).output);
    for (std::string line; std::getline(shell, line);) {
      if (line.starts_with("WIDTH=")) c.width = std::stoi(line.substr(6));
      if (line.starts_with("HEIGHT=")) c.height = std::stoi(line.substr(7));
    }
    const fs::path raw = dir.path() / "window.rgb";
    EXPECT_EQ(run({tools->import, "-window", window, "-depth", "8", "rgb:" + raw.string()}, env,
                  dir.path(), 60s)
                  .exitCode,
              0);
    c.rgb = readFile(raw);
    EXPECT_EQ(c.rgb.size(),
              static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height) * 3);
    return c;
  };
  using rxk::studio::kStripMarker;
  using rxk::studio::stripColour;
  using rxk::studio::StripKind;
  Capture shot = capture();
  ASSERT_GT(shot.width, 400);
  // The strip: the lowest rows that show the table's colour, and the run of
  // strip colours along its middle row.
  int top = -1, bottom = -1, tableX = -1;
  for (int y = shot.height - 1; y >= 0 && top < 0; --y)
    for (int x = 0; x < shot.width; ++x)
      if (shot.at(x, y) == stripColour(StripKind::kTable)) {
        bottom = y;
        tableX = x;
        while (y > 0 && shot.at(x, y - 1) == stripColour(StripKind::kTable)) --y;
        top = y;
        break;
      }
  ASSERT_GE(top, 0) << "no image map on the screen";
  const int middle = (top + bottom) / 2;
  int left = tableX, right = tableX;
  const auto isStrip = [&](int x) {
    const std::uint32_t p = shot.at(x, middle);
    for (const StripKind k : {StripKind::kUnused, StripKind::kTable, StripKind::kBlock})
      if (p == stripColour(k) || p == stripColour(k, true)) return true;
    return false;
  };
  while (left > 0 && isStrip(left - 1)) --left;
  while (right + 1 < shot.width && isStrip(right + 1)) ++right;
  const int stripWidth = right - left + 1;
  EXPECT_GT(stripWidth, shot.width * 3 / 4);
  const auto xOf = [&](std::int64_t offset) {
    return left + static_cast<int>(offset * stripWidth / 0x40000);
  };
  // Entry 1 is selected: its block marked at the strip's edge rows.
  EXPECT_EQ(shot.at(xOf(0x30400), middle), stripColour(StripKind::kBlock));
  EXPECT_EQ(shot.at(xOf(0x30400), top), kStripMarker);
  EXPECT_NE(shot.at(xOf(0x38400), top), kStripMarker);

  ASSERT_EQ(xdotool({"mousemove", "--window", window, std::to_string(xOf(0x38400)),
                     std::to_string(middle), "click", "1"})
                .exitCode,
            0);
  std::this_thread::sleep_for(500ms);
  shot = capture();
  EXPECT_EQ(shot.at(xOf(0x38400), top), kStripMarker);
  EXPECT_NE(shot.at(xOf(0x30400), top), kStripMarker);
  EXPECT_TRUE(app.running());
}

// A colour of the image's palette edited as a user does it: the palette
// offset typed, a right-click on the bar's fourth swatch, the channels typed
// into the picker, Enter; the plan lists the two bytes, Save writes exactly
// them, and Undo takes the colour back. Screenshots of the picker and of the
// plan go into $RXK_STUDIO_DIALOG_SCREENSHOTS (a folder), or beside this
// test's executable.
TEST(StudioEndToEnd, EditsAPaletteColourInThePickerAndSavesItsTwoBytes) {
  std::string missing;
  const std::optional<Tools> tools = findTools(missing);
  ASSERT_TRUE(tools) << "missing " << missing << ": run scripts/install-deps.sh gui-test";
  TempDir dir;
  const std::string rom = dir.file("sprites.rom");
  std::filesystem::create_directories(dir.file("config"));
  writeStandInImage(rom);
  const Bytes before = readFile(rom);

  VirtualDisplay display(tools->xvfb, dir.path() / "xvfb.log", "1280x800x24");
  std::vector<std::string> env = childEnvironment(display.name());
  env.push_back("XDG_CONFIG_HOME=" + dir.file("config"));
  const XDoTool xdotool(tools->xdotool, env, dir.path());
  const auto key = [&](const std::string& keys) {
    ASSERT_EQ(xdotool({"key", "--delay", "40", keys}).exitCode, 0);
  };
  const char* chosen = std::getenv("RXK_STUDIO_DIALOG_SCREENSHOTS");
  const fs::path shots =
      chosen && *chosen ? fs::path(chosen) : fs::path(RXK_STUDIO_DIALOG_SCREENSHOTS_DEFAULT);
  fs::create_directories(shots);
  const auto screenshot = [&](const std::string& window, const std::string& name) {
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(run({tools->import, "-window", window, "-strip", (shots / name).string()}, env,
                  dir.path(), 60s)
                  .exitCode,
              0);
  };

  Child app({RXK_STUDIO_PATH, rom}, env, dir.path() / "studio.log", dir.path());
  const std::string window = xdotool.findWindow("sprites.rom - RXK Studio", 60s);
  ASSERT_FALSE(window.empty()) << "no window came up";
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(xdotool({"mousemove", "--window", window, "700", "300", "click", "3"}).exitCode, 0);
  std::this_thread::sleep_for(200ms);
  key("ctrl+p");
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(xdotool({"type", "--delay", "30", "$2C000"}).exitCode, 0);
  key("Return");
  std::this_thread::sleep_for(300ms);

  // The bar spans the window less 4 pixels a side, in 16 cells.
  int width = 0;
  {
    std::istringstream shell(xdotool({"getwindowgeometry", "--shell", window}).output);
    for (std::string line; std::getline(shell, line);)
      if (line.starts_with("WIDTH=")) width = std::stoi(line.substr(6));
  }
  ASSERT_GT(width, 400);
  const int cell = 4 + (width - 8) * 7 / 32;  // the middle of cell 3
  ASSERT_EQ(
      xdotool({"mousemove", "--window", window, std::to_string(cell), "90", "click", "3"}).exitCode,
      0);
  const std::string picker = xdotool.findWindow("Edit colour", 30s);
  ASSERT_FALSE(picker.empty()) << "no colour picker";
  std::this_thread::sleep_for(300ms);
  // Red (focused, its text selected) 31, green 0, blue 0.
  ASSERT_EQ(xdotool({"type", "--delay", "40", "31"}).exitCode, 0);
  key("Tab");
  key("ctrl+a");
  ASSERT_EQ(xdotool({"type", "--delay", "40", "0"}).exitCode, 0);
  key("Tab");
  key("ctrl+a");
  ASSERT_EQ(xdotool({"type", "--delay", "40", "0"}).exitCode, 0);
  screenshot(picker, "rxk-studio-colour.png");
  key("Return");
  ASSERT_FALSE(xdotool.findWindow("sprites.rom * - RXK Studio", 30s).empty()) << "no edit made";
  // With no window manager the closed picker gives the keyboard back to no
  // one: a click on the entry already selected takes it again.
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(xdotool({"mousemove", "--window", window, "100", "136", "click", "1"}).exitCode, 0);
  std::this_thread::sleep_for(200ms);

  key("ctrl+shift+p");
  const std::string plan = xdotool.findWindow("Write-back plan", 30s);
  ASSERT_FALSE(plan.empty()) << "no plan shown";
  screenshot(plan, "rxk-studio-plan.png");
  key("Return");
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(xdotool({"mousemove", "--window", window, "100", "136", "click", "1"}).exitCode, 0);
  std::this_thread::sleep_for(200ms);
  key("ctrl+s");
  ASSERT_FALSE(xdotool.findWindow("sprites.rom - RXK Studio", 30s).empty()) << "not saved";
  // Colour 3 (bytes $2C006-$2C007) is red 31 with the top bit as it was.
  Bytes expected = before;
  expected[kPaletteOffset + 6] = 0x1F;
  expected[kPaletteOffset + 7] = 0x00;
  EXPECT_EQ(readFile(rom), expected);

  key("ctrl+z");
  ASSERT_FALSE(xdotool.findWindow("sprites.rom * - RXK Studio", 30s).empty()) << "no undo";
  EXPECT_TRUE(app.running());
}

// A floating paste driven as a user drives it, in the view at zoom 3: a
// rectangle copied (through the system clipboard), another chosen, Ctrl+V
// sets the copy down over the pixels there; Esc takes it back, the pixels
// under it as they were and the selection the chosen one; pasted again,
// dragged with the mouse (the pixels it leaves come back) and dropped
// with Enter; Undo brings back the pixels and the selection, Redo the drop;
// saved, the entry is the old one with the copy where it was dropped. What the
// screen shows is checked at each step; the screenshots go into
// $RXK_STUDIO_PASTE_SCREENSHOTS (a folder), or beside this test's
// executable.
TEST(StudioEndToEnd, APasteFloatsOverThePixelsIsDraggedDroppedOrTakenBack) {
  std::string missing;
  const std::optional<Tools> tools = findTools(missing);
  ASSERT_TRUE(tools) << "missing " << missing << ": run scripts/install-deps.sh gui-test";
  TempDir dir;
  const std::string rom = dir.file("sprites.rom");
  std::filesystem::create_directories(dir.file("config"));
  writeStandInImage(rom);
  const Bytes before = readFile(rom);
  const auto sheetOf = [](const Bytes& image) {
    rxk::RomImage opened(image);
    const rxk::ImageEntries entries(opened);
    const auto bytes = entries.view(0).bytes;
    return rxk::bytesToSheet(Bytes(bytes.begin(), bytes.end()), rxk::TileFormat::Planar4, 16)
        .value();
  };
  const auto oldSheet = sheetOf(before);
  using Sheet = std::remove_const_t<decltype(oldSheet)>;
  const auto index = [](const Sheet& sheet, int x, int y) {
    return sheet
        .indices[static_cast<std::size_t>(y) * sheet.size.width + static_cast<std::size_t>(x)];
  };

  VirtualDisplay display(tools->xvfb, dir.path() / "xvfb.log", "1280x800x24");
  std::vector<std::string> env = childEnvironment(display.name());
  env.push_back("XDG_CONFIG_HOME=" + dir.file("config"));
  const XDoTool xdotool(tools->xdotool, env, dir.path());
  const auto key = [&](const std::string& keys) {
    ASSERT_EQ(xdotool({"key", "--delay", "40", keys}).exitCode, 0);
  };
  const char* chosen = std::getenv("RXK_STUDIO_PASTE_SCREENSHOTS");
  const fs::path shots =
      chosen && *chosen ? fs::path(chosen) : fs::path(RXK_STUDIO_DIALOG_SCREENSHOTS_DEFAULT);
  fs::create_directories(shots);

  Child app({RXK_STUDIO_PATH, rom}, env, dir.path() / "studio.log", dir.path());
  const std::string window = xdotool.findWindow("sprites.rom - RXK Studio", 60s);
  ASSERT_FALSE(window.empty()) << "no window came up";
  const auto capture = [&] {
    Capture c;
    std::istringstream shell(xdotool({"getwindowgeometry", "--shell", window}).output);
    for (std::string line; std::getline(shell, line);) {
      if (line.starts_with("WIDTH=")) c.width = std::stoi(line.substr(6));
      if (line.starts_with("HEIGHT=")) c.height = std::stoi(line.substr(7));
    }
    const fs::path raw = dir.path() / "window.rgb";
    const Result r = run({tools->import, "-window", window, "-depth", "8", "rgb:" + raw.string()},
                         env, dir.path(), 60s);
    c.rgb = r.exitCode == 0 ? readFile(raw) : Bytes();
    if (c.rgb.size() != static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height) * 3)
      c.width = c.height = 0;
    return c;
  };
  const auto screenshot = [&](const std::string& name) {
    EXPECT_EQ(run({tools->import, "-window", window, "-strip", (shots / name).string()}, env,
                  dir.path(), 60s)
                  .exitCode,
              0);
  };
  // Waits up to 30 s for the screen to show what `holds` wants of it.
  const auto waitForScreen = [&](const std::function<bool(const Capture&)>& holds) {
    const auto deadline = Clock::now() + 30s;
    for (;;) {
      if (holds(capture())) return true;
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
  };
  // The grey of index i, as the view shows it with the grey ramp.
  const auto grey = [](unsigned i) {
    const auto g = static_cast<std::uint32_t>(i * 17);
    return 0xFF000000u | g << 16 | g << 8 | g;
  };

  // The view's corner in the window: where the old sheet is shown at zoom 3
  // (a sample of its pixels, each by the first and the last of its 3 x 3
  // square, so that only the square's own corner fits).
  constexpr int kZoom = 3;
  int viewX = -1, viewY = -1;
  const auto showsSheetAt = [&](const Capture& c, int ox, int oy, const Sheet& sheet) {
    for (int y = 0; y < 40; y += 3)
      for (int x = 0; x < 128; x += 5) {
        const int sx = ox + x * kZoom, sy = oy + y * kZoom;
        if (sx + 2 >= c.width || sy + 2 >= c.height || c.at(sx, sy) != grey(index(sheet, x, y)) ||
            c.at(sx + 2, sy + 2) != grey(index(sheet, x, y)))
          return false;
      }
    return true;
  };
  ASSERT_TRUE(waitForScreen([&](const Capture& c) {
    for (int oy = 0; oy + 120 < c.height; ++oy)
      for (int ox = 0; ox + 384 < c.width; ++ox)
        if (showsSheetAt(c, ox, oy, oldSheet)) {
          viewX = ox;
          viewY = oy;
          return true;
        }
    return false;
  })) << "the entry is not shown at zoom 3";
  // The screen at canvas pixel (x, y); the mouse moved there, then `what`
  // ("mousedown", "mouseup", "click") with the left button, if anything.
  const auto mouse = [&](int x, int y, const std::string& what) {
    std::vector<std::string> args = {"mousemove", "--window", window,
                                     std::to_string(viewX + x * kZoom + 1),
                                     std::to_string(viewY + y * kZoom + 1)};
    if (!what.empty()) args.insert(args.end(), {what, "1"});
    ASSERT_EQ(xdotool(args).exitCode, 0);
  };
  // Whether the screen shows `sheet` in the canvas rectangle (x, y, w, h).
  const auto shows = [&](const Capture& c, const Sheet& sheet, int x0, int y0, int w, int h) {
    if (c.width == 0) return false;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x)
        if (c.at(viewX + x * kZoom + 1, viewY + y * kZoom + 1) != grey(index(sheet, x, y)))
          return false;
    return true;
  };
  // Whether the selection's dashed frame is drawn around the canvas
  // rectangle (x, y, w, h): its top and left edges, black and white by
  // turns every 4 screen pixels.
  const auto framed = [&](const Capture& c, int x0, int y0, int w, int h) {
    if (c.width == 0) return false;
    const int left = x0 * kZoom, top = y0 * kZoom;
    const auto dash = [](int x, int y) { return (x + y) / 4 % 2 ? 0xFFFFFFFFu : 0xFF000000u; };
    for (int x = left; x < (x0 + w) * kZoom; ++x)
      if (c.at(viewX + x, viewY + top) != dash(x, top)) return false;
    for (int y = top; y < (y0 + h) * kZoom; ++y)
      if (c.at(viewX + left, viewY + y) != dash(left, y)) return false;
    return true;
  };
  // `sheet` with the 8 x 6 pixels copied from (2, 2) at (x, y).
  const auto withCopyAt = [&](Sheet sheet, int x, int y) {
    for (int j = 0; j < 6; ++j)
      for (int i = 0; i < 8; ++i)
        sheet.indices[static_cast<std::size_t>(y + j) * sheet.size.width +
                      static_cast<std::size_t>(x + i)] = index(oldSheet, 2 + i, 2 + j);
    return sheet;
  };
  // Dragged with the left button from one canvas pixel to another, in steps.
  const auto drag = [&](int x0, int y0, int x1, int y1) {
    mouse(x0, y0, "mousedown");
    for (int i = 1; i <= 4; ++i) mouse(x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4, "");
    mouse(x1, y1, "mouseup");
  };

  // The keys go to the view (a right-click draws nothing); the selection
  // tool; 8 x 6 pixels at (2, 2) copied; a rectangle of 12 x 10 at (40, 20)
  // chosen.
  mouse(60, 60, "");
  ASSERT_EQ(xdotool({"click", "3"}).exitCode, 0);
  key("ctrl+5");
  drag(2, 2, 9, 7);
  ASSERT_TRUE(waitForScreen([&](const Capture& c) { return framed(c, 2, 2, 8, 6); }))
      << "no selection at (2, 2)";
  key("ctrl+c");
  drag(40, 20, 51, 29);
  ASSERT_TRUE(waitForScreen([&](const Capture& c) { return framed(c, 40, 20, 12, 10); }))
      << "no selection at (40, 20)";

  // `keys` pressed, then the title with the unsaved mark or without it and
  // the screen as `holds` wants it; what did not come, if anything.
  const auto after = [&](const std::string& keys, bool unsaved,
                         const std::function<bool(const Capture&)>& holds) {
    key(keys);
    if (xdotool.findWindow(unsaved ? "sprites.rom * - RXK Studio" : "sprites.rom - RXK Studio", 30s)
            .empty())
      return std::string(unsaved ? "no unsaved mark" : "the unsaved mark stayed");
    return std::string(waitForScreen(holds) ? "" : "not on the screen");
  };

  // Pasted: the copy floats at the selection's corner; Esc takes it back.
  const Sheet pastedThere = withCopyAt(oldSheet, 40, 20);
  ASSERT_EQ(after("ctrl+v", true,
                  [&](const Capture& c) {
                    return shows(c, pastedThere, 40, 20, 8, 6) && framed(c, 40, 20, 8, 6);
                  }),
            "")
      << "the paste over the pixels at (40, 20)";
  screenshot("rxk-studio-paste-floating.png");
  EXPECT_EQ(after("Escape", false,
                  [&](const Capture& c) {
                    return shows(c, oldSheet, 36, 16, 20, 16) && framed(c, 40, 20, 12, 10);
                  }),
            "")
      << "after Esc, the pixels under the paste and the selection as they were";
  screenshot("rxk-studio-paste-taken-back.png");

  // Pasted again and dragged by 10 right and 3 down: the pixels it leaves
  // come back.
  ASSERT_EQ(
      after("ctrl+v", true, [&](const Capture& c) { return shows(c, pastedThere, 40, 20, 8, 6); }),
      "")
      << "the second paste";
  drag(42, 22, 52, 25);
  const Sheet dropped = withCopyAt(oldSheet, 50, 23);
  EXPECT_TRUE(waitForScreen([&](const Capture& c) {
    return shows(c, dropped, 36, 16, 28, 16) && framed(c, 50, 23, 8, 6);
  })) << "the paste did not move to (50, 23) leaving the pixels under it as they were";
  screenshot("rxk-studio-paste-dragged.png");

  // Dropped with Enter. Undo brings back the pixels and the selection
  // chosen before the paste; Redo the drop.
  key("Return");
  EXPECT_EQ(after("ctrl+z", false,
                  [&](const Capture& c) {
                    return shows(c, oldSheet, 36, 16, 28, 16) && framed(c, 40, 20, 12, 10);
                  }),
            "")
      << "after Undo, the pixels and the selection";
  screenshot("rxk-studio-paste-undone.png");
  EXPECT_EQ(
      after("ctrl+y", true, [&](const Capture& c) { return shows(c, dropped, 36, 16, 28, 16); }),
      "")
      << "after Redo, the drop";

  // Saved: the entry is the old one with the copy at (50, 23), every other
  // pixel as it was.
  key("ctrl+s");
  ASSERT_FALSE(xdotool.findWindow("sprites.rom - RXK Studio", 30s).empty()) << "not saved";
  EXPECT_EQ(sheetOf(readFile(rom)).indices, dropped.indices);
  EXPECT_TRUE(app.running());
}

// ---- A Save that the program's end interrupts --------------------------------

// Holds the first opening of a temporary file in `folder` (fanotify's
// permission events) until released: the program that opens it waits there,
// in the middle of its Save, while the test decides what comes next. Every
// other opening in the folder goes on at once. Needs root; reason() says why
// it cannot hold anything.
class OpenGate {
 public:
  explicit OpenGate(const fs::path& folder) {
    fan_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE | O_CLOEXEC);
    if (fan_ < 0) {
      reason_ =
          std::string("cannot watch the openings of files (fanotify): ") + std::strerror(errno);
      return;
    }
    if (::fanotify_mark(fan_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                        folder.c_str()) != 0 ||
        ::pipe2(stop_, O_CLOEXEC) != 0) {
      reason_ = std::string("cannot watch the folder: ") + std::strerror(errno);
      return;
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~OpenGate() {
    if (thread_.joinable()) {
      (void)!::write(stop_[1], "x", 1);
      thread_.join();
    }
    release();
    for (const int fd : {fan_, stop_[0], stop_[1]})
      if (fd >= 0) ::close(fd);
  }
  OpenGate(const OpenGate&) = delete;
  OpenGate& operator=(const OpenGate&) = delete;

  const std::string& reason() const { return reason_; }
  // The name of the temporary file held, waited for up to `timeout`; empty
  // when none was opened.
  std::string held(Clock::duration timeout) {
    std::unique_lock lock(mutex_);
    opened_.wait_for(lock, timeout, [&] { return !heldName_.empty(); });
    return heldName_;
  }
  // Lets the opening held go on.
  void release() {
    const std::lock_guard lock(mutex_);
    if (heldFd_ < 0) return;
    allow(heldFd_);
    heldFd_ = -1;
  }

 private:
  void allow(int fd) const {
    const fanotify_response response{fd, FAN_ALLOW};
    (void)!::write(fan_, &response, sizeof response);  // fails where the opener was killed
    ::close(fd);
  }
  void serve() {
    for (;;) {
      pollfd ready[2] = {{fan_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(ready, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (ready[1].revents != 0) return;
      alignas(fanotify_event_metadata) char buffer[4096];
      const ssize_t got = ::read(fan_, buffer, sizeof buffer);
      for (std::size_t at = 0;
           got > 0 && at + sizeof(fanotify_event_metadata) <= static_cast<std::size_t>(got);) {
        fanotify_event_metadata event{};
        std::memcpy(&event, buffer + at, sizeof event);
        if (event.event_len == 0) break;
        at += event.event_len;
        if (event.fd < 0) continue;
        std::error_code error;
        const fs::path opened =
            fs::read_symlink("/proc/self/fd/" + std::to_string(event.fd), error);
        const std::lock_guard lock(mutex_);
        if (heldName_.empty() && opened.filename().string().starts_with(".rxk-")) {
          heldFd_ = event.fd;
          heldName_ = opened.filename().string();
          opened_.notify_all();
        } else {
          allow(event.fd);
        }
      }
    }
  }

  int fan_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable opened_;
  int heldFd_ = -1;
  std::string heldName_;
  std::string reason_;
};

// rxk-studio on `rom` with one stroke of the pencil drawn: an unsaved edit
// for Save to write. Empty, or what went wrong.
std::string startWithAnEdit(std::optional<Child>& app, const XDoTool& xdotool,
                            const std::vector<std::string>& env, const fs::path& scratch,
                            const std::string& rom) {
  app.emplace(std::vector<std::string>{RXK_STUDIO_PATH, rom}, env, scratch / "studio.log", scratch);
  const std::string window = xdotool.findWindow("sprites.rom - RXK Studio", 60s);
  if (window.empty()) return "no window came up";
  std::this_thread::sleep_for(500ms);
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"mousemove", "--window", window, "700", "300", "click", "1"},
        std::vector<std::string>{"key", "--delay", "40", "ctrl+1"},
        std::vector<std::string>{"mousemove", "--window", window, "300", "90", "click", "1"},
        std::vector<std::string>{"mousemove", "--window", window, "420", "160", "mousedown", "1"},
        std::vector<std::string>{"mousemove", "--window", window, "700", "300"},
        std::vector<std::string>{"mousemove", "--window", window, "900", "400"},
        std::vector<std::string>{"mouseup", "1"}})
    if (xdotool(command).exitCode != 0) return "xdotool " + command[0] + " failed";
  if (xdotool.findWindow("sprites.rom * - RXK Studio", 30s).empty()) return "no edit made";
  return {};
}

// A Save in progress when the program is told to end (SIGTERM, as a session
// or a service manager ends it) leaves no temporary file and the image as it
// was. Killed outright (SIGKILL) nothing runs to remove it: the next Save
// into the folder, the next run's, removes it.
TEST(StudioEndToEnd, ASaveThatTheProgramsEndInterruptsLeavesNoTemporaryFile) {
  std::string missing;
  const std::optional<Tools> tools = findTools(missing);
  ASSERT_TRUE(tools) << "missing " << missing << ": run scripts/install-deps.sh gui-test";
  TempDir dir;
  const fs::path folder = dir.path() / "roms";
  fs::create_directories(folder);
  std::filesystem::create_directories(dir.file("config"));
  const std::string rom = (folder / "sprites.rom").string();
  writeStandInImage(rom);
  const Bytes before = readFile(rom);
  VirtualDisplay display(tools->xvfb, dir.path() / "xvfb.log", "1280x800x24");
  std::vector<std::string> env = childEnvironment(display.name());
  env.push_back("XDG_CONFIG_HOME=" + dir.file("config"));
  const XDoTool xdotool(tools->xdotool, env, dir.path());

  std::string stale;
  for (const int signal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal);
    std::optional<Child> app;
    ASSERT_EQ(startWithAnEdit(app, xdotool, env, dir.path(), rom), "");
    OpenGate gate(folder);
    if (!gate.reason().empty()) GTEST_SKIP() << gate.reason();
    ASSERT_EQ(xdotool({"key", "--delay", "40", "ctrl+s"}).exitCode, 0);
    const std::string temporary = gate.held(30s);
    ASSERT_FALSE(temporary.empty()) << "Save made no temporary file";
    ASSERT_TRUE(fs::exists(folder / temporary));
    // The signal is there before the Save goes on.
    app->signal(signal);
    gate.release();
    const std::optional<int> status = app->wait(30s);
    ASSERT_TRUE(status) << "it did not end";
    ASSERT_TRUE(WIFSIGNALED(*status)) << *status;
    EXPECT_EQ(WTERMSIG(*status), signal);
    EXPECT_EQ(readFile(rom), before);
    if (signal == SIGKILL) {
      EXPECT_EQ(folderNames(folder), (std::vector<std::string>{temporary, "sprites.rom"}));
      stale = temporary;
    } else {
      EXPECT_EQ(folderNames(folder), std::vector<std::string>{"sprites.rom"});
    }
  }
  std::optional<Child> app;
  ASSERT_EQ(startWithAnEdit(app, xdotool, env, dir.path(), rom), "");
  ASSERT_EQ(xdotool({"key", "--delay", "40", "ctrl+s"}).exitCode, 0);
  ASSERT_FALSE(xdotool.findWindow("sprites.rom - RXK Studio", 30s).empty()) << "not saved";
  EXPECT_NE(readFile(rom), before);
  EXPECT_EQ(folderNames(folder), std::vector<std::string>{"sprites.rom"}) << stale << " left";
}

}  // namespace
