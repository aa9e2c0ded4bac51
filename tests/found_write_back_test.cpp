// Writing back a block the table does not name (one a scan found): in place
// when its new block fits its old room, else moved with exactly the pointers
// the user ticked set to its new place, through the one write-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "extract/codec/block_decoder.h"
#include "extract/codec/block_pack.h"
#include "extract/common/edit_error.h"
#include "extract/edit/write_back.h"
#include "extract/rom/file_services.h"
#include "extract/rom/pointer_table.h"
#include "extract/rom/rom_image.h"
#include "tests/rom_builder.h"

namespace rxk {
namespace {

using test::Bytes;

// Builds the three stored bytes of a pointer, low byte first, from the offset plus kBankBase. Bits
// above the 24th are dropped, so the sum has to fit in three bytes.
Bytes pointerTo(std::int64_t offset) {
  const auto p = static_cast<std::uint32_t>(offset + kBankBase);
  return {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
          static_cast<std::uint8_t>(p >> 16)};
}

// Entry 1 at 0x30000; a block the table does not name at 0x38000 with two
// pointers to it (0x36000, 0x36010) and a look-alike that points elsewhere
// (0x36020); 0xFF filler at 0x3A000-0x3C000.
struct FoundScene {
  // Member order matters here. Initialisers run in declaration order, so dir must precede path,
  // which calls it, and hidden must precede hiddenBlock, which packs it.
  test::TempDir dir;
  std::string path = dir.file("game.rom");
  Bytes entry = test::tileLikeBytes(3, 512);
  Bytes hidden = test::tileLikeBytes(9, 1024);
  Bytes hiddenBlock = packBlock(hidden).bytes;
  static constexpr std::int64_t kAt = 0x38000;
  static constexpr ByteRange kFiller{0x3A000, 0x3C000};
  Bytes before;

  FoundScene() {
    test::RomBuilder rom;
    rom.addBlock(0, 0x30000, packBlock(entry).bytes);
    rom.put(0x36000, pointerTo(kAt));
    rom.put(0x36010, pointerTo(kAt));
    // One byte past the block's start, so this pointer lands inside the block without naming it.
    // The write-back must neither accept it as a pointer to the block nor change it.
    rom.put(0x36020, pointerTo(kAt + 1));
    rom.put(kAt, hiddenBlock);
    rom.put(kFiller.begin, Bytes(static_cast<std::size_t>(kFiller.size()), 0xFF));
    // Fixes the image's end at 0x40000, the offset where a block that finds no free range is
    // expected to be appended.
    rom.resize(0x40000);
    rom.writeTo(path);
    // Taken after the last change to the builder, so it equals the file on disk and can serve as
    // the baseline for every later comparison.
    before = rom.bytes();
  }

  // The length passed is that of the old packed block, the room at kAt, while data is the new
  // content still unpacked. The two sizes are therefore not comparable.
  FoundBlockEdit edit(Bytes data, std::vector<std::int64_t> pointers) const {
    return {kAt, static_cast<std::int64_t>(hiddenBlock.size()), std::move(data),
            std::move(pointers), "found.bin"};
  }

  // Runs the write-back on the scene's file with this one edit. The method is const, but the file
  // at path changes when the write succeeds, so each case needs its own scene.
  WriteBackResult write(const FoundBlockEdit& found, std::vector<ByteRange> freeRanges = {},
                        std::optional<std::uint8_t> fill = std::nullopt) const {
    WriteBackRequest request;
    request.image = path;
    request.freeRanges = std::move(freeRanges);
    request.fill = fill;
    // The tests allow changes in the new block and the ticked pointers only; a checksum rewritten
    // elsewhere in the image would fail them.
    request.keepChecksum = true;
    return writeBack(systemFileServices(), request, [&](std::span<const std::uint8_t>) {
      WriteBackEdits edits;
      edits.found.push_back(found);
      return edits;
    });
  }
};

// What the block at `offset` of `image` decodes to, on its own.
Bytes decodedAt(const Bytes& image, std::int64_t offset) {
  RomImage rom(image, "<image>");
  DecodeBuffer buffer{};
  const DecodedBlock block = decodeBlock(rom, offset, buffer);
  // The buffer has a fixed capacity, so only the first block.size bytes are decoded data; the rest
  // must be cut off before comparing.
  return Bytes(buffer.begin(), buffer.begin() + block.size);
}

// The offsets at which two images of the same size differ, as ranges.
std::vector<ByteRange> differences(const Bytes& a, const Bytes& b) {
  std::vector<ByteRange> ranges;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i] == b[i]) continue;
    const auto at = static_cast<std::int64_t>(i);
    if (!ranges.empty() && ranges.back().end == at)
      ranges.back().end = at + 1;
    else
      ranges.push_back({at, at + 1});
  }
  return ranges;
}

