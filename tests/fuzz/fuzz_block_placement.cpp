// The block placement planner on random tables, free ranges and sizes.
//
// Input: a region byte (where the image's end lies: just past the table,
// before either offset whose pointer Load ROM skips, or just below the 4 MiB
// a pointer reaches), a 16-bit image size above the region's start, a limit
// byte, then counts and records: entries (an offset and a kind: a block of
// some length, a block that fails, one that starts past the end, a negative
// one, one over the table, one shared with the entry before), free ranges and
// insertions.
//
// Checked: the same request gives the same plan; no new block overlaps the
// table, another new block, or the bytes of any entry's block other than its
// own old one (in place only); none lies outside the new image or, unless in
// place, past the limit; none has a pointer Load ROM skips; each rule's
// promise (in place: the old offset and no larger; free range: inside it;
// at the end: past the old end, and not into a block that fails); the freed
// ranges lie inside old blocks and nothing uses them; applying the plan
// changes the new blocks, their slots' pointer bytes and (with fill) the
// freed ranges, and nothing else.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "extract/common/edit_error.h"
#include "extract/edit/block_placement.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using rxk::ByteRange;
using rxk::PlacementEntry;
using rxk::PlacementRule;
using rxk::fuzz::InputReader;

constexpr ByteRange kTable{rxk::kTableStart, rxk::kTableEnd};

