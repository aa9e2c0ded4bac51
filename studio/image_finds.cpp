// The finders' results as the studio offers them.
#include "studio/image_finds.h"

#include <algorithm>
#include <cmath>

#include "extract/common/number_text.h"
#include "extract/edit/write_back.h"
#include "extract/find/image_areas.h"
#include "extract/find/palette_scan.h"

namespace rxk::studio {
namespace {

std::string dollar(std::int64_t offset) {
  return formatDollarHex(static_cast<std::uint64_t>(offset));
}

std::string byteText(std::uint8_t value) {
  return "$" + hexDigits(value, 2);
}

}  // namespace

// Items follow the order of `runs`, so the ticks read back from them match acceptFreeSpace's runs
// by index. Without runs the offer has a message but no items.
FreeSpaceOffer offerFreeSpace(std::span<const FreeRun> runs) {
  FreeSpaceOffer offer;
  offer.title = "Offer free space";
  if (runs.empty()) {
    offer.message =
        "No run of one byte value of " + std::to_string(kMinFreeRun) +
        " bytes or more lies outside the pointer table, the blocks it names, the blocks a "
        "scan finds and the cartridge header.";
    return offer;
  }
  offer.message =
      "Runs of one byte value of " + std::to_string(kMinFreeRun) +
      " bytes or more outside the pointer table, the blocks it names, the blocks a scan "
      "finds and the cartridge header. The ticked ones are added to the Free ranges, where "
      "written-back blocks may go; nothing is written until Save. Runs of zeros are often "
      "live data (blank tiles, tables): they are not ticked.";
  for (const FreeRun& run : runs) {
    std::string text = dollar(run.range.begin) + "-" + dollar(run.range.end) + "  " +
                       std::to_string(run.range.size()) + " bytes of " + byteText(run.value);
    if (run.value == 0) text += " (zeros: often live data, blank tiles or tables)";
    // Runs of other byte values are offered too, but start unticked.
    offer.items.push_back({std::move(text), run.value == kFillerByte});
  }
  return offer;
}

// A tick without a run, or a run without a tick, is ignored.
AcceptedFreeSpace acceptFreeSpace(std::span<const ByteRange> current, std::span<const FreeRun> runs,
                                  const std::vector<bool>& ticks) {
  AcceptedFreeSpace accepted;
  accepted.ranges.assign(current.begin(), current.end());
  for (std::size_t i = 0; i < runs.size() && i < ticks.size(); ++i) {
    if (!ticks[i]) continue;
    const ByteRange& run = runs[i].range;
    // The check includes runs accepted earlier in this loop: of two ticked runs that overlap each
    // other, the first is taken and the second left out.
    const bool overlaps = std::ranges::any_of(
        accepted.ranges, [&](const ByteRange& taken) { return taken.overlaps(run); });
    if (overlaps || accepted.ranges.size() >= kMaxFreeRanges) {
      ++accepted.leftOut;
      continue;
    }
    accepted.ranges.push_back(run);
    ++accepted.added;
  }
  return accepted;
}

std::vector<std::int64_t> foundPaletteOffsets(std::span<const std::uint8_t> image) {
  std::vector<std::int64_t> offsets;
  for (const PaletteCandidate& found : scanPalettes(image, areasInUse(image)))
    offsets.push_back(found.offset);
  // stepFoundOffset searches by halves and needs ascending order.
  std::ranges::sort(offsets);
  return offsets;
}

// Both ways skip `at` itself, so repeated steps move on. With $100, $200 and $300, forward from
// $200 gives $300 and back gives $100; from $280, between two, forward gives $300 and back gives
// $200.
std::optional<std::int64_t> stepFoundOffset(std::span<const std::int64_t> sorted, std::int64_t at,
                                            int direction) {
  if (direction > 0) {
    const auto next = std::ranges::upper_bound(sorted, at);
    if (next == sorted.end()) return std::nullopt;
    return *next;
  }
  const auto first = std::ranges::lower_bound(sorted, at);
  if (first == sorted.begin()) return std::nullopt;
  return *(first - 1);
}

// The guesses are in the finder's order, not by width, hence the plain search. With 12, 8, 16,
// forward from 8 gives 16 and from 16 nothing; from 10, which is not there, forward gives 12 and
// back gives 16.
std::optional<unsigned> stepLikelyWidth(std::span<const WidthGuess> guesses, unsigned current,
                                        int direction) {
  if (guesses.empty()) return std::nullopt;
  const auto at = std::ranges::find(guesses, current, &WidthGuess::tilesPerRow);
  if (at == guesses.end())
    return direction > 0 ? guesses.front().tilesPerRow : guesses.back().tilesPerRow;
  if (direction > 0) {
    if (at + 1 == guesses.end()) return std::nullopt;
    return (at + 1)->tilesPerRow;
  }
  if (at == guesses.begin()) return std::nullopt;
  return (at - 1)->tilesPerRow;
}

// Works on a scaled whole number: -0.256 with 2 digits becomes -26, then "-0.26". The sign is
// taken after rounding, so -0.001 gives "0.00" without a minus.
std::string decimalText(double value, int digits) {
  digits = std::clamp(digits, 0, 6);
  long long scale = 1;
  for (int i = 0; i < digits; ++i) scale *= 10;
  // At most 1e9 times 1e6 is 1e15, which fits a long long; infinities and NaN count as 0, as
  // llround has no defined result for them.
  const double clamped = std::isfinite(value) ? std::clamp(value, -1e9, 1e9) : 0.0;
  const long long scaled = std::llround(clamped * static_cast<double>(scale));
  const long long magnitude = scaled < 0 ? -scaled : scaled;
  std::string text = (scaled < 0 ? "-" : "") + std::to_string(magnitude / scale);
  if (digits == 0) return text;
  std::string fraction = std::to_string(magnitude % scale);
  // Puts back the zeros the remainder loses: 3.05 is 305 scaled, the remainder is 5, and the text
  // needs "05".
  fraction.insert(0, static_cast<std::size_t>(digits) - fraction.size(), '0');
  return text + "." + fraction;
}

// The guess's tilesPerRow must not be 0, as it divides below.
std::string likelyWidthText(const WidthGuess& guess, std::size_t tileCount) {
  std::string text = std::to_string(guess.tilesPerRow) +
                     (guess.tilesPerRow == 1 ? " tile a row: " : " tiles a row: ");
  // Rounds up to count a short last row: at 12 a row, 48 tiles are 4 rows and 50 tiles are 5.
  // Whether the last is short is read from the guess, so tileCount should be the count it was made
  // for.
  const std::size_t rows = (tileCount + guess.tilesPerRow - 1) / guess.tilesPerRow;
  text += guess.dividesTiles
              ? std::to_string(rows) + " whole rows of the " + std::to_string(tileCount) + " tiles"
              : std::to_string(rows) + " rows, the last one short";
  return text + ", score " + decimalText(guess.score, 2);
}

}  // namespace rxk::studio
