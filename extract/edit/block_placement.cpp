/*
 * Decides where re-encoded blocks go in an image and carries the decision out. A Planner works
 * from offsets and sizes alone: it first checks the edited entries, free ranges, pointer slots and
 * found blocks, then gives the blocks places one after another, in their old bytes, in a free
 * range or past the image's end. Table entries and found blocks draw on the same range cursors and
 * append position, so the order of placing decides who gets the room. A request that cannot be met
 * throws an EditError and yields no plan. applyPlacementPlan then writes the finished plan into
 * the image and needs the encoded blocks in the plan's order.
 */
#include "extract/edit/block_placement.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "extract/common/io_error.h"
#include "extract/common/number_text.h"
#include "extract/rom/cartridge_header.h"

namespace rxk {
namespace {

constexpr ByteRange kTable{kTableStart, kTableEnd};
constexpr std::int64_t kPointerBytes = 3;

[[noreturn]] void fail(ErrorCode code, const std::string& reason) {
  throw EditError(code, reason);
}

std::string rangeText(const ByteRange& range) {
  return hexOffset(range.begin) + "-" + hexOffset(range.end);
}

std::string bytesText(std::int64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// `ranges` less the bytes of `cut`: each range as it is, or the parts of it
// before and after the cut.
std::vector<ByteRange> cutAway(const std::vector<ByteRange>& ranges, const ByteRange& cut) {
  // A range can split in two: {10, 20} less {12, 15} leaves {10, 12} and {15, 20}. A cut that
  // covers the whole range leaves nothing of it.
  std::vector<ByteRange> rest;
  for (const ByteRange& range : ranges) {
    if (!range.overlaps(cut)) {
      rest.push_back(range);
      continue;
    }
    if (range.begin < cut.begin) rest.push_back({range.begin, cut.begin});
    if (cut.end < range.end) rest.push_back({cut.end, range.end});
  }
  return rest;
}

// The end is exclusive: {16, 32} contains 16 and 31 but not 32.
bool contains(const ByteRange& range, std::int64_t offset) {
  return offset >= range.begin && offset < range.end;
}

// The first offset from `at` on whose pointer the table reader would not skip.
std::int64_t skipReservedPointers(std::int64_t at) {
  while (isSkippedPointer(static_cast<std::uint32_t>(at + kBankBase))) ++at;
  return at;
}

// Plans one request. It keeps a reference, so the request must outlive it, and plan() is meant to
// run once per object: insertions_ is filled there and not cleared, so a second run would take
// each edited entry for one given twice.
class Planner {
 public:
  explicit Planner(const PlacementRequest& request) : request_(request) {}

  PlacementPlan plan() {
    if (request_.imageSize < kTableEnd)
      fail(kImageTooSmall, "the image (" + bytesText(request_.imageSize) +
                               ") ends before the pointer table does (at " + hexOffset(kTableEnd) +
                               ")");
    // This comes before the other steps because isReplaced looks entries up in insertions_, and
    // checkSlots, appendLimit, whyNotInPlace's callers and freedRanges depend on that list being
    // complete.
    sortInsertions();
    checkFreeRanges();
    checkSlots();
    checkFound();
    // cursors_ runs parallel to request_.freeRanges, index for index. It and the two append fields
    // must be set before the first block is placed, since moveAway reads and advances them.
    cursors_.clear();
    for (const ByteRange& range : request_.freeRanges) cursors_.push_back(range.begin);
    appendAt_ = request_.imageSize;
    appendLimit_ = appendLimit();

    PlacementPlan plan;
    // Edited entries go first, in ascending number, and found blocks after them, so a low-numbered
    // entry has first claim on the free ranges.
    for (const auto& [entry, size] : insertions_) plan.placements.push_back(place(*entry, size));
    for (const FoundInsertion& found : request_.found) {
      plan.found.push_back(placeFound(found));
      // A found block that stays put needs no pointer rewritten. It still gets an empty list,
      // which keeps plan.foundPointers parallel to plan.found.
      plan.foundPointers.push_back(plan.found.back().rule == PlacementRule::kInPlace
                                       ? std::vector<std::int64_t>{}
                                       : found.pointers);
    }
    // This has to wait until every block has its place, because a block placed later can land on
    // the pointer of one placed earlier.
    checkFoundPointers(plan);
    plan.imageSize = std::max(request_.imageSize, appendAt_);
    // Padding applies only when a block was appended; an image that kept its size is left at that
    // size even if it is no cartridge size.
    if (request_.padToCartridgeSize && plan.imageSize > request_.imageSize)
      plan.imageSize = paddedSize(plan.imageSize);
    plan.freedRanges = freedRanges(plan.placements, plan.found);
    return plan;
  }

 private:
  const PlacementEntry* findEntry(int number) const {
    const auto& entries = request_.entries;
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const PlacementEntry& e) { return e.number == number; });
    return it == entries.end() ? nullptr : &*it;
  }

