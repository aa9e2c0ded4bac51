// The presenter: the studio's state and what each event does to it. All of
// it lives in State (the presenter's hidden part); StudioPresenter's own
// members only pass each event on.
#include "studio/studio_presenter.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>
#include <tuple>

#include "extract/common/data_error.h"
#include "extract/common/edit_error.h"
#include "extract/common/encode_error.h"
#include "extract/common/number_text.h"
#include "extract/common/utf8_path.h"
#include "extract/entries/unpack.h"
#include "extract/find/free_space.h"
#include "extract/tiles/palette.h"
#include "png/palette_file.h"
#include "studio/colour_word.h"
#include "studio/edit/canvas_tools.h"
#include "studio/edit/edit_document.h"
#include "studio/edit/image_map.h"
#include "studio/edit/map_strip.h"
#include "studio/image_finds.h"
#include "studio/studio_clipboard.h"
#include "studio/studio_export.h"
#include "studio/studio_image.h"
#include "studio/studio_menus.h"
#include "studio/studio_settings.h"
#include "studio/swatch_view.h"
#include "studio/tile_view.h"
#include "studio/view_palette.h"
#include "studio/width_strip.h"

#ifndef RXK_VERSION
#define RXK_VERSION "0"
#endif

namespace rxk::studio {
namespace {

constexpr std::array kArrangements{TileArrangement::k8x8, TileArrangement::k8x16,
                                   TileArrangement::k16x16};
// Rows the mouse wheel scrolls a notch.
constexpr std::int64_t kWheelRows = 3;
// The palette offset's steps: one colour, and sixteen.
constexpr std::int64_t kPaletteStep = 2;
constexpr std::int64_t kPaletteBigStep = 32;

enum class Mode { kEntries, kRaw, kLoose };
enum class Tool { kNone, kPencil, kLine, kFill, kPicker, kSelect };
constexpr std::array<const char*, 3> kModeNames{"Entries", "Raw bytes", "Block at offset"};
constexpr std::array<const char*, 3> kPaletteNames{"Grey ramp", "Image colours", "File"};

std::size_t indexOfFormat(TileFormat format) {
  return static_cast<std::size_t>(std::find(kTileFormats.begin(), kTileFormats.end(), format) -
                                  kTileFormats.begin());
}

std::string fileName(const std::string& path) {
  const std::string name = utf8String(utf8Path(path).filename());
  return name.empty() ? path : name;
}

std::string ioMessage(const IoError& error) {
  if (error.file().empty()) return error.text();
  return error.file() + ": " + error.text();
}

std::string colourText(const Rgb& c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "#";
  for (const std::uint8_t v : {c.r, c.g, c.b}) {
    out += kHex[v >> 4];
    out += kHex[v & 15];
  }
  return out;
}

std::int64_t clampOffset(std::int64_t offset, std::uint64_t size) {
  if (offset < 0 || size == 0) return 0;
  const auto last = static_cast<std::int64_t>(std::min<std::uint64_t>(size - 1, INT64_MAX));
  return std::min(offset, last);
}

}  // namespace

struct StudioPresenter::State {
  State(StudioUi& window, StudioOptions opts) : ui(window), options(std::move(opts)) {
    files = options.files ? options.files : &systemFileServices();
  }

  StudioUi& ui;
  StudioOptions options;
  FileServices* files = nullptr;

  std::unique_ptr<StudioImage> image;
  ImageSettings settings;
  Mode mode = Mode::kEntries;
  std::optional<std::size_t> entry;  // index of the entry shown in block mode
  std::optional<LooseBlock> loose;   // the block decoded at an offset
  ViewSettings looseView;

  unsigned viewWidth = 0;
  unsigned viewHeight = 0;
  unsigned barWidth = 0;
  unsigned barHeight = 0;
  PixelBuffer view;
  PixelBuffer bar;
  std::optional<std::pair<int, int>> mouse;  // over the view

  std::vector<std::string> recent;
  std::map<std::string, Palette> paletteFiles;  // read, by path
  std::optional<std::uint64_t> imageColoursAt;  // the colours last read from the image
  std::uint64_t imageColoursRevision = 0;       // the document's revision they were read at
  Palette imageColours;
  Palette inUse;                    // the colours of the last redraw
  std::vector<std::uint8_t> shown;  // the file's bytes viewBytes last read (raw mode)

  // The edits: the image open for editing (none when it is too large to
  // hold), the canvas of what the view shows, the tool and its index.
  std::unique_ptr<EditDocument> doc;
  std::unique_ptr<CanvasEditor> editor;
  Tool tool = Tool::kPencil;  // drawing, as an editor starts
  std::uint8_t drawIndex = 1;
  std::optional<CanvasPoint> pressed;  // where the left button went down
  std::vector<CanvasPoint> stroke;
  bool movingSelection = false;
  CanvasPoint lastDrag;
  std::optional<IndexClip> clipboard;
  // Why the stroke under way left pixels as they were, until the mouse moves
  // on with no button down.
  std::optional<std::string> strokeNotice;

  // Finding: the raw bytes shown as colour swatches, the strip of likely
  // widths (the width it has chosen), what the finders found (made again
  // when the image or its bytes change), and what the last step found, for
  // the status bar until the next key or move of the mouse.
  bool swatches = false;
  bool widthStrip = false;
  std::size_t stripChoice = 0;
  std::vector<StripPanel> stripPanels;
  std::optional<std::tuple<std::uint64_t, std::uint64_t>> palettesFoundFor;
  std::vector<std::int64_t> palettesFound;
  std::optional<std::tuple<std::uint64_t, std::uint64_t, int, std::size_t, std::uint64_t,
                           std::uint64_t, TileFormat>>
      widthsFoundFor;
  std::vector<WidthGuess> widthsFound;
  // The width the width keys last set: they go on from it, and start from
  // the best one at any other width.
  std::optional<unsigned> widthStepped;
  std::optional<std::string> finderNotice;

  // The image map's strip: its size, the map (made again when the image,
  // the free ranges or the plan in force change), the plan Apply showed (in
  // force until the edits change or are saved), the mouse over the strip.
  unsigned mapWidth = 0;
  unsigned mapHeight = 0;
  PixelBuffer mapPixels;
  std::uint64_t imageGeneration = 0;  // counts up when another image or its save is read
  std::optional<PlacementPlan> appliedPlan;
  std::vector<FreeRangeRoom> appliedRoom;  // each free range's room left after appliedPlan
  std::uint64_t appliedGeneration = 0;
  std::uint64_t appliedRevision = 0;
  std::vector<ByteRange> appliedRanges;
  std::optional<ImageMap> map;
  std::tuple<std::uint64_t, std::vector<ByteRange>, bool> mapMadeFor;
  std::optional<std::tuple<unsigned, unsigned, std::vector<ByteRange>>> mapDrawnFor;
  std::optional<int> mapMouse;

  // --- the view's state -----------------------------------------------------

  ViewSettings& current() {
    if (!image || mode == Mode::kRaw) return settings.raw;
    if (mode == Mode::kLoose) return looseView;
    if (!entry) return settings.raw;
    return settings.entries[image->entries().entries()[*entry].number];
  }

  ViewLayout layout() {
    const ViewSettings& v = current();
    ViewLayout l;
    l.format = v.format;
    l.tilesPerRow = std::clamp(v.tilesPerRow, 1u, kMaxViewTilesPerRow);
    l.arrangement = swatchView() ? TileArrangement::k8x8 : v.arrangement;
    l.zoom = std::clamp(settings.zoom, kMinZoom, kMaxZoom);
    l.grid = settings.grid;
    return l;
  }

  // The raw bytes shown as 15-bit colour swatches.
  bool swatchView() const { return image && mode == Mode::kRaw && swatches; }

  bool showsTiles() const { return image && (mode != Mode::kEntries || entry); }
  bool entryFailed() const {
    return image && mode == Mode::kEntries && entry && image->entries().view(*entry).failure;
  }

  // The size of what the view steps through: the file, the entry or the block.
  std::uint64_t dataSize() const {
    if (!image) return 0;
    switch (mode) {
      case Mode::kRaw:
        return image->size();
      case Mode::kLoose:
        return loose ? loose->bytes.size() : 0;
      case Mode::kEntries:
        return entry ? entryBytes(*entry).size() : 0;
    }
    return 0;
  }

  // An entry's bytes as edited (as decoded without edits).
  std::span<const std::uint8_t> entryBytes(std::size_t index) const {
    if (doc) {
      const auto edited = doc->bytes(EditTarget::ofEntry(entryNumber(index)));
      if (edited) return *edited;
    }
    return image->entries().view(index).bytes;
  }
  int entryNumber(std::size_t index) const { return image->entries().entries()[index].number; }

  // The bytes the view shows and where they start: in the entry, the file
  // or the block.
  struct ViewBytes {
    std::span<const std::uint8_t> bytes;
    std::uint64_t offset = 0;
  };

  // Which bytes the view shows: the one answer for everything that reads
  // them (the drawing, the status bar and the palette bar under the mouse,
  // Export view, the image map's marks, and through editTarget the canvas
  // the tools and Copy work on). An entry: its bytes as edited, from the
  // view's offset to its end; raw bytes: the image's with the raw edits
  // (the file's as read without a document), from the offset on, as many as
  // the view holds; a block decoded at an offset: its bytes from the
  // offset on. Nothing when the view shows no tiles. The file's bytes read
  // without a document are held until the next call.
  ViewBytes viewBytes() {
    if (!showsTiles()) return {};
    const std::uint64_t offset = std::min<std::uint64_t>(current().offset, dataSize());
    if (mode == Mode::kRaw) {
      if (doc) {
        const std::span<const std::uint8_t> all(doc->image());
        const auto at = static_cast<std::size_t>(std::min<std::uint64_t>(offset, all.size()));
        return {all.subspan(at, std::min(rawBytesShown(), all.size() - at)), at};
      }
      shown = image->readBytes(offset, rawBytesShown());
      return {shown, offset};
    }
    const std::span<const std::uint8_t> all =
        mode == Mode::kLoose ? std::span<const std::uint8_t>(loose->bytes) : entryBytes(*entry);
    return {all.subspan(static_cast<std::size_t>(offset)), offset};
  }

