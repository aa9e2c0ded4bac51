/*
 * Packs five sets of sample tiles, fills a whole image with filler, clears the pointer table, then
 * lays one packed block in each 64 KiB step. Later writes replace earlier ones, so the filler has
 * to go in first.
 */
#include "bench/scan_image.h"

#include "extract/codec/block_pack.h"
#include "extract/rom/pointer_table.h"
#include "sample/sample_tiles.h"
#include "tests/rom_builder.h"

namespace rxk::bench {

ScanImage makeScanImage() {
  const std::vector<std::vector<std::uint8_t>> graphics = {
      sample::drawRings().planarTiles(4), sample::drawFont().planarTiles(2),
      sample::drawPatterns().planarTiles(4), sample::drawPlasma().planarTiles(4),
      sample::drawGradients().planarTiles(4)};
  std::vector<std::vector<std::uint8_t>> blocks;
  for (const auto& data : graphics) blocks.push_back(packBlock(data).bytes);

  test::RomBuilder rom;
  rom.put(0, test::mixedFillerBytes(11, kScanImageSize));
  // Zeroed over the filler, so slots that get no block don't hold noise.
  rom.put(kTableStart, std::vector<std::uint8_t>(kTableEnd - kTableStart, 0));
  ScanImage image;
  // A block every 64 KiB past the table, at an odd place; every second one named.
  int slot = 0;
  for (std::int64_t at = 0x30000, k = 0; at + 0x10000 <= static_cast<std::int64_t>(kScanImageSize);
       at += 0x10000, ++k) {
    // 7 * k shifts the place within each step: k = 0 gives 0x31235, k = 1 gives 0x4123C.
    const std::int64_t offset = at + 0x1235 + 7 * k;
    // Five is odd, so named and hidden blocks each cycle through all five graphics.
    const auto& block = blocks[static_cast<std::size_t>(k) % blocks.size()];
    if (k % 2 == 0) {
      rom.addBlock(slot++, static_cast<std::int32_t>(offset), block);
    } else {
      rom.put(offset, block);
      image.hidden.push_back(offset);
    }
  }
  image.bytes = rom.bytes();
  return image;
}

}  // namespace rxk::bench