  // Compares addresses, not numbers, so `entry` must be an element of request_.entries itself; a
  // copy of one would never match.
  bool isReplaced(const PlacementEntry& entry) const {
    return std::any_of(insertions_.begin(), insertions_.end(),
                       [&](const auto& insertion) { return insertion.first == &entry; });
  }

  // Resolves each insertion to its table entry and refuses unknown and repeated numbers. The
  // result is sorted by entry number, so insertions given for entries 7 and 3 produce placements
  // for 3 and then 7, and the blocks later handed to applyPlacementPlan must be in that order too.
  void sortInsertions() {
    for (const BlockInsertion& insertion : request_.insertions) {
      const PlacementEntry* entry = findEntry(insertion.entry);
      if (entry == nullptr)
        fail(kNoSuchEntry, "there is no entry " + std::to_string(insertion.entry) +
                               " (the table has " + std::to_string(request_.entries.size()) +
                               " entries)");
      if (isReplaced(*entry))
        fail(kNoSuchEntry, "entry " + std::to_string(insertion.entry) + " is given twice");
      assert(insertion.size > 0);
      insertions_.emplace_back(entry, insertion.size);
    }
    std::sort(insertions_.begin(), insertions_.end(),
              [](const auto& a, const auto& b) { return a.first->number < b.first->number; });
  }

  // Every free range must be free as the image stands.
  void checkFreeRanges() const {
    const auto& ranges = request_.freeRanges;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      const ByteRange& range = ranges[i];
      const std::string name = "free range " + rangeText(range);
      if (range.begin < 0 || range.end <= range.begin) fail(kFreeRangeRefused, name + " is empty");
      if (range.end > request_.imageSize)
        fail(kFreeRangeRefused,
             name + " reaches past the image's end (" + hexOffset(request_.imageSize) + ")");
      if (range.end > request_.limit)
        fail(kFreeRangeRefused, name + " reaches past " + hexOffset(request_.limit) +
                                    ", beyond what a pointer can reach");
      if (range.overlaps(kTable))
        fail(kFreeRangeRefused, name + " overlaps the pointer table (" + rangeText(kTable) + ")");
      // Edited entries are not exempt here: the old block of an entry about to be replaced still
      // counts as used, so a free range cannot include it.
      for (const PlacementEntry& entry : request_.entries) {
        // An entry that failed to decode occupies everything from its offset to the image's end.
        // With one failing at 0x1000 in an image of 0x8000 bytes, a free range 0x2000-0x3000 is
        // refused.
        const ByteRange used = occupiedBytes(entry, request_.imageSize);
        if (range.overlaps(used))
          fail(kFreeRangeRefused, name + " overlaps the block of entry " +
                                      std::to_string(entry.number) + " (" + rangeText(used) +
                                      (entry.packedLength ? ")" : ", a block that fails)"));
      }
      for (const ByteRange& reserved : request_.reserved)
        if (range.overlaps(reserved))
          fail(kFreeRangeRefused,
               name + " overlaps the cartridge header (" + rangeText(reserved) + ")");
      for (const FoundInsertion& found : request_.found)
        if (range.overlaps(found.old))
          fail(kFreeRangeRefused,
               name + " overlaps " + foundName(found) + " (" + rangeText(found.old) + ")");
      // Looking only at earlier ranges compares each pair once. Ranges must be disjoint because
      // each has its own cursor, and two cursors over the same bytes could hand them out twice.
      for (std::size_t j = 0; j < i; ++j)
        if (range.overlaps(ranges[j]))
          fail(kFreeRangeRefused, name + " overlaps free range " + rangeText(ranges[j]));
    }
  }

