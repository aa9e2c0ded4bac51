// The menus, the commands' texts and key chords, and the tool bar fields'
// texts, for every back end alike.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "studio/studio_menus.h"
#include "studio/studio_ui.h"

namespace rxk::studio {
namespace {

using Kind = MenuItem::Kind;
using enum ChordTaker;

// One command's text, check mark and up to two key chords. The chords fill from the front:
// commandChords stops at the first empty text, so a chord after a gap would go unseen.
struct CommandEntry {
  std::string_view label;
  CommandCheck check = CommandCheck::kNone;
  std::array<KeyChord, 2> chords{};  // the unused ones' text empty
};

// A chord left out stays a KeyChord with empty text, which is how commandChords knows it is
// unused.
constexpr CommandEntry plain(std::string_view label, KeyChord first = {}, KeyChord second = {}) {
  return {label, CommandCheck::kNone, {first, second}};
}
constexpr CommandEntry radio(std::string_view label, KeyChord first = {}) {
  return {label, CommandCheck::kRadio, {first, {}}};
}
// Takes no chord. The grid and the colour swatches need both a check mark and a key, so their
// entries in kCommands are written out in full.
constexpr CommandEntry check(std::string_view label) {
  return {label, CommandCheck::kCheck, {}};
}

// In the order of Command.
constexpr std::array<CommandEntry, static_cast<std::size_t>(Command::kCount_)> kCommands{{
    plain("&Open...", {"Ctrl+O"}),
    plain("&Save", {"Ctrl+S"}),
    plain("Save &as...", {"Ctrl+Shift+S"}),
    plain("&Export view as PNG sheet...", {"Ctrl+E"}),
    plain("Export &all entries as PNG sheets...", {"Ctrl+Shift+E"}),
    plain("&Close image", {"Ctrl+W"}),
    plain("&Quit", {"Ctrl+Q"}),
    plain("&Undo", {"Ctrl+Z", kWindowAndView}),
    plain("&Redo", {"Ctrl+Y"}, {"Ctrl+Shift+Z", kWindowAndView}),
    plain("&Copy", {"Ctrl+C"}),
    plain("&Paste", {"Ctrl+V"}),
    plain("&Delete selection", {"Ctrl+Backspace"}),
    plain("Flip selection &horizontally", {"Ctrl+H"}),
    plain("Flip selection &vertically", {"Ctrl+Shift+H"}),
    plain("Flip &tile horizontally", {"Ctrl+T"}),
    plain("Flip tile v&ertically", {"Ctrl+Shift+T"}),
    radio("Pe&ncil", {"Ctrl+1"}),
    radio("Straight &line", {"Ctrl+2"}),
    radio("&Fill", {"Ctrl+3"}),
    radio("Pic&k index", {"Ctrl+4"}),
    radio("&Select rectangle", {"Ctrl+5"}),
    plain("&Import PNG sheet into the entry..."),
    plain("&Apply: show the write-back plan...", {"Ctrl+Shift+P"}),
    radio("&Entries"),
    radio("&Raw bytes"),
    plain("&Decode a block at this offset", {"Ctrl+D"}),
    plain("&Go to offset...", {"Ctrl+L"}),
    plain("&Next tile format", {"Tab", kView}),
    plain("&Previous tile format", {"Shift+Tab", kView}),
    // Ctrl+= as well: '+' wants Shift on many keyboards (on Win32 the key of
    // '=' is the accelerator of "Ctrl++" already).
    plain("Zoom &in", {"Ctrl++", kWindowAndView}, {"Ctrl+=", kWindowAndView}),
    plain("Zoom &out", {"Ctrl+-", kWindowAndView}),
    plain("Zoom to &fit", {"Ctrl+0", kWindowAndView}),
    {"G&rid", CommandCheck::kCheck, {KeyChord{"G", kView}, KeyChord{}}},
    radio("&Grey ramp"),
    radio("15-bit colours from the &image"),
    radio("From a &file..."),
    plain("&About RXK Studio"),
    plain("Palette &offset...", {"Ctrl+P"}),
    plain("&Edit colour...", {"Ctrl+K"}),
    plain("Save as &patch..."),
    plain("Save as patch against an ori&ginal..."),
    plain("Save an&d run", {"Ctrl+R"}),
    check("Keep the header's chec&ksum"),
    check("&Never grow the image"),
    check("Keep a &backup (IMAGE.bak)"),
    plain("Save and run co&mmand..."),
    plain("&Offer free space for the free ranges...", {"Ctrl+Shift+F"}),
    plain("&Next found palette", {">", kView}),
    plain("Pre&vious found palette", {"<", kView}),
    {"Colour s&watches (raw bytes)", CommandCheck::kCheck, {KeyChord{"C", kView}, KeyChord{}}},
    plain("&Likely widths...", {"W", kView}),
    plain("Ne&xt likely width", {"Ctrl+Right", kView}),
    plain("Previous likel&y width", {"Ctrl+Left", kView}),
    plain("Find &blocks the table does not name", {"Ctrl+Shift+B"}),
    plain("Save pro&ject"),
    plain("Na&me entry...", {"Ctrl+N"}),
}};

constexpr MenuItem item(Command command) {
  return {Kind::kCommand, command};
}
// Names no command, so code that walks a menu has to test the kind before it reads the command, as
// commandMenu does.
constexpr MenuItem kSeparator{Kind::kSeparator};
// Has no entry in kCommands to take a label from; recentFilesLabel holds its text.
constexpr MenuItem kRecentFiles{Kind::kRecentFiles};

// The menus set their own order, independent of kCommands, so an item can move here without
// touching that table. studioKeysHelp lists its commands in menu order too.
constexpr std::array kFileMenu{
    item(Command::kOpen),
    kRecentFiles,
    item(Command::kSave),
    item(Command::kSaveAs),
    item(Command::kSavePatch),
    item(Command::kSavePatchOriginal),
    item(Command::kSaveAndRun),
    kSeparator,
    item(Command::kKeepChecksum),
    item(Command::kNoGrow),
    item(Command::kBackup),
    item(Command::kRunCommand),
    item(Command::kSaveProject),  // beside the image: its views, names and notes
    kSeparator,
    item(Command::kExportSheet),
    item(Command::kExportAll),
    item(Command::kClose),
    kSeparator,
    item(Command::kQuit),
};
constexpr std::array kEditMenu{
    item(Command::kUndo),
    item(Command::kRedo),
    kSeparator,
    item(Command::kCopy),
    item(Command::kPaste),
    item(Command::kDeleteSelection),
    kSeparator,
    item(Command::kFlipHorizontal),
    item(Command::kFlipVertical),
    item(Command::kFlipTileHorizontal),
    item(Command::kFlipTileVertical),
    kSeparator,
    item(Command::kToolPencil),
    item(Command::kToolLine),
    item(Command::kToolFill),
    item(Command::kToolPicker),
    item(Command::kToolSelect),
    kSeparator,
    item(Command::kImportSheet),
    item(Command::kWriteBackPlan),
    item(Command::kOfferFreeSpace),
    kSeparator,
    item(Command::kNameEntry),
};
constexpr std::array kViewMenu{
    item(Command::kBlockMode),       item(Command::kRawMode),
    item(Command::kDecodeHere),      item(Command::kFindBlocks),
    item(Command::kGoToOffset),      kSeparator,
    item(Command::kNextFormat),      item(Command::kPrevFormat),
    item(Command::kSwatchView),      kSeparator,
    item(Command::kLikelyWidths),    item(Command::kNextLikelyWidth),
    item(Command::kPrevLikelyWidth), kSeparator,
    item(Command::kZoomIn),          item(Command::kZoomOut),
    item(Command::kZoomFit),         kSeparator,
    item(Command::kToggleGrid),
};
constexpr std::array kPaletteMenu{
    item(Command::kPaletteGrey),       item(Command::kPaletteImage),
    item(Command::kPaletteFile),       kSeparator,
    item(Command::kGoToPaletteOffset), item(Command::kNextFoundPalette),
    item(Command::kPrevFoundPalette),  item(Command::kEditColour),
};
constexpr std::array kHelpMenu{item(Command::kAbout)};

// The titles keep their '&', and commandMenu hands them out that way. It also searches the menus
// in this order.
constexpr std::array<Menu, 5> kMenus{{
    {"&File", kFileMenu},
    {"&Edit", kEditMenu},
    {"&View", kViewMenu},
    {"&Palette", kPaletteMenu},
    {"&Help", kHelpMenu},
}};

struct FieldText {
  FieldKind kind;
  std::string_view label;
};

// Ordered as Field is, because a Field's value is the index here. A field put in the middle of the
// enum needs its line at the same place, or the fields after it take a neighbour's kind and label.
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

// Indexes kCommands by the command's value, so the table has to follow the enum one for one. An
// entry too many does not compile, but a missing one compiles: the later ones shift and the last
// is left empty. at() throws std::out_of_range for kCount_ itself.
const CommandEntry& entryOf(Command command) {
  return kCommands.at(static_cast<std::size_t>(command));
}

// Only ASCII letters count. chordMatches uses this to decide whether Shift matters.
bool isLetter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// 'G' is 71, and 71 - 65 + 97 gives 103, which is 'g'. Digits, signs and characters beyond ASCII
// come back unchanged.
char32_t lowerCase(char32_t c) {
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// The keys a chord's text names.
struct NamedKey {
  std::string_view name;
  Key key;
};
// Names are compared exactly, case included, so they must be spelt as the chord texts spell them.
// A chord whose key is longer than one character and not listed here matches no key event.
constexpr std::array<NamedKey, 13> kNamedKeys{{
    {"Left", Key::kLeft},
    {"Right", Key::kRight},
    {"Up", Key::kUp},
    {"Down", Key::kDown},
    {"PgUp", Key::kPageUp},
    {"PgDown", Key::kPageDown},
    {"Home", Key::kHome},
    {"End", Key::kEnd},
    {"Tab", Key::kTab},
    {"Return", Key::kEnter},
    {"Esc", Key::kEscape},
    {"Del", Key::kDelete},
    {"Backspace", Key::kBackspace},
}};

}  // namespace

// The span points at a constant table, so it stays valid for as long as the program runs.
std::span<const Menu> studioMenus() {
  return kMenus;
}

std::string_view recentFilesLabel() {
  return "Open &recent";
}

CommandCheck commandCheck(Command command) {
  return entryOf(command).check;
}

// Counts the chords up to the first empty text: two for Redo, one for Save, none for About. The
// span returned points into kCommands, not at a copy, so callers may keep it.
std::span<const KeyChord> commandChords(Command command) {
  const std::array<KeyChord, 2>& chords = entryOf(command).chords;
  std::size_t count = 0;
  while (count < chords.size() && !chords[count].text.empty()) ++count;
  return std::span(chords).first(count);
}

std::string_view commandLabel(Command command) {
  return entryOf(command).label;
}
// Gives the first chord alone, so Redo shows "Ctrl+Y" and not "Ctrl+Shift+Z". The text is empty
// for a command without chords.
std::string_view commandShortcut(Command command) {
  const std::span<const KeyChord> chords = commandChords(command);
  return chords.empty() ? std::string_view() : chords.front().text;
}
// Returns the title of the first menu that holds the command, '&' included, or an empty text when
// no menu does.
std::string_view commandMenu(Command command) {
  for (const Menu& menu : kMenus)
    for (const MenuItem& entry : menu.items)
      if (entry.kind == Kind::kCommand && entry.command == command) return menu.title;
  return {};
}

// Cuts modifier prefixes off the front until none is left, in whatever order they come; the rest
// is the key. "Ctrl+Shift+S" gives kCtrl and kShift with the key "S", and "Tab" gives no
// modifiers.
ChordParts chordParts(std::string_view chord) {
  ChordParts parts;
  for (;;) {
    // The size test keeps at least one character for the key. "Ctrl++" has six, so the prefix goes
    // and "+" stays; without the test a bare "Ctrl+" would end with an empty key.
    if (chord.starts_with("Ctrl+") && chord.size() > 5) {
      parts.modifiers |= kCtrl;
      chord.remove_prefix(5);
    } else if (chord.starts_with("Shift+") && chord.size() > 6) {
      parts.modifiers |= kShift;
      chord.remove_prefix(6);
    } else if (chord.starts_with("Alt+") && chord.size() > 4) {
      parts.modifiers |= kAlt;
      chord.remove_prefix(4);
    } else {
      break;
    }
  }
  parts.key = chord;
  return parts;
}

// Tells whether a key event is the chord in `text`. Ctrl has to agree in every case, but Shift
// counts only for named keys and for letters with Ctrl.
bool chordMatches(std::string_view text, const KeyEvent& key) {
  const ChordParts parts = chordParts(text);
  const unsigned modifiers = parts.modifiers;
  const std::string_view chord = parts.key;
  // Compared both ways, so a chord without Ctrl refuses an event with it: "C" for the swatches
  // does not answer to Ctrl+C.
  if ((modifiers & kCtrl) != (key.modifiers & kCtrl)) return false;
  const bool shiftMatches = (modifiers & kShift) == (key.modifiers & kShift);
  if (chord.size() == 1) {
    // Goes through unsigned char because a plain char may be signed, and a byte above 127 would
    // otherwise widen to a huge character value.
    const auto c = static_cast<char32_t>(static_cast<unsigned char>(chord.front()));
    if (key.key != Key::kCharacter || lowerCase(key.character) != lowerCase(c)) return false;
    // Shift has to agree for Ctrl with a letter, as "Ctrl+Z" and "Ctrl+Shift+Z" are different
    // commands. Elsewhere it is ignored: a sign such as '>' or '+' may need Shift on one keyboard
    // and not on another, and "G" takes both 'g' and 'G'.
    return shiftMatches || !isLetter(c) || (modifiers & kCtrl) == 0;
  }
  // Shift counts for named keys, since it is all that tells "Tab" from "Shift+Tab".
  for (const NamedKey& named : kNamedKeys)
    if (named.name == chord) return key.key == named.key && shiftMatches;
  return false;
}

// Finds the command a key event means to the view. It goes through kCommands in order and the
// first match wins, so two view chords that fit the same event would leave the later command out
// of reach. Ctrl with '=' fails on "Ctrl++" and then fits Zoom in's second chord. The taker goes
// back with the command, so the caller can tell a view-only chord from one the window takes as
// well.
std::optional<ViewChord> viewCommandOfKey(const KeyEvent& key) {
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    const auto command = static_cast<Command>(i);
    for (const KeyChord& chord : commandChords(command))
      if (chord.taker != ChordTaker::kWindow && chordMatches(chord.text, key))
        return ViewChord{command, chord.taker};
  }
  return std::nullopt;
}

FieldKind fieldKind(Field field) {
  return kFields.at(static_cast<std::size_t>(field)).kind;
}
std::string_view fieldLabel(Field field) {
  return kFields.at(static_cast<std::size_t>(field)).label;
}

// Splits the text at commas, trims spaces and tabs, and drops pieces that are then empty: "a, ,b "
// gives "a" and "b". The order is kept, and nothing checks that a piece is a valid range.
std::vector<std::string> freeRangeLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    std::string_view range = text.substr(0, comma);
    // Without a comma this was the last piece. The test is needed because npos + 1 wraps to 0, and
    // substr(0) would give the same text again without end.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    while (!range.empty() && (range.front() == ' ' || range.front() == '\t'))
      range.remove_prefix(1);
    while (!range.empty() && (range.back() == ' ' || range.back() == '\t')) range.remove_suffix(1);
    if (!range.empty()) lines.emplace_back(range);
  }
  // The result is never empty, so a caller always has a line to show.
  if (lines.empty()) lines.emplace_back("No free ranges");
  return lines;
}

}  // namespace rxk::studio
