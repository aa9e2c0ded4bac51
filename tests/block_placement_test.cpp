/*
 * Tests how new blocks get a place in an image and how the resulting plan is carried out. A
 * request built on one small sample table goes to planBlockPlacement, which returns placements,
 * freed ranges and the new image size, or throws an EditError that planError turns into text. A
 * block stays in place if it can, else goes into a free range, else to the image's end.
 * applyPlacementPlan then needs that plan and the blocks in the plan's order. Ranges are
 * half-open: the end offset is the first byte outside.
 */
#include "extract/edit/block_placement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/common/edit_error.h"

namespace rxk {
namespace {

// An entry without a packed length stands for a block that does not decode. The slot follows from
// the one-based number: entry 4 lies three slots of 4 bytes in, at kTableStart + 12. The sum is
// taken in 64 bits so that a negative offset works too: -1 gives the pointer 0xBFFFFF, one below
// kBankBase.
PlacementEntry failing(int number, std::int32_t offset) {
  const auto pointer = static_cast<std::uint32_t>(offset + std::int64_t{kBankBase});
  return {{number, kTableStart + (number - 1) * kSlotSize, pointer, offset}, std::nullopt};
}
PlacementEntry live(int number, std::int32_t offset, std::int64_t length) {
  PlacementEntry entry = failing(number, offset);
  entry.packedLength = length;
  return entry;
}

// Entries 2 and 3 share a block; entry 6 points into entry 5's block.
std::vector<PlacementEntry> sampleTable() {
  // As ranges: entry 1 is 0x30000-0x30064, entries 2 and 3 are 0x30100-0x30132, entry 4 is
  // 0x30200-0x30228, entry 5 is 0x30300-0x3033C and entry 6 is 0x30310-0x30324. Expected offsets
  // and messages in the tests are worked out from these, so changing a number here breaks them.
  return {live(1, 0x30000, 100), live(2, 0x30100, 50), live(3, 0x30100, 50),
          live(4, 0x30200, 40),  live(5, 0x30300, 60), live(6, 0x30310, 20)};
}

// An insertion holds an entry number and the size of its new block, not its bytes: {1, 80} asks
// for 80 bytes for entry 1. The image ends at 0x40000, which is where the first appended block
// lands unless a test changes imageSize.
PlacementRequest request(std::vector<BlockInsertion> insertions, std::vector<ByteRange> free = {}) {
  PlacementRequest r;
  r.imageSize = 0x40000;
  r.entries = sampleTable();
  r.insertions = std::move(insertions);
  r.freeRanges = std::move(free);
  return r;
}

// The error text the planner gives, or "" when it plans.
std::string planError(const PlacementRequest& r, int* code = nullptr) {
  try {
    planBlockPlacement(r);
  } catch (const EditError& error) {
    // The planner is given no path, so its error must not name a file.
    EXPECT_TRUE(error.file().empty());
    // Written only on failure: when the request can be planned, the caller's value stays, so
    // callers set it to 0 first.
    if (code) *code = error.code();
    return error.text();
  }
  return {};
}

// The part of a placement that the rule tests compare. The defaulted operator== lets EXPECT_EQ
// compare whole vectors of these.
struct Where {
  int entry;
  std::int64_t offset;
  PlacementRule rule;
  friend bool operator==(const Where&, const Where&) = default;
};
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Where.
void PrintTo(const Where& w, std::ostream* os) {
  *os << "{" << w.entry << ", " << hexOffset(w.offset) << ", " << placementRuleName(w.rule) << "}";
}

// Keeps the plan's order, so a comparison with an expected list also checks that placements come
// in entry order.
std::vector<Where> where(const PlacementPlan& plan) {
  std::vector<Where> got;
  for (const Placement& p : plan.placements) got.push_back({p.entry, p.newOffset, p.rule});
  return got;
}

constexpr auto kInPlace = PlacementRule::kInPlace;
constexpr auto kFree = PlacementRule::kFreeRange;
constexpr auto kEnd = PlacementRule::kAppended;

struct RuleCase {
  const char* name;
  PlacementRequest request;
  std::vector<Where> expected;
};

TEST(BlockPlacement, EachBlockTakesTheFirstRuleThatGivesItRoom) {
  // The ranges hold 0xC00 and 0x1000 bytes. With sizes 0x800, 0x900 and 0x100, the first block
  // leaves 0x400 in range one, the second is too large for that and opens range two, and the third
  // goes back to range one at 0x38800. The search starts again at the first range for each block.
  const std::vector<ByteRange> two = {{0x38000, 0x38C00}, {0x39000, 0x3A000}};
  const RuleCase cases[] = {
      {"smaller: in place", request({{1, 80}}), {{1, 0x30000, kInPlace}}},
      {"the same size: in place", request({{1, 100}}), {{1, 0x30000, kInPlace}}},
      {"one byte larger: the free range", request({{1, 101}}, two), {{1, 0x38000, kFree}}},
      {"larger, no free range: the end", request({{1, 101}}), {{1, 0x40000, kEnd}}},
      {"a shared block moves, even smaller", request({{2, 10}}), {{2, 0x40000, kEnd}}},
      {"the other sharer too", request({{3, 10}}), {{3, 0x40000, kEnd}}},
      {"a block another entry points into", request({{5, 10}}), {{5, 0x40000, kEnd}}},
      {"a block that overlaps another", request({{6, 5}}), {{6, 0x40000, kEnd}}},
      {"ranges used up in order, then the first with room again",
       request({{1, 0x800}, {4, 0x900}, {5, 0x100}}, two),
       {{1, 0x38000, kFree}, {4, 0x39000, kFree}, {5, 0x38800, kFree}}},
      {"given in any order, placed in entry order",
       request({{5, 0x100}, {4, 0x900}, {1, 0x800}}, two),
       {{1, 0x38000, kFree}, {4, 0x39000, kFree}, {5, 0x38800, kFree}}},
      {"a range exactly full", request({{1, 0xC00}}, two), {{1, 0x38000, kFree}}},
      {"appended blocks follow each other",
       request({{1, 200}, {4, 300}}),
       {{1, 0x40000, kEnd}, {4, 0x40000 + 200, kEnd}}},
      {"in place beside moved blocks",
       request({{1, 200}, {4, 30}, {5, 70}}),
       {{1, 0x40000, kEnd}, {4, 0x30200, kInPlace}, {5, 0x40000 + 200, kEnd}}},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PlacementPlan plan = planBlockPlacement(c.request);
    EXPECT_EQ(where(plan), c.expected);
    // Planning the same request again must give an equal plan, freed ranges and image size
    // included.
    EXPECT_EQ(plan, planBlockPlacement(c.request));
  }
}

TEST(BlockPlacement, PlanCarriesTheOldAndNewPlacesAndTheImageSize) {
  const PlacementPlan plan = planBlockPlacement(request({{1, 300}, {4, 20}}));
  ASSERT_EQ(plan.placements.size(), 2u);
  // The last field is -1 in both, as neither block went into a free range. The old size, 100 here,
  // stands beside the old offset and the new size beside the new one.
  const Placement moved{1, kTableStart, 0x30000, 100, 0x40000, 300, kEnd, -1};
  const Placement kept{4, kTableStart + 12, 0x30200, 40, 0x30200, 20, kInPlace, -1};
  EXPECT_EQ(plan.placements[0], moved);
  EXPECT_EQ(plan.placements[1], kept);
  EXPECT_EQ(plan.imageSize, 0x40000 + 300);
  // Entry 1's old bytes and the tail entry 4 no longer uses.
  EXPECT_EQ(plan.freedRanges, (std::vector<ByteRange>{{0x30000, 0x30064}, {0x30214, 0x30228}}));
}

TEST(BlockPlacement, FreedRoomLeavesOutBytesStillInUse) {
  // Entry 2's block stays in use by entry 3; entry 5's by entry 6 in part.
  const PlacementPlan plan = planBlockPlacement(request({{2, 100}, {5, 100}}));
  // Entry 5's old block is 0x30300-0x3033C and entry 6 still reads 0x30310-0x30324 in its middle,
  // which leaves a piece on each side. Entry 2 adds nothing, since entry 3 reads the very same
  // bytes.
  EXPECT_EQ(plan.freedRanges, (std::vector<ByteRange>{{0x30300, 0x30310}, {0x30324, 0x3033C}}));
}

TEST(BlockPlacement, NeverAPointerThatLoadRomSkips) {
  // 0xE9E5B8 and 0xEACBBC name no block: offsets 0x29E5B8 and 0x2ACBBC.
  PlacementRequest atEnd = request({{1, 200}});
  // Appending at the image's end would give exactly the pointer 0xE9E5B8, so the block starts one
  // byte later and the skipped byte counts in the new image size.
  atEnd.imageSize = 0x29E5B8;
  EXPECT_EQ(where(planBlockPlacement(atEnd)), (std::vector<Where>{{1, 0x29E5B9, kEnd}}));
  EXPECT_EQ(planBlockPlacement(atEnd).imageSize, 0x29E5B9 + 200);

  PlacementRequest second = request({{1, 200}, {4, 45}, {5, 300}});
  // The size is chosen so that the third block meets the skipped offset: 200 and 45 bytes bring
  // the end to 0x2ACBBC, and entry 5 moves on to 0x2ACBBD. Only a block's start matters; its bytes
  // may cover such an offset.
  second.imageSize = 0x2ACBBC - 200 - 45;
  EXPECT_EQ(where(planBlockPlacement(second)),
            (std::vector<Where>{
                {1, 0x2ACBBC - 245, kEnd}, {4, 0x2ACBBC - 45, kEnd}, {5, 0x2ACBBD, kEnd}}));

  // The range holds 201 bytes. One is lost to the skipped offset and the other 200 are just enough
  // for entry 1, so nothing is left for entry 4 and it is appended.
  PlacementRequest inRange = request({{1, 200}, {4, 100}}, {{0x2ACBBC, 0x2ACC85}});
  inRange.imageSize = 0x300000;
  EXPECT_EQ(where(planBlockPlacement(inRange)),
            (std::vector<Where>{{1, 0x2ACBBD, kFree}, {4, 0x300000, kEnd}}));
}

TEST(BlockPlacement, NothingEndsPastThePointersReach) {
  PlacementRequest r = request({{1, 0x101}});
  // This leaves 256 bytes below the reach: a block of 257 is refused, while one of 256 may end
  // exactly at kPointerReach.
  r.imageSize = kPointerReach - 0x100;
  EXPECT_EQ(planError(r),
            "no room for the 257 bytes of entry 1: not in place (its old block holds 100 bytes); "
            "no free range given; the image's end at 0x3FFF00 leaves 256 bytes below 0x400000");
  r.insertions = {{1, 0x100}};
  EXPECT_EQ(planBlockPlacement(r).imageSize, kPointerReach);
}

TEST(BlockPlacement, NoRoomSaysWhatWasNeededAndTried) {
  // Entry 1 is placed first and takes 0x800 of the 0xA00 bytes in the first range. The message for
  // entry 4 therefore gives what is left at that moment, 512 bytes, and not the range's full size.
  PlacementRequest r = request({{1, 0x800}, {4, 0x500}}, {{0x38000, 0x38A00}, {0x39000, 0x39100}});
  r.imageSize = kPointerReach;
  int code = 0;
  EXPECT_EQ(planError(r, &code),
            "no room for the 1280 bytes of entry 4: not in place (its old block holds 40 bytes); "
            "free range 0x038000-0x038A00 has 512 bytes left; free range 0x039000-0x039100 has "
            "256 bytes left; the image's end at 0x400000 leaves 0 bytes below 0x400000");
  EXPECT_EQ(code, kNoRoom);
}

// A request that must be refused, with the error code and the complete message expected for it.
struct RefusalCase {
  const char* name;
  PlacementRequest request;
  int code;
  std::string text;
};

TEST(BlockPlacement, RefusesWhatIsNotFreeOrNotThere) {
  PlacementRequest small = request({{1, 10}});
  // One byte short of the table's end at 0x2D916, which gives the 186645 bytes in the message.
  small.imageSize = kTableEnd - 1;
  PlacementRequest big = request({{1, 10}}, {{0x3FFF00, 0x400001}});
  // The image is made larger than the pointers' reach so that the range lies inside it and only
  // the reach, passed by one byte, can be the reason for the refusal.
  big.imageSize = 0x500000;
  PlacementRequest underBlock = request({{1, 10}});
  // Entry 1's pointer takes the bytes at kTableStart to kTableStart + 2, so this block shares just
  // the last of them. That is refused even though the 10 new bytes would fit in entry 1's old
  // block.
  underBlock.entries.push_back(live(7, kTableStart + 2, 8));
  const RefusalCase cases[] = {
      {"image smaller than the table", small, kImageTooSmall,
       "the image (186645 bytes) ends before the pointer table does (at 0x02D916)"},
      {"entry 0", request({{0, 10}}), kNoSuchEntry,
       "there is no entry 0 (the table has 6 entries)"},
      {"entry 7", request({{7, 10}}), kNoSuchEntry,
       "there is no entry 7 (the table has 6 entries)"},
      {"an entry twice", request({{4, 10}, {4, 12}}), kNoSuchEntry, "entry 4 is given twice"},
      {"an empty range", request({{1, 10}}, {{0x38000, 0x38000}}), kFreeRangeRefused,
       "free range 0x038000-0x038000 is empty"},
      {"a reversed range", request({{1, 10}}, {{0x38001, 0x38000}}), kFreeRangeRefused,
       "free range 0x038001-0x038000 is empty"},
      {"past the image's end", request({{1, 10}}, {{0x3FF00, 0x40001}}), kFreeRangeRefused,
       "free range 0x03FF00-0x040001 reaches past the image's end (0x040000)"},
      {"past the pointers' reach", big, kFreeRangeRefused,
       "free range 0x3FFF00-0x400001 reaches past 0x400000, beyond what a pointer can reach"},
      {"over the table", request({{1, 10}}, {{kTableEnd - 1, kTableEnd + 10}}), kFreeRangeRefused,
       "free range 0x02D915-0x02D920 overlaps the pointer table (0x02D536-0x02D916)"},
      {"over a block's last byte", request({{1, 10}}, {{0x30063, 0x30080}}), kFreeRangeRefused,
       "free range 0x030063-0x030080 overlaps the block of entry 1 (0x030000-0x030064)"},
      {"over the block being replaced", request({{4, 10}}, {{0x30200, 0x30300}}), kFreeRangeRefused,
       "free range 0x030200-0x030300 overlaps the block of entry 4 (0x030200-0x030228)"},
      {"two ranges that overlap", request({{1, 10}}, {{0x38000, 0x38100}, {0x380FF, 0x38200}}),
       kFreeRangeRefused, "free range 0x0380FF-0x038200 overlaps free range 0x038000-0x038100"},
      {"a pointer inside a block that stays", underBlock, kSlotUnderBlock,
       "the pointer of entry 1 at 0x02D536 lies inside the block of entry 7, which would change "
       "with it"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    int code = 0;
    // The whole text is compared, so a change of wording in the planner has to be made here as
    // well.
    EXPECT_EQ(planError(c.request, &code), c.text);
    EXPECT_EQ(code, c.code);
  }
  // Ranges that only touch a block, the table or each other are fine.
  EXPECT_EQ(
      planError(request({{1, 10}}, {{0x30064, 0x30100}, {0x30228, 0x30300}, {kTableEnd, 0x30000}})),
      "");
}

TEST(BlockPlacement, BlocksThatFailKeepFailingAsTheyDo) {
  // Entry 7 starts past the image's end: appending may not reach it.
  PlacementRequest past = request({{1, 0x100}});
  // Leaves a gap of 0x100 bytes between the image's end and the failing block's start. A block of
  // 256 bytes fills it exactly; one of 257 would give entry 7 a byte to read.
  past.entries.push_back(failing(7, 0x40100));
  EXPECT_EQ(where(planBlockPlacement(past)), (std::vector<Where>{{1, 0x40000, kEnd}}));
  past.insertions = {{1, 0x101}};
  EXPECT_EQ(planError(past),
            "no room for the 257 bytes of entry 1: not in place (its old block holds 100 bytes); "
            "no free range given; the image's end at 0x040000 leaves 256 bytes below 0x040100 "
            "(entry 7's block fails and must keep failing as it does)");

  // Entry 7 runs past the end: nothing may be appended, nor its bytes freed.
  PlacementRequest across = request({{1, 0x10}});
  // With no known length, the failing block is taken to reach from 0x3F000 to the image's end.
  // Writing in place elsewhere is still allowed, since that changes none of those bytes.
  across.entries.push_back(failing(7, 0x3F000));
  EXPECT_EQ(where(planBlockPlacement(across)), (std::vector<Where>{{1, 0x30000, kInPlace}}));
  // Entry 4's 0x100 bytes do not fit in its old 40, so it needs room at the end, where entry 7
  // allows none.
  across.insertions = {{1, 0x10}, {4, 0x100}};
  EXPECT_NE(planError(across).find("leaves 0 bytes below 0x040000 (entry 7's"), std::string::npos);
  // Takes a single byte of the failing block, the one at 0x3F000.
  across.freeRanges = {{0x3EF00, 0x3F001}};
  EXPECT_EQ(planError(across),
            "free range 0x03EF00-0x03F001 overlaps the block of entry 7 (0x03F000-0x040000, a "
            "block that fails)");

  // Replacing the failing entry lifts its limit; it has no old bytes to reuse.
  PlacementRequest repaired = request({{7, 0x20}, {1, 0x200}});
  // The same failing offset that blocked appending above, but here entry 7 gets a new block too.
  // Entry 1 goes to 0x40000 with 0x200 bytes, and entry 7 follows at 0x40200.
  repaired.entries.push_back(failing(7, 0x3F000));
  const PlacementPlan plan = planBlockPlacement(repaired);
  EXPECT_EQ(where(plan), (std::vector<Where>{{1, 0x40000, kEnd}, {7, 0x40200, kEnd}}));
  EXPECT_EQ(plan.placements[1].oldSize, std::nullopt);

  // An offset below the image's start limits nothing.
  PlacementRequest negative = request({{1, 0x200}});
  negative.entries.push_back(failing(7, -1));
  EXPECT_EQ(where(planBlockPlacement(negative)), (std::vector<Where>{{1, 0x40000, kEnd}}));
}

TEST(BlockPlacement, NeverInPlaceOverThePointerTable) {
  PlacementRequest r = request({{7, 4}});
  // The block's first 8 bytes are the table's last 8. Four new bytes would fit, but writing them
  // in place would overwrite pointers, so the block is appended and only the 8 bytes after the
  // table are freed.
  r.entries.push_back(live(7, kTableEnd - 8, 16));
  const PlacementPlan plan = planBlockPlacement(r);
  EXPECT_EQ(where(plan), (std::vector<Where>{{7, 0x40000, kEnd}}));
  EXPECT_EQ(plan.freedRanges, (std::vector<ByteRange>{{kTableEnd, kTableEnd + 8}}));
}

std::vector<std::uint8_t> patternImage(std::size_t size) {
  std::vector<std::uint8_t> image(size);
  // The product alone repeats every 256 bytes. The shifted term changes it from one 512-byte
  // stretch to the next, so byte 512 is 1 where byte 0 is 0, and bytes moved by such a distance
  // are noticed.
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
  return image;
}

TEST(BlockPlacement, ApplyingWritesTheBlocksAndTheirPointersAndNothingElse) {
  // One block for each rule: entry 1's 300 bytes are appended, entry 4's 20 stay in place, and
  // entry 5, whose old block entry 6 points into, exactly fills the 8-byte free range.
  const PlacementRequest r = request({{1, 300}, {4, 20}, {5, 8}}, {{0x38000, 0x38008}});
  const PlacementPlan plan = planBlockPlacement(r);
  // blocks[i] belongs to plan.placements[i], so these stand in entry order with the sizes the
  // request gave. Different values show if two were swapped.
  const std::vector<std::vector<std::uint8_t>> blocks = {std::vector<std::uint8_t>(300, 0xA1),
                                                         std::vector<std::uint8_t>(20, 0xA4),
                                                         std::vector<std::uint8_t>(8, 0xA5)};
  // Without a fill, the freed bytes must keep their old values; with one, they all take it.
  for (const std::optional<std::uint8_t> fill : {std::optional<std::uint8_t>{}, {0xEE}}) {
    SCOPED_TRACE(fill ? "with fill" : "without fill");
    const std::vector<std::uint8_t> before = patternImage(0x40000);
    std::vector<std::uint8_t> after = before;
    applyPlacementPlan(after, plan, blocks, fill);
    ASSERT_EQ(after.size(), 0x40000u + 300);
    // Marks each byte that the plan accounts for. What stays 0 must equal the image from before.
    std::vector<char> expectedChange(after.size(), 0);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const Placement& p = plan.placements[i];
      const auto offset = static_cast<std::size_t>(p.newOffset);
      for (std::size_t b = 0; b < blocks[i].size(); ++b) {
        EXPECT_EQ(after[offset + b], blocks[i][b]);
        expectedChange[offset + b] = 1;
      }
      const std::uint32_t pointer = static_cast<std::uint32_t>(p.newOffset) + kBankBase;
      const auto slot = static_cast<std::size_t>(p.slotOffset);
      // A pointer is three bytes, lowest first. The slot's fourth byte is left unmarked, so the
      // last loop checks that it is unchanged.
      for (std::size_t b = 0; b < 3; ++b) {
        EXPECT_EQ(after[slot + b], static_cast<std::uint8_t>(pointer >> (8 * b)));
        expectedChange[slot + b] = 1;
      }
    }
    if (fill) {
      for (const ByteRange& range : plan.freedRanges) {
        for (auto b = static_cast<std::size_t>(range.begin);
             b < static_cast<std::size_t>(range.end); ++b) {
          EXPECT_EQ(after[b], *fill);
          expectedChange[b] = 1;
        }
      }
    }
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (!expectedChange[i]) {
        // ASSERT stops at the first wrong byte, where EXPECT could report hundreds of thousands.
        ASSERT_EQ(after[i], before[i]) << "at " << hexOffset(static_cast<std::int64_t>(i));
      }
    }
  }
}

TEST(BlockPlacement, ApplyingFillsTheByteSkippedBeforeAnAppendedBlock) {
  PlacementRequest r = request({{1, 200}});
  r.imageSize = 0x29E5B8;
  const PlacementPlan plan = planBlockPlacement(r);
  std::vector<std::uint8_t> image(0x29E5B8, 0x11);
  applyPlacementPlan(image, plan,
                     std::vector<std::vector<std::uint8_t>>{std::vector<std::uint8_t>(200, 0x22)});
  EXPECT_EQ(image.size(), 0x29E5B9u + 200);
  // The image was 0x11 throughout, so the 0x00 shows that the skipped byte was written when the
  // image grew.
  EXPECT_EQ(image[0x29E5B8], 0x00);
  EXPECT_EQ(image[0x29E5B9], 0x22);
  // The pointer is 0x29E5B9 + 0xC00000 = 0xE9E5B9, stored with its lowest byte first.
  EXPECT_EQ(image[kTableStart + 2], 0xE9);
  EXPECT_EQ(image[kTableStart + 1], 0xE5);
  EXPECT_EQ(image[kTableStart], 0xB9);
  EXPECT_EQ(image[kTableStart + 3], 0x11);  // the slot's fourth byte
}

TEST(BlockPlacement, FreeRangesAreCutAroundTheBlocksInThem) {
  // Entry 1's block (0x30000-0x30064) ends where the first range does, entry
  // 4's (0x30200-0x30228) starts the second, entry 5's (0x30300-0x3033C,
  // entry 6's inside it) lies inside the third.
  const std::vector<ByteRange> given = {{0x2FF00, 0x30064}, {0x30200, 0x30280}, {0x302F0, 0x30400}};
  // planBlockPlacement refuses a range that overlaps a block, while this function cuts the block
  // out and returns the rest. The third range shows both sides of a cut: entry 5 splits it into
  // 0x302F0-0x30300 and 0x3033C-0x30400.
  EXPECT_EQ(freeRangeParts(given, sampleTable(), 0x40000, {}),
            (std::vector<ByteRange>{
                {0x2FF00, 0x30000}, {0x30228, 0x30280}, {0x302F0, 0x30300}, {0x3033C, 0x30400}}));
  // A range that a block fills leaves no part.
  const std::vector<ByteRange> filled = {{0x30200, 0x30228}};
  EXPECT_EQ(freeRangeParts(filled, sampleTable(), 0x40000, {}), std::vector<ByteRange>{});
}

TEST(BlockPlacement, ABlockThatStartsWhereAnotherEndsSharesNothingWithIt) {
  // Entry 2's block starts at the end of entry 1's: entry 1's new block
  // still goes in place, and the room both leave is one range.
  PlacementRequest r;
  r.imageSize = 0x40000;
  r.entries = {live(1, 0x30000, 0x100), live(2, 0x30100, 0x80)};
  // Exactly the old size, so the new block ends at 0x30100, where entry 2's begins.
  r.insertions = {{1, 0x100}};
  EXPECT_EQ(where(planBlockPlacement(r)), (std::vector<Where>{{1, 0x30000, kInPlace}}));
  // Both blocks outgrow their places and move. The freed 0x30000-0x30100 and 0x30100-0x30180 touch
  // and must come back joined.
  r.insertions = {{1, 0x200}, {2, 0x200}};
  EXPECT_EQ(planBlockPlacement(r).freedRanges, (std::vector<ByteRange>{{0x30000, 0x30180}}));
}

}  // namespace
}  // namespace rxk
