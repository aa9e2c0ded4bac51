/*
 * Builds the help text on keys in two parts. The menu part is gathered from the command tables at
 * each call, so it follows changes to menus, labels and chords by itself. The view part comes from
 * the fixed list kViewKeys, which has to be kept in step with the view by hand. Both parts go
 * through addLine, which lines up their columns.
 */
#include "studio/studio_keys_help.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "studio/studio_menus.h"
#include "studio/studio_ui.h"

namespace rxk::studio {
namespace {

// The keys the view takes itself (with the keyboard in the view; the entry
// list keeps Up, Down, Page Up, Page Down, Home and End for its own).
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kViewKeys{{
    {"Left, Right", "one tile back or on"},
    {"Up, Down", "one row of tiles back or on"},
    {"Page Up, Page Down", "one screen back or on"},
    {"Home, End", "the first bytes, the last ones"},
    {"+, -", "one byte on or back"},
    {"Shift+Left, Shift+Right", "one tile fewer or more a row"},
    {"Tab, Shift+Tab", "the next or previous tile format"},
    {"G", "the grid on or off"},
    {"[, ]", "the palette offset two bytes back or on"},
    {"{, }", "the palette offset one row of colours back or on"},
    {",, .", "the palette's row above or below"},
    {"Enter", "drop a floating paste where it lies"},
    {"Esc", "take a floating paste back, or let the selection go"},
    {"Left button", "draw with the chosen tool (the pencil at start)"},
    {"Click a colour", "in the palette bar: draw with its index"},
    {"Right-click a colour", "in the palette bar: edit it in the image's palette"},
    {"Wheel, Ctrl+wheel", "scroll, zoom"},
    {"Left, Right, Enter, Esc", "in the likely widths: choose one, take it, go back"},
    {"Click a swatch", "in the colour swatches: the palette from there"},
}};

// Drops each '&', so "Save &as..." becomes "Save as...". A doubled "&&" would vanish as well.
std::string withoutAmpersand(std::string_view label) {
  std::string text;
  for (const char c : label)
    if (c != '&') text += c;
  return text;
}

// Pads the keys to column 28: "Ctrl+O" with its indent takes 8 characters and gets 20 spaces. Keys
// that reach the column get two spaces, so they never run into the text.
void addLine(std::string& out, std::string_view keys, std::string_view what) {
  constexpr std::size_t kColumn = 28;
  std::string line = "  " + std::string(keys);
  line += line.size() < kColumn ? std::string(kColumn - line.size(), ' ') : std::string("  ");
  out += line + std::string(what) + "\n";
}

}  // namespace

std::string studioKeysHelp() {
  std::string out = "Menu keys:\n";
  // In the menus' order.
  std::vector<Command> commands;
  // Separators and the recent files item are skipped. A command that stands in no menu is not
  // listed at all.
  for (const Menu& menu : studioMenus())
    for (const MenuItem& item : menu.items)
      if (item.kind == MenuItem::Kind::kCommand) commands.push_back(item.command);
  for (const Command command : commands) {
    std::string shortcut;
    // Joins all chords of the command, so Redo shows "Ctrl+Y, Ctrl+Shift+Z".
    for (const KeyChord& chord : commandChords(command))
      shortcut += (shortcut.empty() ? "" : ", ") + std::string(chord.text);
    if (shortcut.empty()) continue;
    // Reads like "File > Open": the '&' goes here, and the loop below takes off the dots at the
    // end.
    std::string what =
        withoutAmpersand(commandMenu(command)) + " > " + withoutAmpersand(commandLabel(command));
    while (what.ends_with(".")) what.pop_back();
    addLine(out, shortcut, what);
  }
  out += "Keys of the view:\n";
  for (const auto& [keys, what] : kViewKeys) addLine(out, keys, what);
  return out;
}

}  // namespace rxk::studio
