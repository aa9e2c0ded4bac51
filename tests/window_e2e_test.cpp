// The built program rxk in a real X window: an Xvfb server of the test's own,
// rxk started in it and driven from outside with xdotool as a person would
// drive it (click "Load ROM", type the path into the dialog, press Enter,
// click "Unpack"); the files in GFX are compared with what the library writes
// for the same image, and a screenshot of the window is saved.
//
// Needs Xvfb, xdotool and ImageMagick's import (scripts/install-deps.sh
// gui-test). The screenshot goes to $RXK_SCREENSHOT, or beside this test's
// executable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "extract/entries/unpack.h"
#include "extract/rom/pointer_table.h"
#include "tests/rom_builder.h"
#include "tests/x_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using rxk::test::Bytes;
using rxk::test::RomBuilder;
using rxk::test::TempDir;
using namespace rxk::test;

// Every file of a folder, by name, with its bytes.
std::map<std::string, Bytes> filesIn(const fs::path& folder) {
  std::map<std::string, Bytes> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder))
    files[entry.path().filename().string()] = rxk::test::readFile(entry.path());
  return files;
}

// A ROM image with six blocks: literals and back-references of every kind.
RomBuilder buildRom() {
  RomBuilder rom;
  rom.addBlock(0, 0x1000, {0x03, 0x08, 0x00, 0x07, 0x41, 0x42, 0x43, 0x02, 0x20});
  rom.addBlock(1, 0x1100, {0x02, 0x05, 0x00, 0x01, 0x41, 0x00, 0x20});
  rom.setSlot(2, 0xEACBBC);
  rom.addBlock(3, 0x1200, {0x82, 0x22, 0x00, 0x01, 0x5A, 0x00, 0xF0, 0x10});
  Bytes ramp(300);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint8_t>(i * 7);
  rom.addBlock(4, 0x2000, rxk::test::literalBlock(ramp, 5));
  rom.addBlock(6, 0x3000, rxk::test::literalBlock({}));
  rom.addBlock(7, 0x1000, {0x03, 0x08, 0x00, 0x07, 0x41, 0x42, 0x43, 0x02, 0x20});  // again
  return rom;
}

TEST(WindowEndToEnd, LoadRomAndUnpackThroughTheRealWindow) {
  std::string missing;
  const std::optional<Tools> tools = findTools(missing);
  ASSERT_TRUE(tools) << "missing " << missing << ": run scripts/install-deps.sh gui-test";

  TempDir dir;
  const fs::path games = dir.path() / "games";
  const fs::path expected = dir.path() / "expected";
  const fs::path elsewhere = dir.path() / "elsewhere";  // rxk's current folder
  fs::create_directories(games);
  fs::create_directories(elsewhere);
  const std::string rom = (games / "game.rom").string();
  buildRom().writeTo(rom);

  // What the library writes for this image.
  {
    rxk::FileServices& files = rxk::systemFileServices();
    rxk::unpack(files, rom, expected.string(), rxk::readPointerTable(files, rom).blockOffsets(),
                {});
  }
  const std::map<std::string, Bytes> wanted = filesIn(expected);
  ASSERT_EQ(wanted.size(), 6u);

  VirtualDisplay display(tools->xvfb, dir.path() / "xvfb.log");
  const std::vector<std::string> env = childEnvironment(display.name());
  const auto xdotool = [&](std::vector<std::string> args, Clock::duration timeout = 60s) {
    args.insert(args.begin(), tools->xdotool);
    return run(args, env, dir.path(), timeout);
  };
  // The visible windows titled exactly `title` (xdotool's search ignores case).
  const auto windowsTitled = [&](const std::string& title) {
    std::vector<std::string> ids;
    std::istringstream found(
        xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}).output);
    for (std::string id; std::getline(found, id);) {
      std::string name = xdotool({"getwindowname", id}).output;
      if (name.ends_with('\n')) name.pop_back();
      if (name == title) ids.push_back(id);
    }
    return ids;
  };
  const auto windowShown = [&](const std::string& title) { return !windowsTitled(title).empty(); };
  // The window titled `title`, waiting up to 60 s for it; "" if none came.
  const auto findWindow = [&](const std::string& title) {
    const auto deadline = Clock::now() + 60s;
    for (;;) {
      const std::vector<std::string> ids = windowsTitled(title);
      if (!ids.empty()) return ids.front();
      if (Clock::now() > deadline) return std::string();
      std::this_thread::sleep_for(50ms);
    }
  };

  Child app({RXK_APP_PATH}, env, dir.path() / "rxk.log", elsewhere);

  // The window opens where it was designed, with its client area auto-sized.
  const std::string window = findWindow("RXK");
  ASSERT_FALSE(window.empty()) << "no window 'RXK' came up";
  const Result geometry = xdotool({"getwindowgeometry", window});
  EXPECT_NE(geometry.output.find("Position: 277,215"), std::string::npos) << geometry.output;
  EXPECT_NE(geometry.output.find("Geometry: 257x201"), std::string::npos) << geometry.output;

  // Load ROM: the dialog opens, the path is typed in, Enter accepts it.
  ASSERT_EQ(xdotool({"mousemove", "--window", window, "208", "20", "click", "1"}).exitCode, 0);
  const std::string dialog = findWindow("Open");
  ASSERT_FALSE(dialog.empty()) << "the file dialog did not come up";
  // Type only once the dialog has the keyboard: on a loaded machine it may
  // come up well before it takes the focus.
  const auto focusDeadline = Clock::now() + 60s;
  std::string focused;
  for (;;) {
    focused = xdotool({"getwindowfocus"}).output;
    if (focused.ends_with('\n')) focused.pop_back();
    if (focused == dialog || Clock::now() > focusDeadline) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(focused, dialog) << "the file dialog did not take the keyboard";
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(xdotool({"type", "--delay", "15", rom}).exitCode, 0);
  ASSERT_EQ(xdotool({"key", "Return"}).exitCode, 0);
  const auto dialogDeadline = Clock::now() + 60s;
  while (windowShown("Open") && Clock::now() < dialogDeadline) std::this_thread::sleep_for(50ms);
  ASSERT_FALSE(windowShown("Open")) << "the file dialog did not close";
  // Click Unpack only once Load ROM is sure to take no click before it has
  // enabled Unpack. The dialog is hidden while its own loop still runs, and
  // a click that comes in then is lost on the disabled button. Its window is
  // destroyed once that loop has ended, and Load ROM goes on from there to
  // enable Unpack without taking an event: a click sent after that waits.
  const auto destroyedDeadline = Clock::now() + 60s;
  while (xdotool({"getwindowname", dialog}).exitCode == 0 && Clock::now() < destroyedDeadline)
    std::this_thread::sleep_for(50ms);
  ASSERT_NE(xdotool({"getwindowname", dialog}).exitCode, 0) << "the file dialog was not destroyed";

  // Unpack.
  ASSERT_EQ(xdotool({"mousemove", "--window", window, "208", "60", "click", "1"}).exitCode, 0);
  const fs::path gfx = games / "GFX";
  const auto unpackDeadline = Clock::now() + 60s;
  while (filesIn(gfx) != wanted && Clock::now() < unpackDeadline) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(filesIn(gfx), wanted);
  EXPECT_FALSE(fs::exists(elsewhere / "GFX"));
  EXPECT_FALSE(windowShown("rxk")) << "an error box came up";
  EXPECT_TRUE(app.running());

  // The screenshot, once the log has been painted.
  std::this_thread::sleep_for(700ms);
  const char* chosen = std::getenv("RXK_SCREENSHOT");
  const fs::path screenshot =
      chosen && *chosen ? fs::path(chosen) : fs::path(RXK_SCREENSHOT_DEFAULT);
  if (screenshot.has_parent_path()) fs::create_directories(screenshot.parent_path());
  const Result shot =
      run({tools->import, "-window", window, "-strip", screenshot.string()}, env, dir.path(), 60s);
  EXPECT_EQ(shot.exitCode, 0) << shot.output;
  EXPECT_TRUE(fs::exists(screenshot));
}

