// Free space: runs of one byte value, long enough to take blocks, outside
// the areas given.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "extract/edit/block_placement.h"

namespace rxk {

inline constexpr std::int64_t kMinFreeRun = 1024;
// The cartridge's header: left alone by every finder when the image holds it.
inline constexpr ByteRange kHeaderArea{0xFFC0, 0x10000};
// The one value --free auto takes: runs of zeros are often live data (blank
// tiles, tables).
inline constexpr std::uint8_t kFillerByte = 0xFF;

struct FreeRun {
  ByteRange range;
  std::uint8_t value = 0;
  friend bool operator==(const FreeRun&, const FreeRun&) = default;
};

// The runs of one byte value of at least `minSize` bytes in `image` that lie
// outside `excluded` and the header area, in file order.
std::vector<FreeRun> findFreeRuns(std::span<const std::uint8_t> image,
                                  std::span<const ByteRange> excluded,
                                  std::int64_t minSize = kMinFreeRun);

// The whole search as the programs make it: the runs outside the table, the
// blocks it names and the candidates scanBlocks finds.
std::vector<FreeRun> findFreeSpace(std::span<const std::uint8_t> image);

// The ranges of those runs that hold kFillerByte, what `--free auto` takes.
std::vector<ByteRange> fillerRanges(std::span<const FreeRun> runs);

}  // namespace rxk
