#include "extract/pointer_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "extract/io_error.h"
#include "tests/rom_builder.h"

namespace rxk {
namespace {

using test::RomBuilder;
using test::TempDir;

// Records what a command reports, in order.
struct Recorder final : CommandReport {
  void appendLog(const std::string& line) override { events.push_back("log " + line); }
  void enableUnpack() override { events.push_back("enable"); }
  std::vector<std::string> events;
};

struct Table {
  BlockOffsetArray BlockOffsets{};
  std::uint16_t BlockCount = 0;
  EntryTable view() { return EntryTable{BlockOffsets, BlockCount}; }
  std::vector<std::int32_t> entries() {
    const auto e = view().entries();
    return {e.begin(), e.end()};
  }
};

class LoadRomTest : public ::testing::Test {
 protected:
  // Loads `rom` and returns the error code, or 0.
  int load(const RomBuilder& rom) {
    rom.writeTo(path);
    try {
      loadRom(systemFileServices(), path, table.view(), report);
    } catch (const IoError& error) {
      EXPECT_EQ(error.file(), path);
      return error.code();
    }
    return 0;
  }

  TempDir dir;
  std::string path = dir.file("rom.bin");
  Table table;
  Recorder report;
};

TEST_F(LoadRomTest, KeepsTheBlocksOfAllSlotsInSlotOrder) {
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
  EXPECT_EQ(table.entries(), expected);
  EXPECT_EQ(table.BlockCount, expected.size() + 1);
  EXPECT_EQ(report.events, (std::vector<std::string>{"log \"ROM Loaded\"", "enable"}));
}

TEST_F(LoadRomTest, ImageEndingInsideTheTableKeepsTheSlotsBeforeIt) {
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
    report.events.clear();
    const int expectedCode = c.entries == 248 ? 0 : kReadBeyondEnd;
    EXPECT_EQ(load(rom), expectedCode) << c.size;
    EXPECT_EQ(table.entries().size(), c.entries) << c.size;
    EXPECT_EQ(report.events, (std::vector<std::string>{"log \"ROM Loaded\"", "enable"}));
  }
}

TEST_F(LoadRomTest, FailedOpenChangesNothing) {
  RomBuilder rom;
  rom.setSlot(0, 0xC00100);
  ASSERT_EQ(load(rom), 0);
  report.events.clear();
  path = dir.file("missing.bin");
  try {
    loadRom(systemFileServices(), path, table.view(), report);
    FAIL() << "loaded a missing file";
  } catch (const IoError& error) {
    EXPECT_STREQ(error.what(), "File not found");
  }
  EXPECT_TRUE(report.events.empty());
  EXPECT_EQ(table.entries(), std::vector<std::int32_t>{0x100});
}

TEST_F(LoadRomTest, EachLoadReplacesTheTable) {
  RomBuilder first;
  first.setSlot(0, 0xC00100).setSlot(1, 0xC00200);
  ASSERT_EQ(load(first), 0);
  RomBuilder second;
  second.setSlot(5, 0xC00300);
  ASSERT_EQ(load(second), 0);
  EXPECT_EQ(table.entries(), std::vector<std::int32_t>{0x300});
  ASSERT_EQ(load(second), 0);
  EXPECT_EQ(table.entries(), std::vector<std::int32_t>{0x300});
  EXPECT_EQ(report.events.size(), 6u);  // "ROM Loaded" and enable, three times
}

}  // namespace
}  // namespace rxk
