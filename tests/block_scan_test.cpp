// The block scanner: hidden blocks among filler, noise, raw tiles and code
// found at their offsets and ranked first; the pointers to them; the probe's
// rules one by one.
#include "extract/find/block_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "extract/codec/block_pack.h"
#include "extract/find/image_areas.h"
#include "extract/rom/pointer_table.h"
#include "sample/sample_tiles.h"
#include "tests/rom_builder.h"

namespace rxk {
namespace {

using test::Bytes;

// One block to be found: where it lies, what it decodes to and its packed bytes, whose count is
// the packed length a scan must report.
struct Hidden {
  std::int64_t offset;
  Bytes data;  // decoded
  Bytes block;
};

// Graphics of several kinds, packed and put into mixed filler.
std::vector<Hidden> hiddenBlocks() {
  // None of the offsets is a multiple of four, so a scan that tried only aligned positions would
  // miss them.
  const std::vector<std::pair<std::int64_t, Bytes>> data = {
      {0x01235, sample::drawRings().planarTiles(4)},
      {0x09871, sample::drawFont().planarTiles(2)},
      {0x13003, sample::drawPatterns().planarTiles(4)},
      {0x1A6FE, sample::drawPlasma().planarTiles(4)},
      {0x25555, test::tileLikeBytes(9, 2048)},
  };
  std::vector<Hidden> hidden;
  for (const auto& [offset, bytes] : data)
    hidden.push_back({offset, bytes, packBlock(bytes).bytes});
  return hidden;
}

Bytes imageWith(const std::vector<Hidden>& hidden, std::size_t size, std::uint32_t seed) {
  Bytes image = test::mixedFillerBytes(seed, size);
  // The copy checks no bounds: each block has to end within the size asked for.
  for (const Hidden& block : hidden)
    std::copy(block.block.begin(), block.block.end(), image.begin() + block.offset);
  return image;
}

TEST(BlockScan, FindsEachHiddenBlockAtItsOffsetAmongTheFirst) {
  const std::vector<Hidden> hidden = hiddenBlocks();
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    const Bytes image = imageWith(hidden, 0x30000, seed);
    const std::vector<BlockCandidate> found = scanBlocks(image, {});
    // Must hold before firstFew is formed, which would otherwise point past the end of a shorter
    // list.
    ASSERT_GE(found.size(), hidden.size());
    // The hidden blocks are the best candidates, each exactly as packed.
    const auto firstFew = found.begin() + static_cast<std::ptrdiff_t>(hidden.size());
    for (std::size_t i = 0; i < hidden.size(); ++i) {
      // The hidden blocks may take the first places in any order among themselves, so each is
      // looked up by its offset.
      const auto match = std::find_if(found.begin(), firstFew, [&](const BlockCandidate& c) {
        return c.offset == hidden[i].offset;
      });
      // Stops the test before match is read, since firstFew is no hit and may be the list's end.
      ASSERT_NE(match, firstFew) << "seed " << seed << ", block " << i;
      EXPECT_EQ(match->packedLength, static_cast<std::int64_t>(hidden[i].block.size()));
      EXPECT_EQ(match->decodedSize, hidden[i].data.size());
      EXPECT_GT(match->ratio, 1.0);
    }
    // No two candidates overlap.
    std::vector<BlockCandidate> byOffset = found;
    std::sort(byOffset.begin(), byOffset.end(),
              [](const auto& a, const auto& b) { return a.offset < b.offset; });
    // Once sorted by offset, comparing neighbours is enough. Equality is allowed: one candidate
    // may start where another ends.
    for (std::size_t i = 1; i < byOffset.size(); ++i)
      EXPECT_LE(byOffset[i - 1].offset + byOffset[i - 1].packedLength, byOffset[i].offset);
  }
}

TEST(BlockScan, ListsThePointersToAHiddenBlock) {
  std::vector<Hidden> hidden = hiddenBlocks();
  Bytes image = imageWith(hidden, 0x30000, 4);
  // For the block at 0x13003 this is 0xD13003, stored as 03 30 D1. One of the two places is odd,
  // so pointers have to be found without regard to alignment.
  const std::uint32_t pointer = kBankBase + static_cast<std::uint32_t>(hidden[2].offset);
  for (const std::int64_t at : {0x00400, 0x2F001}) {
    image[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(pointer);
    image[static_cast<std::size_t>(at) + 1] = static_cast<std::uint8_t>(pointer >> 8);
    image[static_cast<std::size_t>(at) + 2] = static_cast<std::uint8_t>(pointer >> 16);
  }
  const std::vector<BlockCandidate> found = scanBlocks(image, {});
  ASSERT_FALSE(found.empty());
  // The pointers make it the best of all.
  EXPECT_EQ(found[0].offset, hidden[2].offset);
  EXPECT_EQ(found[0].pointers, (std::vector<std::int64_t>{0x00400, 0x2F001}));
}

TEST(BlockScan, LeavesTheTableAndItsBlocksAlone) {
  const std::vector<Hidden> hidden = hiddenBlocks();
  test::RomBuilder rom;
  rom.put(0, test::mixedFillerBytes(5, 0x40000));
  // Clears the filler from the table, whose bytes would otherwise be read as pointers to blocks.
  rom.put(kTableStart, Bytes(kTableEnd - kTableStart, 0));
  // Entry 1 names the first block; the second stays hidden.
  rom.addBlock(0, static_cast<std::int32_t>(hidden[0].offset), hidden[0].block);
  // Put in without a pointer, so the table does not protect it and the scan should report it.
  rom.put(hidden[1].offset, hidden[1].block);
  const Bytes& image = rom.bytes();
  const std::vector<ByteRange> inUse = areasInUse(image);
  EXPECT_EQ(
      inUse,
      (std::vector<ByteRange>{
          {hidden[0].offset, hidden[0].offset + static_cast<std::int64_t>(hidden[0].block.size())},
          {kTableStart, kTableEnd}}));
  // The areas in use are passed in by the caller; the scans above pass none and so search the
  // whole image.
  const std::vector<BlockCandidate> found = scanBlocks(image, inUse);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0].offset, hidden[1].offset);
  for (const BlockCandidate& candidate : found)
    for (const ByteRange& range : inUse)
      EXPECT_FALSE(range.overlaps({candidate.offset, candidate.offset + candidate.packedLength}))
          << candidate.offset;
}