  std::size_t rawBytesShown() {
    return swatchView() ? swatchBytesShown(layout(), viewHeight) : bytesShown(layout(), viewHeight);
  }

  // The bytes a step of one row moves.
  std::int64_t rowBytes() {
    if (swatchView()) return static_cast<std::int64_t>(swatchRowBytes(layout()));
    const ViewLayout l = layout();
    return static_cast<std::int64_t>(tilesPerSpriteRow(l) * tileBytes(l.format));
  }

  // Rows of sprites a page shows in full (at least one).
  std::int64_t pageRows() {
    const ViewLayout l = layout();
    const auto rows =
        static_cast<std::int64_t>(fullRowsShown(l, viewHeight) / spriteRows(l.arrangement));
    return std::max<std::int64_t>(1, rows);
  }

  // --- colours --------------------------------------------------------------

  // The colours at `offset` of the image as edited (a colour just changed
  // shows at once).
  const Palette& coloursFromImage(std::uint64_t offset) {
    const std::uint64_t revision = doc ? doc->revision() : 0;
    if (imageColoursAt != offset || imageColoursRevision != revision) {
      std::vector<std::uint8_t> bytes;
      if (doc) {
        const std::vector<std::uint8_t>& all = doc->image();
        const auto at = static_cast<std::size_t>(std::min<std::uint64_t>(offset, all.size()));
        bytes.assign(all.begin() + static_cast<std::ptrdiff_t>(at),
                     all.begin() + static_cast<std::ptrdiff_t>(
                                       std::min(all.size(), at + 2 * kMaxPaletteColours)));
      } else if (image) {
        bytes = image->readBytes(offset, 2 * kMaxPaletteColours);
      }
      imageColours = decodeColours15(bytes, kMaxPaletteColours);
      imageColoursAt = offset;
      imageColoursRevision = revision;
    }
    return imageColours;
  }

  Palette sourceColours() {
    const PaletteChoice& p = current().palette;
    switch (p.source) {
      case PaletteSource::kGrey:
        return {};
      case PaletteSource::kImage:
        return coloursFromImage(p.imageOffset);
      case PaletteSource::kFile: {
        const auto found = paletteFiles.find(p.file);
        if (found != paletteFiles.end()) return found->second;
        return {};
      }
    }
    return {};
  }

  // Reads a palette file once; false (with the error shown) when it fails.
  bool loadPaletteFile(const std::string& path) {
    if (paletteFiles.contains(path)) return true;
    try {
      paletteFiles[path] = readPaletteFile(*files, path, 8);
      return true;
    } catch (const IoError& error) {
      ui.showError(ioMessage(error.file().empty() ? error.withFile(path) : error));
    } catch (const DataError& error) {
      ui.showError(error.file().empty() ? error.withFile(path).what() : error.what());
    }
    return false;
  }

  // --- showing --------------------------------------------------------------

  std::optional<unsigned> hoveredIndex() {
    if (swatchView() || widthStrip) return std::nullopt;
    const std::optional<ViewPoint> point = hovered();
    if (!point) return std::nullopt;
    const std::span<const std::uint8_t> bytes = viewBytes().bytes;
    if (point->tileByte >= bytes.size()) return std::nullopt;
    return pixelIndex(bytes, layout().format, point->tile, point->pixelX, point->pixelY);
  }

  std::optional<ViewPoint> hovered() {
    if (!mouse || !showsTiles()) return std::nullopt;
    const std::optional<ViewPoint> point = pointAt(layout(), mouse->first, mouse->second);
    if (!point || mouse->first >= static_cast<int>(viewWidth) ||
        mouse->second >= static_cast<int>(viewHeight))
      return std::nullopt;
    return point;
  }

  void redraw() {
    const ViewLayout l = layout();
    const unsigned bits = bitsPerPixel(l.format);
    inUse = coloursInUse(sourceColours(), bits, bits == 8 ? 0 : current().palette.row);
    const std::array<Pixel, 256> lookup = pixelsOf(inUse);
    view.resize(viewWidth, viewHeight);
    if (widthStrip && !likelyWidthsNow()) widthStrip = false;
    if (widthStrip)
      drawStrip(lookup);
    else if (swatchView())
      drawSwatches(viewBytes().bytes, l, view);
    else if (showsTiles())
      drawTiles(viewBytes().bytes, l, lookup, view);
    else
      std::fill(view.pixels.begin(), view.pixels.end(), kViewBackground);
    drawSelection();
    ui.showView(view);
    drawBar();
    drawMap();
    updateScroll();
    updateFields();
    updateStatus();
  }

  void drawBar() {
    bar.resize(barWidth, barHeight);
    // The index the tools draw with is marked whenever the view can be edited.
    drawPaletteBar(
        inUse, hoveredIndex(), bar,
        doc && drawIndex < inUse.size() ? std::optional<unsigned>(drawIndex) : std::nullopt);
    ui.showPaletteBar(bar);
  }

  // --- the image map ----------------------------------------------------------

  const PlacementPlan* planInForce() const {
    if (!appliedPlan || !doc || appliedGeneration != imageGeneration ||
        appliedRevision != doc->revision() || appliedRanges != settings.freeRanges)
      return nullptr;
    return &*appliedPlan;
  }

  ImageMap makeMap() const {
    if (!image) return {};
    std::vector<PlacementEntry> entries;
    for (std::size_t i = 0; i < image->entries().size(); ++i) {
      const EntryView e = image->entries().view(i);
      PlacementEntry& placed = entries.emplace_back();
      static_cast<TableEntry&>(placed) = *e.entry;
      if (!e.failure) placed.packedLength = e.packedLength;
    }
    const auto size = static_cast<std::int64_t>(std::min<std::uint64_t>(image->size(), INT64_MAX));
    return buildImageMap(size, entries, settings.freeRanges, planInForce(), &appliedRoom);
  }

  // What the strip marks: the selected entry's blocks, the bytes the raw
  // view shows, or the block decoded at an offset.
  std::vector<ByteRange> mapMarks() {
    if (!image || !map) return {};
    switch (mode) {
      case Mode::kEntries:
        return entry ? entryRanges(*map, entryNumber(*entry)) : std::vector<ByteRange>{};
      case Mode::kRaw: {
        const ViewBytes shownBytes = viewBytes();
        const auto offset = static_cast<std::int64_t>(shownBytes.offset);
        return {{offset, offset + static_cast<std::int64_t>(shownBytes.bytes.size())}};
      }
      case Mode::kLoose: {
        const auto offset = static_cast<std::int64_t>(loose->offset);
        return {{offset, offset + std::max<std::int64_t>(loose->packedLength, 1)}};
      }
    }
    return {};
  }

  void drawMap() {
    auto madeFor = std::tuple(imageGeneration, settings.freeRanges, planInForce() != nullptr);
    if (!map || madeFor != mapMadeFor) {
      map = makeMap();
      mapMadeFor = std::move(madeFor);
      mapDrawnFor.reset();
    }
    auto drawnFor = std::tuple(mapWidth, mapHeight, mapMarks());
    if (mapDrawnFor == drawnFor) return;
    mapPixels.resize(mapWidth, mapHeight);
    drawImageMap(*map, std::get<2>(drawnFor), mapPixels);
    mapDrawnFor = std::move(drawnFor);
    ui.showImageMap(mapPixels);
  }

  static std::string rangeText(const ByteRange& r) {
    return formatDollarHex(static_cast<std::uint64_t>(r.begin)) + "-" +
           formatDollarHex(static_cast<std::uint64_t>(r.end)) + " (" + std::to_string(r.size()) +
           " bytes)";
  }

  static std::string entriesText(const std::vector<int>& entries) {
    std::string text = entries.size() > 1 ? "entries " : "entry ";
    for (std::size_t i = 0; i < entries.size(); ++i)
      text += (i ? ", " : "") + std::to_string(entries[i]);
    return text;
  }

