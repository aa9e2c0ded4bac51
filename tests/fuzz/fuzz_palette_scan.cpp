// The palette finder on any bytes: no crash, no hang; every palette lies
// inside the image and outside the bytes excluded (the input's first byte
// picks a stretch to exclude), is whole rows of words with bit 15 clear,
// overlaps no other, and they come best first.
#include <cstdint>
#include <vector>

#include "extract/find/palette_scan.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> image(data, data + size);
  const auto length = static_cast<std::int64_t>(size);
  std::vector<rxk::ByteRange> excluded;
  if (size > 0) excluded.push_back({data[0], std::int64_t{data[0]} * 3 + 1});
  const std::vector<rxk::PaletteCandidate> found = rxk::scanPalettes(image, excluded);
  for (std::size_t i = 0; i < found.size(); ++i) {
    const rxk::PaletteCandidate& p = found[i];
    const std::int64_t end = p.offset + 2 * static_cast<std::int64_t>(p.colours);
    RXK_FUZZ_CHECK(p.offset >= 0 && p.colours > 0 && p.colours % rxk::kPaletteRow == 0);
    RXK_FUZZ_CHECK(end <= length);
    RXK_FUZZ_CHECK(p.distinct >= rxk::kMinPaletteColours && p.distinct <= rxk::kPaletteRow);
    RXK_FUZZ_CHECK(p.smoothness >= 0 && p.smoothness <= 1);
    for (const rxk::ByteRange& range : excluded) RXK_FUZZ_CHECK(!range.overlaps({p.offset, end}));
    for (std::int64_t at = p.offset; at < end; at += 2)
      RXK_FUZZ_CHECK((image[static_cast<std::size_t>(at) + 1] & 0x80) == 0);
    if (i > 0) RXK_FUZZ_CHECK(found[i - 1].score >= p.score);
    for (std::size_t j = 0; j < i; ++j) {
      const std::int64_t otherEnd =
          found[j].offset + 2 * static_cast<std::int64_t>(found[j].colours);
      RXK_FUZZ_CHECK(!rxk::ByteRange({p.offset, end}).overlaps({found[j].offset, otherEnd}));
    }
  }
  return 0;
}