// Each changed range must lie wholly within a single allowed range; one that spans two adjoining
// allowed ranges fails. No changes at all passes, so callers check separately that the write took
// effect.
bool inside(const std::vector<ByteRange>& changed, const std::vector<ByteRange>& allowed) {
  for (const ByteRange& c : changed) {
    bool ok = false;
    for (const ByteRange& a : allowed) ok = ok || (a.begin <= c.begin && c.end <= a.end);
    if (!ok) return false;
  }
  return true;
}

TEST(FoundBlockWriteBack, ABlockThatFitsIsWrittenInPlaceAndNoPointerChanges) {
  FoundScene scene;
  const Bytes smaller = test::tileLikeBytes(9, 600);
  const WriteBackResult result = scene.write(scene.edit(smaller, {0x36000, 0x36010}));
  ASSERT_TRUE(result.written);
  ASSERT_EQ(result.insertion.plan.found.size(), 1u);
  const Placement& placed = result.insertion.plan.found[0];
  EXPECT_EQ(placed.rule, PlacementRule::kInPlace);
  EXPECT_EQ(placed.newOffset, FoundScene::kAt);
  // Both pointers were ticked, yet the plan lists none to rewrite, because a block that stays at
  // its offset leaves them correct.
  EXPECT_TRUE(result.insertion.plan.foundPointers[0].empty());
  const Bytes after = test::readFile(scene.path);
  // Must hold before the comparison below, since differences() would overlook bytes added at the
  // end.
  ASSERT_EQ(after.size(), scene.before.size());
  EXPECT_EQ(decodedAt(after, FoundScene::kAt), smaller);
  // The allowed range ends at the new packed size, not the old one. With no fill given, the
  // leftover tail of the old room must keep its bytes.
  EXPECT_TRUE(inside(differences(scene.before, after),
                     {{FoundScene::kAt, FoundScene::kAt + placed.newSize}}));
  EXPECT_NE(result.text.find("found  038000  038000"), std::string::npos) << result.text;
}

TEST(FoundBlockWriteBack, ABlockThatOutgrowsItsRoomMovesWithExactlyTheTickedPointers) {
  const struct {
    std::vector<std::int64_t> ticked;
    std::vector<ByteRange> freeRanges;
    std::int64_t newOffset;
  } cases[] = {
      {{0x36000}, {FoundScene::kFiller}, 0x3A000},
      {{0x36010}, {FoundScene::kFiller}, 0x3A000},
      {{0x36000, 0x36010}, {FoundScene::kFiller}, 0x3A000},
      {{0x36010}, {}, 0x40000},  // no free range: at the image's end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.newOffset);
    FoundScene scene;
    const Bytes grown = test::noiseBytes(21, 1500);
    const WriteBackResult result = scene.write(scene.edit(grown, c.ticked), c.freeRanges);
    ASSERT_TRUE(result.written);
    const Placement& placed = result.insertion.plan.found[0];
    EXPECT_NE(placed.rule, PlacementRule::kInPlace);
    EXPECT_EQ(placed.newOffset, c.newOffset);
    EXPECT_EQ(result.insertion.plan.foundPointers[0], c.ticked);
    const Bytes after = test::readFile(scene.path);
    EXPECT_EQ(decodedAt(after, placed.newOffset), grown);
    // A ticked pointer must hold the new offset and an unticked one its old value. In the second
    // case 0x36010 becomes 0x3A000 while 0x36000 still holds 0x38000; 0x36020 holds 0x38001 in
    // every case.
    for (const std::int64_t at : {0x36000, 0x36010, 0x36020}) {
      const bool ticked = std::ranges::find(c.ticked, at) != c.ticked.end();
      const Bytes held(after.begin() + at, after.begin() + at + 3);
      EXPECT_EQ(held, ticked ? pointerTo(placed.newOffset)
                             : pointerTo(at == 0x36020 ? FoundScene::kAt + 1 : FoundScene::kAt))
          << at;
    }
    // Nothing else changed: the old block is where it was, bar the image's
    // growth at its end.
    std::vector<ByteRange> allowed{{placed.newOffset, placed.newOffset + placed.newSize}};
    for (const std::int64_t at : c.ticked) allowed.push_back({at, at + 3});
    // In the appended case the new block starts at 0x40000, past the end of the old image, so
    // differences() sees only the pointer bytes there.
    EXPECT_TRUE(inside(differences(scene.before, after), allowed));
    EXPECT_EQ(decodedAt(after, 0x30000), scene.entry);
  }
}

