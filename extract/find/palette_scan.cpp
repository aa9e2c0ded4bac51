#include "extract/find/palette_scan.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>

#include "extract/find/image_areas.h"

namespace rxk {
namespace {

constexpr std::int64_t kRowBytes = 2 * kPaletteRow;

unsigned wordAt(std::span<const std::uint8_t> image, std::size_t offset) {
  return image[offset] | (unsigned{image[offset + 1]} << 8);
}

unsigned channelDistance(unsigned a, unsigned b) {
  unsigned distance = 0;
  for (unsigned shift = 0; shift < 15; shift += 5) {
    const int x = static_cast<int>((a >> shift) & 31);
    const int y = static_cast<int>((b >> shift) & 31);
    distance += static_cast<unsigned>(std::abs(x - y));
  }
  return distance;
}

struct RowScore {
  double score = 0;
  std::size_t distinct = 0;
  double smoothness = 0;
};

RowScore scoreRow(const std::array<unsigned, kPaletteRow>& colours) {
  std::array<unsigned, kPaletteRow> sorted = colours;
  std::sort(sorted.begin(), sorted.end());
  RowScore row;
  row.distinct =
      static_cast<std::size_t>(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
  if (row.distinct < kMinPaletteColours) return row;
  // Random channels of 5 bits are 32*32-1 / (3*32) apart on average, three of them.
  constexpr double kRandomDistance = 3 * (32.0 * 32.0 - 1) / (3 * 32.0);
  // Over the steps from one colour to another, each step counted: a colour
  // repeated (padding, filler) is no ramp.
  unsigned total = 0;
  unsigned steps = 0;
  for (std::size_t i = 2; i < kPaletteRow; ++i) {
    if (colours[i - 1] == colours[i]) continue;
    total += channelDistance(colours[i - 1], colours[i]);
    ++steps;
  }
  const double mean = steps == 0 ? kRandomDistance : static_cast<double>(total) / steps;
  row.smoothness = std::max(0.0, 1 - mean / kRandomDistance) * steps / (kPaletteRow - 2);
  const bool firstApart =
      colours[0] == 0 || std::count(colours.begin(), colours.end(), colours[0]) == 1;
  row.score = 4 * static_cast<double>(row.distinct) / kPaletteRow + 6 * row.smoothness +
              (colours[0] == 0 ? 1.5
               : firstApart    ? 0.5
                               : 0);
  return row;
}

}  // namespace

std::vector<PaletteCandidate> scanPalettes(std::span<const std::uint8_t> image,
                                           std::span<const ByteRange> excluded) {
  const auto size = static_cast<std::int64_t>(image.size());
  const ByteMask blocked(image.size(), mergeRanges({excluded.begin(), excluded.end()}));
  std::vector<PaletteCandidate> rows;
  for (std::int64_t phase = 0; phase < 2; ++phase) {
    // Words with bit 15 clear from `runStart` on, up to the current one.
    std::int64_t runStart = phase;
    for (std::int64_t at = phase; at + 2 <= size; at += 2) {
      const auto offset = static_cast<std::size_t>(at);
      if ((image[offset + 1] & 0x80) != 0 || blocked[offset] || blocked[offset + 1]) {
        runStart = at + 2;
        continue;
      }
      const std::int64_t start = at + 2 - kRowBytes;
      if (start < runStart) continue;
      std::array<unsigned, kPaletteRow> colours{};
      for (std::size_t i = 0; i < kPaletteRow; ++i)
        colours[i] = wordAt(image, static_cast<std::size_t>(start) + 2 * i);
      // A window of one word repeated (zeros, filler) is passed over cheaply.
      if (colours[1] == colours[kPaletteRow - 1] && colours[1] == colours[kPaletteRow / 2])
        continue;
      const RowScore row = scoreRow(colours);
      if (row.distinct < kMinPaletteColours) continue;
      rows.push_back({start, kPaletteRow, row.score, row.distinct, row.smoothness});
    }
  }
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
