// What RXK Studio's presenter asks of a window, and what a window tells it.
//
// The studio's behaviour lives in StudioPresenter (studio_presenter.h), which
// knows no toolkit: it talks to a window only through StudioUi, and a window
// passes everything the user does to StudioEvents. A back end (Qt on Linux,
// Win32 on Windows) implements StudioUi with its controls and calls
// StudioEvents from its event handlers; it decides nothing itself.
//
// Conventions:
// - Text is UTF-8, file paths too.
// - Sizes and positions of the view, the palette bar and the image map are
//   in device pixels (the screen's own, after the desktop's scale factor):
//   the window shows a PixelBuffer 1:1, one buffer pixel on one screen
//   pixel, so the tiles stay sharp at any scale factor. Mouse positions are
//   relative to the control's top-left corner.
// - Every StudioUi call comes on the window's own thread, from inside a
//   StudioEvents call or from StudioEvents::onStarted; the ask* calls are
//   modal (they return when the user has answered).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract/tiles/palette.h"
#include "studio/pixel_buffer.h"

namespace rxk::studio {

// Modifier keys held during a key, a click or a wheel turn (a bit set).
enum Modifier : unsigned {
  kNoModifier = 0,
  kShift = 1u << 0,
  kCtrl = 1u << 1,  // Control (Command is not a thing here)
  kAlt = 1u << 2,
};

// The keys the view reacts to. A back end maps its own key codes to these;
// keys typed as characters ('+', '-', 'g', digits) come as kCharacter with
// the character, whatever the keyboard layout (so '+' on the main keyboard
// and on the keypad both arrive as kCharacter '+').
enum class Key {
  kCharacter,  // KeyEvent::character holds it
  kLeft,
  kRight,
  kUp,
  kDown,
  kPageUp,
  kPageDown,
  kHome,
  kEnd,
  kTab,  // Shift+Tab is kTab with kShift (a back end turns Qt's Backtab into it)
  kEnter,
  kEscape,
  kDelete,
  kBackspace,
};

struct KeyEvent {
  Key key = Key::kCharacter;
  char32_t character = 0;  // kCharacter only: the typed character (Unicode)
  unsigned modifiers = kNoModifier;
};

// Menu commands. The menus, their order and the commands' key chords are one
// table (studio_menus.h) that every back end builds its menus and shortcuts
// from; a back end shows each command with commandLabel() and its
// shortcut's text (commandShortcut()), and sends onCommand when it is
// chosen. The chords the view takes (Tab, G, and Ctrl+Z, Ctrl++... when they
// reach it) come through onKey; a back end must send a key either as a
// command or as a key, not both.
enum class Command {
  kOpen,                // File > Open... (Ctrl+O)
  kSave,                // File > Save (Ctrl+S): the edits written back into the image
  kSaveAs,              // File > Save as... (Ctrl+Shift+S)
  kExportSheet,         // File > Export view as PNG sheet... (Ctrl+E)
  kExportAll,           // File > Export all entries as PNG sheets... (Ctrl+Shift+E)
  kClose,               // File > Close image (Ctrl+W)
  kQuit,                // File > Quit (Ctrl+Q)
  kUndo,                // Edit > Undo (Ctrl+Z)
  kRedo,                // Edit > Redo (Ctrl+Y; a back end sends Ctrl+Shift+Z as this too)
  kCopy,                // Edit > Copy (Ctrl+C): the selection's indices
  kPaste,               // Edit > Paste (Ctrl+V): at the selection, or the top-left corner
  kDeleteSelection,     // Edit > Delete selection (Ctrl+Backspace): its pixels index 0
  kFlipHorizontal,      // Edit > Flip selection horizontally (Ctrl+H)
  kFlipVertical,        // Edit > Flip selection vertically (Ctrl+Shift+H)
  kFlipTileHorizontal,  // Edit > Flip tile under the mouse horizontally (Ctrl+T)
  kFlipTileVertical,    // Edit > Flip tile under the mouse vertically (Ctrl+Shift+T)
  kToolPencil,          // Edit > Pencil (Ctrl+1), checkable like the other tools
  kToolLine,            // Edit > Straight line (Ctrl+2)
  kToolFill,            // Edit > Fill (Ctrl+3)
  kToolPicker,          // Edit > Pick index (Ctrl+4)
  kToolSelect,          // Edit > Select rectangle (Ctrl+5)
  kImportSheet,         // Edit > Import PNG sheet into the entry...
  kWriteBackPlan,       // Edit > Apply: the write-back plan (Ctrl+Shift+P)
  kBlockMode,           // View > Entries (the table's blocks, decoded)
  kRawMode,             // View > Raw bytes (the file's bytes as tiles)
  kDecodeHere,          // View > Decode a block at this offset (Ctrl+D)
  kGoToOffset,          // View > Go to offset... (Ctrl+L): focuses Field::kOffset
  kNextFormat,          // View > Next tile format (Tab)
  kPrevFormat,          // View > Previous tile format (Shift+Tab)
  kZoomIn,              // View > Zoom in (Ctrl++)
  kZoomOut,             // View > Zoom out (Ctrl+-)
  kZoomFit,             // View > Zoom to fit (Ctrl+0)
  kToggleGrid,          // View > Grid (G), checkable
  kPaletteGrey,         // Palette > Grey ramp
  kPaletteImage,        // Palette > 15-bit colours from the image (at the palette offset)
  kPaletteFile,         // Palette > From a file (JASC-PAL, PNG, raw 15-bit)...
  kAbout,               // Help > About RXK Studio
  kGoToPaletteOffset,   // Palette > Palette offset... (Ctrl+P): focuses Field::kPaletteOffset
  kEditColour,          // Palette > Edit colour... (Ctrl+K): the drawing index's colour
  kSavePatch,          // File > Save as patch...: from the image as opened to the image Save writes
  kSavePatchOriginal,  // File > Save as patch against an original...: from a chosen file
  kSaveAndRun,         // File > Save and run (Ctrl+R): Save, then the user's run command
  kKeepChecksum,       // File > Keep the header's checksum, checkable (a user's setting)
  kNoGrow,             // File > Never grow the image, checkable (a user's setting)
  kBackup,             // File > Keep a backup (IMAGE.bak), checkable (a user's setting)
  kRunCommand,         // File > Save and run command...: the command Save and run starts
  kOfferFreeSpace,     // Edit > Offer free space... (Ctrl+Shift+F): the image's filler, to accept
  kNextFoundPalette,   // Palette > Next found palette (>): the palette offset on to the next
  kPrevFoundPalette,   // Palette > Previous found palette (<)
  kSwatchView,         // View > Colour swatches (C), checkable: raw bytes as 15-bit colours
  kLikelyWidths,       // View > Likely widths (W): the entry at each likely width, to pick from
  kNextLikelyWidth,    // View > Next likely width (Ctrl+Right)
  kPrevLikelyWidth,    // View > Previous likely width (Ctrl+Left)
  kFindBlocks,         // View > Find blocks the table does not name (Ctrl+Shift+B)
  kSaveProject,        // File > Save project: the views, names and notes beside the image
  kNameEntry,          // Edit > Name entry... (Ctrl+N): the entry's name and note
  kCount_,             // not a command: the number of them
};

// The menu's text of `command`, with '&' before the mnemonic letter (both
// Qt and Win32 take that form), e.g. "&Open...".
std::string_view commandLabel(Command command);
// The shortcut's text in the portable form Qt's QKeySequence and the Win32
// accelerator table both take apart easily: "Ctrl+O", "Ctrl+Shift+E", "Tab",
// "G"; empty when the command has none.
std::string_view commandShortcut(Command command);
// The menu a command belongs to: "&File", "&Edit", "&View", "&Palette", "&Help".
std::string_view commandMenu(Command command);

// The fields of the tool bar (above the view), in the order they are shown.
enum class Field {
  kMode,           // combo: "Entries", "Raw bytes"
  kOffset,         // text: the view's offset ("0x", "$" or decimal taken)
  kFormat,         // combo: the seven tile formats by name
  kTilesPerRow,    // number
  kArrangement,    // combo: "8x8", "8x16", "16x16"
  kZoom,           // number: 1 to 16
  kPalette,        // combo: the palette sources (grey, image, file)
  kPaletteOffset,  // text: the image offset the 15-bit colours are read from
  kPaletteRow,     // number: the row of a larger palette for formats under 8 bits
  kFreeRanges,     // text: where written-back blocks may go ("A-B, C-D"), kept per image
  kCount_,         // not a field: the number of them
};

enum class FieldKind { kCombo, kText, kNumber };

// What a field shows. A back end creates each field once (its kind never
// changes) and updates it with every setField; an update must not come back
// as onFieldEdited. The presenter sends every field with each redraw: a back
// end changes a control only in the parts that differ from what it shows
// (field_changes.h), and never a text field's text while the user is typing
// in it (until Enter or leaving the field hands it over). The same holds for
// the list's rows and selection, the status text and the scroll bar: a
// redraw that changes nothing changes no control.
struct FieldState {
  FieldKind kind = FieldKind::kText;
  std::string label;  // shown before the field, e.g. "Offset"
  bool enabled = true;
  std::string text;                  // kText: the text
  int value = 0;                     // kNumber: the number; kCombo: the chosen index
  int minimum = 0;                   // kNumber
  int maximum = 0;                   // kNumber
  std::vector<std::string> choices;  // kCombo: the choices, in order
};

// A field's kind and label, known before the presenter's first setField, so
// that a back end can build its tool bar up front.
FieldKind fieldKind(Field field);
std::string_view fieldLabel(Field field);

// The list the Free ranges field's button opens: every range of the
// field's text ("A-B, C-D") whole, one a line, in order; "No free ranges"
// alone when it holds none. The field shows what fits of the text; this
// list shows all of it.
std::vector<std::string> freeRangeLines(std::string_view text);

// What the user did to a field. A back end sends it when a combo's choice or
// a number changes (by typing, arrows or the spin buttons), and for a text
// field when Enter is pressed or the field loses focus with its text changed.
// Enter in a text field also gives the keyboard back to the view, so that
// stepping goes on from the offset just typed.
struct FieldEdit {
  int value = 0;     // kCombo: the chosen index; kNumber: the number
  std::string text;  // kText: the text as typed
};

// The entries list: a list with columns, one row a table entry.
struct ListColumn {
  std::string title;
  bool alignRight = false;  // numbers are right-aligned
};

// A progress bar with a text (a dialog or the status bar's own).
struct Progress {
  std::string text;  // e.g. "Exporting 3 of 12"
  std::size_t done = 0;
  std::size_t total = 0;
};

// A file type for the file dialogs: its name and patterns ("*.png").
struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;
};

