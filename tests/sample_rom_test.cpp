/*
 * Checks the built sample image from three sides: that two builds give equal bytes, that its
 * pointer table agrees with the block list returned beside it, and that unpacking it yields each
 * block's data again. The table is first decoded by hand, then read through the same pointer table
 * reader that feeds unpack. A separate test pins the byte layout of planar tiles.
 */
#include "sample/sample_rom.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/entries/unpack.h"
#include "extract/rom/file_services.h"
#include "extract/rom/pointer_table.h"
#include "sample/sample_tiles.h"
#include "tests/rom_builder.h"

namespace rxk {
namespace {

using test::Bytes;

// Joins three bytes, lowest first: 00 80 03 gives 0x038000. The slot must lie within the table, as
// the image's size is not checked here.
std::uint32_t slotPointer(const Bytes& image, int slot) {
  const auto at = static_cast<std::size_t>(kTableStart + slot * kSlotSize);
  return image[at] | std::uint32_t{image[at + 1]} << 8 | std::uint32_t{image[at + 2]} << 16;
}

TEST(SampleRomTest, TheBuildWritesTheSameImageEveryTime) {
  const sample::SampleRom rom = sample::buildSampleRom();
  EXPECT_EQ(rom.image.size(), sample::kSampleImageSize);
  EXPECT_EQ(sample::buildSampleRom().image, rom.image);
  // The file the build wrote (a cross build writes none).
  if (std::string(RXK_SAMPLE_ROM_PATH).empty()) return;
  EXPECT_EQ(test::readFile(RXK_SAMPLE_ROM_PATH), rom.image);
}

TEST(SampleRomTest, ItsTableNamesEveryBlockAndSkipsTheRest) {
  const sample::SampleRom rom = sample::buildSampleRom();
  ASSERT_EQ(rom.blocks.size(), 8u);
  int empty = 0;
  std::vector<int> skipped;
  std::size_t next = 0;
  // Walks the slots upward with one cursor into the block list, so the blocks must be listed in
  // ascending slot order, with no slot missing or extra.
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const std::uint32_t pointer = slotPointer(rom.image, slot);
    if (pointer == 0) {
      ++empty;
    } else if (isSkippedPointer(pointer)) {
      skipped.push_back(slot);
    } else {
      // Stops the test before a surplus pointer could index past the end of the list.
      ASSERT_LT(next, rom.blocks.size());
      EXPECT_EQ(rom.blocks[next].slot, slot);
      EXPECT_EQ(pointer, static_cast<std::uint32_t>(rom.blocks[next].offset) + kBankBase);
      EXPECT_GE(rom.blocks[next].offset, kTableEnd);
      ++next;
    }
  }
  EXPECT_EQ(next, rom.blocks.size());
  EXPECT_EQ(skipped, rom.skippedSlots);
  EXPECT_GE(skipped.size(), 4u);  // both reserved values, twice each
  EXPECT_EQ(empty, kSlotCount - 8 - static_cast<int>(skipped.size()));
}

TEST(SampleRomTest, UnpackGivesBackTheGraphicsItWasMadeOf) {
  const sample::SampleRom rom = sample::buildSampleRom();
  test::TempDir dir;
  const std::string path = dir.file("sample.rom");
  test::writeFile(path, rom.image);

  FileServices& files = systemFileServices();
  const PointerTable table = readPointerTable(files, path);
  ASSERT_FALSE(table.failure);
  const std::vector<std::int32_t> offsets = table.blockOffsets();
  ASSERT_EQ(offsets.size(), rom.blocks.size());
  unpack(files, path, dir.file("GFX"), offsets, {});
  for (std::size_t i = 0; i < rom.blocks.size(); ++i) {
    const sample::SampleBlock& block = rom.blocks[i];
    SCOPED_TRACE(block.name);
    EXPECT_EQ(offsets[i], block.offset);
    // Output names count from one, so block i is looked up as i + 1.
    EXPECT_EQ(test::readFile(dir.path() / "GFX" / outputFileName(i + 1, block.offset)), block.data);
  }
}

TEST(SampleTilesTest, TilesAreStoredInBitPlanesRowByRow) {
  sample::Canvas canvas(2, 1);
  canvas.set(0, 0, 5);   // planes 0 and 2, leftmost pixel of the first tile
  canvas.set(7, 1, 10);  // planes 1 and 3, rightmost pixel of row 1
  canvas.set(8, 7, 15);  // every plane, first pixel of the second tile's last row
  Bytes four(64, 0);
  four[0] = 0x80;             // row 0, plane 0
  four[16] = 0x80;            // row 0, plane 2
  four[3] = 0x01;             // row 1, plane 1
  four[19] = 0x01;            // row 1, plane 3
  // A four-plane tile takes 32 bytes: planes 0 and 1 interleaved by row, then planes 2 and 3 from
  // byte 16. Row 7 of the second tile thus starts at 32 + 7 * 2.
  four[32 + 14] = 0x80;       // second tile, row 7, plane 0
  four[32 + 15] = 0x80;       // plane 1
  four[32 + 16 + 14] = 0x80;  // plane 2
  four[32 + 16 + 15] = 0x80;  // plane 3
  EXPECT_EQ(canvas.planarTiles(4), four);
  // With two planes a tile takes 16 bytes and the colour's upper bits are dropped: 5 leaves plane
  // 0, 10 leaves plane 1, 15 leaves both.
  Bytes two(32, 0);
  two[0] = 0x80;
  two[3] = 0x01;
  two[16 + 14] = 0x80;
  two[16 + 15] = 0x80;
  EXPECT_EQ(canvas.planarTiles(2), two);
}

}  // namespace
}  // namespace rxk
