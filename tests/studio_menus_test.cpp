// The studio's one table of menus and key chords: every command in it once,
// the menus without stray separators, every chord a key the view can be
// sent, and no key that means two commands.
#include "studio/studio_menus.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "studio/studio_ui.h"

namespace {

using namespace rxk::studio;

// The loops below cast 0 up to this count to Command, so kCount_ has to stay the last value and
// the others must follow each other without gaps.
constexpr auto kCommandCount = static_cast<std::size_t>(Command::kCount_);

TEST(StudioMenus, HoldEveryCommandOnceAndSeparatorsOnlyBetweenItems) {
  // Counts how often each command occurs. Indexing a map adds a missing key with 0, so a command
  // left out of the menus reads 0 in the last loop and one listed twice reads 2.
  std::map<Command, int> seen;
  int recentFiles = 0;
  for (const Menu& menu : studioMenus()) {
    // This has to stop the test, because front() and back() on an empty list are undefined.
    ASSERT_FALSE(menu.items.empty()) << menu.title;
    EXPECT_NE(menu.items.front().kind, MenuItem::Kind::kSeparator) << menu.title;
    EXPECT_NE(menu.items.back().kind, MenuItem::Kind::kSeparator) << menu.title;
    for (std::size_t i = 0; i < menu.items.size(); ++i) {
      const MenuItem& item = menu.items[i];
      // Looking back from the first item would wrap the unsigned index, so it is skipped; the
      // check on front() covers it.
      if (item.kind == MenuItem::Kind::kSeparator && i > 0) {
        EXPECT_NE(menu.items[i - 1].kind, MenuItem::Kind::kSeparator) << menu.title << " " << i;
      }
      // Counted before the next line skips whatever is not a command.
      if (item.kind == MenuItem::Kind::kRecentFiles) ++recentFiles;
      if (item.kind != MenuItem::Kind::kCommand) continue;
      ++seen[item.command];
      // The lookup by command must name the same menu the item was found in.
      EXPECT_EQ(commandMenu(item.command), menu.title);
      EXPECT_FALSE(commandLabel(item.command).empty());
    }
  }
  EXPECT_EQ(recentFiles, 1);
  for (std::size_t i = 0; i < kCommandCount; ++i)
    EXPECT_EQ(seen[static_cast<Command>(i)], 1) << commandLabel(static_cast<Command>(i));
}

TEST(StudioMenus, AChordsTextIsTakenApartIntoModifiersAndAKey) {
  // A modifier is taken off the front only while something remains behind it. "Ctrl++" loses
  // "Ctrl+" and leaves "+", whereas "Ctrl+Shift+" loses "Ctrl+" and keeps "Shift+" as its key.
  const struct {
    const char* text;
    unsigned modifiers;
    const char* key;
  } cases[] = {
      {"Ctrl+O", kCtrl, "O"},
      {"Ctrl+Shift+S", kCtrl | kShift, "S"},
      {"Ctrl++", kCtrl, "+"},
      {"Shift+Tab", kShift, "Tab"},
      {"Alt+Left", kAlt, "Left"},
      {"Tab", kNoModifier, "Tab"},
      // Nothing after the modifier: the text is the key.
      {"Ctrl+", kNoModifier, "Ctrl+"},
      {"Ctrl+Shift+", kCtrl, "Shift+"},
      {"Alt+", kNoModifier, "Alt+"},
  };
  for (const auto& c : cases) {
    const ChordParts parts = chordParts(c.text);
    EXPECT_EQ(parts.modifiers, c.modifiers) << c.text;
    EXPECT_EQ(parts.key, c.key) << c.text;
  }
}

// The key a back end sends for a chord's text (a letter as Qt sends it with
// Ctrl, in lower case).
KeyEvent keyOfChord(std::string_view text) {
  // Uses chordParts() to split the text, then turns the key's name into an event. Named keys set
  // only `key`, while single characters set only `character` and leave `key` at its default.
  const ChordParts parts = chordParts(text);
  KeyEvent key;
  key.modifiers = parts.modifiers;
  const std::string_view chord = parts.key;
  if (chord == "Tab") {
    key.key = Key::kTab;
  } else if (chord == "Backspace") {
    key.key = Key::kBackspace;
  } else if (chord == "Left" || chord == "Right") {
    key.key = chord == "Left" ? Key::kLeft : Key::kRight;
  } else {
    // A chord with a key name not listed above, such as a function key, fails here and needs a
    // branch of its own.
    EXPECT_EQ(chord.size(), 1u) << chord;
    const char c = chord.front();
    // Only the letters A to Z are lowered, so 'S' becomes 's' while '+' and '0' go through as they
    // are.
    key.character = static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return key;
}

TEST(StudioMenus, EveryChordIsItsOwnKeyAndNoOtherCommands) {
  std::set<std::string> chords;
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    const auto command = static_cast<Command>(i);
    for (const KeyChord& chord : commandChords(command)) {
      // insert() reports false for a text already there, whether it came from another command or
      // from the same one.
      EXPECT_TRUE(chords.insert(std::string(chord.text)).second) << "twice: " << chord.text;
      const KeyEvent key = keyOfChord(chord.text);
      EXPECT_TRUE(chordMatches(chord.text, key)) << chord.text;
      // The key is tried against all chords with a different text, those of the same command
      // included. Equal texts are left to the check above.
      for (std::size_t j = 0; j < kCommandCount; ++j)
        for (const KeyChord& other : commandChords(static_cast<Command>(j)))
          if (other.text != chord.text) {
            EXPECT_FALSE(chordMatches(other.text, key)) << chord.text << " is " << other.text;
          }
      // A chord the window takes must mean nothing to the view. Any other must lead the view to
      // this very command, and the ASSERT keeps an empty result from being dereferenced.
      const std::optional<ViewChord> viewed = viewCommandOfKey(key);
      if (chord.taker == ChordTaker::kWindow) {
        EXPECT_FALSE(viewed) << chord.text;
      } else {
        ASSERT_TRUE(viewed) << chord.text;
        EXPECT_EQ(viewed->command, command) << chord.text;
      }
    }
  }
}

TEST(StudioMenus, AChordMatchesTheKeysBackEndsSendForIt) {
  // Letters match in either case, but with Ctrl held Shift must agree, so Ctrl+Shift+z is not
  // "Ctrl+Z". For '+' Shift makes no difference, since some layouts need it to type the sign.
  // Named keys compare their modifiers too, and the last row lets an extra Alt pass with a digit.
  const struct {
    std::string_view chord;
    KeyEvent key;
    bool matches;
  } cases[] = {
      {"Ctrl+Z", {Key::kCharacter, 'z', kCtrl}, true},
      {"Ctrl+Z", {Key::kCharacter, 'Z', kCtrl}, true},
      {"Ctrl+Z", {Key::kCharacter, 'z', kCtrl | kShift}, false},
      {"Ctrl+Shift+Z", {Key::kCharacter, 'z', kCtrl | kShift}, true},
      {"Ctrl+Z", {Key::kCharacter, 'z', kNoModifier}, false},
      {"Ctrl++", {Key::kCharacter, '+', kCtrl | kShift}, true},  // '+' wants Shift
      {"Ctrl++", {Key::kCharacter, '+', kCtrl}, true},           // the keypad's
      {"Ctrl+=", {Key::kCharacter, '+', kCtrl}, false},
      {"G", {Key::kCharacter, 'g', kNoModifier}, true},
      {"G", {Key::kCharacter, 'G', kShift}, true},       // as Win32 sends it
      {"G", {Key::kCharacter, 'G', kNoModifier}, true},  // as Qt sends it
      {"G", {Key::kCharacter, 'g', kCtrl}, false},
      {"Tab", {Key::kTab, 0, kNoModifier}, true},
      {"Tab", {Key::kTab, 0, kShift}, false},
      {"Shift+Tab", {Key::kTab, 0, kShift}, true},
      {"Tab", {Key::kTab, 0, kCtrl}, false},
      {"Ctrl+Backspace", {Key::kBackspace, 0, kCtrl}, true},
      {"Ctrl+Backspace", {Key::kCharacter, 'B', kCtrl}, false},
      {"Ctrl+0", {Key::kCharacter, '0', kCtrl | kAlt}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chordMatches(c.chord, c.key), c.matches)
        << c.chord << " " << static_cast<int>(c.key.key) << " " << static_cast<int>(c.key.character)
        << " " << c.key.modifiers;
}

// The list the Free ranges field's button opens: each range of the field
// whole on a line of its own, in order; a line that says so when there is
// none.
TEST(StudioFields, TheFreeRangesListHoldsEveryRangeWholeOneALine) {
  // The ranges keep the order they were typed in: $3F0000 stays ahead of $20 although it is the
  // higher offset.
  EXPECT_EQ(freeRangeLines("$3F0000-$3F1000, $20-$30, $300100-$300200"),
            (std::vector<std::string>{"$3F0000-$3F1000", "$20-$30", "$300100-$300200"}));
  EXPECT_EQ(freeRangeLines("$20-$30"), std::vector<std::string>{"$20-$30"});
  EXPECT_EQ(freeRangeLines(""), std::vector<std::string>{"No free ranges"});
  // Pieces that are blank between commas are dropped, so this counts as no range at all and gives
  // the same single line as an empty field.
  EXPECT_EQ(freeRangeLines(" , "), std::vector<std::string>{"No free ranges"});
}

}  // namespace
