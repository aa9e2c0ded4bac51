// RXK Studio's menus and key chords: one table that every back end builds
// its menu bar and its accelerators from, and that the presenter reads the
// chords it takes as keys from.
//
// A back end walks studioMenus() in order: a menu of each title, in it the
// items as listed (a command, a separator, the recent files' submenu). A
// command's item shows commandLabel() and its first chord's text, and is
// checkable as commandCheck() says. A chord taken by the window
// (ChordTaker::kWindow, kWindowAndView) becomes a native shortcut; one taken
// by the view only (kView) does not, so that a text field still gets the
// key: the back end passes the key on as onKey, and the presenter looks it up
// with viewCommandOfKey(). A back end translates native keys and nothing more.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "studio/studio_ui.h"

namespace rxk::studio {

// How a command's item shows its state.
enum class CommandCheck {
  kNone,
  kCheck,  // on or off by itself (the grid)
  kRadio,  // one of a group of which one is chosen (the tools, the modes, the palette sources)
};

// Who takes a key chord.
enum class ChordTaker {
  kWindow,         // the window's shortcut (a QAction's, a Win32 accelerator)
  kView,           // the view, as a key (onKey); no shortcut of the window
  kWindowAndView,  // the window's shortcut, and the view as well when the key
                   // reaches it (a keypad's '+', a shortcut a toolkit missed)
};

// A key chord in the portable text form Qt's QKeySequence and the Win32
// accelerator table both take: modifiers ("Ctrl+", "Shift+", "Alt+") and a
// key: one character ("O", "0", "+", "-", "=") or a name ("Tab", "Backspace").
struct KeyChord {
  std::string_view text;
  ChordTaker taker = ChordTaker::kWindow;
};

struct MenuItem {
  enum class Kind { kCommand, kSeparator, kRecentFiles };
  Kind kind = Kind::kCommand;
  Command command = Command::kCount_;  // kCommand only
};

struct Menu {
  std::string_view title;  // with '&' before the mnemonic letter, e.g. "&File"
  std::span<const MenuItem> items;
};

// The menu bar, left to right; every command is in it once.
std::span<const Menu> studioMenus();

// The recent files' submenu's text (MenuItem::Kind::kRecentFiles).
std::string_view recentFilesLabel();

// How `command`'s item shows its state.
CommandCheck commandCheck(Command command);

// The chords of `command`, the one its menu item shows first; empty when it
// has none.
std::span<const KeyChord> commandChords(Command command);

// A chord's text taken apart: its modifiers (a Modifier bit set) and its key
// ("O", "+", "Tab").
struct ChordParts {
  unsigned modifiers = kNoModifier;
  std::string_view key;
};
ChordParts chordParts(std::string_view chord);

// Whether `key` is `chord`: the same key (a letter in either case) and Ctrl;
// Shift as well for a named key and for a letter with Ctrl (Ctrl+Shift+Z is
// not Ctrl+Z), but not for any other character, which has the Shift in it
// already ('+', and 'G' typed with Shift). Alt is not looked at.
bool chordMatches(std::string_view chord, const KeyEvent& key);

// The command of a chord the view takes (ChordTaker::kView or
// kWindowAndView) that `key` is, with its taker; nothing for any other key.
struct ViewChord {
  Command command;
  ChordTaker taker;
};
std::optional<ViewChord> viewCommandOfKey(const KeyEvent& key);

}  // namespace rxk::studio
