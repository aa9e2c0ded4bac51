#include "extract/rom/pointer_table.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "extract/common/io_error.h"
#include "extract/rom/table_slot.h"
#include "tests/rom_builder.h"

namespace rxk {
namespace {

using test::RomBuilder;
using test::TempDir;

class ReadPointerTableTest : public ::testing::Test {
 protected:
  // Reads the table of `rom`; returns the failure's code, or 0.
  int load(const RomBuilder& rom) {
    rom.writeTo(path);
    table = readPointerTable(systemFileServices(), path);
    if (!table.failure) return 0;
    EXPECT_EQ(table.failure->file(), path);
    return table.failure->code();
  }
  std::vector<std::int32_t> entries() const { return table.blockOffsets(); }

  TempDir dir;
  std::string path = dir.file("rom.bin");
  PointerTable table;
};

TEST_F(ReadPointerTableTest, KeepsTheBlocksOfAllSlotsInSlotOrder) {
  RomBuilder rom;
  for (int slot = 0; slot < kSlotCount; ++slot)
    rom.setSlot(slot, 0xC00000u + 0x100u * static_cast<unsigned>(slot));
  rom.setSlot(0, 0xC00000)         // offset 0
      .setSlot(1, 0x000000)        // empty
      .setSlot(2, 0xEACBBC)        // skipped
      .setSlot(3, 0xE9E5B8)        // skipped
      .setSlot(4, 0xFFFFFF)        // the largest offset
      .setSlot(5, 0xC01234, 0xAB)  // the fourth byte is never read
      .setSlot(6, 0x123456)        // below the bank base: a negative offset
      .setSlot(247, 0xEACBBD);     // next to a skipped value: kept
  ASSERT_EQ(load(rom), 0);
  std::vector<std::int32_t> expected = {0, 0x3FFFFF, 0x1234, 0x123456 - 0xC00000};
  for (int slot = 7; slot < kSlotCount - 1; ++slot) expected.push_back(0x100 * slot);
  expected.push_back(0xEACBBD - 0xC00000);
  EXPECT_EQ(entries(), expected);
  // Numbered from 1 without gaps; each names its slot and its pointer.
  ASSERT_EQ(table.entries.size(), expected.size());
  const struct {
    std::size_t index;
    int slot;
    std::uint32_t pointer;
  } kept[] = {{0, 0, 0xC00000}, {1, 4, 0xFFFFFF}, {2, 5, 0xC01234},
              {3, 6, 0x123456}, {4, 7, 0xC00700}, {expected.size() - 1, 247, 0xEACBBD}};
  for (const auto& k : kept) {
    const TableEntry& entry = table.entries[k.index];
    EXPECT_EQ(entry.number, static_cast<int>(k.index) + 1);
    EXPECT_EQ(entry.slotOffset, kTableStart + k.slot * kSlotSize);
    EXPECT_EQ(entry.pointer, k.pointer);
  }
  for (std::size_t i = 0; i < table.entries.size(); ++i)
    EXPECT_EQ(table.entries[i].number, static_cast<int>(i) + 1);
}

TEST_F(ReadPointerTableTest, ImageEndingInsideTheTableKeepsTheSlotsBeforeIt) {
  const struct {
    std::size_t size;
    std::size_t entries;
  } cases[] = {
      {0, 0},
      {static_cast<std::size_t>(kTableStart) + 2, 0},  // the first pointer lacks a byte
      {static_cast<std::size_t>(kTableStart) + 3, 1},  // the first slot lacks its fourth byte
      {static_cast<std::size_t>(kTableStart) + 4 * 10 + 2, 10},
      {static_cast<std::size_t>(kTableEnd) - 1, 248},  // the last slot lacks its fourth byte
  };
  for (const auto& c : cases) {
    RomBuilder rom;
    for (int slot = 0; slot < kSlotCount; ++slot)
      rom.setSlot(slot, 0xC00010u + static_cast<unsigned>(slot));
    rom.resize(c.size);
    const int expectedCode = c.entries == 248 ? 0 : kReadBeyondEnd;
    EXPECT_EQ(load(rom), expectedCode) << c.size;
    EXPECT_EQ(entries().size(), c.entries) << c.size;
    if (table.failure) {
      EXPECT_STREQ(table.failure->what(), "Read beyond end of file");
    }
    if (c.entries > 0) {
      EXPECT_EQ(table.entries.back().pointer, 0xC00010u + c.entries - 1);
    }
  }
}

TEST_F(ReadPointerTableTest, FailedOpenThrows) {
  path = dir.file("missing.bin");
  try {
    readPointerTable(systemFileServices(), path);
    FAIL() << "read a missing file";
  } catch (const IoError& error) {
    EXPECT_STREQ(error.what(), "File not found");
    EXPECT_EQ(error.file(), path);
  }
  try {
    readPointerTable(systemFileServices(), dir.file("no-folder/rom.bin"));
    FAIL() << "read a file in a missing folder";
  } catch (const IoError& error) {
    EXPECT_STREQ(error.what(), "Invalid filename");
  }
}

TEST_F(ReadPointerTableTest, EachReadGivesOnlyItsImagesEntries) {
  RomBuilder first;
  first.setSlot(0, 0xC00100).setSlot(1, 0xC00200);
  ASSERT_EQ(load(first), 0);
  EXPECT_EQ(entries(), (std::vector<std::int32_t>{0x100, 0x200}));
  RomBuilder second;
  second.setSlot(5, 0xC00300);
  ASSERT_EQ(load(second), 0);
  EXPECT_EQ(entries(), std::vector<std::int32_t>{0x300});
  EXPECT_EQ(table.entries[0].number, 1);
  ASSERT_EQ(load(second), 0);
  EXPECT_EQ(entries(), std::vector<std::int32_t>{0x300});
}

TEST_F(ReadPointerTableTest, FindsTheTableAtItsFixedPlace) {
  // Laid out byte by byte, without the library's constants: 248 slots of 4
  // bytes from 0x2D536 to 0x2D916, pointers into the bank at 0xC00000.
  test::Bytes image(0x2D91A, 0);
  const auto put = [&](std::size_t at, std::uint32_t pointer) {
    image[at] = static_cast<std::uint8_t>(pointer);
    image[at + 1] = static_cast<std::uint8_t>(pointer >> 8);
    image[at + 2] = static_cast<std::uint8_t>(pointer >> 16);
  };
  put(0x2D532, 0xC00001);  // the four bytes before the table: no slot
  put(0x2D536, 0xC00010);  // slot 0
  put(0x2D6C6, 0xC12345);  // slot 100
  put(0x2D912, 0xFFFFFF);  // slot 247, the last
  put(0x2D916, 0xC00002);  // the four bytes after the table: no slot
  test::writeFile(path, image);
  table = readPointerTable(systemFileServices(), path);
  EXPECT_FALSE(table.failure);
  EXPECT_EQ(entries(), (std::vector<std::int32_t>{0x10, 0x12345, 0x3FFFFF}));
  ASSERT_EQ(table.entries.size(), 3u);
  EXPECT_EQ(table.entries[0].slotOffset, 0x2D536);
  EXPECT_EQ(table.entries[1].slotOffset, 0x2D6C6);
  EXPECT_EQ(table.entries[2].slotOffset, 0x2D912);
  EXPECT_EQ(table.entries[2].pointer, 0xFFFFFFu);
  EXPECT_EQ(kSlotCount, 248);
}

TEST(WriteTableSlotTest, LaysOutTheSlotAndRefusesWhatIsOutOfRange) {
  test::Bytes image(0x2D916, 0xEE);
  writeTableSlot(image, 0, 0x123456, 0x78);
  writeTableSlot(image, 247, 0xFFFFFF);
  const test::Bytes first(image.begin() + 0x2D535, image.begin() + 0x2D53B);
  EXPECT_EQ(first, (test::Bytes{0xEE, 0x56, 0x34, 0x12, 0x78, 0xEE}));
  const test::Bytes last(image.begin() + 0x2D911, image.end());
  EXPECT_EQ(last, (test::Bytes{0xEE, 0xFF, 0xFF, 0xFF, 0x00}));

  // Out of range: nothing is written.
  const test::Bytes before = image;
  EXPECT_THROW(writeTableSlot(image, -1, 0xC00000), std::out_of_range);
  EXPECT_THROW(writeTableSlot(image, 248, 0xC00000), std::out_of_range);
  EXPECT_THROW(writeTableSlot(image, 0, 0x1000000), std::out_of_range);
  EXPECT_EQ(image, before);
  writeTableSlot(image, 1, 0xFFFFFF);  // the largest pointer fits
  test::Bytes shorter(0x2D915, 0);     // one byte short of the table's end
  EXPECT_THROW(writeTableSlot(shorter, 0, 0xC00000), std::out_of_range);
  EXPECT_EQ(shorter, test::Bytes(0x2D915, 0));
}

}  // namespace
}  // namespace rxk