TEST(FoundBlockWriteBack, TheFillPadsTheRoomAMovedBlockLeaves) {
  FoundScene scene;
  const WriteBackResult result = scene.write(scene.edit(test::noiseBytes(22, 1500), {0x36000}),
                                             {FoundScene::kFiller}, std::uint8_t{0xFF});
  const Bytes after = test::readFile(scene.path);
  // The freed room is measured by the old packed size, with an exclusive end, so the fill must
  // cover the whole old block and the plan must report exactly that range.
  const auto end = FoundScene::kAt + static_cast<std::int64_t>(scene.hiddenBlock.size());
  EXPECT_EQ(result.insertion.plan.freedRanges, (std::vector<ByteRange>{{FoundScene::kAt, end}}));
  EXPECT_TRUE(std::all_of(after.begin() + FoundScene::kAt, after.begin() + end,
                          [](std::uint8_t b) { return b == 0xFF; }));
}

TEST(FoundBlockWriteBack, WhatCannotBeWrittenAsGivenIsRefusedAndNothingIsWritten) {
  const Bytes grown = test::noiseBytes(23, 1500);
  const Bytes smaller = test::tileLikeBytes(9, 600);
  const struct {
    const char* name;
    Bytes data;
    std::vector<std::int64_t> pointers;
    std::int64_t lengthChange;  // added to the block's true length
    // When empty, the edit keeps the scene's own offset, kAt.
    std::optional<std::int64_t> offset;
    // A fragment of the expected message. All these cases share one error code, so the text is
    // what shows that the intended check refused the edit. For 0x3FFFE, the three pointer bytes
    // would end at 0x40001, one past the image.
    std::string says;
  } cases[] = {
      {"it must move and no pointer is ticked",
       grown,
       {},
       0,
       {},
       "and no pointer to it was chosen to follow it"},
      {"a pointer that does not point at it",
       grown,
       {0x36020},
       0,
       {},
       "does not point at the block found at 0x038000"},
      {"a pointer given twice", grown, {0x36000, 0x36000}, 0, {}, "is given twice"},
      {"a pointer in the table", grown, {kTableStart}, 0, {}, "does not point at"},
      {"a pointer past the image's end", grown, {0x3FFFE}, 0, {}, "reaches outside the image"},
      {"a length that is not the block's", smaller, {}, -1, {}, "is not a block of"},
      {"a block over the entry's", smaller, {}, 0, 0x30000, "is not a block of"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FoundScene scene;
    FoundBlockEdit edit = scene.edit(c.data, c.pointers);
    edit.packedLength += c.lengthChange;
    if (c.offset) edit.offset = *c.offset;
    try {
      scene.write(edit, {FoundScene::kFiller});
      // Records a failure without leaving the test, so the file comparison below still runs for
      // this case.
      ADD_FAILURE() << "not refused";
    } catch (const EditError& error) {
      EXPECT_EQ(error.code(), kFoundBlockRefused);
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
    }
    EXPECT_EQ(test::readFile(scene.path), scene.before);
  }
}

// Calls the planner directly on offsets and sizes, with no image or file behind them. The single
// entry occupies 0x30000-0x30100.
TEST(FoundBlockPlacement, ThePlannerRefusesFoundBlocksAndPointersOverBytesInUse) {
  PlacementRequest base;
  base.imageSize = 0x40000;
  PlacementEntry entry;
  entry.number = 1;
  entry.slotOffset = kTableStart;
  entry.blockOffset = 0x30000;
  entry.packedLength = 0x100;
  base.entries = {entry};
  const struct {
    const char* name;
    // Reads as the old room, the new packed size and the pointer offsets. In the last case the new
    // size 0x80 would end right where the free range starts, at 0x38080, but the range still
    // overlaps the old room and is refused.
    FoundInsertion found;
    std::vector<ByteRange> freeRanges;
    ErrorCode code;
  } cases[] = {
      {"over the entry's block", {{0x300F0, 0x30200}, 0x10, {}}, {}, kFoundBlockRefused},
      {"over the table", {{kTableStart - 4, kTableStart + 4}, 4, {}}, {}, kFoundBlockRefused},
      {"past the end", {{0x3FFF0, 0x40010}, 4, {}}, {}, kFoundBlockRefused},
      {"a pointer in the entry's block",
       {{0x38000, 0x38100}, 0x200, {0x30010}},
       {},
       kFoundBlockRefused},
      {"a pointer in its own block",
       {{0x38000, 0x38100}, 0x200, {0x38010}},
       {},
       kFoundBlockRefused},
      {"a pointer where its new block goes",
       {{0x38000, 0x38100}, 0x200, {0x3A010}},
       {{0x3A000, 0x3B000}},
       kFoundBlockRefused},
      {"a free range over it",
       {{0x38000, 0x38100}, 0x80, {}},
       {{0x38080, 0x39000}},
       kFreeRangeRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlacementRequest request = base;
    request.found = {c.found};
    request.freeRanges = c.freeRanges;
    try {
      planBlockPlacement(request);
      ADD_FAILURE() << "not refused";
    } catch (const EditError& error) {
      EXPECT_EQ(error.code(), c.code) << error.what();
    }
  }
  // Two found blocks and an entry: in place, in the free range after the
  // entry, at the end.
  PlacementRequest request = base;
  request.insertions = {{1, 0x300}};
  // Holds 0x600 bytes, exactly two blocks of 0x300. The entry takes 0x3A000-0x3A300 and the second
  // found block 0x3A300-0x3A600, which leaves the third to go at the image's end.
  request.freeRanges = {{0x3A000, 0x3A600}};
  // The pointers sit three bytes apart, so they touch without overlapping.
  request.found = {{{0x38000, 0x38100}, 0x80, {0x36000}},
                   {{0x39000, 0x39100}, 0x300, {0x36003}},
                   {{0x39800, 0x39900}, 0x300, {0x36006}}};
  const PlacementPlan plan = planBlockPlacement(request);
  ASSERT_EQ(plan.found.size(), 3u);
  EXPECT_EQ(plan.placements[0].newOffset, 0x3A000);
  EXPECT_EQ(plan.found[0].rule, PlacementRule::kInPlace);
  EXPECT_EQ(plan.found[1].newOffset, 0x3A300);
  EXPECT_EQ(plan.found[1].rule, PlacementRule::kFreeRange);
  EXPECT_EQ(plan.found[2].newOffset, 0x40000);
  EXPECT_EQ(plan.found[2].rule, PlacementRule::kAppended);
  EXPECT_EQ(plan.foundPointers, (std::vector<std::vector<std::int64_t>>{{}, {0x36003}, {0x36006}}));
  // A moved block frees its whole old room; the one that shrinks in place frees just its tail,
  // 0x38080-0x38100. The list is expected in ascending offset order, entry and found blocks
  // together.
  EXPECT_EQ(plan.freedRanges,
            (std::vector<ByteRange>{
                {0x30000, 0x30100}, {0x38080, 0x38100}, {0x39000, 0x39100}, {0x39800, 0x39900}}));
}

}  // namespace
}  // namespace rxk