  // A pointer that changes must not lie inside a block that stays: that block
  // would change with it.
  void checkSlots() const {
    // Runs before any place is known, so it covers the slots of all edited entries, including
    // those whose block will stay in place.
    for (const auto& [entry, size] : insertions_) {
      const ByteRange slot{entry->slotOffset, entry->slotOffset + kPointerBytes};
      for (const PlacementEntry& other : request_.entries) {
        // The old bytes of a replaced entry need not survive, so a slot lying in them does no harm
        // to an entry that stays.
        if (isReplaced(other)) continue;
        if (slot.overlaps(occupiedBytes(other, request_.imageSize)))
          fail(kSlotUnderBlock, "the pointer of entry " + std::to_string(entry->number) + " at " +
                                    hexOffset(entry->slotOffset) +
                                    " lies inside the block of entry " +
                                    std::to_string(other.number) + ", which would change with it");
      }
    }
  }

  static std::string foundName(const FoundInsertion& found) {
    return "the block found at " + hexOffset(found.old.begin);
  }

  // What a found block's old bytes or a pointer to it lies in that it must
  // not: the table, the reserved bytes, an entry's block, a found block;
  // empty when none.
  std::string inUseUnder(const ByteRange& bytes, bool pointer) const {
    // Entries count whether or not they are edited, so a found block or its pointer may not lie
    // even in a block that is being replaced. For a block's old bytes (`pointer` false), an entry
    // starting inside them is enough to refuse.
    if (bytes.overlaps(kTable)) return "the pointer table (" + rangeText(kTable) + ")";
    for (const ByteRange& reserved : request_.reserved)
      if (bytes.overlaps(reserved)) return "the cartridge header (" + rangeText(reserved) + ")";
    for (const PlacementEntry& entry : request_.entries) {
      const ByteRange used = occupiedBytes(entry, request_.imageSize);
      if (bytes.overlaps(used) || (!pointer && contains(bytes, entry.blockOffset)))
        return "the block of entry " + std::to_string(entry.number) + " (" + rangeText(used) + ")";
    }
    return {};
  }

  void checkFound() const {
    const auto& found = request_.found;
    // The blocks themselves are all checked before any pointer, and these checks are what lets
    // placeFound reuse a block's old bytes on size alone.
    for (std::size_t i = 0; i < found.size(); ++i) {
      const ByteRange& old = found[i].old;
      const std::string name = foundName(found[i]);
      assert(found[i].size > 0);
      if (old.begin < 0 || old.end <= old.begin) fail(kFoundBlockRefused, name + " is empty");
      if (old.end > request_.imageSize)
        fail(kFoundBlockRefused,
             name + " reaches past the image's end (" + hexOffset(request_.imageSize) + ")");
      if (const std::string under = inUseUnder(old, false); !under.empty())
        fail(kFoundBlockRefused, name + " overlaps " + under);
      for (std::size_t j = 0; j < i; ++j)
        if (old.overlaps(found[j].old))
          fail(kFoundBlockRefused, name + " overlaps " + foundName(found[j]));
    }
    // Collects pointers across all found blocks, so two blocks cannot claim the same one. Overlaps
    // count as well as repeats: pointers at 100 and 102 share byte 102 and are refused, while 100
    // and 103 pass.
    std::vector<std::int64_t> seen;
    for (const FoundInsertion& block : found)
      for (const std::int64_t at : block.pointers) {
        const ByteRange bytes{at, at + kPointerBytes};
        const std::string name = "the pointer at " + hexOffset(at) + " to " + foundName(block);
        if (at < 0 || bytes.end > request_.imageSize)
          fail(kFoundBlockRefused, name + " reaches outside the image");
        if (const std::string under = inUseUnder(bytes, true); !under.empty())
          fail(kFoundBlockRefused, name + " lies in " + under);
        // The block the pointer belongs to is among these, so a pointer inside its own target is
        // refused as well.
        for (const FoundInsertion& other : found)
          if (bytes.overlaps(other.old))
            fail(kFoundBlockRefused, name + " lies in " + foundName(other));
        for (const std::int64_t before : seen)
          if (bytes.overlaps({before, before + kPointerBytes}))
            fail(kFoundBlockRefused,
                 name + (before == at ? " is given twice"
                                      : " overlaps the pointer at " + hexOffset(before)));
        seen.push_back(at);
      }
  }

