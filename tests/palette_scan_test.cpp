// The palette finder: a palette among code found at its offset and ranked
// first; zeros, one colour repeated and random colours not, or ranked low.
#include "extract/find/palette_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/rom_builder.h"

namespace rxk {
namespace {

using test::Bytes;

// Packs three channels of 0 to 31 into 15 bits, red lowest and blue highest, bit 15 left clear.
// Nothing is masked, so a larger channel would spill into the next: rgb(3, 17, 9) is 3 + 544 +
// 9216 = 0x2623.
std::uint16_t rgb(unsigned r, unsigned g, unsigned b) {
  return static_cast<std::uint16_t>(r | (g << 5) | (b << 10));
}

// Transparent, then ramps of grey, skin and blue, as sprites have them.
std::vector<std::uint16_t> spritePalette() {
  return {rgb(0, 0, 0),    rgb(31, 31, 31), rgb(26, 26, 26), rgb(21, 21, 21),
          rgb(16, 16, 16), rgb(11, 11, 11), rgb(6, 6, 6),    rgb(31, 24, 18),
          rgb(27, 19, 13), rgb(22, 14, 9),  rgb(16, 9, 5),   rgb(10, 20, 31),
          rgb(6, 14, 26),  rgb(3, 9, 20),   rgb(1, 5, 14),   rgb(2, 2, 4)};
}

// Stores each word low byte first, so 0x2623 becomes 23 26. The offset may be odd, but the image
// must already reach offset + 2 * words.size(), as the writes are unchecked.
void putWords(Bytes& image, std::size_t offset, const std::vector<std::uint16_t>& words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    image[offset + 2 * i] = static_cast<std::uint8_t>(words[i]);
    image[offset + 2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
  }
}

// Random colours: words of noise with bit 15 cleared.
std::vector<std::uint16_t> randomColours(std::uint32_t seed, std::size_t count) {
  const Bytes noise = test::noiseBytes(seed, 2 * count);
  std::vector<std::uint16_t> words(count);
  for (std::size_t i = 0; i < count; ++i)
    words[i] = static_cast<std::uint16_t>((noise[2 * i] | (noise[2 * i + 1] << 8)) & 0x7FFF);
  return words;
}

// Matches the exact offset only. The pointer leads into the caller's vector, so it holds only
// while that vector lives unchanged; null means no candidate starts there.
const PaletteCandidate* findAt(const std::vector<PaletteCandidate>& found, std::int64_t offset) {
  const auto it = std::find_if(found.begin(), found.end(),
                               [&](const PaletteCandidate& p) { return p.offset == offset; });
  return it == found.end() ? nullptr : &*it;
}

TEST(PaletteScan, TellsPalettesFromWhatIsNone) {
  struct Case {
    const char* what;
    std::vector<std::uint16_t> words;
    bool palette;  // found at its offset, ranked first
  };
  const Case cases[] = {
      {"a sprite palette", spritePalette(), true},
      {"zeros", std::vector<std::uint16_t>(48, 0), false},
      {"one colour", std::vector<std::uint16_t>(48, rgb(3, 17, 9)), false},
      {"four colours in turn", {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}, false},
  };
  for (const Case& c : cases) {
    // 0x801 is odd: a scan that tried even offsets alone would miss the palette there.
    for (const std::size_t offset : {0x801u, 0x1000u}) {
      Bytes image = test::codeLikeBytes(7, 0x4000);
      putWords(image, offset, c.words);
      const std::vector<PaletteCandidate> found = scanPalettes(image, {});
      // A refused case may still have candidates that straddle its edge. For 48 words at 0x1000,
      // which end at 0x1060, starts from 0x1000 to 0x1040 fail the test and 0x1041 does not.
      if (c.palette) {
        // Must be an ASSERT: it leaves the test before found[0] is read from an empty vector.
        ASSERT_FALSE(found.empty()) << c.what;
        EXPECT_EQ(found[0].offset, static_cast<std::int64_t>(offset)) << c.what;
        EXPECT_EQ(found[0].colours, 16u) << c.what;
        EXPECT_EQ(found[0].distinct, 16u) << c.what;
      } else {
        // No row lies within its words.
        for (const PaletteCandidate& p : found)
          EXPECT_FALSE(p.offset >= static_cast<std::int64_t>(offset) &&
                       p.offset + 32 <= static_cast<std::int64_t>(offset + 2 * c.words.size()))
              << c.what << " at " << p.offset;
      }
    }
  }
}

TEST(PaletteScan, RanksRandomColoursBelowAPalette) {
  Bytes image = test::codeLikeBytes(8, 0x4000);
  // The seed also sets the place, 0x400 to 0x1000, so these 32-byte rows touch neither each other
  // nor the palette at 0x2000.
  for (const std::uint32_t seed : {1u, 2u, 3u, 4u})
    putWords(image, 0x400 * seed, randomColours(seed, 16));
  putWords(image, 0x2000, spritePalette());
  const std::vector<PaletteCandidate> found = scanPalettes(image, {});
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0].offset, 0x2000);
  for (const std::uint32_t seed : {1u, 2u, 3u, 4u}) {
    const PaletteCandidate* random = findAt(found, 0x400 * seed);
    if (random != nullptr) {
      // Missing from the list is fine too; a listed row must trail the palette by more than 1.5.
      EXPECT_LT(random->score + 1.5, found[0].score) << seed;
    }
  }
}

TEST(PaletteScan, JoinsRowsAndLeavesExcludedBytesAlone) {
  Bytes image = test::codeLikeBytes(9, 0x4000);
  std::vector<std::uint16_t> twoRows = spritePalette();
  std::vector<std::uint16_t> second = spritePalette();
  // Colour 0 stays first in the second row, while the other fifteen change order.
  std::reverse(second.begin() + 1, second.end());
  twoRows.insert(twoRows.end(), second.begin(), second.end());
  putWords(image, 0x1000, twoRows);
  putWords(image, 0x3000, spritePalette());
  // Lies inside the palette at 0x3000, which runs up to 0x3020, so reporting that row whole would
  // overlap it.
  const std::vector<ByteRange> excluded = {{0x3010, 0x3011}};
  const std::vector<PaletteCandidate> found = scanPalettes(image, excluded);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0].offset, 0x1000);
  EXPECT_EQ(found[0].colours, 32u);
  for (const PaletteCandidate& p : found)
    EXPECT_FALSE(ByteRange({p.offset, p.offset + 2 * static_cast<std::int64_t>(p.colours)})
                     .overlaps(excluded[0]));
  EXPECT_TRUE(scanPalettes(Bytes{}, {}).empty());
  // 31 bytes are one short of a row of 16 two-byte colours.
  EXPECT_TRUE(scanPalettes(Bytes(31, 1), {}).empty());
}

}  // namespace
}  // namespace rxk
