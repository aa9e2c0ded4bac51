// Free space: runs of one byte value found exactly, cut around what is in
// use and the header area; --free auto's share of them.
#include "extract/find/free_space.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <vector>

#include "extract/codec/block_pack.h"
#include "extract/find/image_areas.h"
#include "extract/rom/pointer_table.h"
#include "sample/sample_tiles.h"
#include "tests/rom_builder.h"

namespace rxk {
namespace {

using test::Bytes;

}  // namespace

// Lives in rxk itself, not the unnamed namespace, because GoogleTest finds PrintTo by
// argument-dependent lookup on FreeRun. The braces turn the value into an int, so a failure shows
// 0xff rather than a raw character.
void PrintTo(const FreeRun& run, std::ostream* out) {
  *out << std::hex << "0x" << run.range.begin << "-0x" << run.range.end << " of 0x"
       << int{run.value};
}

namespace {

// Half-open like ByteRange: the byte at end is left alone, so end - begin is the run's length.
void fill(Bytes& image, std::int64_t begin, std::int64_t end, std::uint8_t value) {
  std::fill(image.begin() + begin, image.begin() + end, value);
}

TEST(FreeSpace, FindsRunsOfOneValueExactly) {
  Bytes image = test::noiseBytes(3, 0x8000);
  fill(image, 0x1000, 0x1000 + 2000, 0xFF);
  // An odd start, so a search that stepped by aligned offsets would miss the first bytes.
  fill(image, 0x3001, 0x3001 + 1500, 0x00);
  fill(image, 0x5000, 0x5000 + 1023, 0xFF);  // too short
  fill(image, 0x6000, 0x6000 + 1024, 0x00);  // just long enough
  fill(image, 0x7800, 0x8000, 0xFF);         // up to the end
  // The noise around each run differs from its value at both ends.
  image[0x1000 - 1] = image[0x1000 + 2000] = 0x12;
  image[0x3001 - 1] = image[0x3001 + 1500] = 0x12;
  // A single 0xFF of noise beside these 1023 bytes would make the run 1024 long, and it would be
  // reported.
  image[0x5000 - 1] = image[0x5000 + 1023] = 0x12;
  image[0x6000 - 1] = image[0x6000 + 1024] = 0x12;
  image[0x7800 - 1] = 0x12;
  const std::vector<FreeRun> runs = findFreeRuns(image, {});
  EXPECT_EQ(runs, (std::vector<FreeRun>{{{0x1000, 0x1000 + 2000}, 0xFF},
                                        {{0x3001, 0x3001 + 1500}, 0x00},
                                        {{0x6000, 0x6000 + 1024}, 0x00},
                                        {{0x7800, 0x8000}, 0xFF}}));
  // Only the 0xFF runs count as filler; the two runs of 0x00 drop out.
  EXPECT_EQ(fillerRanges(runs),
            (std::vector<ByteRange>{{0x1000, 0x1000 + 2000}, {0x7800, 0x8000}}));
  EXPECT_TRUE(findFreeRuns(Bytes{}, {}).empty());
}

TEST(FreeSpace, CutsRunsAroundWhatIsInUseAndTheHeader) {
  Bytes image(0x12000, 0xFF);
  image[0] = 0;  // the runs start at 1
  // The minimum length applies to each piece after cutting: 0x2100 to 0x24FF is 0x3FF bytes, one
  // short of 1024, so that piece vanishes although the uncut run is far longer.
  const std::vector<ByteRange> excluded = {{0x2000, 0x2100},
                                           {0x24FF, 0x2600}};  // 1023 bytes between
  EXPECT_EQ(findFreeRuns(image, excluded),
            (std::vector<FreeRun>{{{1, 0x2000}, 0xFF},
                                  {{0x2600, kHeaderArea.begin}, 0xFF},
                                  {{kHeaderArea.end, 0x12000}, 0xFF}}));
  // An image that ends inside the header area keeps it; one that ends with
  // it does not.
  Bytes small(0xFFF0, 0xFF);
  EXPECT_EQ(findFreeRuns(small, {}), (std::vector<FreeRun>{{{0, 0xFFF0}, 0xFF}}));
  Bytes toTheHeadersEnd(static_cast<std::size_t>(kHeaderArea.end), 0xFF);
  EXPECT_EQ(findFreeRuns(toTheHeadersEnd, {}),
            (std::vector<FreeRun>{{{0, kHeaderArea.begin}, 0xFF}}));
}

TEST(ImageAreas, RangesMergedWhereTheyOverlapOrTouchAndTheBytesTheyCover) {
  // The input is unsorted on purpose. {0, 10} and {10, 20} only touch, {30, 40} and {35, 50}
  // overlap; the empty {60, 60} and the reversed {70, 65} leave nothing behind.
  EXPECT_EQ(mergeRanges({{30, 40}, {0, 10}, {10, 20}, {35, 50}, {60, 60}, {70, 65}}),
            (std::vector<ByteRange>{{0, 20}, {30, 50}}));
  const std::vector<ByteRange> ranges = {{30, 40}, {10, 20}};
  const ByteMask mask(50, ranges);
  EXPECT_FALSE(mask[9]);
  EXPECT_TRUE(mask[10]);
  EXPECT_TRUE(mask[19]);
  EXPECT_FALSE(mask[20]);
  // The end is exclusive: 0-10 misses covered byte 10 and 0-11 reaches it. An empty query is false
  // even inside a covered range, as 15-15 shows.
  const struct {
    std::int64_t begin;
    std::int64_t end;
    bool any;
  } cases[] = {{0, 10, false},  {0, 11, true},  {19, 30, true},  {20, 30, false},
               {25, 26, false}, {39, 50, true}, {40, 50, false}, {15, 15, false}};
  for (const auto& c : cases) EXPECT_EQ(mask.any(c.begin, c.end), c.any) << c.begin << "-" << c.end;
}

TEST(FreeSpace, LeavesTheTableItsBlocksAndTheFoundBlocksAlone) {
  test::RomBuilder rom;
  // With 0xFF everywhere else, each gap between the expected runs is something findFreeSpace had
  // to leave out.
  rom.put(0, Bytes(0x40000, 0xFF));
  rom.put(kTableStart, Bytes(kTableEnd - kTableStart, 0));
  const Bytes named = packBlock(sample::drawFont().planarTiles(2)).bytes;
  const Bytes hidden = packBlock(sample::drawRings().planarTiles(4)).bytes;
  rom.addBlock(0, 0x31000, named);
  // Written without a table slot, unlike the block above, so no pointer gives its place away and
  // only the search for blocks can keep its exact edges out of the free runs.
  rom.put(0x35000, hidden);
  const auto namedEnd = 0x31000 + static_cast<std::int64_t>(named.size());
  const auto hiddenEnd = 0x35000 + static_cast<std::int64_t>(hidden.size());
  EXPECT_EQ(findFreeSpace(rom.bytes()),
            (std::vector<FreeRun>{{{0, kHeaderArea.begin}, 0xFF},
                                  {{kHeaderArea.end, kTableStart}, 0xFF},
                                  {{kTableEnd, 0x31000}, 0xFF},
                                  {{namedEnd, 0x35000}, 0xFF},
                                  {{hiddenEnd, 0x40000}, 0xFF}}));
}

}  // namespace
}  // namespace rxk