  // A pointer that follows a found block must not lie where a new block goes.
  static void checkFoundPointers(const PlacementPlan& plan) {
    // Earlier checks keep these pointers inside the old image and out of every entry's and found
    // block's old bytes, so a clash can come only from a block moved into a free range.
    for (std::size_t i = 0; i < plan.found.size(); ++i)
      for (const std::int64_t at : plan.foundPointers[i]) {
        const ByteRange bytes{at, at + kPointerBytes};
        const std::string name = "the pointer at " + hexOffset(at) + " to the block found at " +
                                 hexOffset(plan.found[i].oldOffset);
        for (const Placement& p : plan.placements)
          if (bytes.overlaps({p.newOffset, p.newOffset + p.newSize}))
            fail(kFoundBlockRefused,
                 name + " lies where the new block of entry " + std::to_string(p.entry) + " goes");
        for (const Placement& p : plan.found)
          if (bytes.overlaps({p.newOffset, p.newOffset + p.newSize}))
            fail(kFoundBlockRefused,
                 name + " lies where the new block found at " + hexOffset(p.oldOffset) + " goes");
      }
  }

  // Appending must not give a block that fails, and stays, bytes to read.
  std::int64_t appendLimit() const {
    // The limit starts at the request's and is lowered by each failing entry that stays. One that
    // starts inside the image pins the limit to the image's end, so nothing can be appended. One
    // that starts past it leaves the gap: with the image ending at 0x100000 and the block at
    // 0x120000, 0x20000 bytes may be added.
    std::int64_t limit = request_.limit;
    for (const PlacementEntry& entry : request_.entries) {
      if (entry.packedLength || entry.blockOffset < 0 || isReplaced(entry)) continue;
      limit = std::min(limit, std::max<std::int64_t>(entry.blockOffset, request_.imageSize));
    }
    return limit;
  }

  // The cartridge size an image that grew to `size` is padded to.
  std::int64_t paddedSize(std::int64_t size) const {
    // Appended blocks end at or below appendLimit_, at most 4 MiB.
    const std::int64_t padded = cartridgeSize(size).value_or(size);
    // Padding is held to the same limit as blocks, since pad bytes too would give a failing block
    // something to read.
    if (padded <= appendLimit_) return padded;
    std::string text = "the image would grow to " + hexOffset(size) + " and be padded to " +
                       sizeText(padded) + ", past " + hexOffset(appendLimit_);
    if (const PlacementEntry* failing = failingBlockAt(appendLimit_))
      text += " (entry " + std::to_string(failing->number) +
              "'s block fails and must keep failing as it does)";
    fail(kNoRoom, text);
  }

  // The entry whose failing block (not replaced) limits appending at `limit`.
  const PlacementEntry* failingBlockAt(std::int64_t limit) const {
    // Repeats the test and the formula of appendLimit, and the two must stay in step, or the error
    // would name the wrong entry or none. It returns null when no failing block produced the
    // limit.
    for (const PlacementEntry& other : request_.entries) {
      if (other.packedLength || other.blockOffset < 0 || isReplaced(other)) continue;
      if (std::max<std::int64_t>(other.blockOffset, request_.imageSize) == limit) return &other;
    }
    return nullptr;
  }

  // Why the entry's old bytes cannot take its new block; empty when they can.
  std::string whyNotInPlace(const PlacementEntry& entry, std::int64_t size) const {
    // Without a packedLength the end of the old block is unknown, so there is no room that could
    // be promised to the new one.
    if (!entry.packedLength) return "its old block does not decode";
    const ByteRange old = occupiedBytes(entry, request_.imageSize);
    // An equal size still fits; only a larger block has to move.
    if (size > old.size()) return "its old block holds " + bytesText(old.size());
    if (old.overlaps(kTable)) return "its old block lies over the pointer table";
    for (const ByteRange& reserved : request_.reserved)
      if (old.overlaps(reserved))
        return "its old block lies over the cartridge header (" + rangeText(reserved) + ")";
    for (const PlacementEntry& other : request_.entries) {
      if (&other == &entry) continue;
      // Sharing forces a move even when the other entry is being edited too. If entries 3 and 8
      // point at one block and only 3 is edited, 3 gets new room and 8 keeps the old bytes; if
      // both are edited, both move.
      if (contains(old, other.blockOffset) ||
          old.overlaps(occupiedBytes(other, request_.imageSize)))
        return "its old block is shared with entry " + std::to_string(other.number);
    }
    return {};
  }

