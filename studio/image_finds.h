// What the library's finders offer the studio: the free space of an image to
// put in the Free ranges field (only what the user ticks), the palettes the
// palette keys step through, and the widths the width keys step through.
// Each is a plain function of what was found, so that the presenter only
// asks and shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "extract/edit/block_placement.h"
#include "extract/find/free_space.h"
#include "extract/find/width_finder.h"
#include "studio/studio_ui.h"

namespace rxk::studio {

// --- free space -------------------------------------------------------------

// The question that offers free runs: its text, and one item a run, ticked
// for the runs of kFillerByte only (runs of zeros are often live data: blank
// tiles, tables; the item says so).
struct FreeSpaceOffer {
  std::string title;
  std::string message;
  std::vector<StudioUi::CheckItem> items;
};
FreeSpaceOffer offerFreeSpace(std::span<const FreeRun> runs);

// The Free ranges after the user's answer: `current` as it is, then the
// ticked runs (in file order) that overlap none of it, up to kMaxFreeRanges
// in all; `added` of them, `leftOut` ticked but not taken (overlapping, or
// past the limit).
struct AcceptedFreeSpace {
  std::vector<ByteRange> ranges;
  std::size_t added = 0;
  std::size_t leftOut = 0;
};
AcceptedFreeSpace acceptFreeSpace(std::span<const ByteRange> current, std::span<const FreeRun> runs,
                                  const std::vector<bool>& ticks);

// --- stepping through what was found ------------------------------------------

// The offsets of the palettes scanPalettes finds in `image` outside the
// areas in use (areasInUse), in file order.
std::vector<std::int64_t> foundPaletteOffsets(std::span<const std::uint8_t> image);

// The next offset of `sorted` after `at` (direction 1), or the last one
// before it (-1); nothing when there is none that way.
std::optional<std::int64_t> stepFoundOffset(std::span<const std::int64_t> sorted, std::int64_t at,
                                            int direction);

// The likely width after `current` in the finder's order (direction 1) or
// before it (-1): from a width that is not among them, the first (1) or the
// last (-1). Nothing past either end, or without guesses.
std::optional<unsigned> stepLikelyWidth(std::span<const WidthGuess> guesses, unsigned current,
                                        int direction);

// `value` with `digits` decimals (0 to 6), whatever the locale's decimal
// point: "0.91", "-0.26", "12.5".
std::string decimalText(double value, int digits);

// "12 tiles a row: 4 whole rows of the 48 tiles, score 0.91".
std::string likelyWidthText(const WidthGuess& guess, std::size_t tileCount);

}  // namespace rxk::studio