  static std::string mapItemText(const MapItem& item) {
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

  // The status bar's text for the strip's column x.
  std::string mapText(int x) const {
    const std::optional<ByteRange> bytes = stripColumnBytes(map->imageSize, mapWidth, x);
    if (!bytes) return {};
    std::string text =
        "Image map: offset " + formatDollarHex(static_cast<std::uint64_t>(bytes->begin));
    if (bytes->size() > 1)
      text += "-" + formatDollarHex(static_cast<std::uint64_t>(bytes->end - 1));
    const std::vector<const MapItem*> items = stripItemsAt(*map, mapWidth, x);
    if (items.empty()) text += " · no block";
    for (const MapItem* item : items) text += " · " + mapItemText(*item);
    if (planInForce()) text += " · after the plan";
    return text;
  }

  // A click on the strip: the raw view goes there (keeping its phase within
  // a tile); otherwise the entry whose block lies there is selected, the
  // next one of that column at each further click.
  void mapClick(int x, int button) {
    if (!image || !map || button != 0) return;
    const std::optional<ByteRange> bytes = stripColumnBytes(map->imageSize, mapWidth, x);
    if (!bytes) return;
    if (mode == Mode::kRaw) {
      const auto tile = static_cast<std::int64_t>(tileBytes(current().format));
      const auto phase = static_cast<std::int64_t>(current().offset) % tile;
      setOffset(bytes->begin - bytes->begin % tile + phase);
      return;
    }
    std::vector<int> numbers;
    for (const MapItem* item : stripItemsAt(*map, mapWidth, x))
      for (const int number : item->entries)
        if (std::ranges::find(numbers, number) == numbers.end()) numbers.push_back(number);
    if (numbers.empty()) return;
    std::size_t pick = 0;
    if (mode == Mode::kEntries && entry) {
      const auto at = std::ranges::find(numbers, entryNumber(*entry));
      if (at != numbers.end())
        pick = static_cast<std::size_t>(at - numbers.begin() + 1) % numbers.size();
    }
    selectEntry(static_cast<std::size_t>(numbers[pick] - 1));
  }

  void updateScroll() {
    const std::uint64_t size = dataSize();
    const std::int64_t row = rowBytes();
    if (!showsTiles() || size == 0 || row <= 0) {
      ui.setScroll(0, 0, 1);
      return;
    }
    const auto offset = static_cast<std::int64_t>(current().offset);
    const std::int64_t phase = offset % row;
    const std::int64_t rows =
        (static_cast<std::int64_t>(std::min<std::uint64_t>(size, INT64_MAX / 2)) - phase + row -
         1) /
        row;
    const std::int64_t page = pageRows() * spriteRows(layout().arrangement) > 0 ? pageRows() : 1;
    const std::int64_t maximum = std::max<std::int64_t>(0, rows - page);
    const std::int64_t position = std::min((offset - phase) / row, maximum);
    ui.setScroll(static_cast<int>(std::min<std::int64_t>(position, INT_MAX)),
                 static_cast<int>(std::min<std::int64_t>(maximum, INT_MAX)),
                 static_cast<int>(std::min<std::int64_t>(page, INT_MAX)));
  }

  void updateFields() {
    const bool open = image != nullptr;
    const ViewSettings& v = current();
    const ViewLayout l = layout();
    FieldState mode_;
    mode_.kind = FieldKind::kCombo;
    mode_.label = std::string(fieldLabel(Field::kMode));
    mode_.enabled = open;
    mode_.choices.assign(kModeNames.begin(), kModeNames.end());
    mode_.value = static_cast<int>(mode);
    ui.setField(Field::kMode, mode_);

    FieldState offset;
    offset.kind = FieldKind::kText;
    offset.label = std::string(fieldLabel(Field::kOffset));
    offset.enabled = open;
    offset.text = formatDollarHex(v.offset);
    ui.setField(Field::kOffset, offset);

    FieldState format;
    format.kind = FieldKind::kCombo;
    format.label = std::string(fieldLabel(Field::kFormat));
    format.enabled = open;
    for (const TileFormat f : kTileFormats) format.choices.emplace_back(tileFormatName(f));
    format.value = static_cast<int>(indexOfFormat(v.format));
    ui.setField(Field::kFormat, format);

    FieldState width;
    width.kind = FieldKind::kNumber;
    width.label = std::string(fieldLabel(Field::kTilesPerRow));
    width.enabled = open;
    width.value = static_cast<int>(l.tilesPerRow);
    width.minimum = 1;
    width.maximum = static_cast<int>(kMaxViewTilesPerRow);
    ui.setField(Field::kTilesPerRow, width);

    FieldState arrangement;
    arrangement.kind = FieldKind::kCombo;
    arrangement.label = std::string(fieldLabel(Field::kArrangement));
    arrangement.enabled = open;
    for (const TileArrangement a : kArrangements)
      arrangement.choices.emplace_back(tileArrangementName(a));
    arrangement.value = static_cast<int>(v.arrangement);
    ui.setField(Field::kArrangement, arrangement);

    FieldState zoom;
    zoom.kind = FieldKind::kNumber;
    zoom.label = std::string(fieldLabel(Field::kZoom));
    zoom.value = static_cast<int>(l.zoom);
    zoom.minimum = static_cast<int>(kMinZoom);
    zoom.maximum = static_cast<int>(kMaxZoom);
    ui.setField(Field::kZoom, zoom);

    FieldState palette;
    palette.kind = FieldKind::kCombo;
    palette.label = std::string(fieldLabel(Field::kPalette));
    palette.enabled = open;
    palette.choices.assign(kPaletteNames.begin(), kPaletteNames.end());
    if (!v.palette.file.empty()) palette.choices[2] = "File: " + fileName(v.palette.file);
    palette.value = static_cast<int>(v.palette.source);
    ui.setField(Field::kPalette, palette);

    FieldState paletteOffset;
    paletteOffset.kind = FieldKind::kText;
    paletteOffset.label = std::string(fieldLabel(Field::kPaletteOffset));
    paletteOffset.enabled = open;
    paletteOffset.text = formatDollarHex(v.palette.imageOffset);
    ui.setField(Field::kPaletteOffset, paletteOffset);

    const unsigned bits = bitsPerPixel(l.format);
    FieldState row;
    row.kind = FieldKind::kNumber;
    row.label = std::string(fieldLabel(Field::kPaletteRow));
    row.enabled = open && bits < 8;
    row.value = static_cast<int>(bits < 8 ? std::min(v.palette.row, paletteRows(bits) - 1) : 0);
    row.maximum = static_cast<int>(paletteRows(bits) - 1);
    ui.setField(Field::kPaletteRow, row);

    FieldState free;
    free.kind = FieldKind::kText;
    free.label = std::string(fieldLabel(Field::kFreeRanges));
    free.enabled = doc != nullptr;
    free.text = formatFreeRanges(settings.freeRanges);
    ui.setField(Field::kFreeRanges, free);

    for (const Command c :
         {Command::kExportSheet, Command::kExportAll, Command::kClose, Command::kBlockMode,
          Command::kRawMode, Command::kDecodeHere, Command::kGoToOffset, Command::kNextFormat,
          Command::kPrevFormat, Command::kPaletteGrey, Command::kPaletteImage,
          Command::kPaletteFile, Command::kGoToPaletteOffset})
      ui.setCommandEnabled(c, open);
    ui.setCommandEnabled(Command::kExportSheet, showsTiles() && !entryFailed() && !swatchView());
    ui.setCommandEnabled(Command::kOfferFreeSpace, doc != nullptr);
    for (const Command c :
         {Command::kNextFoundPalette, Command::kPrevFoundPalette, Command::kSwatchView})
      ui.setCommandEnabled(c, open);
    for (const Command c :
         {Command::kLikelyWidths, Command::kNextLikelyWidth, Command::kPrevLikelyWidth})
      ui.setCommandEnabled(c, open && mode != Mode::kRaw);
    ui.setCommandChecked(Command::kSwatchView, swatchView());
    ui.setCommandEnabled(Command::kExportAll, open && image->entries().size() > 0);
    ui.setCommandEnabled(Command::kBlockMode, open && image->entries().size() > 0);
    ui.setCommandChecked(Command::kToggleGrid, settings.grid);
    ui.setCommandChecked(Command::kBlockMode, open && mode == Mode::kEntries);
    ui.setCommandChecked(Command::kRawMode, open && mode == Mode::kRaw);
    ui.setCommandChecked(Command::kPaletteGrey, v.palette.source == PaletteSource::kGrey);
    ui.setCommandChecked(Command::kPaletteImage, v.palette.source == PaletteSource::kImage);
    ui.setCommandChecked(Command::kPaletteFile, v.palette.source == PaletteSource::kFile);
    updateEditCommands();
  }

  void updateEditCommands() {
    const bool editing = doc != nullptr;
    for (const Command c :
         {Command::kSave, Command::kSaveAs, Command::kWriteBackPlan, Command::kToolPencil,
          Command::kToolLine, Command::kToolFill, Command::kToolPicker, Command::kToolSelect,
          Command::kCopy, Command::kPaste, Command::kDeleteSelection, Command::kFlipHorizontal,
          Command::kFlipVertical, Command::kFlipTileHorizontal, Command::kFlipTileVertical})
      ui.setCommandEnabled(c, editing);
    ui.setCommandEnabled(Command::kImportSheet, editing && mode == Mode::kEntries && entry);
    ui.setCommandEnabled(Command::kEditColour,
                         editing && current().palette.source == PaletteSource::kImage);
    ui.setCommandEnabled(Command::kUndo, editing && doc->history().canUndo());
    ui.setCommandEnabled(Command::kRedo, editing && doc->history().canRedo());
    ui.setCommandChecked(Command::kToolPencil, tool == Tool::kPencil);
    ui.setCommandChecked(Command::kToolLine, tool == Tool::kLine);
    ui.setCommandChecked(Command::kToolFill, tool == Tool::kFill);
    ui.setCommandChecked(Command::kToolPicker, tool == Tool::kPicker);
    ui.setCommandChecked(Command::kToolSelect, tool == Tool::kSelect);
  }

  // What the view shows, for the status bar's left part.
  std::string whereText() {
    if (!image) return {};
    switch (mode) {
      case Mode::kRaw:
        return "Raw bytes";
      case Mode::kLoose:
        return "Block at " + formatDollarHex(loose->offset);
      case Mode::kEntries:
        if (!entry) return "No entry selected";
        const EntryView e = image->entries().view(*entry);
        return "Entry " + std::to_string(e.entry->number) + " (block " +
               formatDollarHex(static_cast<std::uint32_t>(e.entry->blockOffset)) + ")";
    }
    return {};
  }

  void updateStatus() {
    if (!image) {
      ui.setStatusText("Open an image: File > Open, or drop a file on the window");
      return;
    }
    if (mapMouse && map) {
      ui.setStatusText(mapText(*mapMouse));
      return;
    }
    if (mode == Mode::kEntries && entry) {
      const EntryView e = image->entries().view(*entry);
      if (e.failure) {
        ui.setStatusText(image->entryFailureMessage(*entry));
        return;
      }
    }
    if (strokeNotice) {
      ui.setStatusText(*strokeNotice);
      return;
    }
    if (widthStrip) {
      ui.setStatusText(stripText());
      return;
    }
    if (finderNotice) {
      ui.setStatusText(*finderNotice);
      return;
    }
    if (swatchView()) {
      ui.setStatusText(swatchText());
      return;
    }
    const std::optional<ViewPoint> point = hovered();
    const ViewBytes shownBytes = viewBytes();
    const std::span<const std::uint8_t> bytes = shownBytes.bytes;
    const ViewSettings& v = current();
    const ViewLayout l = layout();
    std::string text = whereText();
    // Every tool but the selection draws with the index, or picks it.
    if (tool != Tool::kSelect && tool != Tool::kNone)
      text += " · drawing with index " + std::to_string(drawIndex);
    if (!point || point->tileByte >= bytes.size()) {
      text += " · " + std::string(tileFormatName(l.format)) + ", " + std::to_string(l.tilesPerRow) +
              " tiles a row, " + std::string(tileArrangementName(l.arrangement)) + ", zoom " +
              std::to_string(l.zoom) + " · offset " + formatDollarHex(v.offset) + " of " +
              formatDollarHex(dataSize());
      ui.setStatusText(text);
      return;
    }
    const std::uint64_t at = shownBytes.offset + point->tileByte;
    text += mode == Mode::kRaw ? " · offset " : " · decoded offset ";
    text += formatDollarHex(at);
    text += " · tile " + std::to_string(shownBytes.offset / tileBytes(l.format) + point->tile);
    text +=
        " · pixel (" + std::to_string(point->pixelX) + ", " + std::to_string(point->pixelY) + ")";
    const unsigned index = pixelIndex(bytes, l.format, point->tile, point->pixelX, point->pixelY);
    text += " · index " + std::to_string(index);
    if (index < inUse.size()) text += " · colour " + colourText(inUse[index]);
    ui.setStatusText(text);
  }

  void updateList() {
    std::vector<std::vector<std::string>> rows;
    if (image) {
      const ImageEntries& entries = image->entries();
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const EntryView e = entries.view(i);
        std::vector<std::string> row;
        row.push_back(std::to_string(e.entry->number));
        row.push_back(formatDollarHex(e.entry->pointer));
        row.push_back(e.entry->blockOffset < 0
                          ? "-" + formatDollarHex(static_cast<std::uint64_t>(
                                      -static_cast<std::int64_t>(e.entry->blockOffset)))
                          : formatDollarHex(static_cast<std::uint64_t>(e.entry->blockOffset)));
        std::string sharing;
        for (const int number : e.sharing)
          sharing += (sharing.empty() ? "" : ", ") + std::to_string(number);
        row.push_back(sharing);
        if (e.failure) {
          row.push_back("");
          row.push_back(e.failure->text());
        } else {
          row.push_back(std::to_string(e.packedLength));
          row.push_back(std::to_string(e.bytes.size()));
        }
        rows.push_back(std::move(row));
      }
    }
    ui.setListRows(rows);
    ui.selectListRow(mode == Mode::kEntries ? entry : std::nullopt);
  }

