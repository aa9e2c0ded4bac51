// The presenter's router: the events passed on, what the window is shown,
// and the view's commands, keys and fields (presenter_state.h).
#include "studio/studio_presenter.h"

#include <algorithm>
#include <cstdlib>

#include "extract/common/number_text.h"
#include "studio/edit/map_strip.h"
#include "studio/failure_guard.h"
#include "studio/image_finds.h"
#include "studio/presenter_state.h"
#include "studio/studio_menus.h"
#include "studio/studio_texts.h"
#include "studio/swatch_view.h"

#ifndef RXK_VERSION
#define RXK_VERSION "0"
#endif

namespace rxk::studio {
namespace {

// Rows the mouse wheel scrolls a notch.
constexpr std::int64_t kWheelRows = 3;
// The palette offset's steps: one colour, and sixteen.
constexpr std::int64_t kPaletteStep = 2;
// In bytes: 16 colours of 2 bytes each make 32.
constexpr std::int64_t kPaletteBigStep = 32;

}  // namespace

// Draws the whole window again from the current state: the view, the palette bar, the image map,
// the scroll bar, the fields, the commands' states and the status line. The methods that change
// the view's state end here rather than update single parts of the window. That is also why a
// refused field value needs no more than a redraw() to be put back.
void StudioPresenter::State::redraw() {
  const ViewLayout l = view.layout();
  const Palette& inUse = colours.choose(view.current().palette, bitsPerPixel(l.format));
  const std::array<Pixel, 256> lookup = pixelsOf(inUse);
  viewPixels.resize(view.width(), view.height());
  // drawStrip() both draws and answers: when it returns false the chain goes on, and the swatches,
  // the tiles or the plain background fill the buffer instead.
  if (view.widthStrip() && find.drawStrip(lookup, viewPixels)) {
    // the strip over the tiles
  } else if (view.swatchView())
    drawSwatches(view.viewBytes().bytes, l, viewPixels);
  else if (view.showsTiles())
    drawTiles(view.viewBytes().bytes, l, lookup, viewPixels);
  else
    std::fill(viewPixels.pixels.begin(), viewPixels.pixels.end(), kViewBackground);
  // Drawn last into the buffer, since the tiles would cover it, and before showView() hands the
  // pixels over.
  editing.drawSelection(viewPixels);
  ui.showView(viewPixels);
  drawBar();
  drawMap();
  const ScrollPlace scroll = view.scroll();
  ui.setScroll(scroll.position, scroll.maximum, scroll.page);
  showFields(ui, document, view, editing);
  showFindCommands(ui, document, view);
  ui.setCommandEnabled(Command::kSaveProject, image() != nullptr);
  // Naming needs a selected table entry, so the command is off in the raw view, for a loose block
  // and for a found block.
  ui.setCommandEnabled(Command::kNameEntry,
                       image() && view.mode() == ViewMode::kEntries && view.entry());
  updateStatus();
}

// Kept apart from redraw() so that a mouse move can update the hovered index without decoding the
// tiles again.
void StudioPresenter::State::drawBar() {
  bar.resize(barWidth, barHeight);
  // The index the tools draw with is marked whenever the view can be edited.
  const Palette& inUse = colours.inUse();
  // The draw index can lie outside a smaller palette: index 20 with 16 colours in use marks
  // nothing.
  const unsigned index = editing.drawIndex();
  drawPaletteBar(inUse, view.hoveredIndex(), bar,
                 edits() && index < inUse.size() ? std::optional<unsigned>(index) : std::nullopt);
  ui.showPaletteBar(bar);
}

// What the strip marks: the selected entry's blocks, the bytes the raw
// view shows, or the block decoded at an offset.
std::vector<ByteRange> StudioPresenter::State::mapMarks(const ImageMap& map) {
  if (!image()) return {};
  switch (view.mode()) {
    case ViewMode::kEntries:
      // The map knows entries by number, not by list index, so the index is translated first.
      return view.entry() ? entryRanges(map, document.entryNumber(*view.entry()))
                          : std::vector<ByteRange>{};
    case ViewMode::kRaw: {
      const ViewBytes shown = view.viewBytes();
      // The end is exclusive: 64 bytes shown from offset 256 give the range 256 to 320.
      const auto offset = static_cast<std::int64_t>(shown.offset);
      return {{offset, offset + static_cast<std::int64_t>(shown.bytes.size())}};
    }
    case ViewMode::kLoose: {
      const auto offset = static_cast<std::int64_t>(view.loose()->offset);
      // A packed length of 0 would give an empty range and so no mark; at least one byte is
      // marked.
      return {{offset, offset + std::max<std::int64_t>(view.loose()->packedLength, 1)}};
    }
    case ViewMode::kFound: {
      // Both pointers are used unchecked here: selectEntry() tests edits() and the block's index
      // before it calls showFound().
      const EditDocument::FoundBlock& block =
          edits()->foundBlocks()[static_cast<std::size_t>(*view.found())];
      return {{block.offset, block.offset + block.packedLength}};
    }
  }
  return {};
}

void StudioPresenter::State::drawMap() {
  const ImageMap& map = *writeBack.map(freeRanges());
  // When draw() returns null, the window keeps the map image it already has.
  if (const PixelBuffer* pixels = writeBack.draw(freeRanges(), mapMarks(map)))
    ui.showImageMap(*pixels);
}

// Picks one text by rank. An edit's notice, or the mouse over the image map, goes straight to the
// general text at the end. Otherwise the width strip comes first, then a notice of the finder,
// then the swatch view, and the general text when none of these applies.
void StudioPresenter::State::updateStatus() {
  if (!editing.notice() && !writeBack.mouse()) {
    if (view.widthStrip()) {
      ui.setStatusText(find.stripText());
      return;
    }
    if (find.notice()) {
      ui.setStatusText(*find.notice());
      return;
    }
    if (view.swatchView()) {
      ui.setStatusText(find.swatchText());
      return;
    }
  }
  ui.setStatusText(withEntryText(statusText(document, view, editing, writeBack, colours.inUse())));
}

// Fills the list with the table's entries first and the found blocks after them, then marks the
// row of what the view shows. selectEntry() undoes this numbering, so the two must change
// together: with 10 entries, found block 2 is row 12.
void StudioPresenter::State::updateList() {
  std::vector<std::vector<std::string>> rows = entryRows(document);
  addNames(rows);
  // Counted before the found blocks are appended, since it is the row number of the first of them.
  const std::size_t entries = rows.size();
  for (std::vector<std::string>& row : foundRows(document)) {
    row.emplace_back();  // no name: the project names candidates by offset, not found blocks
    rows.push_back(std::move(row));
  }
  ui.setListRows(rows);
  // In the raw view and for a loose block no row is selected, even when the view still remembers
  // an entry.
  if (view.found())
    ui.selectListRow(entries + static_cast<std::size_t>(*view.found()));
  else
    ui.selectListRow(view.mode() == ViewMode::kEntries ? view.entry() : std::nullopt);
}

void StudioPresenter::State::updateTitle() {
  ui.setTitle(titleText(document));
}

void StudioPresenter::State::edited() {
  updateTitle();
  redraw();
}

// What an edit did, shown: a stroke's notice first, then the edits or
// the view drawn again.
void StudioPresenter::State::show(EditChange change) {
  // Set here for changes that redraw nothing; the redraws below end in updateStatus(), which
  // chooses the text again.
  if (const std::optional<std::string> notice = editing.freshNotice()) ui.setStatusText(*notice);
  if (change == EditChange::kEdited) edited();
  if (change == EditChange::kRedraw) redraw();
}

// A click on the strip: the raw view goes there (keeping its phase within
// a tile); otherwise the entry whose block lies there is selected, the
// next one of that column at each further click.
void StudioPresenter::State::mapClick(int x, int button) {
  // Only the left button counts, and only once a map has been drawn, as the column is looked up in
  // that map.
  if (!image() || !writeBack.lastMap() || button != 0) return;
  const std::optional<ByteRange> bytes = writeBack.columnBytes(x);
  if (!bytes) return;
  if (view.mode() == ViewMode::kRaw) {
    const auto tile = static_cast<std::int64_t>(tileBytes(view.current().format));
    // With 32-byte tiles and the view at offset 261 the phase is 5. A click on a column that
    // begins at 1000 rounds down to 992 and goes to 997, so the tiles stay aligned as they were.
    const auto phase = static_cast<std::int64_t>(view.current().offset) % tile;
    setOffset(bytes->begin - bytes->begin % tile + phase);
    return;
  }
  const std::vector<int> numbers = writeBack.entriesAt(x);
  if (numbers.empty()) return;
  std::size_t pick = 0;
  // If the column holds entries 4, 7 and 9 and 9 is shown, its position 2 becomes (2 + 1) % 3 = 0,
  // so the click returns to 4. When the shown entry is not in the column, the first one is taken.
  if (view.mode() == ViewMode::kEntries && view.entry()) {
    const auto at = std::ranges::find(numbers, document.entryNumber(*view.entry()));
    if (at != numbers.end())
      pick = static_cast<std::size_t>(at - numbers.begin() + 1) % numbers.size();
  }
  // Entry numbers count from 1, list rows from 0.
  selectEntry(static_cast<std::size_t>(numbers[pick] - 1));
}

void StudioPresenter::State::setOffset(std::int64_t offset) {
  view.setOffset(offset);
  redraw();
}

// Moves relative to the present offset, and redraws only when the view reports that the step
// changed something.
void StudioPresenter::State::step(std::int64_t bytes) {
  if (view.step(bytes)) redraw();
}

// Reads a palette file once; false (with the error shown) when it fails.
bool StudioPresenter::State::loadPaletteFile(const std::string& path) {
  return guarded(
      ui, [&] { colours.loadFile(path); }, {}, path);
}

// A view's palette file, read when it is first shown; a file that fails
// is dropped back to the grey ramp.
void StudioPresenter::State::loadPaletteForView() {
  // A reference into the view's own settings, so the fall back to grey lasts beyond this call. The
  // file's name is kept, and setPaletteSource() can try it again later.
  PaletteChoice& p = view.current().palette;
  if (p.source == PaletteSource::kFile && !loadPaletteFile(p.file)) p.source = PaletteSource::kGrey;
}

// The view's palette is changed only after the file has loaded; a cancelled dialog or an
// unreadable file leaves the choice as it was.
void StudioPresenter::State::choosePaletteFile() {
  const std::optional<std::string> path = ui.askOpenFile(
      "Palette", {{"Palettes (JASC-PAL, PNG, raw 15-bit)", {"*.pal", "*.png", "*.bin", "*"}},
                  {"All files", {"*"}}});
  if (!path) return;
  colours.forget(*path);  // read it anew: it may have changed
  if (!loadPaletteFile(*path)) return;
  view.current().palette.source = PaletteSource::kFile;
  view.current().palette.file = *path;
  view.paletteChosen();
  redraw();
}

void StudioPresenter::State::setPaletteSource(PaletteSource source) {
  if (!image()) return;
  PaletteChoice& p = view.current().palette;
  // Choosing "file" with no file named yet, or with one that fails to load, asks for another file
  // instead.
  if (source == PaletteSource::kFile && (p.file.empty() || !loadPaletteFile(p.file))) {
    choosePaletteFile();
    // A cancelled dialog returns without drawing, so this redraw puts the palette field back to
    // the source still in use.
    redraw();
    return;
  }
  p.source = source;
  view.paletteChosen();
  redraw();
}

// The view changed what it shows: its palette file read, its offset kept
// in range.
void StudioPresenter::State::shown() {
  // The palette comes before redraw(), which needs its colours, and clamp() before it too, so that
  // the offset drawn is within range.
  loadPaletteForView();
  view.clamp();
  updateList();
  redraw();
}

void StudioPresenter::State::showEntries() {
  if (!image() || image()->entries().size() == 0) return;
  // Saved before the switch, so that what is stored is the state being left.
  saveSettings();
  view.showEntries();
  shown();
}

void StudioPresenter::State::showRaw() {
  if (!image()) return;
  saveSettings();
  view.showRaw();
  shown();
}

// Takes a row of the list as updateList() numbers it, or an entry's index from mapClick(). An
// index past both the entries and the found blocks is ignored.
void StudioPresenter::State::selectEntry(std::size_t index) {
  if (!image()) return;
  const std::size_t entries = image()->entries().size();
  // The index is at least `entries` in this branch, so the unsigned subtraction cannot wrap: with
  // 10 entries, row 12 is found block 2.
  if (index >= entries) {
    // The found blocks' rows follow the entries'.
    if (!edits() || index - entries >= edits()->foundBlocks().size()) return;
    saveSettings();
    view.showFound(static_cast<int>(index - entries));
    shown();
    return;
  }
  saveSettings();
  view.selectEntry(index);
  shown();
}

// Decodes a block at the raw view's offset (or the loose block's own).
void StudioPresenter::State::decodeHere() {
  if (!image()) return;
  const std::uint64_t offset =
      view.mode() == ViewMode::kLoose ? view.loose()->offset : view.settings().raw.offset;
  std::optional<LooseBlock> block;
  // A block that cannot be decoded ends the call here with the view untouched; past this line
  // `block` holds a value.
  if (!guarded(ui, [&] { block = image()->decodeAt(offset); })) return;
  view.showLoose(std::move(*block));
  loadPaletteForView();
  updateList();
  redraw();
}

// Runs a command wherever it comes from: a menu item or shortcut through onCommand(), or a chord
// the view takes through key(). Some cases test image() here because the method they call does
// not, as with cycleFormat() and choosePaletteFile().
void StudioPresenter::State::command(Command c) {
  switch (c) {
    case Command::kOpen:
      openByDialog();
      return;
    case Command::kExportSheet:
      exportView();
      return;
    case Command::kExportAll:
      exportAll();
      return;
    case Command::kClose:
      if (image() && mayDropEdits()) closeImage();
      return;
    case Command::kQuit:
      // The same order as in onCloseRequested(): the user may refuse first, and the settings are
      // saved only when the studio really closes.
      if (!mayDropEdits()) return;
      saveSettings();
      ui.close();
      return;
    case Command::kSave:
      save(false);
      return;
    case Command::kSaveAs:
      save(true);
      return;
    case Command::kSavePatch:
    case Command::kSavePatchOriginal:
    case Command::kSaveAndRun:
    case Command::kRunCommand:
    case Command::kKeepChecksum:
    case Command::kNoGrow:
    case Command::kBackup:
      ship(c);
      return;
    case Command::kSaveProject:
      saveProjectFile();
      return;
    case Command::kNameEntry:
      nameEntry();
      return;
    case Command::kUndo:
    case Command::kRedo:
      show(editing.undo(c == Command::kUndo));
      return;
    case Command::kCopy:
    case Command::kPaste:
    case Command::kDeleteSelection:
    case Command::kFlipHorizontal:
    case Command::kFlipVertical:
    case Command::kFlipTileHorizontal:
    case Command::kFlipTileVertical:
      editCommand(c);
      return;
    case Command::kToolPencil:
      chooseTool(Tool::kPencil);
      return;
    case Command::kToolLine:
      chooseTool(Tool::kLine);
      return;
    case Command::kToolFill:
      chooseTool(Tool::kFill);
      return;
    case Command::kToolPicker:
      chooseTool(Tool::kPicker);
      return;
    case Command::kToolSelect:
      chooseTool(Tool::kSelect);
      return;
    case Command::kImportSheet:
      importSheet();
      return;
    case Command::kWriteBackPlan:
      showPlan();
      return;
    case Command::kBlockMode:
      showEntries();
      return;
    case Command::kRawMode:
      showRaw();
      return;
    case Command::kDecodeHere:
      decodeHere();
      return;
    case Command::kGoToOffset:
      if (image()) ui.focusField(Field::kOffset);
      return;
    case Command::kGoToPaletteOffset:
      if (image()) ui.focusField(Field::kPaletteOffset);
      return;
    case Command::kNextFormat:
      if (image()) cycleFormat(1);
      return;
    case Command::kPrevFormat:
      if (image()) cycleFormat(-1);
      return;
    case Command::kZoomIn:
      // Zoom and the similar steps below are reckoned in int, so one step below zero gives -1 and
      // not a huge unsigned number; the view is left to deal with the value.
      setZoom(static_cast<int>(view.settings().zoom) + 1);
      return;
    case Command::kZoomOut:
      setZoom(static_cast<int>(view.settings().zoom) - 1);
      return;
    case Command::kZoomFit:
      view.zoomToFit();
      redraw();
      return;
    case Command::kToggleGrid:
      view.toggleGrid();
      redraw();
      return;
    case Command::kPaletteGrey:
      setPaletteSource(PaletteSource::kGrey);
      return;
    case Command::kPaletteImage:
      setPaletteSource(PaletteSource::kImage);
      return;
    case Command::kPaletteFile:
      if (image()) choosePaletteFile();
      return;
    case Command::kEditColour:
      editColour(editing.drawIndex());
      return;
    case Command::kAbout:
      ui.showInformation("About RXK Studio",
                         std::string("RXK Studio ") + RXK_VERSION +
                             "\nShows every graphic of a ROM image: the table's entries "
                             "decoded as tiles, or the file's bytes from any offset.\n"
                             "Free software under the MIT licence.");
      return;
    case Command::kOfferFreeSpace:
      offerFree();
      return;
    case Command::kNextFoundPalette:
    case Command::kPrevFoundPalette:
      stepFoundPalette(c == Command::kNextFoundPalette ? 1 : -1);
      return;
    case Command::kSwatchView:
      toggleSwatches();
      return;
    case Command::kLikelyWidths:
      toggleWidthStrip();
      return;
    case Command::kNextLikelyWidth:
    case Command::kPrevLikelyWidth:
      stepLikelyWidth(c == Command::kNextLikelyWidth ? 1 : -1);
      return;
    case Command::kFindBlocks:
      if (!edits()) return;
      find.findBlocks();
      // The search changes which found blocks there are, and they are rows of the list, so the
      // list is rebuilt as well as the view.
      updateList();
      redraw();
      return;
    // Not a real command. With it listed and no default case, a compiler that warns of unhandled
    // enumerators points out a new Command that has no case here.
    case Command::kCount_:
      return;
  }
}

// Returns whether the key was taken. The width strip is asked first, then the menus' chords, then
// the view's own keys, so an earlier one hides a later use of the same key.
bool StudioPresenter::State::key(const KeyEvent& k) {
  find.clearNotice();
  if (view.widthStrip() && stripKey(k)) return true;
  // The menus' chords that the view takes (studio_menus.h); a key of the
  // view's own acts on an image only.
  if (const std::optional<ViewChord> chord = viewCommandOfKey(k)) {
    // A chord the window shares with the view goes on even without an image; command() and the
    // methods behind it then decide what happens.
    if (chord->taker == ChordTaker::kView && !image()) return false;
    command(chord->command);
    return true;
  }
  const bool shift = (k.modifiers & kShift) != 0;
  const bool ctrl = (k.modifiers & kCtrl) != 0;
  if (k.key == Key::kCharacter) {
    // A Ctrl chord that matched no command above is not taken. Shift is not tested, because it is
    // already in the character: '{' arrives as itself, not as '[' with Shift.
    if (ctrl || !image()) return false;
    switch (k.character) {
      case '+':
        // One byte at a time, unlike the arrows, which move by tiles or rows; this is how the
        // start of the tiles is shifted within a tile.
        step(1);
        return true;
      case '-':
        step(-1);
        return true;
      case '[':
        stepPalette(-kPaletteStep);
        return true;
      case ']':
        stepPalette(kPaletteStep);
        return true;
      case '{':
        stepPalette(-kPaletteBigStep);
        return true;
      case '}':
        stepPalette(kPaletteBigStep);
        return true;
      case ',':
        setPaletteRow(static_cast<int>(view.current().palette.row) - 1);
        return true;
      case '.':
        setPaletteRow(static_cast<int>(view.current().palette.row) + 1);
        return true;
      default:
        return false;
    }
  }
  if (!image()) return false;
  const std::int64_t tile = view.tileStep();
  switch (k.key) {
    case Key::kEnter:
    case Key::kEscape: {
      // Enter drops a floating paste where it lies; Escape takes it back
      // (the pixels under it as they were) or lets the selection go.
      const std::optional<EditChange> change =
          k.key == Key::kEnter ? editing.enter() : editing.escape();
      // An empty answer gives the key back as not taken.
      if (!change) return false;
      show(*change);
      return true;
    }
    case Key::kLeft:
      // With Shift the arrow changes the width of the rows, counted from the layout on screen;
      // without it, it moves by one tile.
      if (shift)
        setTilesPerRow(static_cast<int>(view.layout().tilesPerRow) - 1);
      else
        step(-tile);
      return true;
    case Key::kRight:
      if (shift)
        setTilesPerRow(static_cast<int>(view.layout().tilesPerRow) + 1);
      else
        step(tile);
      return true;
    case Key::kUp:
      step(-view.rowBytes());
      return true;
    case Key::kDown:
      step(view.rowBytes());
      return true;
    case Key::kPageUp:
      // One screenful: with rows of 512 bytes and 20 rows to a page, the step is 10240 bytes back.
      step(-view.rowBytes() * view.pageRows());
      return true;
    case Key::kPageDown:
      step(view.rowBytes() * view.pageRows());
      return true;
    case Key::kHome:
      setOffset(0);
      return true;
    case Key::kEnd:
      // The key counts as taken even when no tiles are shown and nothing moves.
      if (view.showsTiles()) {
        view.goEnd();
        redraw();
      }
      return true;
    default:
      return false;
  }
}

void StudioPresenter::State::field(Field f, const FieldEdit& edit) {
  // Zoom is the one field that works with no image open.
  if (!image() && f != Field::kZoom) return;
  switch (f) {
    case Field::kMode:
      // The value is the position in the mode list: entries, raw, decoded block. Any other value
      // only redraws, which sets the field right again.
      if (edit.value == 0) showEntries();
      if (edit.value == 1) showRaw();
      if (edit.value == 2) decodeHere();
      if (edit.value < 0 || edit.value > 2) redraw();
      return;
    case Field::kOffset:
    case Field::kPaletteOffset: {
      const std::optional<std::int64_t> offset = parseFileOffset(edit.text);
      if (!offset) {
        ui.showError(std::string(fieldLabel(f)) + ": '" + edit.text +
                     "' is not an offset (decimal, 0x or $ hexadecimal)");
        // The field still holds the text that could not be read; the redraw puts the real offset
        // back into it.
        redraw();
        return;
      }
      if (f == Field::kOffset)
        setOffset(*offset);
      else
        setPaletteOffset(*offset);
      return;
    }
    case Field::kFormat:
      // The value is a position in kTileFormats; one outside it, such as -1, changes no format.
      if (edit.value >= 0 && static_cast<std::size_t>(edit.value) < kTileFormats.size())
        setFormat(kTileFormats[static_cast<std::size_t>(edit.value)]);
      else
        redraw();
      return;
    case Field::kTilesPerRow:
      setTilesPerRow(edit.value);
      return;
    case Field::kArrangement:
      view.setArrangement(edit.value);
      redraw();
      return;
    case Field::kZoom:
      setZoom(edit.value);
      return;
    case Field::kPalette:
      // The position is cast straight to PaletteSource, so the field's choices and the enumerators
      // must keep the same order.
      if (edit.value >= 0 && edit.value <= 2)
        setPaletteSource(static_cast<PaletteSource>(edit.value));
      else
        redraw();
      return;
    case Field::kFreeRanges: {
      // Text that cannot be read leaves the old ranges in force. An accepted list replaces them
      // whole, and the redraw passes them to the image map.
      const std::optional<std::vector<ByteRange>> ranges = parseFreeRanges(edit.text);
      if (!ranges)
        ui.showError("Free ranges: '" + edit.text +
                     "' is not a list of ranges A-B (file offsets, the end exclusive; decimal, "
                     "0x or $ hexadecimal)");
      else
        freeRanges() = *ranges;
      saveSettings();
      redraw();
      return;
    }
    case Field::kPaletteRow:
      setPaletteRow(edit.value);
      return;
    case Field::kCount_:
      return;
  }
}

void StudioPresenter::State::wheel(int steps, unsigned modifiers) {
  if ((modifiers & kCtrl) != 0) {
    setZoom(static_cast<int>(view.settings().zoom) + steps);
    return;
  }
  // A positive step goes back towards the start of the file: one notch with rows of 512 bytes
  // moves by -1 * 3 * 512 = -1536 bytes.
  step(-steps * kWheelRows * view.rowBytes());
}

void StudioPresenter::State::scrolled(int position) {
  if (!view.showsTiles()) return;
  view.scrollTo(position);
  redraw();
}

void StudioPresenter::State::setFormat(TileFormat format) {
  view.setFormat(format);
  redraw();
}

void StudioPresenter::State::cycleFormat(int by) {
  view.cycleFormat(by);
  redraw();
}

void StudioPresenter::State::setTilesPerRow(int tiles) {
  view.setTilesPerRow(tiles);
  redraw();
}

void StudioPresenter::State::setZoom(int zoom) {
  view.setZoom(zoom);
  redraw();
}

void StudioPresenter::State::setPaletteOffset(std::int64_t offset) {
  view.setPaletteOffset(offset);
  redraw();
}

void StudioPresenter::State::stepPalette(std::int64_t bytes) {
  if (image() && view.stepPalette(bytes)) redraw();
}

void StudioPresenter::State::setPaletteRow(int row) {
  if (view.setPaletteRow(row)) redraw();
}

// The presenter and its state share the one window by reference, so the StudioUi must outlive the
// presenter.
StudioPresenter::StudioPresenter(StudioUi& ui, StudioOptions options)
    : ui_(ui), state_(std::make_unique<State>(ui, std::move(options))) {}

// Defined here because State is incomplete in the header, and the unique_ptr needs the whole type
// to delete it.
StudioPresenter::~StudioPresenter() = default;

void StudioPresenter::onStarted() {
  // The cells of each row in updateList() follow this order. The name has to stay last, since an
  // empty cell for it is appended to each found block's row.
  ui_.setListColumns({{"#", true},
                      {"Pointer", false},
                      {"Block", false},
                      {"Shares with", false},
                      {"Block size", true},
                      {"Size", true},
                      {"Name", false}});
  state_->loadRecent();
  state_->shipping.showChecks();
  state_->updateTitle();
  state_->updateList();
  state_->redraw();
  // Opened last, when the window already has its title, list and drawing, so an image that fails
  // to open still leaves a complete, empty studio.
  if (state_->options.openAtStart) openImage(*state_->options.openAtStart);
}

bool StudioPresenter::onKey(const KeyEvent& key) {
  return state_->key(key);
}

void StudioPresenter::onViewResized(unsigned width, unsigned height) {
  state_->view.resize(width, height);
  state_->redraw();
}

// The size is kept because the clicks on the bar need it too: paletteIndexAt() must reckon with
// the size the bar was drawn at.
void StudioPresenter::onPaletteBarResized(unsigned width, unsigned height) {
  state_->barWidth = width;
  state_->barHeight = height;
  state_->drawBar();
}

void StudioPresenter::onViewMouseMove(int x, int y, unsigned) {
  // A notice given during a stroke stays while the button is held; the first move after the
  // release clears it.
  if (!state_->editing.pressed()) state_->editing.clearNotice();
  state_->find.clearNotice();
  // Set before drawBar(), which marks the index under the mouse.
  state_->view.setMouse(std::make_pair(x, y));
  // Without this updateStatus() would go on treating the mouse as over the map, and pass over the
  // strip's and the finder's texts.
  state_->writeBack.setMouse(
      std::nullopt);  // the mouse left the image map, whether it was told or not
  state_->show(state_->editing.mouseDrag(x, y));
  state_->updateStatus();
  state_->drawBar();
}

void StudioPresenter::onViewMouseLeave() {
  state_->view.setMouse(std::nullopt);
  state_->updateStatus();
  state_->drawBar();
}

void StudioPresenter::onViewMouseDown(int x, int y, int button, unsigned modifiers) {
  // Handled as a move first, so the position is up to date even when no move came before the
  // click.
  onViewMouseMove(x, y, modifiers);
  // A left click on the strip or the swatches picks from them and never reaches the editing tools;
  // the other buttons do.
  if (button == 0 && (state_->view.widthStrip() || state_->view.swatchView())) {
    state_->findClick(x, y);
    return;
  }
  state_->show(state_->editing.mouseDown(x, y, button));
}

void StudioPresenter::onViewMouseUp(int x, int y, int button, unsigned) {
  state_->show(state_->editing.mouseUp(x, y, button));
}

void StudioPresenter::onViewWheel(int, int, int steps, unsigned modifiers) {
  state_->wheel(steps, modifiers);
}

void StudioPresenter::onPaletteBarClick(int x, int y, int button, unsigned) {
  // A click chooses the index the tools draw with.
  const std::optional<unsigned> index =
      paletteIndexAt(state_->colours.inUse().size(), state_->barWidth, state_->barHeight, x, y);
  if (button == 1 && index) state_->editColour(*index);  // the right button edits it
  if (button != 0 || !index) return;
  state_->editing.setDrawIndex(*index);
  state_->updateStatus();
}

void StudioPresenter::onPaletteBarDoubleClick(int x, int y) {
  const std::optional<unsigned> index =
      paletteIndexAt(state_->colours.inUse().size(), state_->barWidth, state_->barHeight, x, y);
  if (index) state_->editColour(*index);
}

void StudioPresenter::onImageMapResized(unsigned width, unsigned height) {
  state_->writeBack.resize(width, height);
  state_->drawMap();
}

void StudioPresenter::onImageMapClick(int x, int, int button, unsigned) {
  state_->mapClick(x, button);
}

void StudioPresenter::onImageMapMouseMove(int x, int) {
  state_->writeBack.setMouse(x);
  state_->updateStatus();
}

void StudioPresenter::onImageMapMouseLeave() {
  state_->writeBack.setMouse(std::nullopt);
  state_->updateStatus();
}

void StudioPresenter::onScrolled(int position) {
  state_->scrolled(position);
}

void StudioPresenter::onEntrySelected(std::size_t row) {
  state_->find.clearNotice();
  state_->selectEntry(row);
}

void StudioPresenter::onCommand(Command command) {
  state_->command(command);
}

void StudioPresenter::onRecentFile(std::size_t index) {
  // Copied out of the list first: opening takes the path by reference, and a change to the list
  // meanwhile could leave that reference dangling.
  if (index < state_->recent.size()) openImage(std::string(state_->recent[index]));
}

void StudioPresenter::onFieldEdited(Field field, const FieldEdit& edit) {
  state_->field(field, edit);
}

void StudioPresenter::onFilesDropped(const std::vector<std::string>& paths) {
  // Only the first of several dropped files is opened.
  if (!paths.empty()) openImage(paths.front());
}

bool StudioPresenter::onCloseRequested() {
  if (!state_->mayDropEdits()) return false;
  state_->saveSettings();
  return true;
}

bool StudioPresenter::openImage(const std::string& path) {
  return state_->open(path);
}

std::string defaultSettingsFolder() {
#ifdef _WIN32
  if (const char* appData = std::getenv("APPDATA"); appData && *appData)
    return std::string(appData) + "\\rxk-studio";
  return {};
#else
  // A relative path is passed over as if the variable were unset: with XDG_CONFIG_HOME "conf" and
  // HOME "/home/u" the result is "/home/u/.config/rxk-studio". An empty variable counts as unset
  // too.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
    return std::string(config) + "/rxk-studio";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.config/rxk-studio";
  return {};
#endif
}

}  // namespace rxk::studio
