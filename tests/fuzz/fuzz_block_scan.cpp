// The block scanner and free space on any bytes: no crash, no hang; every
// candidate is what the probe takes at its offset, lies inside the image and
// outside what is in use and every other candidate, best first, its pointers
// holding its address; every free run is one value, long enough, outside
// both. An input whose first byte is odd is put at the pointer table's
// start of a zeroed image, so that its bytes are the table's slots too.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "extract/find/block_scan.h"
#include "extract/find/free_space.h"
#include "extract/find/image_areas.h"
#include "extract/rom/pointer_table.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> image;
  if (size > 0 && (data[0] & 1) != 0) image.assign(static_cast<std::size_t>(rxk::kTableStart), 0);
  image.insert(image.end(), data, data + size);
  const auto length = static_cast<std::int64_t>(image.size());

  const std::vector<rxk::ByteRange> inUse = rxk::areasInUse(image);
  const rxk::ByteMask used(image.size(), inUse);
  const std::vector<rxk::BlockCandidate> found = rxk::scanBlocks(image, inUse);
  for (std::size_t i = 0; i < found.size(); ++i) {
    const rxk::BlockCandidate& c = found[i];
    RXK_FUZZ_CHECK(c.offset >= 0 && c.packedLength > 0 && c.offset + c.packedLength <= length);
    RXK_FUZZ_CHECK(rxk::probeBlock(image, c.offset) == c.packedLength);
    RXK_FUZZ_CHECK(c.decodedSize >= rxk::kMinCandidateSize &&
                   c.decodedSize > static_cast<std::size_t>(c.packedLength));
    RXK_FUZZ_CHECK(!used.any(c.offset, c.offset + c.packedLength));
    RXK_FUZZ_CHECK(c.rowLikeness >= 0 && c.rowLikeness <= 1);
    if (i > 0) RXK_FUZZ_CHECK(found[i - 1].score >= c.score);
    for (std::size_t j = 0; j < i; ++j)
      RXK_FUZZ_CHECK(!rxk::ByteRange({c.offset, c.offset + c.packedLength})
                          .overlaps({found[j].offset, found[j].offset + found[j].packedLength}));
    const std::uint32_t address = rxk::kBankBase + static_cast<std::uint32_t>(c.offset);
    for (const std::int64_t at : c.pointers) {
      const auto p = static_cast<std::size_t>(at);
      RXK_FUZZ_CHECK(at >= 0 && at + 3 <= length);
      RXK_FUZZ_CHECK((image[p] | (image[p + 1] << 8) | (image[p + 2] << 16)) ==
                     static_cast<int>(address));
    }
  }

  const std::vector<rxk::FreeRun> runs = rxk::findFreeSpace(image);
  for (const rxk::FreeRun& run : runs) {
    RXK_FUZZ_CHECK(run.range.size() >= rxk::kMinFreeRun && run.range.end <= length);
    RXK_FUZZ_CHECK(!used.any(run.range.begin, run.range.end));
    RXK_FUZZ_CHECK(std::all_of(image.begin() + run.range.begin, image.begin() + run.range.end,
                               [&](std::uint8_t b) { return b == run.value; }));
    for (const rxk::BlockCandidate& c : found)
      RXK_FUZZ_CHECK(!run.range.overlaps({c.offset, c.offset + c.packedLength}));
  }
  return 0;
}