// An image on the system clipboard, in the forms a back end moves to and
// from it as they are (studio_clipboard.h makes and reads them). Copy fills
// `png` and `dib`; a paste takes the first form that is there.
struct ClipboardImage {
  std::vector<std::uint8_t> png;  // a PNG file (Qt's "image/png", Windows' registered "PNG")
  std::vector<std::uint8_t> dib;  // a packed bitmap: Windows' CF_DIB (header, colours, rows)
  // Or the image as the toolkit decoded it (any other form): width x height
  // colours, row by row. A back end leaves `pixels` out of an image of more
  // than kMaxClipboardPixels; the paste refuses it by its size.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<Rgba> pixels;
  bool empty() const { return png.empty() && dib.empty() && width == 0 && height == 0; }
};

// An entry's name and note, as the user types them.
struct ItemText {
  std::string name;
  std::string note;
  friend bool operator==(const ItemText&, const ItemText&) = default;
};

// The largest image a paste takes, and the most bytes of one form a back end
// need copy from the system (more is refused as too large).
inline constexpr std::uint64_t kMaxClipboardPixels = std::uint64_t{1} << 22;
inline constexpr std::size_t kMaxClipboardBytes = std::size_t{64} << 20;

// The window, as the presenter sees it.
class StudioUi {
 public:
  virtual ~StudioUi() = default;