TEST(BlockScan, FindsABlockThatBeginsWithTheValueOfTheRunBeforeIt) {
  // Base 0: the header's first byte is the zeros' value.
  const Bytes data = sample::drawRings().planarTiles(4);
  EncodeOptions options;
  // The block then starts with 0x00 right after 0x4000 zeros. Skipping the whole run of equal
  // bytes would also skip the block's first byte, and the block at 0x4000 would be missed.
  options.base = 0;
  const Bytes block = packBlock(data, options).bytes;
  Bytes image(0x8000, 0);
  std::copy(block.begin(), block.end(), image.begin() + 0x4000);
  const std::vector<BlockCandidate> found = scanBlocks(image, {});
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0].offset, 0x4000);
  EXPECT_EQ(found[0].packedLength, static_cast<std::int64_t>(block.size()));
}

// probeBlock returns the packed length of a block that starts at the given offset, or 0 if none
// does.
TEST(BlockScan, ProbeDropsWhatNoEncoderWrites) {
  const auto literals = [](std::size_t count) { return Bytes(count, 0x5A); };
  struct Case {
    const char* what;
    Bytes bytes;
    std::int64_t expected;
  };
  // 4 literals then a copy of 28 from distance 4: 32 bytes in 9 block bytes.
  const Bytes good = test::BlockWriter(0, 32).literals({1, 2, 3, 4}).copy(4, 15, 13).bytes();
  Bytes truncated = good;
  truncated.pop_back();
  const Case cases[] = {
      {"a well-formed block", good, static_cast<std::int64_t>(good.size())},
      {"a copy from before the output's start",
       test::BlockWriter(0, 32).literals({1, 2, 3}).copy(4, 15, 14).bytes(), 0},
      {"a copy past the decoded size",
       test::BlockWriter(0, 32).literals({1, 2, 3, 4}).copy(4, 15, 14).bytes(), 0},
      {"a copy of length 0",
       test::BlockWriter(0, 32).literals({1, 2, 3, 4}).copy(1, 0).copy(4, 15, 13).bytes(), 0},
      {"the image ends inside it", truncated, 0},
      {"a decoded size below the least", test::BlockWriter(0, 8).literal(1).copy(1, 7).bytes(), 0},
      {"no smaller than its bytes", test::literalBlock(literals(20)), 0},
      {"literals only, past the check", test::literalBlock(literals(400)), 0},
      {"a header past the end", Bytes{0, 32}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(probeBlock(c.bytes, 0), c.expected) << c.what;
  // Whether it has begun to compress is judged once, after the check's bytes.
  const Bytes late = test::BlockWriter(0, 4000)
                         .literals(literals(300))
                         .copy(300, 15, 255)
                         .copy(1, 15, 255)
                         .bytes();
  EXPECT_EQ(probeBlock(late, 0), 0);
  test::BlockWriter early(0, 4000);
  early.literals(literals(16));
  for (int i = 0; i < 14; ++i) early.copy(16, 15, 255);
  // Fills the output exactly: 16 literals and 14 copies of 270 make 3796, and the last copy adds
  // 15 + 189 = 204 to reach 4000.
  early.copy(16, 15, 4000 - 16 - 14 * 270 - 15);
  const Bytes earlyBlock = early.bytes();
  EXPECT_EQ(probeBlock(earlyBlock, 0), static_cast<std::int64_t>(earlyBlock.size()));
  // At any offset of an image: the same rules, the bytes before it unread.
  Bytes shifted = good;
  shifted.insert(shifted.begin(), 7, 0x11);
  EXPECT_EQ(probeBlock(shifted, 7), static_cast<std::int64_t>(good.size()));
  // Offsets outside the image give 0 instead of a read: one before its start, then one just past
  // its last byte.
  EXPECT_EQ(probeBlock(shifted, -1), 0);
  EXPECT_EQ(probeBlock(shifted, static_cast<std::int64_t>(shifted.size())), 0);
}

TEST(BlockScan, PassesOverRunsAndFindsNothingInFiller) {
  for (const std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x20}}) {
    const Bytes image(0x10000, value);
    // The value is widened to int because a std::uint8_t would be printed as a character.
    EXPECT_TRUE(scanBlocks(image, {}).empty()) << int{value};
  }
  EXPECT_TRUE(scanBlocks(Bytes{}, {}).empty());
}

}  // namespace
}  // namespace rxk