  void updateTitle() {
    const bool unsaved = doc && doc->hasUnsavedEdits();
    ui.setTitle(image ? fileName(image->path()) + (unsaved ? " *" : "") + " - RXK Studio"
                      : std::string("RXK Studio"));
  }

  // --- settings -------------------------------------------------------------

  void saveSettings() {
    if (!image || options.settingsFolder.empty()) return;
    settings.rawMode = mode == Mode::kRaw;
    settings.entry = entry ? image->entries().entries()[*entry].number : 0;
    writeSettingsFile(*files, imageSettingsPath(options.settingsFolder, image->path()),
                      formatImageSettings(settings, image->path()));
  }

  void loadRecent() {
    if (options.settingsFolder.empty()) return;
    recent = parseRecentFiles(readSettingsFile(*files, recentFilesPath(options.settingsFolder)));
    ui.setRecentFiles(recent);
  }

  void rememberRecent(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(utf8Path(path), ec);
    recent = addRecentFile(recent, ec ? path : utf8String(absolute.lexically_normal()));
    ui.setRecentFiles(recent);
    if (!options.settingsFolder.empty())
      writeSettingsFile(*files, recentFilesPath(options.settingsFolder), formatRecentFiles(recent));
  }

  // --- editing --------------------------------------------------------------

  void openForEditing() {
    editor.reset();
    doc.reset();
    pressed.reset();
    try {
      doc = std::make_unique<EditDocument>(EditDocument::open(*files, image->path()));
    } catch (const IoError&) {
      // Too large to hold: the image can be viewed only.
    } catch (const EditError&) {
      // No whole table: the image can be viewed only.
    }
  }

  // The bytes the view shows (viewBytes) as a target of edits: the entry
  // from the view's offset, or the file's bytes the view shows. None for a
  // block decoded at an offset, a failing entry, or without a document.
  std::optional<EditTarget> editTarget() {
    if (!doc || !showsTiles() || entryFailed() || mode == Mode::kLoose || swatchView() ||
        widthStrip)
      return std::nullopt;
    const ViewBytes shownBytes = viewBytes();
    const auto offset = static_cast<std::int64_t>(shownBytes.offset);
    if (mode == Mode::kEntries) return EditTarget::ofEntry(entryNumber(*entry), offset);
    if (shownBytes.bytes.empty()) return std::nullopt;
    return EditTarget::raw(offset, shownBytes.bytes.size());
  }

  // The canvas of what the view shows, made anew when the view moved.
  CanvasEditor* canvasEditor() {
    const std::optional<EditTarget> target = editTarget();
    if (!target) {
      editor.reset();
      return nullptr;
    }
    const ViewLayout l = layout();
    const CanvasLayout canvasLayout{l.format, l.tilesPerRow, l.arrangement};
    if (!editor || editor->target() != *target || editor->layout() != canvasLayout) {
      try {
        editor = std::make_unique<CanvasEditor>(*doc, *target, canvasLayout);
      } catch (const IoError&) {
        editor.reset();
      }
    }
    return editor.get();
  }

  // The canvas pixel under a point of the view: the canvas is laid out as
  // the view, from the same byte.
  CanvasPoint canvasPoint(int x, int y) {
    const auto zoom = static_cast<int>(layout().zoom);
    return {std::max(x, 0) / zoom, std::max(y, 0) / zoom};
  }

  void edited() {
    updateTitle();
    redraw();
  }

  // A tool's command or key chooses it; it never turns it off. Another tool
  // drops a floating paste where it lies.
  void chooseTool(Tool chosen) {
    if (editor && chosen != Tool::kSelect) editor->dropFloating();
    tool = chosen;
    pressed.reset();
    redraw();
  }

  // Why a stroke over `p` changes nothing there, for the status bar: a pixel
  // of a partial last tile whose bits the entry does not hold.
  void noteUnstored(CanvasEditor& e, CanvasPoint p) {
    const IndexCanvas& c = e.canvas();
    if (!c.tileAt(p) || c.editable(p)) return;
    strokeNotice = "Pixel (" + std::to_string(p.x) + ", " + std::to_string(p.y) +
                   ") is not drawn: the bytes end inside this last tile (" +
                   std::to_string(c.bytes().size() % tileBytes(c.layout().format)) + " of its " +
                   std::to_string(tileBytes(c.layout().format)) +
                   " bytes), and no byte holds that pixel's bits; the entry's size stays as it is";
    ui.setStatusText(*strokeNotice);
  }

  void drawSelection() {
    if (tool != Tool::kSelect || !editor || !editor->selection() ||
        editor->target() != editTarget())
      return;
    const CanvasRect r = *editor->selection();
    const auto zoom = static_cast<int>(layout().zoom);
    const int x0 = r.x * zoom, y0 = r.y * zoom;
    const int x1 = (r.x + r.width) * zoom - 1, y1 = (r.y + r.height) * zoom - 1;
    const auto put = [&](int x, int y) {
      if (x < 0 || y < 0 || x >= static_cast<int>(view.width) || y >= static_cast<int>(view.height))
        return;
      view.pixels[static_cast<std::size_t>(y) * view.width + static_cast<std::size_t>(x)] =
          (x + y) / 4 % 2 ? makePixel(255, 255, 255) : makePixel(0, 0, 0);
    };
    for (int x = x0; x <= x1; ++x) {
      put(x, y0);
      put(x, y1);
    }
    for (int y = y0; y <= y1; ++y) {
      put(x0, y);
      put(x1, y);
    }
  }

  void mouseDown(int x, int y, int button) {
    if (button == 0 && (widthStrip || swatchView())) {
      finderClick(x, y);
      return;
    }
    if (button != 0 || tool == Tool::kNone) return;
    CanvasEditor* e = canvasEditor();
    if (!e) return;
    const CanvasPoint p = canvasPoint(x, y);
    pressed = p;
    strokeNotice.reset();
    if (tool == Tool::kPencil || tool == Tool::kFill || tool == Tool::kLine) noteUnstored(*e, p);
    switch (tool) {
      case Tool::kPencil:
        stroke = {p};
        if (e->strokeTo(stroke, drawIndex)) edited();
        return;
      case Tool::kFill:
        if (e->fill(p, drawIndex)) edited();
        return;
      case Tool::kPicker:
        if (e->canvas().tileAt(p)) drawIndex = static_cast<std::uint8_t>(e->eyedropper(p));
        redraw();
        return;
      case Tool::kSelect:
        // A click outside a floating paste drops it and starts another
        // selection.
        movingSelection = e->selection() && e->selection()->contains(p);
        lastDrag = p;
        if (!movingSelection) e->select(rectBetween(p, p, e->canvas()));
        redraw();
        return;
      case Tool::kLine:
      case Tool::kNone:
        return;
    }
  }

  void mouseDrag(int x, int y) {
    if (!pressed) return;
    CanvasEditor* e = canvasEditor();
    if (!e) {
      pressed.reset();
      return;
    }
    const CanvasPoint p = canvasPoint(x, y);
    if (tool == Tool::kPencil && stroke.back() != p) {
      noteUnstored(*e, p);
      stroke.push_back(p);
      if (e->strokeTo(stroke, drawIndex)) edited();
    } else if (tool == Tool::kSelect && movingSelection && p != lastDrag) {
      e->moveSelection(p.x - lastDrag.x, p.y - lastDrag.y);
      lastDrag = p;
      edited();
    } else if (tool == Tool::kSelect && !movingSelection) {
      e->select(rectBetween(*pressed, p, e->canvas()));
      redraw();
    }
  }

  void mouseUp(int x, int y, int button) {
    if (button != 0 || !pressed) return;
    CanvasEditor* e = canvasEditor();
    if (e && tool == Tool::kLine) {
      for (const CanvasPoint p : linePoints(*pressed, canvasPoint(x, y))) noteUnstored(*e, p);
      if (e->line(*pressed, canvasPoint(x, y), drawIndex)) edited();
    }
    if (e && tool == Tool::kSelect && !movingSelection) {
      e->select(rectBetween(*pressed, canvasPoint(x, y), e->canvas()));
      redraw();
    }
    pressed.reset();
    stroke.clear();
    movingSelection = false;
  }

