/*
 * Finds stretches of one repeated byte value in a single forward pass against a mask of blocked
 * bytes, which findFreeSpace fills from the areas in use plus the scan's candidates.
 */
#include "extract/find/free_space.h"

#include "extract/find/block_scan.h"
#include "extract/find/image_areas.h"

namespace rxk {

std::vector<FreeRun> findFreeRuns(std::span<const std::uint8_t> image,
                                  std::span<const ByteRange> excluded, std::int64_t minSize) {
  std::vector<ByteRange> areas(excluded.begin(), excluded.end());
  const auto size = static_cast<std::int64_t>(image.size());
  // An image that ends before 0x10000 gets no header exclusion, so its bytes from 0xFFC0 on can
  // count as free.
  if (size >= kHeaderArea.end) areas.push_back(kHeaderArea);
  const ByteMask blocked(image.size(), mergeRanges(std::move(areas)));
  std::vector<FreeRun> runs;
  std::int64_t at = 0;
  while (at < size) {
    if (blocked[static_cast<std::size_t>(at)]) {
      ++at;
      continue;
    }
    const std::uint8_t value = image[static_cast<std::size_t>(at)];
    std::int64_t end = at + 1;
    while (end < size && !blocked[static_cast<std::size_t>(end)] &&
           image[static_cast<std::size_t>(end)] == value)
      ++end;
    // A blocked byte ends a run as a different value does, so filler on both sides of a block is
    // measured as two runs.
    if (end - at >= minSize) runs.push_back({{at, end}, value});
    at = end;
  }
  return runs;
}

std::vector<FreeRun> findFreeSpace(std::span<const std::uint8_t> image) {
  const std::vector<ByteRange> inUse = areasInUse(image);
  return findFreeRuns(image, areasAndCandidates(inUse, scanBlocks(image, inUse)));
}

std::vector<ByteRange> fillerRanges(std::span<const FreeRun> runs) {
  std::vector<ByteRange> ranges;
  for (const FreeRun& run : runs)
    if (run.value == kFillerByte) ranges.push_back(run.range);
  return ranges;
}

}  // namespace rxk
