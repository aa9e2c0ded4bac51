// Finding graphics in the open image: the palettes the palette keys step
// through, the likely widths the width keys step through and the strip
// that shows them to pick from, the free space offered for the free ranges,
// and what the last step found, for the status bar. It reads the document
// and the view (the strip and the swatches are the view's to show) and
// changes only the view's steps it is asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "extract/find/free_space.h"
#include "extract/find/width_finder.h"
#include "studio/pixel_buffer.h"
#include "studio/studio_document.h"
#include "studio/studio_ui.h"
#include "studio/view_state.h"
#include "studio/width_strip.h"

namespace rxk::studio {

class FindState {
 public:
  FindState(const StudioDocument& document, ViewState& view) : document_(document), view_(view) {}

  // What the last step found (or why it found nothing), until the next key
  // or move of the mouse.
  const std::optional<std::string>& notice() const { return notice_; }
  void clearNotice() { notice_.reset(); }

  // The free runs of the image as edited in place (findFreeSpace).
  std::vector<FreeRun> freeRuns() const;
  // The free ranges after the user ticked `ticks` of `runs` (said in the
  // notice).
  std::vector<ByteRange> acceptRuns(std::span<const ByteRange> current,
                                    std::span<const FreeRun> runs, const std::vector<bool>& ticks);

  // The palette offset on to the next found palette (back with -1); from
  // another palette source the first (the last). The offset to go to, or
  // none (the notice says why).
  std::optional<std::int64_t> paletteStep(int direction);

  // The likely widths of the entry or the block shown, from the view's
  // offset on; none in raw mode, for a failing entry or too few tiles.
  const std::vector<WidthGuess>* widths();
  // The next likely width (back with -1): from a width the keys did not
  // set, the best one (the last). The width to set, or none (the notice
  // says why).
  std::optional<unsigned> widthStep(int direction);

  // The strip: shown with the width shown chosen when it is among them
  // (false, the notice saying why, without widths), let go, drawn, its
  // status text, the choice moved, and the width chosen or under a point.
  bool openStrip();
  void closeStrip() { view_.setWidthStrip(false); }
  // Drawn into `out`; false (the strip let go) when the view has no likely
  // widths any more.
  bool drawStrip(std::span<const Pixel, 256> colours, PixelBuffer& out);
  std::string stripText();
  void moveChoice(int direction);
  std::optional<unsigned> chosenWidth() const;
  std::optional<unsigned> widthAt(int x, int y) const;

  // View > Find blocks: the blocks the table does not name that the scan
  // finds in the image as read (or last saved), the best kMostFoundBlocks
  // of them made editable beside the entries (those already there kept).
  // The notice says how many.
  void findBlocks();

  // The status bar over the swatches: the word under the mouse.
  std::string swatchText();
  // The image offset of the swatch under (x, y); none beside the bytes.
  std::optional<std::int64_t> swatchAt(int x, int y);

 private:
  std::size_t tilesShown();
  const std::vector<WidthGuess>* widthsOrSayWhy();

  const StudioDocument& document_;
  ViewState& view_;
  std::optional<std::string> notice_;
  std::optional<std::tuple<std::uint64_t, std::uint64_t>> palettesFor_;
  std::vector<std::int64_t> palettes_;
  std::optional<std::tuple<std::uint64_t, std::uint64_t, int, std::size_t, std::uint64_t,
                           std::uint64_t, TileFormat>>
      widthsFor_;
  std::vector<WidthGuess> widths_;
  // The width the width keys last set: they go on from it.
  std::optional<unsigned> stepped_;
  std::size_t choice_ = 0;
  std::vector<StripPanel> panels_;
};

// The most found blocks the list shows.
inline constexpr std::size_t kMostFoundBlocks = 100;

// The finders' commands' states: enabled, and the swatches' tick.
void showFindCommands(StudioUi& ui, const StudioDocument& document, const ViewState& view);

// The list's rows of the found blocks, after the entries': "found", the
// pointer to it (when the scan found one), its offset, its score and how
// many pointers, its block size and its decoded size.
std::vector<std::vector<std::string>> foundRows(const StudioDocument& document);

}  // namespace rxk::studio