  // Copy: the clip kept, and on the system clipboard as images in the view's
  // colours.
  void copyToClipboard(IndexClip clip) {
    clipboard = std::move(clip);
    if (!ui.hasClipboard()) return;
    try {
      if (!ui.setClipboardImage(clipboardImageOf(*clipboard, inUse)))
        ui.showError("Copy: the system clipboard could not be written (another program holds it)");
    } catch (const DataError& error) {
      ui.showError(std::string("Copy: ") + error.what());
    }
  }

  // What Paste sets down: the system clipboard's image in the view's colours
  // (throws DataError when it does not fit), or without a system clipboard
  // the studio's own copy; nothing (said why) when there is none.
  std::optional<IndexClip> clipToPaste(CanvasEditor& e) {
    if (!ui.hasClipboard()) return clipboard;
    const std::optional<ClipboardImage> held = ui.clipboardImage();
    if (!held || held->empty()) {
      ui.showError(held ? "Paste: the clipboard holds no image"
                        : "Paste: the system clipboard could not be read");
      return std::nullopt;
    }
    return clipFromClipboardImage(*held, inUse, e.canvas().maxIndex());
  }

  void editCommand(Command c) {
    CanvasEditor* e = canvasEditor();
    if (!e) return;
    bool changed = false;
    switch (c) {
      case Command::kCopy:
        if (std::optional<IndexClip> clip = e->copySelection()) copyToClipboard(std::move(*clip));
        return;
      case Command::kPaste:
        try {
          const std::optional<IndexClip> clip = clipToPaste(*e);
          if (!clip) return;
          const std::optional<CanvasRect>& at = e->selection();
          changed = e->paste(*clip, at ? CanvasPoint{at->x, at->y} : CanvasPoint{0, 0});
          tool = Tool::kSelect;
        } catch (const DataError& error) {
          ui.showError(std::string("Paste: ") + error.what());
        }
        break;
      case Command::kDeleteSelection:
        changed = e->deleteSelection();
        break;
      case Command::kFlipHorizontal:
      case Command::kFlipVertical:
        changed = e->flipSelection(c == Command::kFlipHorizontal ? FlipDirection::kHorizontal
                                                                 : FlipDirection::kVertical);
        break;
      default:
        if (mouse)
          changed = e->flipTileAt(canvasPoint(mouse->first, mouse->second),
                                  c == Command::kFlipTileHorizontal ? FlipDirection::kHorizontal
                                                                    : FlipDirection::kVertical);
        break;
    }
    changed ? edited() : redraw();
  }

  void importSheet() {
    if (!doc || mode != Mode::kEntries || !entry) return;
    const std::optional<std::string> path =
        ui.askOpenFile("Import PNG sheet", {{"PNG sheets", {"*.png"}}, {"All files", {"*"}}});
    if (!path) return;
    try {
      doc->importSheetFile(entryNumber(*entry), *path, sourceColours());
    } catch (const IoError& error) {
      ui.showError(ioMessage(error));
      return;
    } catch (const DataError& error) {
      ui.showError(error.what());
      return;
    }
    editor.reset();
    clampView();
    edited();
  }

  std::optional<WriteBackPlan> plan() {
    try {
      return doc->planWriteBack(settings.freeRanges);
    } catch (const IoError& error) {
      ui.showError(ioMessage(error));
    } catch (const EditError& error) {  // free ranges refused, no room
      ui.showError(error.what());
    } catch (const EncodeError& error) {
      ui.showError(error.what());
    }
    return std::nullopt;
  }

  // Palette > Edit colour: colour `index` of the palette bar, asked for and
  // written into the image's bytes at the palette offset (one step).
  void editColour(unsigned index) {
    if (!image) return;
    const PaletteChoice& p = current().palette;
    if (!doc || p.source != PaletteSource::kImage) {
      ui.showInformation(
          "Edit colour",
          !doc ? "This image is too large to edit: its colours can be viewed only."
               : "Only a palette read from the image can be edited and written back into it. "
                 "Choose Palette > 15-bit colours from the image, at the palette's offset "
                 "(Ctrl+P); a palette file or the grey ramp is not part of the image.");
      return;
    }
    const unsigned bits = bitsPerPixel(layout().format);
    if (index >= (1u << bits)) return;
    const std::size_t colour =
        (bits == 8 ? 0 : std::size_t{std::min(p.row, paletteRows(bits) - 1)} << bits) + index;
    const auto at = static_cast<std::int64_t>(std::min<std::uint64_t>(p.imageOffset, INT64_MAX));
    if (const std::optional<std::string> refusal = doc->paletteColourRefusal(at, colour)) {
      ui.showError("Edit colour: " + *refusal + ".");
      return;
    }
    const std::uint16_t was = doc->paletteColour(at, colour);
    const std::int64_t byte = at + static_cast<std::int64_t>(colour) * 2;
    const std::optional<std::uint16_t> chosen = ui.askColour(
        "Colour " + std::to_string(colour) + " of the palette at " +
            formatDollarHex(static_cast<std::uint64_t>(at)) + ": bytes " +
            formatDollarHex(static_cast<std::uint64_t>(byte)) + "-" +
            formatDollarHex(static_cast<std::uint64_t>(byte + 1)) + " of the image, now " +
            formatColourWord(was) + " (" + colourBytesText(was) + ")",
        was);
    if (!chosen || *chosen == was) return;
    try {
      doc->setPaletteColour(at, colour, *chosen);
    } catch (const IoError& error) {
      ui.showError(ioMessage(error));
      return;
    }
    drawIndex = static_cast<std::uint8_t>(index);
    edited();
  }

