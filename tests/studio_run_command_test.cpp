// The command Save and run starts, as the user types it, and the user's
// settings file: taken apart by the one documented rule (spaces split
// words, double quotes group them, %f the image's path, %% a %), refused
// with the reason for anything else, and the settings read back as written
// whatever else the file holds.
#include "studio/studio_run_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "studio/studio_settings.h"

namespace {

using namespace rxk::studio;
using Words = std::vector<std::string>;

// The span points into the string's own storage, so it is good only while that string lives; a
// temporary passed in lasts to the end of the full expression, long enough for the parse calls
// below. The size comes from the string, so a NUL inside the text does not end it.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Parsing only splits and ungroups: %f and %% come out untouched, since runArguments replaces them
// later. Quotes may open in the middle of a word, so --title="a b"c is the one word --title=a bc,
// and "" is a word of its own though empty. Backslashes, single quotes and shell signs such as ;
// and | are plain characters.
TEST(RunCommand, WordsAreSplitAtSpacesAndGroupedByQuotes) {
  const struct {
    std::string command;
    Words words;
  } cases[] = {
      {"emu %f", {"emu", "%f"}},
      {"  emu \t --rom=%f  ", {"emu", "--rom=%f"}},
      {"\"C:\\Program Files\\Emu\\emu.exe\" %f", {"C:\\Program Files\\Emu\\emu.exe", "%f"}},
      {"emu --save-dir \"/home/me/my saves\" %f", {"emu", "--save-dir", "/home/me/my saves", "%f"}},
      {"emu --title=\"a b\"c %f", {"emu", "--title=a bc", "%f"}},
      {"emu \"\" %f", {"emu", "", "%f"}},
      {"emu 100%% %f", {"emu", "100%%", "%f"}},
      {"emu a\\b\\ 'c d'", {"emu", "a\\b\\", "'c", "d'"}},
      {"emu ;rm $(x) `y` | z", {"emu", ";rm", "$(x)", "`y`", "|", "z"}},
      {"emu", {"emu"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const RunCommandWords parsed = parseRunCommand(c.command);
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.words, c.words);
  }
}

// The two limits are each passed by one: "emu " and 4093 letters make 4097 bytes, and "emu" with
// 64 more words makes 65. The NUL case gives its length, 7, because a plain literal would end at
// the NUL and be read as "emu".
TEST(RunCommand, ACommandItCannotTakeIsRefusedWithTheReason) {
  const struct {
    std::string command;
    std::string error;
  } cases[] = {
      {"", "the command names no program"},
      {"   \t ", "the command names no program"},
      {"\"\" %f", "the command names no program"},
      {"emu \"%f", "a double quote is not closed"},
      {"emu %F", "a % must be followed by f (the image's path) or % (a %)"},
      {"emu 100%", "a % must be followed by f (the image's path) or % (a %)"},
      {"%f --run", "the program's name cannot hold %f: name the program, then %f for the image"},
      {"emu%f", "the program's name cannot hold %f: name the program, then %f for the image"},
      {"emu\n%f", "the command holds a line break or a NUL character"},
      {std::string("emu\0 %f", 7), "the command holds a line break or a NUL character"},
      {"emu " + std::string(4093, 'a'), "the command is longer than 4096 bytes"},
      {"emu" + repeated(" a", 64), "the command has more than 64 words"},
  };
  for (const auto& c : cases) {
    // Cut to 40 characters, as one of the commands is over 4096 bytes long.
    SCOPED_TRACE(c.command.substr(0, 40));
    const RunCommandWords parsed = parseRunCommand(c.command);
    EXPECT_EQ(parsed.error, c.error);
    // A refusal hands back no words, not even those read before the fault.
    EXPECT_TRUE(parsed.words.empty());
  }
  // The longest command and the most words are taken.
  EXPECT_EQ(parseRunCommand("emu " + std::string(4092, 'a')).error, "");
  EXPECT_EQ(parseRunCommand("emu" + repeated(" a", 63)).words.size(), 64u);
  // %% before f is a % and an f, not the path.
  EXPECT_EQ(parseRunCommand("emu%%f x").error, "");
}

// The words are parsed once and filled in for each path. The path goes in after the splitting and
// is not scanned again, so its spaces, quotes and %f stay as they are. Quotes in the command do
// not shield a %: "%%f" still becomes %f. A path that starts with a dash gets the current folder
// in front, so that a program does not take it for an option.
TEST(RunCommand, ThePathIsOneArgumentWhateverItHolds) {
  const Words words = parseRunCommand("emu --rom=%f %f \"%%f\" 50%%").words;
  const struct {
    std::string path;
    Words arguments;
  } cases[] = {
      {"/roms/game.sfc", {"emu", "--rom=/roms/game.sfc", "/roms/game.sfc", "%f", "50%"}},
      {"/roms/my \"best\" game; rm -rf $(x).sfc",
       {"emu", "--rom=/roms/my \"best\" game; rm -rf $(x).sfc",
        "/roms/my \"best\" game; rm -rf $(x).sfc", "%f", "50%"}},
      {"/roms/%f%%.sfc", {"emu", "--rom=/roms/%f%%.sfc", "/roms/%f%%.sfc", "%f", "50%"}},
#ifdef _WIN32
      {"-game.sfc", {"emu", "--rom=.\\-game.sfc", ".\\-game.sfc", "%f", "50%"}},
#else
      {"-game.sfc", {"emu", "--rom=./-game.sfc", "./-game.sfc", "%f", "50%"}},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(runArguments(words, c.path), c.arguments);
  }
}

TEST(UserSettings, WhatIsWrittenIsReadBackAndNothingElse) {
  UserSettings s;
  s.keepChecksum = true;
  s.backup = true;
  s.runCommand = "\"/opt/my emu/emu\" --rom=%f\t100%%";
  // Tab parts a name from its value, so the tab within the command must be escaped, as %09; the %
  // itself becomes %25, which lets %f survive the reading back.
  const std::string text = formatUserSettings(s);
  EXPECT_EQ(text,
            "rxk-studio-settings 1\nkeep-checksum\t1\nno-grow\t0\nbackup\t1\nrun\t\"/opt/my"
            "%20emu/emu\"%20--rom%3D%25f%09100%25%25\n");
  EXPECT_EQ(parseUserSettings(bytesOf(text)), s);
  EXPECT_EQ(parseUserSettings(bytesOf(formatUserSettings({}))), UserSettings{});

  UserSettings noGrow;
  noGrow.noGrow = true;
  UserSettings emu;
  emu.runCommand = "emu %f";
  // None of these texts has the heading line, and their good lines still count. The run value is
  // unescaped first and then held to the command's own rules: %0A turns into a line break and is
  // refused, as are 5000 letters.
  const struct {
    std::string text;
    UserSettings expected;
  } cases[] = {
      {"", {}},
      {"no-grow\t1\r\n", noGrow},
      {"no-grow\t2\nkeep-checksum\tyes\nbackup\n", {}},
      {"run\temu%20%25f\n", emu},
      {"run\temu%20%25f\nrun\t%22unclosed\n", emu},  // a command refused is passed over
      {"run\t%25f\n", {}},
      {"run\temu%0A%25f\n", {}},
      {"run\t" + std::string(5000, 'a') + "\n", {}},
      {std::string("\0\xFF\nno-grow\t1\n", 13), noGrow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(parseUserSettings(bytesOf(c.text)), c.expected);
  }
}

}  // namespace
