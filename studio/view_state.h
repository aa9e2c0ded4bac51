// What the view shows and how: the mode (the table's entries, the file's
// raw bytes, or a block decoded at an offset), the entry, each view's
// offset, tile format, layout and palette choice, the zoom and the grid
// (the image's settings), the view's size, the mouse over it and the
// scroll bar's place. It reads the open image and its edits (the document)
// and changes nothing there; what it is told to do it keeps in range.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "studio/studio_document.h"
#include "studio/studio_settings.h"
#include "studio/tile_view.h"

namespace rxk::studio {

enum class ViewMode { kEntries, kRaw, kLoose, kFound };

// The bytes the view shows and where they start: in the entry, the file or
// the block.
struct ViewBytes {
  std::span<const std::uint8_t> bytes;
  std::uint64_t offset = 0;
};

// The scroll bar: the row shown first, the last such row, a page's rows.
struct ScrollPlace {
  int position = 0;
  int maximum = 0;
  int page = 1;
};

class ViewState {
 public:
  explicit ViewState(const StudioDocument& document) : document_(document) {}

  // The image's settings: each view's, the zoom, the grid, the free ranges.
  ImageSettings& settings() { return settings_; }
  const ImageSettings& settings() const { return settings_; }
  // The settings as they are to be kept: with the mode and the entry.
  const ImageSettings& settingsToKeep();

  // A newly opened image's view, as its settings say; the view of none.
  void start(ImageSettings settings);
  void clear();

  ViewMode mode() const { return mode_; }
  std::optional<std::size_t> entry() const { return entry_; }
  const std::optional<LooseBlock>& loose() const { return loose_; }
  void showEntries();  // the entry selected before, or the first
  void showRaw();
  void selectEntry(std::size_t index);
  // The block decoded at an offset, shown as the raw view is set, from its
  // first byte.
  void showLoose(LooseBlock block);
  // A block the table does not name, by its number in the edits
  // (EditDocument::addFoundBlock): as the raw view is set when first shown,
  // from its first byte, then as it was left.
  void showFound(int number);
  std::optional<int> found() const { return mode_ == ViewMode::kFound ? found_ : std::nullopt; }

  // The settings of what the view shows (the raw view's without an entry).
  ViewSettings& current();
  ViewLayout layout();
  bool showsTiles() const;
  bool entryFailed() const;
  // The size of what the view steps through: the file, the entry or the block.
  std::uint64_t dataSize() const;

  // Which bytes the view shows: the one answer for everything that reads
  // them (the drawing, the status bar and the palette bar under the mouse,
  // Export view, the image map's marks, and the canvas the tools and Copy
  // work on). An entry: its bytes as edited, from the view's offset to its
  // end; raw bytes: the image's with the raw edits (the file's as read
  // without edits), from the offset on, as many as the view holds; a block
  // decoded at an offset: its bytes from the offset on. Nothing when the
  // view shows no tiles. The file's bytes read without edits are held until
  // the next call.
  ViewBytes viewBytes();

  // The raw bytes shown as 15-bit colour swatches (swatch_view.h), in raw
  // mode: each two bytes a cell, the arrangement 8x8; the tiles' points
  // (hovered) are none then.
  void setSwatches(bool on) { swatches_ = on; }
  bool swatchView() const { return document_.image() && mode_ == ViewMode::kRaw && swatches_; }
  // The strip of likely widths shown over the tiles (width_strip.h).
  void setWidthStrip(bool on) { widthStrip_ = on; }
  bool widthStrip() const { return widthStrip_; }
  // Whether what the view shows are its tiles as they are edited: neither
  // swatches nor the strip.
  bool showsEditableTiles() const { return !swatchView() && !widthStrip_; }

  // The bytes a step of one row moves (a row of swatches: two bytes a
  // cell), a step of one tile (one swatch), and rows of sprites a page
  // shows in full (at least one).
  std::int64_t rowBytes();
  std::int64_t tileStep();
  std::int64_t pageRows();
  ScrollPlace scroll();

  void resize(unsigned width, unsigned height);
  unsigned width() const { return width_; }
  unsigned height() const { return height_; }
  void setMouse(std::optional<std::pair<int, int>> at) { mouse_ = at; }
  const std::optional<std::pair<int, int>>& mouse() const { return mouse_; }
  // The pixel under the mouse, when it is over tiles.
  std::optional<ViewPoint> hovered();
  // The palette index there, when a byte holds it.
  std::optional<unsigned> hoveredIndex();

  // Keeps the offset inside the data, the tiles a row and the row in range.
  void clamp();
  void setOffset(std::int64_t offset);
  // A step of `bytes` from the offset (back as far as whole steps go,
  // keeping the phase; not past the end). False when the view stays.
  bool step(std::int64_t bytes);
  // The last page, keeping the phase within a row.
  void goEnd();
  // The row `position` of the scroll bar, keeping the phase within a row.
  void scrollTo(int position);
  void setFormat(TileFormat format);
  void cycleFormat(int by);
  void setTilesPerRow(int tiles);
  void setArrangement(int index);  // an index of kArrangements
  void setZoom(int zoom);
  void zoomToFit();
  void toggleGrid() { settings_.grid = !settings_.grid; }
  // The palette read from the image at `offset` (kept inside the image).
  void setPaletteOffset(std::int64_t offset);
  // A step of the palette's offset; the first shows the colours where the
  // offset stands. False when the palette stays.
  bool stepPalette(std::int64_t bytes);
  // False when the format has no rows of palette.
  bool setPaletteRow(int row);
  // The palette the view shows now is the one the user chose last: an entry
  // shown for the first time starts with it.
  void paletteChosen() { lastPalette_ = current().palette; }
  const PaletteChoice& lastPalette() const { return lastPalette_; }

 private:
  // The found block's bytes as edited; none without it.
  std::span<const std::uint8_t> foundBytes() const;

  const StudioDocument& document_;
  ImageSettings settings_;
  ViewMode mode_ = ViewMode::kEntries;
  std::optional<std::size_t> entry_;  // the entry shown in block mode
  std::optional<LooseBlock> loose_;   // the block decoded at an offset
  ViewSettings looseView_;
  std::optional<int> found_;  // the found block shown
  std::map<int, ViewSettings> foundViews_;
  PaletteChoice lastPalette_;  // what a new entry's view starts with
  unsigned width_ = 0;
  unsigned height_ = 0;
  std::optional<std::pair<int, int>> mouse_;
  std::vector<std::uint8_t> shown_;  // the file's bytes viewBytes last read
  bool swatches_ = false;
  bool widthStrip_ = false;
};

// The arrangements the view offers, in the field's order.
inline constexpr std::array kArrangements{TileArrangement::k8x8, TileArrangement::k8x16,
                                          TileArrangement::k16x16};

std::size_t indexOfFormat(TileFormat format);

}  // namespace rxk::studio