  static std::string planText(const WriteBackPlan& p) {
    std::string text = p.text();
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

  void showPlan() {
    if (!doc) return;
    if (const std::optional<WriteBackPlan> p = plan()) {
      // The strip shows the plan's result until the edits change or are saved.
      appliedPlan = p->result.plan;
      appliedRoom = p->freeRanges;
      appliedGeneration = imageGeneration;
      appliedRevision = doc->revision();
      appliedRanges = settings.freeRanges;
      drawMap();
      ui.showReport("Write-back plan", planText(*p));
    }
  }

  // Save (over the image, once it is seen unchanged on disk) or Save As.
  bool save(bool as) {
    if (!doc) return false;
    const std::optional<WriteBackPlan> p = plan();
    if (!p) return false;
    // The image shown is let go while it is written over: Windows (and
    // Wine) refuse to replace a file a handle is open on.
    const std::string imagePath = image->path();
    saveSettings();
    std::optional<std::string> path;
    if (as) {
      path = ui.askSaveFile(
          "Save image as", doc->path(),
          {{"ROM images", {"*.rom", "*.bin", "*.sfc", "*.smc"}}, {"All files", {"*"}}});
      if (!path) return false;
    }
    // Nothing was written: the image as it was read, the edits as they are.
    const auto keepImage = [&] {
      if (!image) {
        image = std::make_unique<StudioImage>(imagePath, doc->savedImage());
        ++imageGeneration;
      }
    };
    for (bool replaceReadOnly = false;;) {
      try {
        if (path) {
          if (*path == imagePath) image.reset();
          doc->saveAs(*p, *path, replaceReadOnly);
        } else {
          image.reset();
          doc->save(*p, replaceReadOnly);
        }
        break;
      } catch (const IoError& error) {
        keepImage();
        if (error.code() == kFileReadOnly && !replaceReadOnly &&
            ui.askYesNo(fileName(error.file()) +
                            " is read-only: no one may write it. Replace it all the same? Its "
                            "permissions stay as they are.",
                        "Replace")) {
          replaceReadOnly = true;
          continue;
        }
        ui.showError(ioMessage(error));
        return false;
      } catch (const EditError& error) {
        keepImage();
        ui.showError(error.what());
        return false;
      } catch (const EncodeError& error) {
        keepImage();
        ui.showError(error.what());
        return false;
      }
    }
    // The entries' blocks may have moved: the view's image is the one written.
    image = std::make_unique<StudioImage>(doc->path(), doc->savedImage());
    ++imageGeneration;
    editor.reset();
    imageColoursAt.reset();
    rememberRecent(doc->path());
    updateTitle();
    updateList();
    clampView();
    redraw();
    return true;
  }

  // Whether the edits may go: none unsaved, saved now, or the user drops them.
  bool mayDropEdits() {
    if (!doc || !doc->hasUnsavedEdits()) return true;
    switch (ui.askSaveChanges("The image has edits that are not saved. Save them first?")) {
      case StudioUi::SaveChoice::kSave:
        return save(false);
      case StudioUi::SaveChoice::kDiscard:
        return true;
      case StudioUi::SaveChoice::kCancel:
        return false;
    }
    return false;
  }

  // --- commands -------------------------------------------------------------

  // Opens `path` in place of the image shown; `asked`: the user has already
  // said what becomes of its unsaved edits (File > Open asks before its dialog).
  bool open(const std::string& path, bool asked = false) {
    if (!asked && !mayDropEdits()) return false;
    std::unique_ptr<StudioImage> opened;
    try {
      opened = std::make_unique<StudioImage>(*files, path);
    } catch (const IoError& error) {
      ui.showError(ioMessage(error));
      return false;
    }
    saveSettings();
    image = std::move(opened);
    ++imageGeneration;
    openForEditing();
    loose.reset();
    imageColoursAt.reset();
    settings = options.settingsFolder.empty()
                   ? ImageSettings{}
                   : parseImageSettings(
                         readSettingsFile(*files, imageSettingsPath(options.settingsFolder, path)));
    const std::size_t count = image->entries().size();
    mode = settings.rawMode || count == 0 ? Mode::kRaw : Mode::kEntries;
    entry.reset();
    if (count > 0) {
      const int wanted = settings.entry;
      entry = wanted >= 1 && static_cast<std::size_t>(wanted) <= count
                  ? static_cast<std::size_t>(wanted - 1)
                  : 0;
    }
    // Palette files named by the settings are read as they are needed.
    rememberRecent(path);
    updateTitle();
    updateList();
    loadPaletteForView();
    clampView();
    redraw();
    if (image->tableFailure()) ui.showError(ioMessage(*image->tableFailure()));
    return true;
  }

  void closeImage() {
    saveSettings();
    editor.reset();
    doc.reset();
    image.reset();
    ++imageGeneration;
    loose.reset();
    entry.reset();
    settings = ImageSettings{};
    mode = Mode::kEntries;
    updateTitle();
    updateList();
    redraw();
  }

  // A view's palette file, read when it is first shown; a file that fails
  // is dropped back to the grey ramp.
  void loadPaletteForView() {
    PaletteChoice& p = current().palette;
    if (p.source == PaletteSource::kFile && !loadPaletteFile(p.file))
      p.source = PaletteSource::kGrey;
  }

  // Keeps the offset inside the data, the tiles a row and the row in range.
  void clampView() {
    ViewSettings& v = current();
    v.offset = static_cast<std::uint64_t>(clampOffset(
        static_cast<std::int64_t>(std::min<std::uint64_t>(v.offset, INT64_MAX)), dataSize()));
    v.tilesPerRow = std::clamp(v.tilesPerRow, 1u, kMaxViewTilesPerRow);
    const unsigned bits = bitsPerPixel(v.format);
    if (bits < 8) v.palette.row = std::min(v.palette.row, paletteRows(bits) - 1);
    settings.zoom = std::clamp(settings.zoom, kMinZoom, kMaxZoom);
  }

  void setOffset(std::int64_t offset) {
    current().offset = static_cast<std::uint64_t>(clampOffset(offset, dataSize()));
    redraw();
  }

  void step(std::int64_t bytes) {
    if (!showsTiles()) return;
    const auto offset = static_cast<std::int64_t>(current().offset);
    if (bytes < 0 && offset + bytes < 0) {
      setOffset(offset % (-bytes));  // as far as whole steps go, keeping the phase
      return;
    }
    const std::int64_t target = offset + bytes;
    if (bytes > 0 && static_cast<std::uint64_t>(target) >= dataSize()) return;
    setOffset(target);
  }

  void goEnd() {
    if (!showsTiles()) return;
    const std::int64_t row = rowBytes();
    const auto size = static_cast<std::int64_t>(std::min<std::uint64_t>(dataSize(), INT64_MAX));
    const auto offset = static_cast<std::int64_t>(current().offset);
    const std::int64_t phase = offset % row;
    const std::int64_t lastRow = phase + (size - 1 - phase) / row * row;
    setOffset(std::max(phase, lastRow - (pageRows() - 1) * row));
  }

  void setFormat(TileFormat format) {
    current().format = format;
    clampView();
    redraw();
  }

  void cycleFormat(int by) {
    const auto n = static_cast<int>(kTileFormats.size());
    const int at = static_cast<int>(indexOfFormat(current().format));
    setFormat(kTileFormats[static_cast<std::size_t>(((at + by) % n + n) % n)]);
  }

  void setTilesPerRow(int tiles) {
    current().tilesPerRow =
        static_cast<unsigned>(std::clamp(tiles, 1, static_cast<int>(kMaxViewTilesPerRow)));
    redraw();
  }

  void setZoom(int zoom) {
    settings.zoom = static_cast<unsigned>(
        std::clamp(zoom, static_cast<int>(kMinZoom), static_cast<int>(kMaxZoom)));
    redraw();
  }

  void zoomToFit() {
    const unsigned cells = viewColumns(layout()) * kTileSide;
    setZoom(static_cast<int>(viewWidth / cells));
  }

  void setPaletteOffset(std::int64_t offset) {
    PaletteChoice& p = current().palette;
    p.source = PaletteSource::kImage;
    p.imageOffset = static_cast<std::uint64_t>(clampOffset(offset, image->size()));
    redraw();
  }

  void stepPalette(std::int64_t bytes) {
    if (!image) return;
    const PaletteChoice& p = current().palette;
    const auto at = static_cast<std::int64_t>(std::min<std::uint64_t>(p.imageOffset, INT64_MAX));
    if (p.source != PaletteSource::kImage) {
      setPaletteOffset(at);  // the first step shows the colours where the offset stands
      return;
    }
    if (at + bytes < 0) return;
    setPaletteOffset(at + bytes);
  }

  void setPaletteRow(int row) {
    const unsigned bits = bitsPerPixel(current().format);
    if (bits >= 8) return;
    current().palette.row =
        static_cast<unsigned>(std::clamp(row, 0, static_cast<int>(paletteRows(bits) - 1)));
    redraw();
  }

  void choosePaletteFile() {
    const std::optional<std::string> path = ui.askOpenFile(
        "Palette", {{"Palettes (JASC-PAL, PNG, raw 15-bit)", {"*.pal", "*.png", "*.bin", "*"}},
                    {"All files", {"*"}}});
    if (!path) return;
    paletteFiles.erase(*path);  // read it anew: it may have changed
    if (!loadPaletteFile(*path)) return;
    current().palette.source = PaletteSource::kFile;
    current().palette.file = *path;
    redraw();
  }

  void setPaletteSource(PaletteSource source) {
    if (!image) return;
    PaletteChoice& p = current().palette;
    if (source == PaletteSource::kFile) {
      if (p.file.empty() || !loadPaletteFile(p.file)) {
        choosePaletteFile();
        redraw();
        return;
      }
    }
    p.source = source;
    redraw();
  }

  void showEntries() {
    if (!image || image->entries().size() == 0) return;
    saveSettings();
    mode = Mode::kEntries;
    if (!entry) entry = 0;
    loadPaletteForView();
    clampView();
    updateList();
    redraw();
  }

  void showRaw() {
    if (!image) return;
    saveSettings();
    mode = Mode::kRaw;
    loadPaletteForView();
    clampView();
    updateList();
    redraw();
  }

  void selectEntry(std::size_t index) {
    if (!image || index >= image->entries().size()) return;
    saveSettings();
    mode = Mode::kEntries;
    entry = index;
    loadPaletteForView();
    clampView();
    updateList();
    redraw();
  }

  // Decodes a block at the raw view's offset (or the loose block's own).
  void decodeHere() {
    if (!image) return;
    const std::uint64_t offset = mode == Mode::kLoose ? loose->offset : settings.raw.offset;
    try {
      LooseBlock block = image->decodeAt(offset);
      // The block's view starts as the raw view is set, at its first byte.
      ViewSettings v = settings.raw;
      v.offset = 0;
      loose = std::move(block);
      looseView = v;
      mode = Mode::kLoose;
      loadPaletteForView();
      updateList();
      redraw();
    } catch (const IoError& error) {
      ui.showError(ioMessage(error));
    }
  }

  std::string besideImage(const std::string& name) {
    const std::filesystem::path folder = utf8Path(image->path()).parent_path();
    return folder.empty() ? name : utf8String(folder / utf8Path(name));
  }

  void exportView() {
    if (!showsTiles() || entryFailed()) return;
    const ViewSettings& v = current();
    std::string suggested;
    switch (mode) {
      case Mode::kEntries: {
        const TableEntry& e = *image->entries().view(*entry).entry;
        suggested = outputFileName(static_cast<std::size_t>(e.number), e.blockOffset);
        break;
      }
      case Mode::kRaw:
        suggested = fileName(image->path()) + "@" + formatDollarHex(v.offset).substr(1) + ".bin";
        break;
      case Mode::kLoose:
        suggested = "block@" + formatDollarHex(loose->offset).substr(1) + ".bin";
        break;
    }
    suggested = besideImage(suggested.substr(0, suggested.size() - 4) + ".png");
    const std::optional<std::string> path =
        ui.askSaveFile("Export view as PNG sheet", suggested, {{"PNG sheets", {"*.png"}}});
    if (!path) return;
    // Raw bytes: what the view shows; an entry or a block: all of it from
    // the view's offset on; edited as the view shows them.
    const std::span<const std::uint8_t> bytes = viewBytes().bytes;
    try {
      exportSheet(*files, *path, bytes, v.format, layout().tilesPerRow, inUse);
      ui.setStatusText("Exported " + *path + " (" + std::to_string(bytes.size()) + " bytes, " +
                       std::string(tileFormatName(v.format)) + ")");
    } catch (const IoError& error) {
      ui.showError(ioMessage(error));
    } catch (const DataError& error) {
      ui.showError(error.what());
    }
  }

  void exportAll() {
    if (!image || image->entries().size() == 0) return;
    const std::optional<std::string> folder =
        ui.askFolder("Export all entries", defaultOutputFolder(image->path()));
    if (!folder) return;
    Progress progress;
    progress.total = image->entries().size();
    progress.text = "Exporting " + fileName(image->path());
    ui.showProgress(progress);
    try {
      const std::size_t written =
          exportAllEntries(*files, image->path(), *folder, [&](std::size_t done, std::size_t) {
            progress.done = done;
            progress.text = "Exported " + std::to_string(done) + " of " +
                            std::to_string(progress.total) + " entries";
            return ui.showProgress(progress);
          });
      ui.hideProgress();
      ui.setStatusText("Exported " + std::to_string(written) + " entries to " + *folder);
    } catch (const ExportCancelled&) {
      ui.hideProgress();
      ui.setStatusText("Export stopped after " + std::to_string(progress.done) + " entries");
    } catch (const IoError& error) {
      ui.hideProgress();
      ui.showError(ioMessage(error));
    } catch (const DataError& error) {
      ui.hideProgress();
      ui.showError(error.what());
    }
  }

  // Asks about unsaved edits first, as the question concerns the image
  // shown, not the file chosen; a cancelled dialog keeps the image and its
  // edits whatever the answer was.
  void openByDialog() {
    if (!mayDropEdits()) return;
    const std::optional<std::string> path = ui.askOpenFile(
        "Open image", {{"ROM images", {"*.rom", "*.bin", "*.sfc", "*.smc"}}, {"All files", {"*"}}});
    if (path) open(*path, true);
  }

  void command(Command c) {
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
        if (image && mayDropEdits()) closeImage();
        return;
      case Command::kQuit:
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
      case Command::kUndo:
      case Command::kRedo: {
        if (!doc) return;
        // Through the view's editor, which brings its selection back too.
        CanvasEditor* e = canvasEditor();
        const bool undo = c == Command::kUndo;
        if (e ? (undo ? e->undo() : e->redo()) : (undo ? doc->undo() : doc->redo())) edited();
        return;
      }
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
        if (image) ui.focusField(Field::kOffset);
        return;
      case Command::kGoToPaletteOffset:
        if (image) ui.focusField(Field::kPaletteOffset);
        return;
      case Command::kNextFormat:
        if (image) cycleFormat(1);
        return;
      case Command::kPrevFormat:
        if (image) cycleFormat(-1);
        return;
      case Command::kZoomIn:
        setZoom(static_cast<int>(settings.zoom) + 1);
        return;
      case Command::kZoomOut:
        setZoom(static_cast<int>(settings.zoom) - 1);
        return;
      case Command::kZoomFit:
        zoomToFit();
        return;
      case Command::kToggleGrid:
        settings.grid = !settings.grid;
        redraw();
        return;
      case Command::kPaletteGrey:
        setPaletteSource(PaletteSource::kGrey);
        return;
      case Command::kPaletteImage:
        setPaletteSource(PaletteSource::kImage);
        return;
      case Command::kPaletteFile:
        if (image) choosePaletteFile();
        return;
      case Command::kEditColour:
        editColour(drawIndex);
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
      case Command::kCount_:
        return;
    }
  }