  Placement place(const PlacementEntry& entry, std::int64_t size) {
    Placement placement;
    placement.entry = entry.number;
    placement.slotOffset = entry.slotOffset;
    placement.oldOffset = entry.blockOffset;
    placement.oldSize = entry.packedLength;
    placement.newSize = size;

    const std::string notInPlace = whyNotInPlace(entry, size);
    if (notInPlace.empty()) {
      placement.newOffset = entry.blockOffset;
      placement.rule = PlacementRule::kInPlace;
      return placement;
    }
    moveAway(placement, "entry " + std::to_string(entry.number), notInPlace);
    return placement;
  }

  Placement placeFound(const FoundInsertion& found) {
    Placement placement;
    // A found block has no slot in the table; the pointers that follow it travel in
    // plan.foundPointers instead, and -1 marks the slot as absent.
    placement.slotOffset = -1;
    placement.oldOffset = found.old.begin;
    placement.oldSize = found.old.size();
    placement.newSize = found.size;
    if (found.size <= found.old.size()) {
      placement.newOffset = found.old.begin;
      placement.rule = PlacementRule::kInPlace;
      return placement;
    }
    // With no pointer to update, a moved block could no longer be reached, so one that outgrew its
    // bytes is refused instead of moved.
    if (found.pointers.empty())
      fail(kFoundBlockRefused, foundName(found) + " does not fit in its old " +
                                   bytesText(found.old.size()) + " with its new " +
                                   bytesText(found.size) +
                                   ", and no pointer to it was chosen to follow it");
    moveAway(placement, foundName(found), "its old block holds " + bytesText(found.old.size()));
    return placement;
  }