  // The window's title.
  virtual void setTitle(const std::string& title) = 0;

  // The entries list: its columns (set once, before the first rows), its
  // rows (each as many cells as there are columns; replaces all rows), and
  // which row is selected (nothing for none). Selecting a row from here must
  // not come back as onEntrySelected.
  virtual void setListColumns(const std::vector<ListColumn>& columns) = 0;
  virtual void setListRows(const std::vector<std::vector<std::string>>& rows) = 0;
  virtual void selectListRow(std::optional<std::size_t> row) = 0;

  // Shows `pixels` in the view, 1:1 from its top-left corner; the rest of the
  // view (if the buffer is smaller) is the window's background. The buffer
  // lives until the next call; the window may copy it or keep a pointer.
  virtual void showView(const PixelBuffer& pixels) = 0;
  // The same for the palette bar (under the tool bar).
  virtual void showPaletteBar(const PixelBuffer& pixels) = 0;
  // The same for the image map, a thin strip under the view: the whole file
  // from left to right (map_strip.h). A back end without it shows nothing.
  virtual void showImageMap(const PixelBuffer& pixels) { (void)pixels; }

  // The vertical scroll bar beside the view: `position` within 0 to
  // `maximum`, `page` the part one view shows (steps of tile rows). A
  // maximum of 0 disables it. Setting it must not come back as onScrolled.
  virtual void setScroll(int position, int maximum, int page) = 0;