  bool key(const KeyEvent& k) {
    finderNotice.reset();
    if (widthStrip && stripKey(k)) return true;
    // The menus' chords that the view takes (studio_menus.h); a key of the
    // view's own acts on an image only.
    if (const std::optional<ViewChord> chord = viewCommandOfKey(k)) {
      if (chord->taker == ChordTaker::kView && !image) return false;
      command(chord->command);
      return true;
    }
    const bool shift = (k.modifiers & kShift) != 0;
    const bool ctrl = (k.modifiers & kCtrl) != 0;
    if (k.key == Key::kCharacter) {
      if (ctrl || !image) return false;
      switch (k.character) {
        case '+':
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
          setPaletteRow(static_cast<int>(current().palette.row) - 1);
          return true;
        case '.':
          setPaletteRow(static_cast<int>(current().palette.row) + 1);
          return true;
        default:
          return false;
      }
    }
    if (!image) return false;
    const std::int64_t tile =
        swatchView() ? static_cast<std::int64_t>(kSwatchBytes) : tileBytes(current().format);
    switch (k.key) {
      case Key::kEnter:
        // A floating paste dropped where it lies.
        if (!editor || !editor->floating()) return false;
        editor->dropFloating();
        redraw();
        return true;
      case Key::kEscape:
        // A floating paste taken back, the pixels under it as they were; or
        // the selection let go.
        if (!editor || (!editor->floating() && !editor->selection())) return false;
        if (editor->floating() ? editor->cancelFloating() : (editor->clearSelection(), false))
          edited();
        else
          redraw();
        return true;
      case Key::kLeft:
        if (shift)
          setTilesPerRow(static_cast<int>(layout().tilesPerRow) - 1);
        else
          step(-tile);
        return true;
      case Key::kRight:
        if (shift)
          setTilesPerRow(static_cast<int>(layout().tilesPerRow) + 1);
        else
          step(tile);
        return true;
      case Key::kUp:
        step(-rowBytes());
        return true;
      case Key::kDown:
        step(rowBytes());
        return true;
      case Key::kPageUp:
        step(-rowBytes() * pageRows());
        return true;
      case Key::kPageDown:
        step(rowBytes() * pageRows());
        return true;
      case Key::kHome:
        setOffset(0);
        return true;
      case Key::kEnd:
        goEnd();
        return true;
      default:
        return false;
    }
  }