ByteRange occupied(const PlacementEntry& e, std::int64_t imageSize) {
  if (e.packedLength) return {e.blockOffset, e.blockOffset + *e.packedLength};
  if (e.blockOffset >= 0 && e.blockOffset < imageSize) return {e.blockOffset, imageSize};
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;  // room for a whole table of entries
  InputReader in(data, size);
  static constexpr std::int64_t kRegions[] = {rxk::kTableEnd, 0x29E5B8 - 0x8000, 0x2ACBBC - 0x8000,
                                              rxk::kPointerReach - 0x8000};
  const std::int64_t region = kRegions[in.byte() % 4];
  rxk::PlacementRequest request;
  request.imageSize = region + in.u16();
  const std::uint8_t limitByte = in.byte();
  if (limitByte >= 0xF0) request.limit = region + (limitByte - 0xF0) * 0x1000;

  // 0xF0 and up: nearly or exactly a whole table of entries, one a slot.
  const std::uint8_t countByte = in.byte();
  const int entryCount = countByte >= 0xF0 ? rxk::kSlotCount - (countByte - 0xF0) : countByte % 12;
  const int slotStep = entryCount > 12 ? 1 : 2;
  for (int i = 0; i < entryCount; ++i) {
    PlacementEntry e;
    e.number = i + 1;
    e.slotOffset = rxk::kTableStart + i * slotStep * rxk::kSlotSize;
    const std::int64_t at = region + in.u16();
    const std::uint8_t kind = in.byte();
    const std::int64_t length = 4 + in.byte();
    // Every offset made here lies within 24 bits of the region's start.
    const auto offset = [](std::int64_t value) { return static_cast<std::int32_t>(value); };
    switch (kind % 8) {
      case 0:  // fails and runs past the end
        e.blockOffset = offset(std::min(at, request.imageSize - 1));
        break;
      case 1:  // starts past the end
        e.blockOffset = offset(request.imageSize + (at - region));
        break;
      case 2:  // negative
        e.blockOffset = offset(-1 - (at - region));
        break;
      case 3:  // over the table
        e.blockOffset = offset(std::min(rxk::kTableStart + (at - region) % (kTable.size() + 16) - 8,
                                        request.imageSize - 4));
        // A block that decodes ends inside the image.
        e.packedLength = std::min(length, request.imageSize - e.blockOffset);
        break;
      case 4:  // shared with the entry before
        if (i > 0) {
          e.blockOffset = request.entries.back().blockOffset;
          e.packedLength = request.entries.back().packedLength;
          break;
        }
        [[fallthrough]];
      default:
        e.blockOffset = offset(std::min(at, request.imageSize - length));
        e.packedLength = length;
    }
    request.entries.push_back(e);
  }
  const int rangeCount = in.byte() % 4;
  for (int i = 0; i < rangeCount; ++i) {
    const std::int64_t begin = region + in.u16();
    request.freeRanges.push_back({begin, begin + in.u16() % 0x2000});
  }
  const int insertionCount = in.byte() % 8;
  for (int i = 0; i < insertionCount; ++i) {
    const int entry = in.byte() % 13;  // 0 and past the table too
    request.insertions.push_back({entry, 1 + in.u16() % 0x3000});
  }
  const std::uint8_t fillByte = in.byte();
  const std::optional<std::uint8_t> fill =
      fillByte & 1 ? std::optional<std::uint8_t>(fillByte) : std::nullopt;

  rxk::PlacementPlan plan;
  try {
    plan = rxk::planBlockPlacement(request);
  } catch (const rxk::EditError& error) {
    RXK_FUZZ_CHECK(error.code() >= rxk::kImageTooSmall && error.code() <= rxk::kSlotUnderBlock);
    RXK_FUZZ_CHECK(error.code() != rxk::kFreeRangeRefused || !request.freeRanges.empty());
    RXK_FUZZ_CHECK(error.code() != rxk::kImageTooSmall);
    try {
      rxk::planBlockPlacement(request);
      RXK_FUZZ_CHECK(false);
    } catch (const rxk::EditError& again) {
      RXK_FUZZ_CHECK(again.code() == error.code() && again.text() == error.text());
    }
    return 0;
  }
  RXK_FUZZ_CHECK(plan == rxk::planBlockPlacement(request));
  RXK_FUZZ_CHECK(plan.placements.size() == request.insertions.size());

  auto entryOf = [&](int number) -> const PlacementEntry& {
    return request.entries[static_cast<std::size_t>(number - 1)];
  };
  auto replaced = [&](const PlacementEntry& e) {
    return std::any_of(plan.placements.begin(), plan.placements.end(),
                       [&](const rxk::Placement& p) { return p.entry == e.number; });
  };
  std::int64_t end = request.imageSize;
  for (std::size_t i = 0; i < plan.placements.size(); ++i) {
    const rxk::Placement& p = plan.placements[i];
    const PlacementEntry& own = entryOf(p.entry);
    const ByteRange block{p.newOffset, p.newOffset + p.newSize};
    RXK_FUZZ_CHECK(i == 0 || plan.placements[i - 1].entry < p.entry);
    RXK_FUZZ_CHECK(p.slotOffset == own.slotOffset && p.oldOffset == own.blockOffset &&
                   p.oldSize == own.packedLength);
    RXK_FUZZ_CHECK(block.begin >= 0 && block.end <= plan.imageSize);
    RXK_FUZZ_CHECK(
        !rxk::isSkippedPointer(static_cast<std::uint32_t>(block.begin + rxk::kBankBase)));
    RXK_FUZZ_CHECK(!block.overlaps(kTable));
    for (const PlacementEntry& e : request.entries)
      if (&e != &own) RXK_FUZZ_CHECK(!block.overlaps(occupied(e, request.imageSize)));
    for (std::size_t j = 0; j < i; ++j) {
      const rxk::Placement& q = plan.placements[j];
      RXK_FUZZ_CHECK(!block.overlaps({q.newOffset, q.newOffset + q.newSize}));
    }
    switch (p.rule) {
      case PlacementRule::kInPlace:
        RXK_FUZZ_CHECK(own.packedLength && p.newOffset == own.blockOffset &&
                       p.newSize <= *own.packedLength);
        for (const PlacementEntry& e : request.entries)
          if (&e != &own)
            RXK_FUZZ_CHECK(e.blockOffset < block.begin ||
                           e.blockOffset >= own.blockOffset + *own.packedLength);
        break;
      case PlacementRule::kFreeRange: {
        RXK_FUZZ_CHECK(p.freeRange >= 0 &&
                       p.freeRange < static_cast<int>(request.freeRanges.size()));
        const ByteRange& range = request.freeRanges[static_cast<std::size_t>(p.freeRange)];
        RXK_FUZZ_CHECK(block.begin >= range.begin && block.end <= range.end);
        RXK_FUZZ_CHECK(block.end <= request.limit);
        break;
      }
      case PlacementRule::kAppended:
        RXK_FUZZ_CHECK(block.begin >= request.imageSize && block.end <= request.limit);
        for (const PlacementEntry& e : request.entries)
          if (!e.packedLength && e.blockOffset >= 0 && !replaced(e))
            RXK_FUZZ_CHECK(block.end <= std::max<std::int64_t>(e.blockOffset, request.imageSize));
        end = std::max(end, block.end);
        break;
    }
  }
  RXK_FUZZ_CHECK(plan.imageSize == end);
  for (std::size_t i = 0; i < plan.freedRanges.size(); ++i) {
    const ByteRange& freed = plan.freedRanges[i];
    RXK_FUZZ_CHECK(freed.size() > 0 && !freed.overlaps(kTable));
    RXK_FUZZ_CHECK(i == 0 || plan.freedRanges[i - 1].end < freed.begin);
    for (const rxk::Placement& p : plan.placements)
      RXK_FUZZ_CHECK(!freed.overlaps({p.newOffset, p.newOffset + p.newSize}));
    // Every byte lies in an old block (adjacent ones merge into one range).
    for (std::int64_t at = freed.begin; at < freed.end;) {
      std::int64_t next = at;
      for (const rxk::Placement& p : plan.placements)
        if (p.oldSize && at >= p.oldOffset && at < p.oldOffset + *p.oldSize)
          next = std::max(next, p.oldOffset + *p.oldSize);
      RXK_FUZZ_CHECK(next > at);
      at = next;
    }
    for (const PlacementEntry& e : request.entries)
      if (!replaced(e)) RXK_FUZZ_CHECK(!freed.overlaps(occupied(e, request.imageSize)));
  }

  // Applying it: only the promised bytes change. The image is up to 4 MiB:
  // the bytes that must stay are compared run by run, not one at a time.
  static const std::vector<std::uint8_t> pattern = [] {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(rxk::kPointerReach) + 0x10000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
    return bytes;
  }();
  const auto imageSize = static_cast<std::size_t>(request.imageSize);
  RXK_FUZZ_CHECK(imageSize <= pattern.size());
  std::vector<std::uint8_t> image(pattern.begin(), pattern.begin() + request.imageSize);
  std::vector<std::vector<std::uint8_t>> blocks;
  for (const rxk::Placement& p : plan.placements)
    blocks.emplace_back(static_cast<std::size_t>(p.newSize), static_cast<std::uint8_t>(p.entry));
  rxk::applyPlacementPlan(image, plan, blocks, fill);
  RXK_FUZZ_CHECK(static_cast<std::int64_t>(image.size()) == plan.imageSize);
  std::vector<ByteRange> changed;
  auto expectAll = [&](const ByteRange& range, std::uint8_t value) {
    RXK_FUZZ_CHECK(std::all_of(image.begin() + range.begin, image.begin() + range.end,
                               [&](std::uint8_t b) { return b == value; }));
    changed.push_back(range);
  };
  for (const rxk::Placement& p : plan.placements) {
    expectAll({p.newOffset, p.newOffset + p.newSize}, static_cast<std::uint8_t>(p.entry));
    const auto pointer = static_cast<std::uint32_t>(p.newOffset + rxk::kBankBase);
    for (std::int64_t b = 0; b < 3; ++b)
      expectAll({p.slotOffset + b, p.slotOffset + b + 1},
                static_cast<std::uint8_t>(pointer >> (8 * b)));
  }
  if (fill)
    for (const ByteRange& freed : plan.freedRanges) expectAll(freed, *fill);
  std::sort(changed.begin(), changed.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
  std::int64_t at = 0;
  auto expectKept = [&](std::int64_t until) {
    if (until <= at) return;
    const auto oldEnd = std::min<std::int64_t>(until, request.imageSize);
    if (at < oldEnd)
      RXK_FUZZ_CHECK(std::equal(image.begin() + at, image.begin() + oldEnd, pattern.begin() + at));
    for (std::int64_t i = std::max(at, request.imageSize); i < until; ++i)
      RXK_FUZZ_CHECK(image[static_cast<std::size_t>(i)] == fill.value_or(0));
  };
  for (const ByteRange& range : changed) {
    expectKept(range.begin);
    at = std::max(at, range.end);
  }
  expectKept(plan.imageSize);
  return 0;
}