  // The status bar's text (under the cursor: offset, tile, pixel).
  virtual void setStatusText(const std::string& text) = 0;

  // A tool-bar field's state.
  virtual void setField(Field field, const FieldState& state) = 0;
  // Moves the keyboard focus to a field (and selects its text).
  virtual void focusField(Field field) = 0;

  // A menu command's state: enabled, and, for kToggleGrid and the palette
  // and mode commands, checked.
  virtual void setCommandEnabled(Command command, bool enabled) = 0;
  virtual void setCommandChecked(Command command, bool checked) = 0;

  // The File menu's list of recent files (most recent first); choosing the
  // i-th sends onRecentFile(i).
  virtual void setRecentFiles(const std::vector<std::string>& paths) = 0;

  // Asks what to do with edits not saved yet before `message`'s action
  // (closing, opening another image): save them, drop them, or stay. A back
  // end without such a dialog keeps the edits and stays.
  enum class SaveChoice { kSave, kDiscard, kCancel };
  virtual SaveChoice askSaveChanges(const std::string& message) {
    (void)message;
    return SaveChoice::kCancel;
  }

  // Asks for one line of text: `prompt` says what it is, `text` is what the
  // field holds at first. The text given; nothing when the user cancels,
  // and from a back end without such a dialog.
  virtual std::optional<std::string> askText(const std::string& title, const std::string& prompt,
                                             const std::string& text) {
    (void)title;
    (void)prompt;
    (void)text;
    return std::nullopt;
  }

  // Asks a question that `yes` answers (a button named so, "No" beside it,
  // "No" the default). A back end without such a dialog answers no.
  virtual bool askYesNo(const std::string& question, const std::string& yes) {
    (void)question;
    (void)yes;
    return false;
  }

  // Asks which of some items to take: `message` above a list of them, each
  // with a tick box ticked as `items` say, and "OK" and "Cancel". The ticks
  // as the user left them, one for each item in order; nothing when the
  // user cancels, and from a back end without such a dialog.
  struct CheckItem {
    std::string text;
    bool checked = false;
  };
  virtual std::optional<std::vector<bool>> askChecks(const std::string& title,
                                                     const std::string& message,
                                                     const std::vector<CheckItem>& items) {
    (void)title;
    (void)message;
    (void)items;
    return std::nullopt;
  }

  // The system clipboard, for Edit > Copy and Paste. A window without one
  // keeps these defaults: the presenter then pastes what it copied itself.
  // setClipboardImage replaces what the clipboard holds and returns false
  // when the system refused (another program holds it open); clipboardImage
  // gives what it holds (empty: no image), nothing when it cannot be read.
  virtual bool hasClipboard() const { return false; }
  virtual bool setClipboardImage(const ClipboardImage& image) {
    (void)image;
    return false;
  }
  virtual std::optional<ClipboardImage> clipboardImage() { return std::nullopt; }

  // A modal message box with `message`, titled "RXK Studio".
  virtual void showError(const std::string& message) = 0;
  virtual void showInformation(const std::string& title, const std::string& message) = 0;
  // A text report in a fixed-width font, so that its columns line up (the
  // write-back plan, as `rxk-cli repack --dry-run` prints it): modal,
  // scrollable, its text selectable, closed with OK. A back end without
  // one shows it as information.
  virtual void showReport(const std::string& title, const std::string& text) {
    showInformation(title, text);
  }

  // Asks for a 15-bit colour (studio/colour_word.h: five bits a channel, and
  // the word as the image stores it, in hexadecimal, with a swatch of it):
  // `prompt` says which colour it is, `colour` is the word the image holds.
  // The word chosen; nothing when the user cancels, and from a back end
  // without such a dialog.
  virtual std::optional<std::uint16_t> askColour(const std::string& prompt, std::uint16_t colour) {
    (void)prompt;
    (void)colour;
    return std::nullopt;
  }