TEST(WindowEndToEnd, AFileOnTheCommandLineIsLoadedAtStart) {
  std::string missing;
  const std::optional<Tools> tools = findTools(missing);
  ASSERT_TRUE(tools) << "missing " << missing << ": run scripts/install-deps.sh gui-test";

  TempDir dir;
  const fs::path games = dir.path() / "Spiele-Ürün";  // a name beyond ASCII too
  const fs::path expected = dir.path() / "expected";
  fs::create_directories(games);
  const std::string rom = (games / "ゲーム-ß.rom").string();
  buildRom().writeTo(rom);
  {
    rxk::FileServices& files = rxk::systemFileServices();
    rxk::unpack(files, rom, expected.string(), rxk::readPointerTable(files, rom).blockOffsets(),
                {});
  }
  const std::map<std::string, Bytes> wanted = filesIn(expected);

  VirtualDisplay display(tools->xvfb, dir.path() / "xvfb.log");
  const std::vector<std::string> env = childEnvironment(display.name());
  const XDoTool xdotool(tools->xdotool, env, dir.path());
  const auto findWindow = [&](const std::string& title, Clock::duration timeout) {
    return xdotool.findWindow(title, timeout);
  };

  // `rxk FILE`: Unpack is enabled at once, and one click writes GFX beside
  // FILE, with no dialog and no error box.
  Child app({RXK_APP_PATH, rom}, env, dir.path() / "rxk.log", dir.path());
  const std::string window = findWindow("RXK", 60s);
  ASSERT_FALSE(window.empty()) << "no window 'RXK' came up";
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(xdotool({"mousemove", "--window", window, "208", "60", "click", "1"}).exitCode, 0);
  const fs::path gfx = games / "GFX";
  const auto unpackDeadline = Clock::now() + 60s;
  while (filesIn(gfx) != wanted && Clock::now() < unpackDeadline) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(filesIn(gfx), wanted);
  EXPECT_TRUE(findWindow("Open", 0s).empty()) << "a file dialog came up";
  EXPECT_TRUE(findWindow("rxk", 0s).empty()) << "an error box came up";
  EXPECT_TRUE(app.running());

  // `rxk MISSING`: the error box of a failed Load ROM comes up at start.
  Child failing({RXK_APP_PATH, (games / "fehlt.rom").string()}, env, dir.path() / "rxk-2.log",
                dir.path());
  EXPECT_FALSE(findWindow("rxk", 60s).empty()) << "no error box for a missing FILE";
  EXPECT_TRUE(failing.running());
}

}  // namespace