  // Rules 2 to 4 for a block that cannot stay in place (`what` names it).
  void moveAway(Placement& placement, const std::string& what, const std::string& notInPlace) {
    const std::int64_t size = placement.newSize;
    const auto& ranges = request_.freeRanges;
    // The first range with room wins, in the order given, not the tightest fit.
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      // The skip can carry `at` up to or past the range's end. The room left is then zero or
      // negative, and as sizes are positive the range is passed over.
      const std::int64_t at = skipReservedPointers(cursors_[i]);
      if (size <= ranges[i].end - at) {
        placement.newOffset = at;
        placement.rule = PlacementRule::kFreeRange;
        placement.freeRange = static_cast<int>(i);
        // A cursor moves only when a block is placed, so a range too small for one block stays
        // open to later ones. With 0x40 bytes left, a block of 0x60 goes elsewhere and a following
        // one of 0x40 can still fill the range, if no offset has to be skipped.
        cursors_[i] = at + size;
        return;
      }
    }
    // Any offsets skipped here become a gap between the image's end and the block;
    // applyPlacementPlan gives those bytes the fill value, or zero.
    const std::int64_t at = skipReservedPointers(appendAt_);
    if (request_.grow && size <= appendLimit_ - at) {
      placement.newOffset = at;
      placement.rule = PlacementRule::kAppended;
      appendAt_ = at + size;
      return;
    }
    failNoRoom(what, size, notInPlace, at);
  }

  [[noreturn]] void failNoRoom(const std::string& what, std::int64_t size,
                               const std::string& notInPlace, std::int64_t appendAt) const {
    std::string text = "no room for the " + bytesText(size) + " of " + what + ": not in place (" +
                       notInPlace + "); ";
    const auto& ranges = request_.freeRanges;
    if (ranges.empty()) text += "no free range given; ";
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      // Counted from the cursor without the skip for reserved pointers, so the message can show
      // slightly more room than a block could use.
      const std::int64_t left = std::max<std::int64_t>(0, ranges[i].end - cursors_[i]);
      text += "free range " + rangeText(ranges[i]) + " has " + bytesText(left) + " left; ";
    }
    if (!request_.grow) {
      text += "and the image may not grow (" + bytesText(size) + " would be appended at " +
              hexOffset(appendAt) + ")";
      fail(kNoRoom, text);
    }
    // `appendAt` has already been moved past reserved pointers and may lie beyond the limit, hence
    // the floor at zero.
    const std::int64_t left = std::max<std::int64_t>(0, appendLimit_ - appendAt);
    text += "the image's end at " + hexOffset(appendAt) + " leaves " + bytesText(left) + " below " +
            hexOffset(appendLimit_);
    // A failing block is worth naming only when it, and not the request's own limit, is what stops
    // the growth.
    if (appendLimit_ < request_.limit) {
      if (const PlacementEntry* failing = failingBlockAt(appendLimit_))
        text += " (entry " + std::to_string(failing->number) +
                "'s block fails and must keep failing as it does)";
    }
    fail(kNoRoom, text);
  }

  // The old blocks' bytes that nothing uses after the plan.
  std::vector<ByteRange> freedRanges(const std::vector<Placement>& placements,
                                     const std::vector<Placement>& found) const {
    // Starts from the old bytes of everything edited and cuts away whatever is in use after the
    // plan. A block rewritten shorter in place frees its tail: 100 old bytes at 1000 with 80 new
    // ones leave {1080, 1100}.
    std::vector<ByteRange> freed;
    for (const auto& [entry, size] : insertions_)
      if (entry->packedLength) freed.push_back(occupiedBytes(*entry, request_.imageSize));
    for (const FoundInsertion& block : request_.found) freed.push_back(block.old);
    std::vector<ByteRange> used{kTable};
    used.insert(used.end(), request_.reserved.begin(), request_.reserved.end());
    // An old block shared with an entry that stays is cut away here, so filling the freed ranges
    // cannot damage that entry.
    for (const PlacementEntry& other : request_.entries)
      if (!isReplaced(other)) used.push_back(occupiedBytes(other, request_.imageSize));
    for (const Placement& p : placements) used.push_back({p.newOffset, p.newOffset + p.newSize});
    for (const Placement& p : found) used.push_back({p.newOffset, p.newOffset + p.newSize});
    for (const ByteRange& cut : used) freed = cutAway(freed, cut);
    std::sort(freed.begin(), freed.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
    std::vector<ByteRange> merged;
    for (const ByteRange& range : freed) {
      if (range.size() <= 0) continue;
      // Merging relies on the sort above. Touching ranges join, {10, 20} and {20, 30} giving {10,
      // 30}, and two edited entries that shared a block collapse into one range.
      if (!merged.empty() && range.begin <= merged.back().end)
        merged.back().end = std::max(merged.back().end, range.end);
      else
        merged.push_back(range);
    }
    return merged;
  }

  // Held by reference; the entry pointers in insertions_ point into its entries.
  const PlacementRequest& request_;
  std::vector<std::pair<const PlacementEntry*, std::int64_t>> insertions_;
  std::vector<std::int64_t> cursors_;  // the next free offset of each free range
  std::int64_t appendAt_ = 0;          // the image's end after the blocks appended so far
  std::int64_t appendLimit_ = 0;       // no appended block ends past it
};

}  // namespace

std::string_view placementRuleName(PlacementRule rule) {
  switch (rule) {
    case PlacementRule::kInPlace:
      return "in place";
    case PlacementRule::kFreeRange:
      return "free range";
    case PlacementRule::kAppended:
      return "at the end";
  }
  return "?";
}

// The bytes an entry must be assumed to use. A decoded block has its exact length; a failing one
// may have read up to the image's end, so all of that counts. An entry that failed and points
// outside the image occupies nothing.
ByteRange occupiedBytes(const PlacementEntry& entry, std::int64_t imageSize) {
  if (entry.packedLength) return {entry.blockOffset, entry.blockOffset + *entry.packedLength};
  if (entry.blockOffset >= 0 && entry.blockOffset < imageSize)
    return {entry.blockOffset, imageSize};
  return {};
}

