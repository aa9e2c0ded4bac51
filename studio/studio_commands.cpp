// The menu commands' and tool-bar fields' texts, for every back end alike.
#include <array>

#include "studio/studio_ui.h"

namespace rxk::studio {
namespace {

// The views point at string literals, so the texts handed out stay valid for the whole run.
struct CommandText {
  std::string_view menu;
  std::string_view label;
  std::string_view shortcut;
};

// Found by position: each row must stand at its Command's value, so a new command's row goes where
// its enumerator does. A row too many does not compile, but a missing one leaves empty texts at
// the end without an error. The rows of one menu need not be neighbours: two of "&Palette" follow
// "&Help". An & stands before the letter that picks the item from the keyboard, and an empty
// shortcut means the command has none here.
constexpr std::array<CommandText, static_cast<std::size_t>(Command::kCount_)> kCommands{{
    {"&File", "&Open...", "Ctrl+O"},
    {"&File", "&Save", "Ctrl+S"},
    {"&File", "Save &as...", "Ctrl+Shift+S"},
    {"&File", "&Export view as PNG sheet...", "Ctrl+E"},
    {"&File", "Export &all entries as PNG sheets...", "Ctrl+Shift+E"},
    {"&File", "&Close image", "Ctrl+W"},
    {"&File", "&Quit", "Ctrl+Q"},
    {"&Edit", "&Undo", "Ctrl+Z"},
    {"&Edit", "&Redo", "Ctrl+Y"},
    {"&Edit", "&Copy", "Ctrl+C"},
    {"&Edit", "&Paste", "Ctrl+V"},
    {"&Edit", "&Delete selection", "Ctrl+Backspace"},
    {"&Edit", "Flip selection &horizontally", "Ctrl+H"},
    {"&Edit", "Flip selection &vertically", "Ctrl+Shift+H"},
    {"&Edit", "Flip &tile horizontally", "Ctrl+T"},
    {"&Edit", "Flip tile v&ertically", "Ctrl+Shift+T"},
    {"&Edit", "Pe&ncil", "Ctrl+1"},
    {"&Edit", "Straight &line", "Ctrl+2"},
    {"&Edit", "&Fill", "Ctrl+3"},
    {"&Edit", "Pic&k index", "Ctrl+4"},
    {"&Edit", "&Select rectangle", "Ctrl+5"},
    {"&Edit", "&Import PNG sheet into the entry...", ""},
    {"&Edit", "&Apply: show the write-back plan...", "Ctrl+Shift+P"},
    {"&View", "&Entries", ""},
    {"&View", "&Raw bytes", ""},
    {"&View", "&Decode a block at this offset", "Ctrl+D"},
    {"&View", "&Go to offset...", "Ctrl+L"},
    {"&View", "&Next tile format", "Tab"},
    {"&View", "&Previous tile format", "Shift+Tab"},
    {"&View", "Zoom &in", "Ctrl++"},
    {"&View", "Zoom &out", "Ctrl+-"},
    {"&View", "Zoom to &fit", "Ctrl+0"},
    {"&View", "G&rid", "G"},
    {"&Palette", "&Grey ramp", ""},
    {"&Palette", "15-bit colours from the &image", ""},
    {"&Palette", "From a &file...", ""},
    {"&Help", "&About RXK Studio", ""},
    {"&Palette", "Palette &offset...", "Ctrl+P"},
    {"&Palette", "&Edit colour...", "Ctrl+K"},
}};

// Pairs a field's label with the sort of control it is, so both are changed in one place.
struct FieldText {
  FieldKind kind;
  std::string_view label;
};

// In the order of Field's enumerators, under the same rule as kCommands.
constexpr std::array<FieldText, static_cast<std::size_t>(Field::kCount_)> kFields{{
    {FieldKind::kCombo, "Mode"},
    {FieldKind::kText, "Offset"},
    {FieldKind::kCombo, "Format"},
    {FieldKind::kNumber, "Tiles a row"},
    {FieldKind::kCombo, "Tiles"},
    {FieldKind::kNumber, "Zoom"},
    {FieldKind::kCombo, "Palette"},
    {FieldKind::kText, "Palette offset"},
    {FieldKind::kNumber, "Palette row"},
    {FieldKind::kText, "Free ranges"},
}};

// The one lookup behind the three command functions. at() checks the index, so kCount_ itself
// throws std::out_of_range instead of reading past the table.
const CommandText& commandText(Command command) {
  return kCommands.at(static_cast<std::size_t>(command));
}

}  // namespace

// The label comes with its & still in it, as in "&Undo"; a caller that shows plain text has to
// take it out.
std::string_view commandLabel(Command command) {
  return commandText(command).label;
}
std::string_view commandShortcut(Command command) {
  return commandText(command).shortcut;
}
std::string_view commandMenu(Command command) {
  return commandText(command).menu;
}

// Checked by at() like the commands, so a value outside the table throws.
FieldKind fieldKind(Field field) {
  return kFields.at(static_cast<std::size_t>(field)).kind;
}
std::string_view fieldLabel(Field field) {
  return kFields.at(static_cast<std::size_t>(field)).label;
}

}  // namespace rxk::studio
