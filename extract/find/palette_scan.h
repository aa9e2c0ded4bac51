// Finding palettes: rows of 16 colours of 15 bits (little-endian words whose
// bit 15 is clear) outside the areas given.
//
// Every 16-word window at every byte offset whose words all have bit 15
// clear is scored by what palettes show: many distinct colours, colours in
// ramps (each close to the one before it in red, green and blue, bar the
// few jumps from one ramp to the next), a span from dark to light, and a
// first colour apart (often the transparent one: 0, or a colour used once).
// Windows with fewer than kMinPaletteColours distinct colours are no
// palette. Overlapping windows collapse into the best, and rows that follow
// each other (a palette of several rows) are joined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "extract/edit/block_placement.h"

namespace rxk {

inline constexpr std::size_t kPaletteRow = 16;  // colours a row
inline constexpr std::size_t kMinPaletteColours = 8;

struct PaletteCandidate {
  std::int64_t offset = 0;
  std::size_t colours = 0;   // kPaletteRow a row
  double score = 0;          // of its best row
  std::size_t distinct = 0;  // distinct colours in its best row
  // 0 to 1: how close each colour is to the one before it, 0 being what
  // random colours give.
  double smoothness = 0;
};

// The palettes of `image` outside `excluded`, best first (score, then offset).
std::vector<PaletteCandidate> scanPalettes(std::span<const std::uint8_t> image,
                                           std::span<const ByteRange> excluded);

}  // namespace rxk