  // Asks for an item's name and note (two one-line texts), `prompt` saying
  // which item it is, `now` what it holds. What the user typed; nothing
  // when the user cancels, and from a back end without such a dialog.
  virtual std::optional<ItemText> askItemText(const std::string& prompt, const ItemText& now) {
    (void)prompt;
    (void)now;
    return std::nullopt;
  }

  // Modal file dialogs. Nothing when the user cancels.
  virtual std::optional<std::string> askOpenFile(const std::string& title,
                                                 const std::vector<FileFilter>& filters) = 0;
  virtual std::optional<std::string> askSaveFile(const std::string& title,
                                                 const std::string& suggestedPath,
                                                 const std::vector<FileFilter>& filters) = 0;
  virtual std::optional<std::string> askFolder(const std::string& title,
                                               const std::string& suggestedPath) = 0;

  // A long task's progress: shown (or updated) by showProgress, gone after
  // hideProgress. The window repaints meanwhile (it handles its pending
  // paint messages inside showProgress); showProgress returns false when
  // the user asked to cancel.
  virtual bool showProgress(const Progress& progress) = 0;
  virtual void hideProgress() = 0;

  // Ends the event loop (after File > Quit); the window closes.
  virtual void close() = 0;
};

// What the window tells the presenter.
class StudioEvents {
 public:
  virtual ~StudioEvents() = default;

  // Once, after the window is shown and before any other event.
  virtual void onStarted() = 0;

  // A key pressed while the view (or the list) has the focus. Keys typed
  // into a field go to the field, not here. Returns whether the key was
  // used; an unused key may go on to the window's default handling.
  virtual bool onKey(const KeyEvent& key) = 0;

  // The view's size (device pixels): at start and after every resize.
  virtual void onViewResized(unsigned width, unsigned height) = 0;
  // The palette bar's size (device pixels).
  virtual void onPaletteBarResized(unsigned width, unsigned height) = 0;

  // The mouse over the view: moved to (x, y), left it, a button pressed
  // (button 0 the left, 1 the right, 2 the middle), the wheel turned by
  // `steps` notches (positive away from the user; a back end adds up
  // fractions of a notch and sends whole notches).
  virtual void onViewMouseMove(int x, int y, unsigned modifiers) = 0;
  virtual void onViewMouseLeave() = 0;
  virtual void onViewMouseDown(int x, int y, int button, unsigned modifiers) = 0;
  virtual void onViewMouseUp(int x, int y, int button, unsigned modifiers) = 0;
  virtual void onViewWheel(int x, int y, int steps, unsigned modifiers) = 0;

  // A click on the palette bar at (x, y): the left button chooses the
  // drawing index, the right one edits that colour. A double-click sends
  // the click, then onPaletteBarDoubleClick (which edits the colour too).
  virtual void onPaletteBarClick(int x, int y, int button, unsigned modifiers) = 0;
  virtual void onPaletteBarDoubleClick(int x, int y) {
    (void)x;
    (void)y;
  }

  // The image map's strip: its size (device pixels, at start and after every
  // resize), a click on it, the mouse moved over it and leaving it.
  virtual void onImageMapResized(unsigned width, unsigned height) {
    (void)width;
    (void)height;
  }
  virtual void onImageMapClick(int x, int y, int button, unsigned modifiers) {
    (void)x;
    (void)y;
    (void)button;
    (void)modifiers;
  }
  virtual void onImageMapMouseMove(int x, int y) {
    (void)x;
    (void)y;
  }
  virtual void onImageMapMouseLeave() {}

  // The user scrolled the view's scroll bar to `position`.
  virtual void onScrolled(int position) = 0;

  // The user selected row `row` of the entries list.
  virtual void onEntrySelected(std::size_t row) = 0;

  // A menu command or its shortcut.
  virtual void onCommand(Command command) = 0;
  // The i-th recent file (as setRecentFiles listed them).
  virtual void onRecentFile(std::size_t index) = 0;

  // The user changed a field (see FieldEdit).
  virtual void onFieldEdited(Field field, const FieldEdit& edit) = 0;

  // Files dropped on the window; the presenter opens the first.
  virtual void onFilesDropped(const std::vector<std::string>& paths) = 0;

  // The window is asked to close (its close box, Alt+F4). Returns whether it
  // may; when true, the window closes and the event loop ends.
  virtual bool onCloseRequested() = 0;
};

}  // namespace rxk::studio