// Where checkFreeRanges refuses a range that touches an entry's block or reserved bytes, this
// trims it to the unused parts. A range 0x1000-0x2000 with a block at 0x1400-0x1500 yields
// 0x1000-0x1400 and 0x1500-0x2000; one wholly in use yields nothing. Ranges that are empty, leave
// the image, touch the table or overlap each other are still refused.
std::vector<ByteRange> freeRangeParts(std::span<const ByteRange> ranges,
                                      std::span<const PlacementEntry> entries,
                                      std::int64_t imageSize, std::span<const ByteRange> reserved) {
  std::vector<ByteRange> parts;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const ByteRange& range = ranges[i];
    const std::string name = "free range " + rangeText(range);
    if (range.begin < 0 || range.end <= range.begin) fail(kFreeRangeRefused, name + " is empty");
    if (range.end > imageSize)
      fail(kFreeRangeRefused,
           name + " reaches past the image's end (" + hexOffset(imageSize) + ")");
    if (range.overlaps(kTable))
      fail(kFreeRangeRefused, name + " overlaps the pointer table (" + rangeText(kTable) + ")");
    for (std::size_t j = 0; j < i; ++j)
      if (range.overlaps(ranges[j]))
        fail(kFreeRangeRefused, name + " overlaps free range " + rangeText(ranges[j]));
    std::vector<ByteRange> left{range};
    for (const PlacementEntry& entry : entries)
      left = cutAway(left, occupiedBytes(entry, imageSize));
    for (const ByteRange& cut : reserved) left = cutAway(left, cut);
    std::sort(left.begin(), left.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
    // Parts are sorted within their range only. The ranges keep the caller's order, which moveAway
    // treats as the order of preference.
    parts.insert(parts.end(), left.begin(), left.end());
  }
  return parts;
}

PlacementPlan planBlockPlacement(const PlacementRequest& request) {
  return Planner(request).plan();
}

// Changes `image` directly, following a plan made for an image of this size. Block i belongs to
// placement i, and found block i to plan.found[i]; the asserts check counts, sizes and bounds but
// cannot notice two blocks of equal size swapped.
void applyPlacementPlan(std::vector<std::uint8_t>& image, const PlacementPlan& plan,
                        std::span<const std::vector<std::uint8_t>> blocks,
                        std::optional<std::uint8_t> fill,
                        std::span<const std::vector<std::uint8_t>> foundBlocks) {
  assert(blocks.size() == plan.placements.size());
  assert(foundBlocks.size() == plan.found.size());
  // Writes the pointer low byte first: the value 0xC12345 becomes the bytes 45 23 C1.
  const auto writePointer = [&](std::int64_t at, std::int64_t offset) {
    const auto pointer = static_cast<std::uint32_t>(offset + kBankBase);
    for (std::int64_t b = 0; b < kPointerBytes; ++b)
      image[static_cast<std::size_t>(at + b)] = static_cast<std::uint8_t>(pointer >> (8 * b));
  };
  // Growth comes first because appended blocks lie past the old end. The image is never shortened,
  // and new bytes are zero when no fill is given.
  if (plan.imageSize > static_cast<std::int64_t>(image.size()))
    image.resize(static_cast<std::size_t>(plan.imageSize), fill.value_or(0));
  // Without a fill value the old blocks' bytes stay as they were. The freed ranges already exclude
  // the new blocks, the table and the reserved bytes, so filling touches none of them.
  if (fill) {
    for (const ByteRange& range : plan.freedRanges)
      std::fill(image.begin() + range.begin, image.begin() + range.end, *fill);
  }
  const auto writeBlock = [&](const Placement& p, const std::vector<std::uint8_t>& block) {
    assert(static_cast<std::int64_t>(block.size()) == p.newSize);
    assert(p.newOffset >= 0 && p.newOffset + p.newSize <= static_cast<std::int64_t>(image.size()));
    std::copy(block.begin(), block.end(), image.begin() + p.newOffset);
  };
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    writeBlock(plan.placements[i], blocks[i]);
    writePointer(plan.placements[i].slotOffset, plan.placements[i].newOffset);
  }
  for (std::size_t i = 0; i < foundBlocks.size(); ++i) {
    writeBlock(plan.found[i], foundBlocks[i]);
    // The list is empty for a block that stayed in place, so its pointers are left alone.
    for (const std::int64_t at : plan.foundPointers[i]) writePointer(at, plan.found[i].newOffset);
  }
}

}  // namespace rxk
