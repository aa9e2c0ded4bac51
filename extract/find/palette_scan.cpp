#include "extract/find/palette_scan.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>

#include "extract/find/image_areas.h"

namespace rxk {
namespace {

constexpr std::int64_t kRowBytes = 2 * kPaletteRow;

unsigned channelDistance(unsigned a, unsigned b) {
  unsigned distance = 0;
  for (unsigned shift = 0; shift < 15; shift += 5) {
    const int x = static_cast<int>((a >> shift) & 31);
    const int y = static_cast<int>((b >> shift) & 31);
    distance += static_cast<unsigned>(std::abs(x - y));
  }
  return distance;
}

// Random channels of 5 bits are 32*32-1 / (3*32) apart on average, three of them.
constexpr double kRandomDistance = 3 * (32.0 * 32.0 - 1) / (3 * 32.0);
constexpr double kNoRow = -1;
// The steps scored in a row: from colour 1 to 2, ..., 14 to 15 (colour 0,
// the transparent one, stands apart).
constexpr std::size_t kSteps = kPaletteRow - 2;

// How far apart in light the darkest and the lightest of the 16 words from
// ring index `first` are, 0 to 1: a palette spans dark to light, where rows
// of tiles whose pixels are mostly index 0 give small words, dark colours
// only.
unsigned lightOf(unsigned word) {
  return 299 * (word & 31) + 587 * ((word >> 5) & 31) + 114 * ((word >> 10) & 31);
}
double lightRange(const std::array<unsigned, 32>& light, std::size_t first) {
  unsigned darkest = light[first % 32];
  unsigned lightest = darkest;
  for (std::size_t k = 1; k < kPaletteRow; ++k) {
    darkest = std::min(darkest, light[(first + k) % 32]);
    lightest = std::max(lightest, light[(first + k) % 32]);
  }
  return static_cast<double>(lightest - darkest) / (31 * 1000);
}
constexpr double kLightWeight = 5;
constexpr std::size_t kRampJumps = 3;

struct Window {
  double score = kNoRow;
  double lightRange = 0;
  std::size_t distinct = 0;
  double smoothness = 0;
};

// The rows of one phase (byte offsets phase, phase + 2, ...) in one pass:
// every window of 16 words with bit 15 clear outside `blocked` scored from
// running counts over its words, and of overlapping windows only the best
// kept (the earlier of equals), so a phase keeps at most one row in 16
// words. Memory stays the same whatever the image's size.
void scanPhase(std::span<const std::uint8_t> image, const ByteMask& blocked, std::size_t phase,
               std::vector<PaletteCandidate>& rows) {
  if (image.size() < phase + kRowBytes) return;
  const std::size_t words = (image.size() - phase) / 2;
  // The last 32 words and windows, by index modulo 32.
  constexpr std::size_t kRing = 32;
  std::array<std::uint16_t, kRing> word{};
  std::array<unsigned, kRing> light{};
  std::array<bool, kRing> unfit{};
  std::array<unsigned, kRing> stepDistance{};  // from the word before; 0 when the same
  std::array<bool, kRing> step{};
  std::array<Window, kRing> window{};
  std::vector<std::uint8_t> count(65536, 0);  // of the last 16 words
  std::size_t distinct = 0;
  std::size_t unfitCount = 0;  // in the last 16 words
  unsigned distance = 0;       // over the last kSteps steps
  std::size_t steps = 0;

  // Window j, once the windows up to `last` are scored.
  const auto decide = [&](std::size_t j, std::size_t last) {
    const Window& w = window[j % kRing];
    if (w.score == kNoRow) return;
    for (std::size_t d = 1; d < kPaletteRow; ++d) {
      if (j >= d && window[(j - d) % kRing].score >= w.score) return;
      if (j + d <= last && window[(j + d) % kRing].score > w.score) return;
    }
    rows.push_back(
        {static_cast<std::int64_t>(phase + 2 * j), kPaletteRow, w.score, w.distinct, w.smoothness});
  };

  for (std::size_t i = 0; i < words; ++i) {
    const std::size_t at = phase + 2 * i;
    const auto value = static_cast<std::uint16_t>(image[at] | (image[at + 1] << 8));
    if (i >= kPaletteRow) {  // the word leaving the last 16
      const std::size_t old = (i - kPaletteRow) % kRing;
      distinct -= --count[word[old]] == 0 ? 1u : 0u;
      unfitCount -= unfit[old] ? 1u : 0u;
    }
    if (i > kSteps) {  // the step leaving the last kSteps
      const std::size_t old = (i - kSteps) % kRing;
      distance -= stepDistance[old];
      steps -= step[old] ? 1u : 0u;
    }
    const std::size_t slot = i % kRing;
    word[slot] = value;
    light[slot] = lightOf(value);
    unfit[slot] = (value & 0x8000) != 0 || blocked[at] || blocked[at + 1];
    distinct += count[value]++ == 0 ? 1u : 0u;
    unfitCount += unfit[slot] ? 1u : 0u;
    step[slot] = i > 0 && word[(i - 1) % kRing] != value;
    stepDistance[slot] = step[slot] ? channelDistance(word[(i - 1) % kRing], value) : 0;
    distance += stepDistance[slot];
    steps += step[slot] ? 1u : 0u;
    if (i + 1 < kPaletteRow) continue;

    // The window of words i - 15 to i; its steps end at words i - 13 to i.
    const std::size_t j = i + 1 - kPaletteRow;
    Window& w = window[j % kRing];
    w = Window{};
    if (unfitCount == 0 && distinct >= kMinPaletteColours) {
      // A colour repeated (padding, filler) is no ramp. A palette of
      // several ramps jumps from one to the next: the kRampJumps widest
      // steps are left out.
      std::array<unsigned, kRampJumps> widest{};  // widest first
      for (std::size_t k = j + 2; k < j + kPaletteRow; ++k) {
        if (!step[k % kRing]) continue;
        unsigned width = stepDistance[k % kRing];
        for (unsigned& wide : widest)
          if (width > wide) std::swap(width, wide);
      }
      const std::size_t kept = steps > kRampJumps ? steps - kRampJumps : steps;
      unsigned narrow = distance;
      if (kept != steps)
        for (const unsigned wide : widest) narrow -= wide;
      const double mean =
          kept == 0 ? kRandomDistance : static_cast<double>(narrow) / static_cast<double>(kept);
      w.distinct = distinct;
      w.smoothness =
          std::max(0.0, 1 - mean / kRandomDistance) * static_cast<double>(steps) / kSteps;
      const std::uint16_t first = word[j % kRing];
      const double firstBonus = first == 0 ? 1.5 : count[first] == 1 ? 0.5 : 0;
      w.lightRange = lightRange(light, j);
      w.score = 4 * static_cast<double>(distinct) / kPaletteRow + 6 * w.smoothness + firstBonus +
                kLightWeight * w.lightRange;
    }
    if (j >= kPaletteRow - 1) decide(j - (kPaletteRow - 1), j);
  }
  const std::size_t windows = words + 1 - kPaletteRow;
  for (std::size_t j = windows > kPaletteRow - 1 ? windows - (kPaletteRow - 1) : 0; j < windows;
       ++j)
    decide(j, windows - 1);
}

}  // namespace

std::vector<PaletteCandidate> scanPalettes(std::span<const std::uint8_t> image,
                                           std::span<const ByteRange> excluded) {
  const ByteMask blocked(image.size(), mergeRanges({excluded.begin(), excluded.end()}));
  std::vector<PaletteCandidate> rows;
  for (const std::size_t phase : {0u, 1u}) scanPhase(image, blocked, phase, rows);
  std::sort(rows.begin(), rows.end(), [](const PaletteCandidate& a, const PaletteCandidate& b) {
    return a.score != b.score ? a.score > b.score : a.offset < b.offset;
  });
  // The best of overlapping rows.
  std::map<std::int64_t, std::size_t> kept;  // offset -> index in rows, disjoint
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::int64_t begin = rows[i].offset;
    auto next = kept.lower_bound(begin);
    if (next != kept.end() && next->first < begin + kRowBytes) continue;
    if (next != kept.begin() && std::prev(next)->first + kRowBytes > begin) continue;
    kept.emplace(begin, i);
  }
  // Rows that follow each other make one palette.
  std::vector<PaletteCandidate> palettes;
  std::int64_t lastEnd = -1;
  for (const auto& [begin, index] : kept) {
    const PaletteCandidate& row = rows[index];
    if (!palettes.empty() && begin == lastEnd) {
      PaletteCandidate& palette = palettes.back();
      palette.colours += kPaletteRow;
      if (row.score > palette.score) {
        palette.score = row.score;
        palette.distinct = row.distinct;
        palette.smoothness = row.smoothness;
      }
    } else {
      palettes.push_back(row);
    }
    lastEnd = begin + kRowBytes;
  }
  std::sort(palettes.begin(), palettes.end(),
            [](const PaletteCandidate& a, const PaletteCandidate& b) {
              return a.score != b.score ? a.score > b.score : a.offset < b.offset;
            });
  return palettes;
}

}  // namespace rxk
