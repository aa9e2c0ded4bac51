/*
 * Reduces the pointer table and the blocks it names to sorted, disjoint, half-open ranges, and
 * answers whether a byte or a span falls in such ranges. areasInUse and the ByteMask constructor
 * both go through mergeRanges, and the binary search in any() relies on the order it gives. Single
 * bytes are looked up in the flags instead.
 */
#include "extract/find/image_areas.h"

#include <algorithm>

#include "extract/edit/block_insertion.h"
#include "extract/rom/pointer_table.h"

namespace rxk {

std::vector<ByteRange> mergeRanges(std::vector<ByteRange> ranges) {
  std::erase_if(ranges, [](const ByteRange& range) { return range.end <= range.begin; });
  std::sort(ranges.begin(), ranges.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
  std::vector<ByteRange> merged;
  for (const ByteRange& range : ranges) {
    // Touching ranges join too: {0,4} and {4,8} give {0,8}. The larger end is kept because a range
    // may lie inside the one before it, as {2,5} does in {0,10}.
    if (!merged.empty() && range.begin <= merged.back().end)
      merged.back().end = std::max(merged.back().end, range.end);
    else
      merged.push_back(range);
  }
  return merged;
}

std::vector<ByteRange> areasInUse(std::span<const std::uint8_t> image) {
  const auto size = static_cast<std::int64_t>(image.size());
  std::vector<ByteRange> ranges;
  if (size > kTableStart) ranges.push_back({kTableStart, std::min(size, kTableEnd)});
  // An image that ends inside the table names no block.
  if (size >= kTableEnd) {
    const ImageSurvey survey(image);
    for (const PlacementEntry& entry : survey.entries()) {
      if (!entry.packedLength || entry.blockOffset < 0 || entry.blockOffset >= size) continue;
      ranges.push_back(
          {entry.blockOffset, std::min(size, entry.blockOffset + *entry.packedLength)});
    }
  }
  return mergeRanges(std::move(ranges));
}

ByteMask::ByteMask(std::size_t size, std::span<const ByteRange> ranges)
    : flags_(size, false), ranges_(mergeRanges({ranges.begin(), ranges.end()})) {
  const auto limit = static_cast<std::int64_t>(size);
  for (const ByteRange& range : ranges_) {
    // Only the flags are clipped to the size. A range wholly past it, say {12,20} for size 10,
    // becomes {10,10} and sets nothing.
    const std::int64_t begin = std::clamp<std::int64_t>(range.begin, 0, limit);
    const std::int64_t end = std::clamp<std::int64_t>(range.end, begin, limit);
    std::fill(flags_.begin() + begin, flags_.begin() + end, true);
  }
}

bool ByteMask::any(std::int64_t begin, std::int64_t end) const {
  // The first range that ends past `begin`.
  const auto next =
      std::upper_bound(ranges_.begin(), ranges_.end(), begin,
                       [](std::int64_t at, const ByteRange& r) { return at < r.end; });
  // With ranges {0,4} and {8,12}, any(4,8) finds {8,12}, which starts too late, so the answer is
  // false. An empty query is false even inside a range.
  return next != ranges_.end() && next->begin < end && begin < end;
}

}  // namespace rxk
