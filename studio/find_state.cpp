/*
 * Runs the finders on the open image and words what they found. Palettes and width guesses are
 * kept with the key they were made for, and made anew on the next request once the key differs.
 * The step methods return where to go and leave the result, or the reason for none, in notice_;
 * moving the view is the caller's part. The strip has an order: openStrip sets choice_ and the
 * view's flag, drawStrip lays out panels_, and the text, the choice and the hit test then read
 * those panels.
 */
#include "studio/find_state.h"

#include <algorithm>
#include <climits>

#include "extract/common/number_text.h"
#include "extract/find/block_scan.h"
#include "extract/find/image_areas.h"
#include "extract/rom/pointer_table.h"
#include "extract/tiles/palette.h"
#include "studio/colour_word.h"
#include "studio/edit/edit_document.h"
#include "studio/image_finds.h"
#include "studio/studio_menus.h"
#include "studio/swatch_view.h"

namespace rxk::studio {
namespace {

std::string dollar(std::int64_t offset) {
  return formatDollarHex(static_cast<std::uint64_t>(offset));
}

std::string colourText(const Rgb& c) {
  return "#" + hexDigits(c.r, 2) + hexDigits(c.g, 2) + hexDigits(c.b, 2);
}

}  // namespace

std::vector<FreeRun> FindState::freeRuns() const {
  const EditDocument* edits = document_.edits();
  return edits ? findFreeSpace(edits->image()) : std::vector<FreeRun>{};
}

// The notice counts what was taken and what was not: of three ticked runs with one overlapping, it
// says 2 runs added, 1 ticked left out. The caller has to store the ranges returned; nothing is
// kept here but the notice.
std::vector<ByteRange> FindState::acceptRuns(std::span<const ByteRange> current,
                                             std::span<const FreeRun> runs,
                                             const std::vector<bool>& ticks) {
  const AcceptedFreeSpace accepted = acceptFreeSpace(current, runs, ticks);
  notice_ = "Free ranges: " + std::to_string(accepted.added) +
            (accepted.added == 1 ? " run added" : " runs added");
  if (accepted.leftOut > 0)
    *notice_ += ", " + std::to_string(accepted.leftOut) +
                " ticked left out (they overlap ranges given, or the list is full)";
  return accepted.ranges;
}

std::optional<std::int64_t> FindState::paletteStep(int direction) {
  const StudioImage* image = document_.image();
  if (!image) return std::nullopt;
  const auto madeFor = std::tuple(document_.generation(), document_.revision());
  // The scan covers the whole image, so it runs again only when another image is open or the
  // revision has moved on, not at each key press.
  if (palettesFor_ != madeFor) {
    palettes_.clear();
    // With edits the palettes come from the edited image; without them the document's bytes are
    // read, and only up to kMaxEditedImage.
    if (const EditDocument* edits = document_.edits())
      palettes_ = foundPaletteOffsets(edits->image());
    else if (image->size() <= kMaxEditedImage)
      palettes_ =
          foundPaletteOffsets(document_.bytesAt(0, static_cast<std::size_t>(image->size())));
    palettesFor_ = madeFor;
  }
  const PaletteChoice& p = view_.current().palette;
  // From a palette that is not in the image, the start is a place past either end: -1 going
  // forward, so that a palette at offset 0 still counts as after it, and INT64_MAX going back. An
  // image offset is capped at INT64_MAX before the cast, as a larger one would turn negative and
  // step from the wrong end.
  const std::int64_t at =
      p.source == PaletteSource::kImage
          ? static_cast<std::int64_t>(std::min<std::uint64_t>(p.imageOffset, INT64_MAX))
          : (direction > 0 ? -1 : INT64_MAX);
  const std::optional<std::int64_t> to = stepFoundOffset(palettes_, at, direction);
  if (!to) {
    notice_ =
        palettes_.empty()
            ? "No palette found: no run of 15-bit colours outside the table and its blocks"
            : std::string(direction > 0 ? "No found palette after " : "No found palette before ") +
                  dollar(at);
    return std::nullopt;
  }
  // The step returned an element of palettes_, so this search finds it; the list is in file order,
  // which makes the number a position in the file.
  const auto index =
      static_cast<std::size_t>(std::ranges::find(palettes_, *to) - palettes_.begin());
  notice_ = "Found palette " + std::to_string(index + 1) + " of " +
            std::to_string(palettes_.size()) + " at " + dollar(*to);
  return to;
}

// The key holds what the guesses depend on: the image and its revision, the mode, the entry or
// block, and the view's offset and format. A new input to likelyWidths has to join it, or stale
// guesses are returned. The pointer is to widths_, whose contents change when a later call guesses
// anew; an empty list is given as null, so callers may rely on at least one guess.
const std::vector<WidthGuess>* FindState::widths() {
  if (!view_.showsTiles() || view_.mode() == ViewMode::kRaw || view_.entryFailed()) return nullptr;
  const ViewSettings& v = view_.current();
  const auto madeFor = std::tuple(document_.generation(), document_.revision(),
                                  static_cast<int>(view_.mode()), view_.entry().value_or(0),
                                  view_.loose() ? view_.loose()->offset : 0, v.offset, v.format);
  if (widthsFor_ != madeFor) {
    widths_ = likelyWidths(view_.viewBytes().bytes, v.format);
    widthsFor_ = madeFor;
  }
  return widths_.empty() ? nullptr : &widths_;
}

const std::vector<WidthGuess>* FindState::widthsOrSayWhy() {
  const std::vector<WidthGuess>* guesses = widths();
  if (!guesses)
    notice_ = "No likely widths: they are guessed for an entry or a block of two tiles or more";
  return guesses;
}

// Rounds up, so that a last partial tile counts: with 32 bytes a tile, 33 bytes are 2 tiles.
std::size_t FindState::tilesShown() {
  const std::size_t size = tileBytes(view_.current().format);
  return (view_.viewBytes().bytes.size() + size - 1) / size;
}

std::optional<unsigned> FindState::widthStep(int direction) {
  const std::vector<WidthGuess>* guesses = widthsOrSayWhy();
  if (!guesses) return std::nullopt;
  const unsigned now = view_.layout().tilesPerRow;
  // 0 stands for a width that is not among the guesses, which starts from an end of the list. With
  // guesses 12, 8, 16 and 12 set by the keys, forward gives 8; had the user set 8 by hand,
  // stepped_ would differ and forward would give 12, the best. This works only if the caller sets
  // the returned width in the view.
  const std::optional<unsigned> to =
      stepLikelyWidth(*guesses, stepped_ == now ? now : 0, direction);
  if (!to) {
    notice_ = std::string(direction > 0 ? "No likely width after this one"
                                        : "No likely width before this one") +
              " (" + std::to_string(guesses->size()) + " in all)";
    return std::nullopt;
  }
  const auto at = std::ranges::find(*guesses, *to, &WidthGuess::tilesPerRow);
  notice_ = "Likely width " + std::to_string(at - guesses->begin() + 1) + " of " +
            std::to_string(guesses->size()) + ": " + likelyWidthText(*at, tilesShown());
  stepped_ = *to;
  return to;
}

bool FindState::openStrip() {
  const std::vector<WidthGuess>* guesses = widthsOrSayWhy();
  if (!guesses) return false;
  const auto at = std::ranges::find(*guesses, view_.layout().tilesPerRow, &WidthGuess::tilesPerRow);
  // A shown width that is not among the guesses leaves the first, the best one, chosen.
  choice_ = at == guesses->end() ? 0 : static_cast<std::size_t>(at - guesses->begin());
  view_.setWidthStrip(true);
  return true;
}

bool FindState::drawStrip(std::span<const Pixel, 256> colours, PixelBuffer& out) {
  const std::vector<WidthGuess>* guesses = widths();
  if (!guesses) {
    closeStrip();
    return false;
  }
  std::vector<unsigned> across;
  for (const WidthGuess& g : *guesses) across.push_back(g.tilesPerRow);
  const ViewLayout l = view_.layout();
  panels_ = layoutWidthStrip(across, tilesShown(), l.zoom, view_.width(), view_.height());
  // The choice may date from a longer list, as the guesses can change while the strip is open.
  choice_ = std::min(choice_, panels_.size() - 1);
  drawWidthStrip(view_.viewBytes().bytes, l.format, l.zoom, panels_, colours, choice_, out);
  return true;
}

std::string FindState::stripText() {
  const std::vector<WidthGuess>* guesses = widths();
  if (!guesses || panels_.empty()) return {};
  // The panel under the mouse is described without becoming the choice, so moving the mouse away
  // brings back the text of the chosen one.
  std::size_t shown = choice_;
  if (const auto& mouse = view_.mouse())
    if (const std::optional<std::size_t> panel = stripPanelAt(panels_, mouse->first, mouse->second))
      shown = *panel;
  // panels_ is from the last drawing, while widths() may just have guessed anew; the index is
  // limited so that it stays within the newer list.
  return "Likely widths · " + std::to_string(shown + 1) + " of " + std::to_string(panels_.size()) +
         ": " + likelyWidthText((*guesses)[std::min(shown, guesses->size() - 1)], tilesShown()) +
         " · Left, Right choose; Enter or a click takes it; Esc goes back";
}

// Stops at both ends instead of going round. Adding 1 on the left, not subtracting on the right,
// keeps an empty panels_ from wrapping below zero.
void FindState::moveChoice(int direction) {
  if (direction < 0 && choice_ > 0) --choice_;
  if (direction > 0 && choice_ + 1 < panels_.size()) ++choice_;
}

// None before the strip was first drawn, since openStrip chooses but lays out no panels.
std::optional<unsigned> FindState::chosenWidth() const {
  if (choice_ >= panels_.size()) return std::nullopt;
  return panels_[choice_].tilesPerRow;
}

std::optional<unsigned> FindState::widthAt(int x, int y) const {
  const std::optional<std::size_t> panel = stripPanelAt(panels_, x, y);
  if (!panel) return std::nullopt;
  return panels_[*panel].tilesPerRow;
}

void FindState::findBlocks() {
  EditDocument* edits = document_.edits();
  if (!edits) return;
  // Scans the image as read or last saved, not the edited one, so unsaved changes do not affect
  // what is found.
  const std::vector<std::uint8_t>& image = edits->savedImage();
  const std::vector<BlockCandidate> found = scanBlocks(image, areasInUse(image));
  const std::size_t before = edits->foundBlocks().size();
  // The limit is on the blocks of this scan, taken from the front, where the best are. Blocks
  // already listed are kept, so the number of new ones is taken from the list's growth and may be
  // smaller than the number found.
  for (std::size_t i = 0; i < found.size() && i < kMostFoundBlocks; ++i)
    edits->addFoundBlock(found[i].offset, found[i].packedLength, found[i].pointers, found[i].score);
  const std::size_t added = edits->foundBlocks().size() - before;
  notice_ = found.empty() ? std::string("No block found outside the table and its blocks")
                          : std::to_string(found.size()) +
                                (found.size() == 1 ? " block found" : " blocks found") +
                                " outside the table, best first after the entries" +
                                (found.size() > kMostFoundBlocks
                                     ? " (the best " + std::to_string(kMostFoundBlocks) + ")"
                                     : std::string()) +
                                "; " + std::to_string(added) + " new in the list";
}

std::vector<std::vector<std::string>> foundRows(const StudioDocument& document) {
  std::vector<std::vector<std::string>> rows;
  const EditDocument* edits = document.edits();
  if (!edits) return rows;
  const std::span<const EditDocument::FoundBlock> blocks = edits->foundBlocks();
  for (std::size_t n = 0; n < blocks.size(); ++n) {
    const EditDocument::FoundBlock& b = blocks[n];
    // The block's place in the list is its edit target, so rows must keep the order of
    // foundBlocks(). Bytes that cannot be had show as size 0.
    const auto bytes = edits->bytes(EditTarget::ofFound(static_cast<int>(n)));
    rows.push_back({"found",
                    b.pointers.empty()
                        ? "-"
                        : formatDollarHex(static_cast<std::uint64_t>(b.offset + kBankBase)),
                    formatDollarHex(static_cast<std::uint64_t>(b.offset)),
                    "score " + decimalText(b.score, 1) + ", " + std::to_string(b.pointers.size()) +
                        (b.pointers.size() == 1 ? " pointer" : " pointers"),
                    std::to_string(b.packedLength), std::to_string(bytes ? bytes->size() : 0)});
  }
  return rows;
}

std::string FindState::swatchText() {
  const std::string text = "Raw bytes as 15-bit colours";
  const ViewBytes shown = view_.viewBytes();
  const auto& mouse = view_.mouse();
  const std::optional<std::size_t> byte =
      mouse ? swatchByteAt(view_.layout(), mouse->first, mouse->second) : std::nullopt;
  if (!byte || *byte >= shown.bytes.size())
    return text + " · " + std::to_string(view_.layout().tilesPerRow) + " a row · offset " +
           formatDollarHex(view_.current().offset) + " of " + formatDollarHex(view_.dataSize()) +
           " · a click takes the palette from a swatch";
  const std::string at = text + " · offset " + formatDollarHex(shown.offset + *byte);
  if (*byte + 1 >= shown.bytes.size()) return at + " · one byte, no colour";
  // The low byte comes first: bytes $1F $7C make the word $7C1F. Its top bit is clear, so it is
  // shown as a colour; the check above ensures that the second byte exists.
  const auto word = static_cast<std::uint16_t>(shown.bytes[*byte] | shown.bytes[*byte + 1] << 8);
  if ((word & 0x8000) != 0)
    return at + " · word " + formatColourWord(word) + " · top bit set: no 15-bit colour";
  return at + " · word " + formatColourWord(word) + " · colour " + colourText(swatchColour(word));
}

std::optional<std::int64_t> FindState::swatchAt(int x, int y) {
  const std::optional<std::size_t> byte = swatchByteAt(view_.layout(), x, y);
  const ViewBytes shown = view_.viewBytes();
  if (!byte || *byte >= shown.bytes.size()) return std::nullopt;
  // The byte's place counts from the start of what is shown, so the view's own offset is added to
  // get the place in the image.
  return static_cast<std::int64_t>(shown.offset + *byte);
}

void showFindCommands(StudioUi& ui, const StudioDocument& document, const ViewState& view) {
  const bool open = document.image() != nullptr;
  ui.setCommandEnabled(Command::kOfferFreeSpace, document.edits() != nullptr);
  for (const Command c :
       {Command::kNextFoundPalette, Command::kPrevFoundPalette, Command::kSwatchView})
    ui.setCommandEnabled(c, open);
  for (const Command c :
       {Command::kLikelyWidths, Command::kNextLikelyWidth, Command::kPrevLikelyWidth})
    ui.setCommandEnabled(c, open && view.mode() != ViewMode::kRaw);
  ui.setCommandChecked(Command::kSwatchView, view.swatchView());
  ui.setCommandEnabled(Command::kFindBlocks, document.edits() != nullptr);
  // This only ever turns the command off. Whatever enables it has to run before this function, or
  // the sheet export would be offered over the swatches.
  if (view.swatchView()) ui.setCommandEnabled(Command::kExportSheet, false);
}

}  // namespace rxk::studio
