/*
 * Turns the state of the document, the view and the editor into what the window shows. showFields
 * pushes the fields' values and the commands' enabled and checked states to the UI, and
 * showEditCommands finishes that for the editing commands; the other functions here return text
 * for the title, the status bar, the entry list and the write-back plan. Nothing is remembered
 * between calls, so callers must ask again after a change. A document without an image, or without
 * edits, is a normal case that showFields, statusText, titleText and entryRows handle.
 */
#include "studio/studio_texts.h"

#include <algorithm>
#include <array>

#include "extract/common/number_text.h"
#include "extract/common/utf8_path.h"
#include "studio/edit/map_strip.h"

namespace rxk::studio {
namespace {

// The position in this list is the numeric value of ViewMode, which showFields sends as the chosen
// item; the two orders must stay the same.
constexpr std::array<const char*, 4> kModeNames{"Entries", "Raw bytes", "Block at offset",
                                                "Found block"};
// In the order of PaletteSource. showFields replaces the item at index 2 when a palette file is
// named.
constexpr std::array<const char*, 3> kPaletteNames{"Grey ramp", "Image colours", "File"};

std::string rangeText(const ByteRange& r) {
  return byteRangeText(static_cast<std::uint64_t>(r.begin), static_cast<std::uint64_t>(r.end));
}

// One number gives "entry 3", two give "entries 3, 7". mapItemText uses the same size test for
// "shared block", so the two wordings agree.
std::string entriesText(const std::vector<int>& entries) {
  std::string text = entries.size() > 1 ? "entries " : "entry ";
  for (std::size_t i = 0; i < entries.size(); ++i)
    text += (i ? ", " : "") + std::to_string(entries[i]);
  return text;
}

// Sets what the fields have in common; callers fill in the value, limits or choices that suit the
// kind.
FieldState field(Field f, FieldKind kind, bool enabled) {
  FieldState state;
  state.kind = kind;
  state.label = std::string(fieldLabel(f));
  state.enabled = enabled;
  return state;
}

void showEditCommands(StudioUi& ui, const StudioDocument& document, ViewState& view,
                      const EditingState& editing) {
  const EditDocument* edits = document.edits();
  // The local editing_ says whether there is a document to edit, and is not the parameter
  // `editing`, which holds the tool. Below it is tested before edits-> so that a null pointer is
  // not followed.
  const bool editing_ = edits != nullptr;
  for (const Command c :
       {Command::kSave, Command::kSaveAs, Command::kSavePatch, Command::kSavePatchOriginal,
        Command::kSaveAndRun, Command::kWriteBackPlan, Command::kToolPencil, Command::kToolLine,
        Command::kToolFill, Command::kToolPicker, Command::kToolSelect, Command::kCopy,
        Command::kPaste, Command::kDeleteSelection, Command::kFlipHorizontal,
        Command::kFlipVertical, Command::kFlipTileHorizontal, Command::kFlipTileVertical})
    ui.setCommandEnabled(c, editing_);
  // Importing needs an entry to import into, so it is off in the other modes and while no entry is
  // selected.
  ui.setCommandEnabled(Command::kImportSheet,
                       editing_ && view.mode() == ViewMode::kEntries && view.entry());
  // Colours can be edited only where the palette comes from the image's own bytes, not from the
  // grey ramp or a file.
  ui.setCommandEnabled(Command::kEditColour,
                       editing_ && view.current().palette.source == PaletteSource::kImage);
  ui.setCommandEnabled(Command::kUndo, editing_ && edits->history().canUndo());
  ui.setCommandEnabled(Command::kRedo, editing_ && edits->history().canRedo());
  const Tool tool = editing.tool();
  ui.setCommandChecked(Command::kToolPencil, tool == Tool::kPencil);
  ui.setCommandChecked(Command::kToolLine, tool == Tool::kLine);
  ui.setCommandChecked(Command::kToolFill, tool == Tool::kFill);
  ui.setCommandChecked(Command::kToolPicker, tool == Tool::kPicker);
  ui.setCommandChecked(Command::kToolSelect, tool == Tool::kSelect);
}

// What the view shows, for the status bar's left part.
std::string whereText(const StudioDocument& document, ViewState& view) {
  switch (view.mode()) {
    case ViewMode::kRaw:
      return "Raw bytes";
    case ViewMode::kLoose:
      return "Block at " + formatDollarHex(view.loose()->offset);
    case ViewMode::kFound:
      // Relies on found mode being used only with a document that has edits and with a found block
      // chosen; neither is tested here.
      return "Block found at " +
             formatDollarHex(static_cast<std::uint64_t>(
                 document.edits()->foundBlocks()[static_cast<std::size_t>(*view.found())].offset)) +
             " (not in the table)";
    case ViewMode::kEntries:
      if (!view.entry()) return "No entry selected";
      const EntryView e = document.image()->entries().view(*view.entry());
      return "Entry " + std::to_string(e.entry->number) + " (block " +
             formatDollarHex(static_cast<std::uint32_t>(e.entry->blockOffset)) + ")";
  }
  return {};
}

}  // namespace

// A path that ends in a separator has no file name part, so the whole path is returned and the
// label is not blank.
std::string fileNameOf(const std::string& path) {
  const std::string name = utf8String(utf8Path(path).filename());
  return name.empty() ? path : name;
}

void showFields(StudioUi& ui, const StudioDocument& document, ViewState& view,
                const EditingState& editing) {
  const StudioImage* image = document.image();
  const bool open = image != nullptr;
  const ViewSettings& v = view.current();
  // The layout holds the values the view is drawn with, and the settings `v` those chosen. Width,
  // zoom and the depth behind the palette row are taken from the layout, the other fields from the
  // settings.
  const ViewLayout l = view.layout();
  FieldState mode = field(Field::kMode, FieldKind::kCombo, open);
  mode.choices.assign(kModeNames.begin(), kModeNames.end());
  mode.value = static_cast<int>(view.mode());
  ui.setField(Field::kMode, mode);

  FieldState offset = field(Field::kOffset, FieldKind::kText, open);
  offset.text = formatDollarHex(v.offset);
  ui.setField(Field::kOffset, offset);

  FieldState format = field(Field::kFormat, FieldKind::kCombo, open);
  for (const TileFormat f : kTileFormats) format.choices.emplace_back(tileFormatName(f));
  format.value = static_cast<int>(indexOfFormat(v.format));
  ui.setField(Field::kFormat, format);

  FieldState width = field(Field::kTilesPerRow, FieldKind::kNumber, open);
  width.value = static_cast<int>(l.tilesPerRow);
  width.minimum = 1;
  width.maximum = static_cast<int>(kMaxViewTilesPerRow);
  ui.setField(Field::kTilesPerRow, width);

  FieldState arrangement = field(Field::kArrangement, FieldKind::kCombo, open);
  for (const TileArrangement a : kArrangements)
    arrangement.choices.emplace_back(tileArrangementName(a));
  arrangement.value = static_cast<int>(v.arrangement);
  ui.setField(Field::kArrangement, arrangement);

  // Zoom stays enabled without an image, unlike the fields around it.
  FieldState zoom = field(Field::kZoom, FieldKind::kNumber, true);
  zoom.value = static_cast<int>(l.zoom);
  zoom.minimum = static_cast<int>(kMinZoom);
  zoom.maximum = static_cast<int>(kMaxZoom);
  ui.setField(Field::kZoom, zoom);

  FieldState palette = field(Field::kPalette, FieldKind::kCombo, open);
  palette.choices.assign(kPaletteNames.begin(), kPaletteNames.end());
  // Names the file in the list as soon as one is set, even while another palette source is chosen.
  if (!v.palette.file.empty()) palette.choices[2] = "File: " + fileNameOf(v.palette.file);
  palette.value = static_cast<int>(v.palette.source);
  ui.setField(Field::kPalette, palette);

  FieldState paletteOffset = field(Field::kPaletteOffset, FieldKind::kText, open);
  paletteOffset.text = formatDollarHex(v.palette.imageOffset);
  ui.setField(Field::kPaletteOffset, paletteOffset);

  const unsigned bits = bitsPerPixel(l.format);
  // At 8 bits a pixel there is no row to choose, so the field is off and shows 0.
  FieldState row = field(Field::kPaletteRow, FieldKind::kNumber, open && bits < 8);
  // The stored row may be too large for the present format, so the number shown is limited: a
  // stored 20 where there are 16 rows shows 15. The stored value is not changed and applies again
  // under a format with enough rows.
  row.value = static_cast<int>(bits < 8 ? std::min(v.palette.row, paletteRows(bits) - 1) : 0);
  row.maximum = static_cast<int>(paletteRows(bits) - 1);
  ui.setField(Field::kPaletteRow, row);

  // Free ranges matter only for writing back, so the field follows the edits and not merely an
  // open image.
  FieldState free = field(Field::kFreeRanges, FieldKind::kText, document.edits() != nullptr);
  free.text = formatFreeRanges(view.settings().freeRanges);
  ui.setField(Field::kFreeRanges, free);

  for (const Command c :
       {Command::kExportSheet, Command::kExportAll, Command::kClose, Command::kBlockMode,
        Command::kRawMode, Command::kDecodeHere, Command::kGoToOffset, Command::kNextFormat,
        Command::kPrevFormat, Command::kPaletteGrey, Command::kPaletteImage, Command::kPaletteFile,
        Command::kGoToPaletteOffset})
    ui.setCommandEnabled(c, open);
  // These three were enabled with the rest in the loop above and are narrowed here, so they must
  // come after it: exporting a sheet needs tiles without a failure, and the other two need at
  // least one entry.
  ui.setCommandEnabled(Command::kExportSheet, view.showsTiles() && !view.entryFailed());
  ui.setCommandEnabled(Command::kExportAll, open && image->entries().size() > 0);
  ui.setCommandEnabled(Command::kBlockMode, open && image->entries().size() > 0);
  ui.setCommandChecked(Command::kToggleGrid, view.settings().grid);
  ui.setCommandChecked(Command::kBlockMode, open && view.mode() == ViewMode::kEntries);
  ui.setCommandChecked(Command::kRawMode, open && view.mode() == ViewMode::kRaw);
  ui.setCommandChecked(Command::kPaletteGrey, v.palette.source == PaletteSource::kGrey);
  ui.setCommandChecked(Command::kPaletteImage, v.palette.source == PaletteSource::kImage);
  ui.setCommandChecked(Command::kPaletteFile, v.palette.source == PaletteSource::kFile);
  showEditCommands(ui, document, view, editing);
}

// The first case that applies wins: no image, the mouse over the image map, an entry that failed,
// a notice from the editor, and then the description of the view. A notice therefore stays hidden
// while the selected entry shows a failure.
std::string statusText(const StudioDocument& document, ViewState& view, EditingState& editing,
                       const WriteBackState& writeBack, const Palette& inUse) {
  const StudioImage* image = document.image();
  if (!image) return "Open an image: File > Open, or drop a file on the window";
  // The map is described as after the plan when there is a plan in force for the present free
  // ranges.
  if (writeBack.mouse() && writeBack.lastMap())
    return mapText(*writeBack.lastMap(), writeBack.width(), *writeBack.mouse(),
                   writeBack.planInForce(view.settings().freeRanges) != nullptr);
  if (view.mode() == ViewMode::kEntries && view.entry() &&
      image->entries().view(*view.entry()).failure)
    return image->entryFailureMessage(*view.entry());
  if (editing.notice()) return *editing.notice();
  const std::optional<ViewPoint> point = view.hovered();
  const ViewBytes shown = view.viewBytes();
  const std::span<const std::uint8_t> bytes = shown.bytes;
  const ViewSettings& v = view.current();
  const ViewLayout l = view.layout();
  std::string text = whereText(document, view);
  if (!image->copierHeaderText().empty()) text += " · " + image->copierHeaderText();
  // Every tool but the selection draws with the index, or picks it.
  if (editing.tool() != Tool::kSelect && editing.tool() != Tool::kNone)
    text += " · drawing with index " + std::to_string(editing.drawIndex());
  // Without a pixel under the mouse, or past the end of the bytes, the line describes the view as
  // a whole. The same test keeps pixelIndex below from being called for a tile that starts beyond
  // the data.
  if (!point || point->tileByte >= bytes.size())
    return text + " · " + std::string(tileFormatName(l.format)) + ", " +
           std::to_string(l.tilesPerRow) + " tiles a row, " +
           std::string(tileArrangementName(l.arrangement)) + ", zoom " + std::to_string(l.zoom) +
           " · offset " + formatDollarHex(v.offset) + " of " + formatDollarHex(view.dataSize());
  const std::uint64_t at = shown.offset + point->tileByte;
  // In the other modes the bytes shown are a block's decoded ones, so the number is a position in
  // the decoded data, not in the image.
  text += view.mode() == ViewMode::kRaw ? " · offset " : " · decoded offset ";
  text += formatDollarHex(at);
  // Counts tiles from the start of the data, not of the view: with 32 bytes a tile, an offset of
  // 64 and the sixth tile shown (5), it gives 64 / 32 + 5 = 7. An offset within a tile is rounded
  // down.
  text += " · tile " + std::to_string(shown.offset / tileBytes(l.format) + point->tile);
  text += " · pixel (" + std::to_string(point->pixelX) + ", " + std::to_string(point->pixelY) + ")";
  const unsigned index = pixelIndex(bytes, l.format, point->tile, point->pixelX, point->pixelY);
  text += " · index " + std::to_string(index);
  // A palette may have fewer colours than the format has indices; the colour is then left out and
  // the index still shown.
  if (index < inUse.size()) {
    const Rgb& c = inUse[index];
    text += " · colour " + colourHex(c.r, c.g, c.b);
  }
  return text;
}

// For a moved block of entries 3 and 7 the text is "shared block of entries 3, 7", the range and
// ", moved". The switch has no default, and the return after it serves a value outside the listed
// kinds.
std::string mapItemText(const MapItem& item) {
  switch (item.kind) {
    case MapItemKind::kTable:
      return "pointer table " + rangeText(item.range);
    case MapItemKind::kBlock:
      return (item.entries.size() > 1 ? "shared block of " : "block of ") +
             entriesText(item.entries) + " " + rangeText(item.range) +
             (item.moved ? ", moved" : "");
    case MapItemKind::kFreeRange:
      return "free range " + rangeText(item.range) + ", " + std::to_string(item.roomLeft) +
             " bytes left";
    case MapItemKind::kNewBlock:
      return "new block of " + entriesText(item.entries) + " " + rangeText(item.range);
    case MapItemKind::kFreed:
      return "freed " + rangeText(item.range);
  }
  return {};
}

// Describes the bytes that column `x` of a strip `width` columns wide stands for, then each item
// found there. A column that stands for no bytes gives empty text.
std::string mapText(const ImageMap& map, unsigned width, int x, bool afterPlan) {
  const std::optional<ByteRange> bytes = stripColumnBytes(map.imageSize, width, x);
  if (!bytes) return {};
  std::string text =
      "Image map: offset " + formatDollarHex(static_cast<std::uint64_t>(bytes->begin));
  // The range's end is one past its last byte, so 1 is taken off: bytes 256 up to 384 show the
  // hexadecimal of 256 and 383. A column of a single byte shows just its offset.
  if (bytes->size() > 1) text += "-" + formatDollarHex(static_cast<std::uint64_t>(bytes->end - 1));
  const std::vector<const MapItem*> items = stripItemsAt(map, width, x);
  if (items.empty()) text += " · no block";
  for (const MapItem* item : items) text += " · " + mapItemText(*item);
  if (afterPlan) text += " · after the plan";
  return text;
}

// Six cells a row, in this order: number, pointer, block offset, entries sharing the block, packed
// length, and decoded size or failure. Rows follow the order of the image's entries, so a row's
// index is also the entry's index.
std::vector<std::vector<std::string>> entryRows(const StudioDocument& document) {
  std::vector<std::vector<std::string>> rows;
  const StudioImage* image = document.image();
  if (!image) return rows;
  const ImageEntries& entries = image->entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const EntryView e = entries.view(i);
    std::vector<std::string> row;
    row.push_back(std::to_string(e.entry->number));
    row.push_back(formatDollarHex(e.entry->pointer));
    // A negative offset is written as a minus and its magnitude: -16 becomes "-" and the
    // hexadecimal of 16. It is widened to 64 bits before it is negated, so that the lowest 32-bit
    // value does not overflow.
    row.push_back(e.entry->blockOffset < 0
                      ? "-" + formatDollarHex(static_cast<std::uint64_t>(
                                  -static_cast<std::int64_t>(e.entry->blockOffset)))
                      : formatDollarHex(static_cast<std::uint64_t>(e.entry->blockOffset)));
    std::string sharing;
    for (const int number : e.sharing)
      sharing += (sharing.empty() ? "" : ", ") + std::to_string(number);
    row.push_back(sharing);
    if (e.failure) {
      // The empty cell stands for the packed length and keeps the failure text in the last column,
      // so that rows have the same number of cells.
      row.push_back("");
      row.push_back(e.failure->text());
    } else {
      row.push_back(std::to_string(e.packedLength));
      row.push_back(std::to_string(e.bytes.size()));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string titleText(const StudioDocument& document) {
  const StudioImage* image = document.image();
  // Unsaved edits show as a star after the name: "game.rom * - RXK Studio".
  return image ? fileNameOf(image->path()) + (document.hasUnsavedEdits() ? " *" : "") +
                     " - RXK Studio"
               : std::string("RXK Studio");
}

// Joins the plan's own text, the bytes changed in place, the room left in the free ranges and the
// size of the resulting image.
std::string planText(const WriteBackPlan& p) {
  std::string text = p.text();
  // Both must be empty: an edit of raw bytes can stand in rawChanges while the plan's text has
  // nothing to say.
  if (text.empty() && p.rawChanges.empty())
    return "Nothing to write: no edit differs from the image.";
  for (const ByteRange& r : p.rawChanges)
    text += "bytes " + hexOffset(r.begin) + "-" + hexOffset(r.end) + ": written in place\n";
  for (const FreeRangeRoom& f : p.freeRanges)
    text += "free range " + hexOffset(f.range.begin) + "-" + hexOffset(f.range.end) + ": " +
            std::to_string(f.left) + " bytes left\n";
  text += "the image: " + std::to_string(p.result.image.size()) + " bytes";
  return text;
}

}  // namespace rxk::studio
