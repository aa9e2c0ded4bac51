/*
 * Keeps what the view shows and from where: the raw image, an entry, a loose block or a found one,
 * each with its own format, offset and palette. The mode decides which settings current() hands
 * out and which bytes dataSize() and viewBytes() use; layout() turns those settings into a clamped
 * layout for drawing, scrolling and hit-testing. Moves through the data go through setOffset(),
 * which holds the offset inside it. start() needs an open image and replaces all earlier state,
 * and resize() must have given the view's size before pages or shown bytes are computed.
 */
#include "studio/view_state.h"

#include <algorithm>
#include <climits>

#include "extract/tiles/palette.h"
#include "studio/swatch_view.h"

namespace rxk::studio {
namespace {

// The largest offset is the last byte, not the end: for a size of 100, 250 becomes 99. Empty data
// gives 0. The size is capped before the cast, so a huge one cannot turn negative.
std::int64_t clampOffset(std::int64_t offset, std::uint64_t size) {
  if (offset < 0 || size == 0) return 0;
  const auto last = static_cast<std::int64_t>(std::min<std::uint64_t>(size - 1, INT64_MAX));
  return std::min(offset, last);
}

}  // namespace

// A format not in the list gives the list's size, one past the last valid index.
std::size_t indexOfFormat(TileFormat format) {
  return static_cast<std::size_t>(std::find(kTileFormats.begin(), kTileFormats.end(), format) -
                                  kTileFormats.begin());
}

// Mode and entry live outside `settings_` while the view is in use and are written back here, so
// read the settings to be kept through this method. Entry 0 stands for none. Loose and found views
// are not recorded; they are kept as not raw.
const ImageSettings& ViewState::settingsToKeep() {
  settings_.rawMode = mode_ == ViewMode::kRaw;
  settings_.entry = entry_ ? document_.entryNumber(*entry_) : 0;
  return settings_;
}

void ViewState::start(ImageSettings settings) {
  settings_ = std::move(settings);
  loose_.reset();
  found_.reset();
  foundViews_.clear();
  // The palette of the entry shown when the image was left is the last one
  // chosen that the settings know.
  const auto shownLast = settings_.entries.find(settings_.entry);
  // Taken from the kept entry number before that number is checked against the image, so the
  // palette carries over even if the entry is no longer there.
  lastPalette_ = shownLast != settings_.entries.end() ? shownLast->second.palette : PaletteChoice{};
  const std::size_t count = document_.image()->entries().size();
  // An image without entries can only be shown raw, whatever was kept.
  mode_ = settings_.rawMode || count == 0 ? ViewMode::kRaw : ViewMode::kEntries;
  entry_.reset();
  if (count > 0) {
    const int wanted = settings_.entry;
    // The kept number counts from 1 and the index from 0. A number outside the list, including 0
    // for none, selects the first entry.
    entry_ = wanted >= 1 && static_cast<std::size_t>(wanted) <= count
                 ? static_cast<std::size_t>(wanted - 1)
                 : 0;
  }
}

void ViewState::clear() {
  loose_.reset();
  found_.reset();
  foundViews_.clear();
  lastPalette_ = PaletteChoice{};
  entry_.reset();
  settings_ = ImageSettings{};
  mode_ = ViewMode::kEntries;
}

void ViewState::showEntries() {
  mode_ = ViewMode::kEntries;
  if (!entry_) entry_ = 0;
}

void ViewState::showRaw() {
  mode_ = ViewMode::kRaw;
}

void ViewState::selectEntry(std::size_t index) {
  mode_ = ViewMode::kEntries;
  entry_ = index;
}

// Starts from a copy of the raw view's settings, at the block's first byte. Being a copy, it can
// change without moving the raw view.
void ViewState::showLoose(LooseBlock block) {
  ViewSettings v = settings_.raw;
  v.offset = 0;
  loose_ = std::move(block);
  looseView_ = v;
  mode_ = ViewMode::kLoose;
}

void ViewState::showFound(int number) {
  // Settings are made on the first visit only, so coming back to a number finds its offset and
  // format as they were left. start() and clear() drop them.
  if (!foundViews_.contains(number)) {
    ViewSettings v = settings_.raw;
    v.offset = 0;
    foundViews_[number] = v;
  }
  found_ = number;
  mode_ = ViewMode::kFound;
}

// Returns a reference that the setters write through, so it decides what a change applies to.
// Asking for an entry not seen before adds its settings, with the last chosen palette in place of
// the default. Without an image or a selected entry the raw settings stand in.
ViewSettings& ViewState::current() {
  if (!document_.image() || mode_ == ViewMode::kRaw) return settings_.raw;
  if (mode_ == ViewMode::kLoose) return looseView_;
  if (mode_ == ViewMode::kFound) return foundViews_[found_.value_or(0)];
  if (!entry_) return settings_.raw;
  const auto [at, added] = settings_.entries.try_emplace(document_.entryNumber(*entry_));
  if (added) at->second.palette = lastPalette_;
  return at->second;
}

// Clamps a copy and leaves the stored settings alone, so values out of range cannot reach the
// drawing code. Swatches are laid out as 8x8 because they have no sprites; this also makes
// pageRows() count single rows for them.
ViewLayout ViewState::layout() {
  const ViewSettings& v = current();
  ViewLayout l;
  l.format = v.format;
  l.tilesPerRow = std::clamp(v.tilesPerRow, 1u, kMaxViewTilesPerRow);
  l.arrangement = swatchView() ? TileArrangement::k8x8 : v.arrangement;
  l.zoom = std::clamp(settings_.zoom, kMinZoom, kMaxZoom);
  l.grid = settings_.grid;
  return l;
}

// Must be true before viewBytes() goes on, as it relies on an image and, in entry mode, on a
// selected entry.
bool ViewState::showsTiles() const {
  return document_.image() && (mode_ != ViewMode::kEntries || entry_) &&
         (mode_ != ViewMode::kFound || !foundBytes().empty());
}

std::span<const std::uint8_t> ViewState::foundBytes() const {
  const EditDocument* edits = document_.edits();
  if (!edits || !found_) return {};
  return edits->bytes(EditTarget::ofFound(*found_)).value_or(std::span<const std::uint8_t>());
}

bool ViewState::entryFailed() const {
  return document_.image() && mode_ == ViewMode::kEntries && entry_ &&
         document_.image()->entries().view(*entry_).failure;
}

std::uint64_t ViewState::dataSize() const {
  const StudioImage* image = document_.image();
  if (!image) return 0;
  switch (mode_) {
    case ViewMode::kRaw:
      return image->size();
    case ViewMode::kLoose:
      return loose_ ? loose_->bytes.size() : 0;
    case ViewMode::kFound:
      return foundBytes().size();
    case ViewMode::kEntries:
      return entry_ ? document_.entryBytes(*entry_).size() : 0;
  }
  return 0;
}

// In raw mode only the bytes the view's height needs are returned; the other modes return all from
// the offset to the end. With edits present the raw bytes come from the edited image, so changes
// show at once. Otherwise they are read into `shown_`, and the span returned is valid only until
// that is filled again.
ViewBytes ViewState::viewBytes() {
  if (!showsTiles()) return {};
  // An offset past the end becomes the end, which makes the later subspan empty instead of out of
  // range.
  const std::uint64_t offset = std::min<std::uint64_t>(current().offset, dataSize());
  if (mode_ == ViewMode::kRaw) {
    const std::size_t count =
        swatchView() ? swatchBytesShown(layout(), height_) : bytesShown(layout(), height_);
    if (const EditDocument* edits = document_.edits()) {
      const std::span<const std::uint8_t> all(edits->image());
      const auto at = static_cast<std::size_t>(std::min<std::uint64_t>(offset, all.size()));
      return {all.subspan(at, std::min(count, all.size() - at)), at};
    }
    shown_ = document_.image()->readBytes(offset, count);
    return {shown_, offset};
  }
  const std::span<const std::uint8_t> all =
      mode_ == ViewMode::kLoose   ? std::span<const std::uint8_t>(loose_->bytes)
      : mode_ == ViewMode::kFound ? foundBytes()
                                  : document_.entryBytes(*entry_);
  return {all.subspan(static_cast<std::size_t>(offset)), offset};
}

// A row of sprites is the unit: 16 tiles a row of 16x16 sprites at 32 bytes a tile make 16 * 2 *
// 32 = 1024 bytes.
std::int64_t ViewState::rowBytes() {
  const ViewLayout l = layout();
  if (swatchView()) return static_cast<std::int64_t>(swatchRowBytes(l));
  return static_cast<std::int64_t>(tilesPerSpriteRow(l) * tileBytes(l.format));
}

std::int64_t ViewState::tileStep() {
  return swatchView() ? static_cast<std::int64_t>(kSwatchBytes) : tileBytes(current().format);
}

// Counts rows of sprites shown in full, but at least one, so that paging always moves. At zoom 1 a
// height of 100 shows 12 full rows of cells, which is 6 rows of 16x16 sprites.
std::int64_t ViewState::pageRows() {
  const ViewLayout l = layout();
  const auto rows =
      static_cast<std::int64_t>(fullRowsShown(l, height_) / spriteRows(l.arrangement));
  return std::max<std::int64_t>(1, rows);
}

// Scrolls in whole rows while keeping the phase, the offset's remainder within a row, since data
// need not start on a row boundary. With 1000 bytes, rows of 256 and offset 300, the phase is 44,
// there are (1000 - 44 + 255) / 256 = 4 rows, and the position is 1. With a page of 2 the maximum
// is 2.
ScrollPlace ViewState::scroll() {
  const std::uint64_t size = dataSize();
  const std::int64_t row = rowBytes();
  if (!showsTiles() || size == 0 || row <= 0) return {0, 0, 1};
  const auto offset = static_cast<std::int64_t>(current().offset);
  const std::int64_t phase = offset % row;
  // Half of INT64_MAX leaves room for adding the row without overflow.
  const std::int64_t rows =
      (static_cast<std::int64_t>(std::min<std::uint64_t>(size, INT64_MAX / 2)) - phase + row - 1) /
      row;
  const std::int64_t page = pageRows() * spriteRows(layout().arrangement) > 0 ? pageRows() : 1;
  const std::int64_t maximum = std::max<std::int64_t>(0, rows - page);
  // The offset can be nearer the end than the last full page; the position then stays at the
  // maximum.
  const std::int64_t position = std::min((offset - phase) / row, maximum);
  return {static_cast<int>(std::min<std::int64_t>(position, INT_MAX)),
          static_cast<int>(std::min<std::int64_t>(maximum, INT_MAX)),
          static_cast<int>(std::min<std::int64_t>(page, INT_MAX))};
}

void ViewState::resize(unsigned width, unsigned height) {
  width_ = width;
  height_ = height;
}

std::optional<ViewPoint> ViewState::hovered() {
  if (!mouse_ || !showsTiles() || !showsEditableTiles()) return std::nullopt;
  const std::optional<ViewPoint> point = pointAt(layout(), mouse_->first, mouse_->second);
  // pointAt knows the cells but not the view's size, so points outside the view are ruled out
  // here.
  if (!point || mouse_->first >= static_cast<int>(width_) ||
      mouse_->second >= static_cast<int>(height_))
    return std::nullopt;
  return point;
}

// The point's tile and viewBytes() both count from the first byte shown, so they fit together
// without adding the offset. A cell past the data has a point but no index.
std::optional<unsigned> ViewState::hoveredIndex() {
  const std::optional<ViewPoint> point = hovered();
  if (!point) return std::nullopt;
  const std::span<const std::uint8_t> bytes = viewBytes().bytes;
  if (point->tileByte >= bytes.size()) return std::nullopt;
  return pixelIndex(bytes, layout().format, point->tile, point->pixelX, point->pixelY);
}

// Brings the current settings back into range. The palette row depends on the format: row 40 is
// valid at 2 bits a pixel, but at 4 bits it becomes 15.
void ViewState::clamp() {
  ViewSettings& v = current();
  v.offset = static_cast<std::uint64_t>(clampOffset(
      static_cast<std::int64_t>(std::min<std::uint64_t>(v.offset, INT64_MAX)), dataSize()));
  v.tilesPerRow = std::clamp(v.tilesPerRow, 1u, kMaxViewTilesPerRow);
  const unsigned bits = bitsPerPixel(v.format);
  if (bits < 8) v.palette.row = std::min(v.palette.row, paletteRows(bits) - 1);
  settings_.zoom = std::clamp(settings_.zoom, kMinZoom, kMaxZoom);
}

void ViewState::setOffset(std::int64_t offset) {
  current().offset = static_cast<std::uint64_t>(clampOffset(offset, dataSize()));
}

bool ViewState::step(std::int64_t bytes) {
  if (!showsTiles()) return false;
  const auto offset = static_cast<std::int64_t>(current().offset);
  if (bytes < 0 && offset + bytes < 0) {
    setOffset(offset % (-bytes));
    return true;
  }
  const std::int64_t target = offset + bytes;
  // A step forward that would start at or past the end is refused and the offset stays: from 800
  // in 1000 bytes, 256 more would be 1056.
  if (bytes > 0 && static_cast<std::uint64_t>(target) >= dataSize()) return false;
  setOffset(target);
  return true;
}

// Puts the last row at the bottom of the page and keeps the phase. With 1000 bytes, rows of 256
// and phase 44, the last row starts at 44 + 955 / 256 * 256 = 812, so a page of 2 rows starts at
// 556. Data shorter than a page starts at the phase.
void ViewState::goEnd() {
  const std::int64_t row = rowBytes();
  const auto size = static_cast<std::int64_t>(std::min<std::uint64_t>(dataSize(), INT64_MAX));
  const auto offset = static_cast<std::int64_t>(current().offset);
  const std::int64_t phase = offset % row;
  const std::int64_t lastRow = phase + (size - 1 - phase) / row * row;
  setOffset(std::max(phase, lastRow - (pageRows() - 1) * row));
}

// The reverse of scroll(): with phase 44 and rows of 256, position 1 is offset 300.
void ViewState::scrollTo(int position) {
  const std::int64_t row = rowBytes();
  const std::int64_t phase = static_cast<std::int64_t>(current().offset) % row;
  setOffset(phase + std::int64_t{std::max(position, 0)} * row);
}

void ViewState::setFormat(TileFormat format) {
  current().format = format;
  // The new depth may have fewer palette rows than the old one.
  clamp();
}

void ViewState::cycleFormat(int by) {
  const auto n = static_cast<int>(kTileFormats.size());
  const int at = static_cast<int>(indexOfFormat(current().format));
  // The remainder of a negative number is negative in C++, so `n` is added and the remainder taken
  // again: with 5 formats, one back from 0 gives -1, then 4.
  setFormat(kTileFormats[static_cast<std::size_t>(((at + by) % n + n) % n)]);
}

void ViewState::setTilesPerRow(int tiles) {
  // Clamped while still signed, as a negative number cast first would become a huge count.
  current().tilesPerRow =
      static_cast<unsigned>(std::clamp(tiles, 1, static_cast<int>(kMaxViewTilesPerRow)));
}

void ViewState::setArrangement(int index) {
  if (index >= 0 && static_cast<std::size_t>(index) < kArrangements.size())
    current().arrangement = kArrangements[static_cast<std::size_t>(index)];
}

void ViewState::setZoom(int zoom) {
  settings_.zoom = static_cast<unsigned>(
      std::clamp(zoom, static_cast<int>(kMinZoom), static_cast<int>(kMaxZoom)));
}

// 16 columns are 128 pixels at zoom 1, so a width of 700 gives zoom 5. A view narrower than its
// cells gives 0, which setZoom() raises to the least zoom.
void ViewState::zoomToFit() {
  const unsigned cells = viewColumns(layout()) * kTileSide;
  setZoom(static_cast<int>(width_ / cells));
}

// Also switches the source to the image, so one must be open. The offset is held within the whole
// image, not the data of the current view.
void ViewState::setPaletteOffset(std::int64_t offset) {
  PaletteChoice& p = current().palette;
  p.source = PaletteSource::kImage;
  p.imageOffset = static_cast<std::uint64_t>(clampOffset(offset, document_.image()->size()));
  paletteChosen();
}

bool ViewState::stepPalette(std::int64_t bytes) {
  const PaletteChoice& p = current().palette;
  const auto at = static_cast<std::int64_t>(std::min<std::uint64_t>(p.imageOffset, INT64_MAX));
  // From another source, the first step only switches to the image at the remembered offset; later
  // steps move it.
  if (p.source != PaletteSource::kImage) {
    setPaletteOffset(at);
    return true;
  }
  if (at + bytes < 0) return false;
  setPaletteOffset(at + bytes);
  return true;
}

bool ViewState::setPaletteRow(int row) {
  const unsigned bits = bitsPerPixel(current().format);
  // At 8 bits a pixel the palette has a single row, so there is nothing to choose.
  if (bits >= 8) return false;
  current().palette.row =
      static_cast<unsigned>(std::clamp(row, 0, static_cast<int>(paletteRows(bits) - 1)));
  paletteChosen();
  return true;
}

}  // namespace rxk::studio
