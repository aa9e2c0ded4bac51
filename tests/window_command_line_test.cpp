// The window program's command line: FILE opens the window with FILE to
// load, --help and --version print and open none, anything else is a usage
// error.
#include "app/window_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using rxk::parseWindowCommandLine;
using rxk::WindowStart;

TEST(WindowCommandLine, FileOrNothingOpensTheWindow) {
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> romPath;
  } cases[] = {
      {{"rxk"}, std::nullopt},
      {{}, std::nullopt},
      {{"rxk", "game.rom"}, "game.rom"},
      {{"rxk", "/roms/ゲーム-ß.rom"}, "/roms/ゲーム-ß.rom"},
      {{"rxk", "/x"}, "/x"},  // a path on Windows too, never an option
      {{"rxk", "--", "-dash.rom"}, "-dash.rom"},
      {{"rxk", ""}, ""},  // loaded, and fails as an empty name in the dialog would
  };
  for (const auto& c : cases) {
    const WindowStart start = parseWindowCommandLine(c.args);
    EXPECT_TRUE(start.openWindow) << testing::PrintToString(c.args);
    EXPECT_EQ(start.romPath, c.romPath) << testing::PrintToString(c.args);
    EXPECT_EQ(start.message, "");
  }
}

TEST(WindowCommandLine, HelpAndVersionPrintAndOpenNoWindow) {
  const WindowStart version = parseWindowCommandLine({"rxk", "--version"});
  EXPECT_FALSE(version.openWindow);
  EXPECT_EQ(version.message, std::string("rxk ") + RXK_VERSION + "\n");
  EXPECT_FALSE(version.messageIsError);
  EXPECT_EQ(version.exitCode, 0);
  for (const char* flag : {"--help", "-h"}) {
    const WindowStart help = parseWindowCommandLine({"rxk", flag, "game.rom"});
    EXPECT_FALSE(help.openWindow) << flag;
    EXPECT_NE(help.message.find("Usage: rxk [OPTIONS] [FILE]"), std::string::npos) << help.message;
    EXPECT_NE(help.message.find("--version"), std::string::npos) << help.message;
    EXPECT_FALSE(help.messageIsError);
    EXPECT_EQ(help.exitCode, 0);
  }
}

TEST(WindowCommandLine, AnythingElseIsAUsageErrorOnOneLine) {
  const std::vector<std::string> wrong[] = {
      {"rxk", "--bogus"}, {"rxk", "a.rom", "b.rom"}, {"rxk", "-x"}, {"rxk", "--file"}};
  for (const auto& args : wrong) {
    const WindowStart start = parseWindowCommandLine(args);
    EXPECT_FALSE(start.openWindow) << testing::PrintToString(args);
    EXPECT_TRUE(start.messageIsError);
    EXPECT_EQ(start.exitCode, 2);
    EXPECT_TRUE(start.message.starts_with("rxk: ")) << start.message;
    EXPECT_TRUE(start.message.ends_with("; see 'rxk --help'\n")) << start.message;
    EXPECT_EQ(start.message.find('\n'), start.message.size() - 1) << start.message;
  }
}

}  // namespace
