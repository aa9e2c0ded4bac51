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
    : flags_(size, 0), setBefore_(size + 1, 0) {
  const auto limit = static_cast<std::int64_t>(size);
  for (const ByteRange& range : ranges) {
    const std::int64_t begin = std::clamp<std::int64_t>(range.begin, 0, limit);
    const std::int64_t end = std::clamp<std::int64_t>(range.end, begin, limit);
    std::fill(flags_.begin() + begin, flags_.begin() + end, std::uint8_t{1});
  }
  for (std::size_t i = 0; i < size; ++i) setBefore_[i + 1] = setBefore_[i] + flags_[i];
}

bool ByteMask::any(std::int64_t begin, std::int64_t end) const {
  const auto limit = static_cast<std::int64_t>(flags_.size());
  begin = std::clamp<std::int64_t>(begin, 0, limit);
  end = std::clamp<std::int64_t>(end, begin, limit);
  return setBefore_[static_cast<std::size_t>(end)] != setBefore_[static_cast<std::size_t>(begin)];
}

}  // namespace rxk