  void field(Field f, const FieldEdit& edit) {
    if (!image && f != Field::kZoom) return;
    switch (f) {
      case Field::kMode:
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
        if (edit.value >= 0 && static_cast<std::size_t>(edit.value) < kTileFormats.size())
          setFormat(kTileFormats[static_cast<std::size_t>(edit.value)]);
        else
          redraw();
        return;
      case Field::kTilesPerRow:
        setTilesPerRow(edit.value);
        return;
      case Field::kArrangement:
        if (edit.value >= 0 && static_cast<std::size_t>(edit.value) < kArrangements.size())
          current().arrangement = kArrangements[static_cast<std::size_t>(edit.value)];
        redraw();
        return;
      case Field::kZoom:
        setZoom(edit.value);
        return;
      case Field::kPalette:
        if (edit.value >= 0 && edit.value <= 2)
          setPaletteSource(static_cast<PaletteSource>(edit.value));
        else
          redraw();
        return;
      case Field::kFreeRanges: {
        const std::optional<std::vector<ByteRange>> ranges = parseFreeRanges(edit.text);
        if (!ranges)
          ui.showError("Free ranges: '" + edit.text +
                       "' is not a list of ranges A-B (file offsets, the end exclusive; decimal, "
                       "0x or $ hexadecimal)");
        else
          settings.freeRanges = *ranges;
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

  // --- finding ----------------------------------------------------------------

  // Edit > Offer free space: the image's free runs, to tick; the ticked ones
  // join the free ranges.
  void offerFree() {
    if (!doc) return;
    const std::vector<FreeRun> runs = findFreeSpace(doc->image());
    const FreeSpaceOffer offer = offerFreeSpace(runs);
    if (runs.empty()) {
      ui.showInformation(offer.title, offer.message);
      return;
    }
    const std::optional<std::vector<bool>> ticks =
        ui.askChecks(offer.title, offer.message, offer.items);
    if (!ticks) return;
    const AcceptedFreeSpace accepted = acceptFreeSpace(settings.freeRanges, runs, *ticks);
    settings.freeRanges = accepted.ranges;
    saveSettings();
    finderNotice = "Free ranges: " + std::to_string(accepted.added) +
                   (accepted.added == 1 ? " run added" : " runs added");
    if (accepted.leftOut > 0)
      *finderNotice += ", " + std::to_string(accepted.leftOut) +
                       " ticked left out (they overlap ranges given, or the list is full)";
    redraw();
  }

  // The offsets of the palettes found in the image as edited (as read when
  // it is not open for editing).
  const std::vector<std::int64_t>& foundPalettes() {
    const auto madeFor = std::tuple(imageGeneration, doc ? doc->revision() : std::uint64_t{0});
    if (palettesFoundFor != madeFor) {
      palettesFound.clear();
      if (doc)
        palettesFound = foundPaletteOffsets(doc->image());
      else if (image->size() <= kMaxEditedImage)
        palettesFound =
            foundPaletteOffsets(image->readBytes(0, static_cast<std::size_t>(image->size())));
      palettesFoundFor = madeFor;
    }
    return palettesFound;
  }

  // The palette offset on to the next found palette (or back), from another
  // source to the first (or the last).
  void stepFoundPalette(int direction) {
    if (!image) return;
    const PaletteChoice& p = current().palette;
    const std::int64_t at =
        p.source == PaletteSource::kImage
            ? static_cast<std::int64_t>(std::min<std::uint64_t>(p.imageOffset, INT64_MAX))
            : (direction > 0 ? -1 : INT64_MAX);
    const std::vector<std::int64_t>& found = foundPalettes();
    const std::optional<std::int64_t> to = stepFoundOffset(found, at, direction);
    if (!to) {
      ui.setStatusText(found.empty()
                           ? "No palette found: no run of 15-bit colours outside the table and "
                             "its blocks"
                           : std::string(direction > 0 ? "No found palette after "
                                                       : "No found palette before ") +
                                 formatDollarHex(static_cast<std::uint64_t>(at)));
      return;
    }
    const auto index = static_cast<std::size_t>(std::ranges::find(found, *to) - found.begin());
    setPaletteOffset(*to);
    finderNotice = "Found palette " + std::to_string(index + 1) + " of " +
                   std::to_string(found.size()) + " at " +
                   formatDollarHex(static_cast<std::uint64_t>(*to));
    updateStatus();
  }

  // View > Colour swatches: on in raw mode (the view goes there), or off.
  void toggleSwatches() {
    if (!image) return;
    if (swatchView()) {
      swatches = false;
      redraw();
      return;
    }
    swatches = true;
    if (mode != Mode::kRaw) {
      showRaw();
      return;
    }
    redraw();
  }

  // The status bar over the swatches: the word under the mouse.
  std::string swatchText() {
    std::string text = "Raw bytes as 15-bit colours";
    const ViewBytes shownBytes = viewBytes();
    const std::optional<std::size_t> byte =
        mouse ? swatchByteAt(layout(), mouse->first, mouse->second) : std::nullopt;
    if (!byte || *byte >= shownBytes.bytes.size())
      return text + " · " + std::to_string(layout().tilesPerRow) + " a row · offset " +
             formatDollarHex(current().offset) + " of " + formatDollarHex(dataSize()) +
             " · a click takes the palette from a swatch";
    text += " · offset " + formatDollarHex(shownBytes.offset + *byte);
    if (*byte + 1 >= shownBytes.bytes.size()) return text + " · one byte, no colour";
    const auto word =
        static_cast<std::uint16_t>(shownBytes.bytes[*byte] | shownBytes.bytes[*byte + 1] << 8);
    text += " · word " + formatColourWord(word);
    if ((word & 0x8000) != 0) return text + " · top bit set: no 15-bit colour";
    const Rgb c = swatchColour(word);
    return text + " · colour " + colourText(c);
  }

  // A click on the swatches takes the palette from there; on the strip, the
  // width under it.
  void finderClick(int x, int y) {
    if (widthStrip) {
      const std::optional<std::size_t> panel = stripPanelAt(stripPanels, x, y);
      if (panel) takeStripWidth(*panel);
      return;
    }
    const std::optional<std::size_t> byte = swatchByteAt(layout(), x, y);
    const ViewBytes shownBytes = viewBytes();
    if (!byte || *byte >= shownBytes.bytes.size()) return;
    setPaletteOffset(static_cast<std::int64_t>(shownBytes.offset + *byte));
  }

  // The likely widths of the entry or the block shown, from the view's
  // offset on (none in raw mode, for a failing entry or too few tiles).
  const std::vector<WidthGuess>* likelyWidthsNow() {
    if (!showsTiles() || mode == Mode::kRaw || entryFailed()) return nullptr;
    const ViewSettings& v = current();
    const auto madeFor = std::tuple(imageGeneration, doc ? doc->revision() : std::uint64_t{0},
                                    static_cast<int>(mode), entry.value_or(0),
                                    loose ? loose->offset : 0, v.offset, v.format);
    if (widthsFoundFor != madeFor) {
      widthsFound = likelyWidths(viewBytes().bytes, v.format);
      widthsFoundFor = madeFor;
    }
    return widthsFound.empty() ? nullptr : &widthsFound;
  }

  const std::vector<WidthGuess>* likelyWidthsOrSayWhy() {
    const std::vector<WidthGuess>* guesses = likelyWidthsNow();
    if (!guesses)
      ui.setStatusText(
          "No likely widths: they are guessed for an entry or a block of two tiles or more");
    return guesses;
  }

  std::size_t tilesShown() {
    const std::size_t size = tileBytes(current().format);
    return (viewBytes().bytes.size() + size - 1) / size;
  }

  // The next likely width (or the one before), without the strip.
  void stepLikelyWidth(int direction) {
    if (widthStrip) {
      moveStripChoice(direction);
      return;
    }
    const std::vector<WidthGuess>* guesses = likelyWidthsOrSayWhy();
    if (!guesses) return;
    const unsigned now = layout().tilesPerRow;
    const std::optional<unsigned> to =
        studio::stepLikelyWidth(*guesses, widthStepped == now ? now : 0, direction);
    if (!to) {
      ui.setStatusText(std::string(direction > 0 ? "No likely width after this one"
                                                 : "No likely width before this one") +
                       " (" + std::to_string(guesses->size()) + " in all)");
      return;
    }
    const auto at = std::ranges::find(*guesses, *to, &WidthGuess::tilesPerRow);
    const WidthGuess guess = *at;
    const auto index = static_cast<std::size_t>(at - guesses->begin());
    const std::size_t count = guesses->size();
    setTilesPerRow(static_cast<int>(*to));
    widthStepped = *to;
    finderNotice = "Likely width " + std::to_string(index + 1) + " of " + std::to_string(count) +
                   ": " + likelyWidthText(guess, tilesShown());
    updateStatus();
  }

  // View > Likely widths: the strip on (chosen: the width shown, when it is
  // among them) or off.
  void toggleWidthStrip() {
    if (widthStrip) {
      widthStrip = false;
      redraw();
      return;
    }
    const std::vector<WidthGuess>* guesses = likelyWidthsOrSayWhy();
    if (!guesses) return;
    const auto at = std::ranges::find(*guesses, layout().tilesPerRow, &WidthGuess::tilesPerRow);
    stripChoice = at == guesses->end() ? 0 : static_cast<std::size_t>(at - guesses->begin());
    widthStrip = true;
    redraw();
  }

  void drawStrip(const std::array<Pixel, 256>& lookup) {
    const std::vector<WidthGuess>& guesses = *likelyWidthsNow();
    std::vector<unsigned> widths;
    for (const WidthGuess& g : guesses) widths.push_back(g.tilesPerRow);
    stripPanels = layoutWidthStrip(widths, tilesShown(), layout().zoom, viewWidth, viewHeight);
    stripChoice = std::min(stripChoice, stripPanels.size() - 1);
    drawWidthStrip(viewBytes().bytes, layout().format, layout().zoom, stripPanels, lookup,
                   stripChoice, view);
  }

  std::string stripText() {
    const std::vector<WidthGuess>& guesses = *likelyWidthsNow();
    std::size_t shownAt = stripChoice;
    if (mouse)
      if (const std::optional<std::size_t> panel =
              stripPanelAt(stripPanels, mouse->first, mouse->second))
        shownAt = *panel;
    return "Likely widths · " + std::to_string(shownAt + 1) + " of " +
           std::to_string(stripPanels.size()) + ": " +
           likelyWidthText(guesses[std::min(shownAt, guesses.size() - 1)], tilesShown()) +
           " · Left, Right choose; Enter or a click takes it; Esc goes back";
  }

  void moveStripChoice(int direction) {
    if (stripPanels.empty()) return;
    if (direction < 0 && stripChoice > 0) --stripChoice;
    if (direction > 0 && stripChoice + 1 < stripPanels.size()) ++stripChoice;
    redraw();
  }

  void takeStripWidth(std::size_t panel) {
    if (panel >= stripPanels.size()) return;
    widthStrip = false;
    setTilesPerRow(static_cast<int>(stripPanels[panel].tilesPerRow));
  }

  // The strip's own keys; the others leave it be (false) or are ignored.
  bool stripKey(const KeyEvent& k) {
    switch (k.key) {
      case Key::kLeft:
      case Key::kRight:
        moveStripChoice(k.key == Key::kRight ? 1 : -1);
        return true;
      case Key::kEnter:
        takeStripWidth(stripChoice);
        return true;
      case Key::kEscape:
        widthStrip = false;
        redraw();
        return true;
      default:
        return false;
    }
  }

  void wheel(int steps, unsigned modifiers) {
    if ((modifiers & kCtrl) != 0) {
      setZoom(static_cast<int>(settings.zoom) + steps);
      return;
    }
    step(-steps * kWheelRows * rowBytes());
  }

  void scrolled(int position) {
    if (!showsTiles()) return;
    const std::int64_t row = rowBytes();
    const std::int64_t phase = static_cast<std::int64_t>(current().offset) % row;
    setOffset(phase + std::int64_t{std::max(position, 0)} * row);
  }
};

StudioPresenter::StudioPresenter(StudioUi& ui, StudioOptions options)
    : ui_(ui), state_(std::make_unique<State>(ui, std::move(options))) {}

StudioPresenter::~StudioPresenter() = default;

void StudioPresenter::onStarted() {
  ui_.setListColumns({{"#", true},
                      {"Pointer", false},
                      {"Block", false},
                      {"Shares with", false},
                      {"Block size", true},
                      {"Size", true}});
  state_->loadRecent();
  state_->updateTitle();
  state_->updateList();
  state_->redraw();
  if (state_->options.openAtStart) openImage(*state_->options.openAtStart);
}

bool StudioPresenter::onKey(const KeyEvent& key) {
  return state_->key(key);
}

void StudioPresenter::onViewResized(unsigned width, unsigned height) {
  state_->viewWidth = width;
  state_->viewHeight = height;
  state_->redraw();
}

void StudioPresenter::onPaletteBarResized(unsigned width, unsigned height) {
  state_->barWidth = width;
  state_->barHeight = height;
  state_->drawBar();
}

void StudioPresenter::onViewMouseMove(int x, int y, unsigned) {
  if (!state_->pressed) state_->strokeNotice.reset();
  state_->finderNotice.reset();
  state_->mouse = std::make_pair(x, y);
  state_->mapMouse.reset();  // the mouse left the image map, whether it was told or not
  state_->mouseDrag(x, y);
  state_->updateStatus();
  state_->drawBar();
}

void StudioPresenter::onViewMouseLeave() {
  state_->mouse.reset();
  state_->updateStatus();
  state_->drawBar();
}

void StudioPresenter::onViewMouseDown(int x, int y, int button, unsigned modifiers) {
  onViewMouseMove(x, y, modifiers);
  state_->mouseDown(x, y, button);
}

void StudioPresenter::onViewMouseUp(int x, int y, int button, unsigned) {
  state_->mouseUp(x, y, button);
}

void StudioPresenter::onViewWheel(int, int, int steps, unsigned modifiers) {
  state_->wheel(steps, modifiers);
}

void StudioPresenter::onPaletteBarClick(int x, int y, int button, unsigned) {
  // A click chooses the index the tools draw with.
  const std::optional<unsigned> index =
      paletteIndexAt(state_->inUse.size(), state_->barWidth, state_->barHeight, x, y);
  if (button == 1 && index) state_->editColour(*index);  // the right button edits it
  if (button != 0 || !index) return;
  state_->drawIndex = static_cast<std::uint8_t>(*index);
  state_->updateStatus();
}

void StudioPresenter::onPaletteBarDoubleClick(int x, int y) {
  const std::optional<unsigned> index =
      paletteIndexAt(state_->inUse.size(), state_->barWidth, state_->barHeight, x, y);
  if (index) state_->editColour(*index);
}

void StudioPresenter::onImageMapResized(unsigned width, unsigned height) {
  state_->mapWidth = width;
  state_->mapHeight = height;
  state_->drawMap();
}

void StudioPresenter::onImageMapClick(int x, int, int button, unsigned) {
  state_->mapClick(x, button);
}

void StudioPresenter::onImageMapMouseMove(int x, int) {
  state_->mapMouse = x;
  state_->updateStatus();
}

void StudioPresenter::onImageMapMouseLeave() {
  state_->mapMouse.reset();
  state_->updateStatus();
}

void StudioPresenter::onScrolled(int position) {
  state_->scrolled(position);
}

void StudioPresenter::onEntrySelected(std::size_t row) {
  state_->selectEntry(row);
}

void StudioPresenter::onCommand(Command command) {
  state_->command(command);
}

void StudioPresenter::onRecentFile(std::size_t index) {
  if (index < state_->recent.size()) openImage(std::string(state_->recent[index]));
}

void StudioPresenter::onFieldEdited(Field field, const FieldEdit& edit) {
  state_->field(field, edit);
}

void StudioPresenter::onFilesDropped(const std::vector<std::string>& paths) {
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
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
    return std::string(config) + "/rxk-studio";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.config/rxk-studio";
  return {};
#endif
}

}  // namespace rxk::studio
