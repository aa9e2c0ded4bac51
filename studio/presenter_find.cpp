// The presenter's part of the finders: free space offered for the free
// ranges, the found palettes stepped through, the swatches, the likely
// widths and their strip (find_state.h, presenter_state.h).
#include <algorithm>

#include "extract/common/number_text.h"
#include "studio/failure_guard.h"
#include "studio/image_finds.h"
#include "studio/presenter_state.h"
#include "studio/studio_texts.h"
#include "studio/swatch_view.h"

namespace rxk::studio {

void StudioPresenter::State::offerFree() {
  if (!edits()) return;
  const std::vector<FreeRun> runs = find.freeRuns();
  const FreeSpaceOffer offer = offerFreeSpace(runs);
  // With no runs there is nothing to tick, so the offer's message is shown as plain information.
  if (runs.empty()) {
    ui.showInformation(offer.title, offer.message);
    return;
  }
  const std::optional<std::vector<bool>> ticks =
      ui.askChecks(offer.title, offer.message, offer.items);
  if (!ticks) return;
  // The ranges already listed go in with the ticked runs, and the result replaces the list. It is
  // then saved at once.
  freeRanges() = find.acceptRuns(freeRanges(), runs, *ticks);
  saveSettings();
  redraw();
}

void StudioPresenter::State::stepFoundPalette(int direction) {
  if (const std::optional<std::int64_t> to = find.paletteStep(direction))
    setPaletteOffset(*to);
  else
    updateStatus();
}

void StudioPresenter::State::toggleSwatches() {
  if (!image()) return;
  const bool on = !view.swatchView();
  view.setSwatches(on);
  // Swatches are shown in raw mode, so turning them on elsewhere switches the mode. Turning them
  // off does not switch back.
  if (on && view.mode() != ViewMode::kRaw)
    showRaw();
  else
    redraw();
}

void StudioPresenter::State::stepLikelyWidth(int direction) {
  // While the strip is open a step only moves the choice in it; the view's width changes when
  // takeWidth() is called.
  if (view.widthStrip()) {
    find.moveChoice(direction);
    redraw();
    return;
  }
  if (const std::optional<unsigned> to = find.widthStep(direction))
    setTilesPerRow(static_cast<int>(*to));
  else
    updateStatus();
}

void StudioPresenter::State::toggleWidthStrip() {
  if (view.widthStrip())
    find.closeStrip();
  else if (!find.openStrip()) {
    // The strip did not open, so the view is unchanged and only the status needs showing.
    updateStatus();
    return;
  }
  redraw();
}

void StudioPresenter::State::takeWidth(unsigned tilesPerRow) {
  // Closed first, so that setTilesPerRow() draws the view at the new width and not the strip.
  find.closeStrip();
  setTilesPerRow(static_cast<int>(tilesPerRow));
}

bool StudioPresenter::State::stripKey(const KeyEvent& k) {
  switch (k.key) {
    case Key::kLeft:
    case Key::kRight:
      find.moveChoice(k.key == Key::kRight ? 1 : -1);
      redraw();
      return true;
    case Key::kEnter:
      if (const std::optional<unsigned> width = find.chosenWidth()) takeWidth(*width);
      // Enter counts as handled even when no width is chosen, so it does not go on to another use.
      return true;
    case Key::kEscape:
      find.closeStrip();
      redraw();
      return true;
    default:
      return false;
  }
}

void StudioPresenter::State::findClick(int x, int y) {
  if (view.widthStrip()) {
    if (const std::optional<unsigned> width = find.widthAt(x, y)) takeWidth(*width);
    // A click beside the widths does nothing; it is not taken as a click on the swatches.
    return;
  }
  if (const std::optional<std::int64_t> at = find.swatchAt(x, y)) setPaletteOffset(*at);
}

}  // namespace rxk::studio
