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

bool contains(const ByteRange& range, std::int64_t offset) {
  return offset >= range.begin && offset < range.end;
}

// The first offset from `at` on whose pointer the table reader would not skip.
std::int64_t skipReservedPointers(std::int64_t at) {
  while (isSkippedPointer(static_cast<std::uint32_t>(at + kBankBase))) ++at;
  return at;
}

class Planner {
 public:
  explicit Planner(const PlacementRequest& request) : request_(request) {}

  PlacementPlan plan() {
    if (request_.imageSize < kTableEnd)
      fail(kImageTooSmall, "the image (" + bytesText(request_.imageSize) +
                               ") ends before the pointer table does (at " + hexOffset(kTableEnd) +
                               ")");
    sortInsertions();
    checkFreeRanges();
    checkSlots();
    cursors_.clear();
    for (const ByteRange& range : request_.freeRanges) cursors_.push_back(range.begin);
    appendAt_ = request_.imageSize;
    appendLimit_ = appendLimit();

    PlacementPlan plan;
    for (const auto& [entry, size] : insertions_) plan.placements.push_back(place(*entry, size));
    plan.imageSize = std::max(request_.imageSize, appendAt_);
    if (request_.padToCartridgeSize && plan.imageSize > request_.imageSize)
      plan.imageSize = paddedSize(plan.imageSize);
    plan.freedRanges = freedRanges(plan.placements);
    return plan;
  }

 private:
  const PlacementEntry* findEntry(int number) const {
    const auto& entries = request_.entries;
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const PlacementEntry& e) { return e.number == number; });
    return it == entries.end() ? nullptr : &*it;
  }

  bool isReplaced(const PlacementEntry& entry) const {
    return std::any_of(insertions_.begin(), insertions_.end(),
                       [&](const auto& insertion) { return insertion.first == &entry; });
  }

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
      for (const PlacementEntry& entry : request_.entries) {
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
      for (std::size_t j = 0; j < i; ++j)
        if (range.overlaps(ranges[j]))
          fail(kFreeRangeRefused, name + " overlaps free range " + rangeText(ranges[j]));
    }
  }

  // A pointer that changes must not lie inside a block that stays: that block
  // would change with it.
  void checkSlots() const {
    for (const auto& [entry, size] : insertions_) {
      const ByteRange slot{entry->slotOffset, entry->slotOffset + kPointerBytes};
      for (const PlacementEntry& other : request_.entries) {
        if (isReplaced(other)) continue;
        if (slot.overlaps(occupiedBytes(other, request_.imageSize)))
          fail(kSlotUnderBlock, "the pointer of entry " + std::to_string(entry->number) + " at " +
                                    hexOffset(entry->slotOffset) +
                                    " lies inside the block of entry " +
                                    std::to_string(other.number) + ", which would change with it");
      }
    }
  }

  // Appending must not give a block that fails, and stays, bytes to read.
  std::int64_t appendLimit() const {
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
    for (const PlacementEntry& other : request_.entries) {
      if (other.packedLength || other.blockOffset < 0 || isReplaced(other)) continue;
      if (std::max<std::int64_t>(other.blockOffset, request_.imageSize) == limit) return &other;
    }
    return nullptr;
  }

  // Why the entry's old bytes cannot take its new block; empty when they can.
  std::string whyNotInPlace(const PlacementEntry& entry, std::int64_t size) const {
    if (!entry.packedLength) return "its old block does not decode";
    const ByteRange old = occupiedBytes(entry, request_.imageSize);
    if (size > old.size()) return "its old block holds " + bytesText(old.size());
    if (old.overlaps(kTable)) return "its old block lies over the pointer table";
    for (const ByteRange& reserved : request_.reserved)
      if (old.overlaps(reserved))
        return "its old block lies over the cartridge header (" + rangeText(reserved) + ")";
    for (const PlacementEntry& other : request_.entries) {
      if (&other == &entry) continue;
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
    const auto& ranges = request_.freeRanges;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      const std::int64_t at = skipReservedPointers(cursors_[i]);
      if (size <= ranges[i].end - at) {
        placement.newOffset = at;
        placement.rule = PlacementRule::kFreeRange;
        placement.freeRange = static_cast<int>(i);
        cursors_[i] = at + size;
        return placement;
      }
    }
    const std::int64_t at = skipReservedPointers(appendAt_);
    if (request_.grow && size <= appendLimit_ - at) {
      placement.newOffset = at;
      placement.rule = PlacementRule::kAppended;
      appendAt_ = at + size;
      return placement;
    }
    failNoRoom(entry, size, notInPlace, at);
  }

  [[noreturn]] void failNoRoom(const PlacementEntry& entry, std::int64_t size,
                               const std::string& notInPlace, std::int64_t appendAt) const {
    std::string text = "no room for the " + bytesText(size) + " of entry " +
                       std::to_string(entry.number) + ": not in place (" + notInPlace + "); ";
    const auto& ranges = request_.freeRanges;
    if (ranges.empty()) text += "no free range given; ";
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      const std::int64_t left = std::max<std::int64_t>(0, ranges[i].end - cursors_[i]);
      text += "free range " + rangeText(ranges[i]) + " has " + bytesText(left) + " left; ";
    }
    if (!request_.grow) {
      text += "and the image may not grow (" + bytesText(size) + " would be appended at " +
              hexOffset(appendAt) + ")";
      fail(kNoRoom, text);
    }
    const std::int64_t left = std::max<std::int64_t>(0, appendLimit_ - appendAt);
    text += "the image's end at " + hexOffset(appendAt) + " leaves " + bytesText(left) + " below " +
            hexOffset(appendLimit_);
    if (appendLimit_ < request_.limit) {
      if (const PlacementEntry* failing = failingBlockAt(appendLimit_))
        text += " (entry " + std::to_string(failing->number) +
                "'s block fails and must keep failing as it does)";
    }
    fail(kNoRoom, text);
  }

  // The old blocks' bytes that nothing uses after the plan.
  std::vector<ByteRange> freedRanges(const std::vector<Placement>& placements) const {
    std::vector<ByteRange> freed;
    for (const auto& [entry, size] : insertions_)
      if (entry->packedLength) freed.push_back(occupiedBytes(*entry, request_.imageSize));
    std::vector<ByteRange> used{kTable};
    used.insert(used.end(), request_.reserved.begin(), request_.reserved.end());
    for (const PlacementEntry& other : request_.entries)
      if (!isReplaced(other)) used.push_back(occupiedBytes(other, request_.imageSize));
    for (const Placement& p : placements) used.push_back({p.newOffset, p.newOffset + p.newSize});
    for (const ByteRange& cut : used) freed = cutAway(freed, cut);
    std::sort(freed.begin(), freed.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
    std::vector<ByteRange> merged;
    for (const ByteRange& range : freed) {
      if (range.size() <= 0) continue;
      if (!merged.empty() && range.begin <= merged.back().end)
        merged.back().end = std::max(merged.back().end, range.end);
      else
        merged.push_back(range);
    }
    return merged;
  }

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

ByteRange occupiedBytes(const PlacementEntry& entry, std::int64_t imageSize) {
  if (entry.packedLength) return {entry.blockOffset, entry.blockOffset + *entry.packedLength};
  if (entry.blockOffset >= 0 && entry.blockOffset < imageSize)
    return {entry.blockOffset, imageSize};
  return {};
}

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
    parts.insert(parts.end(), left.begin(), left.end());
  }
  return parts;
}

PlacementPlan planBlockPlacement(const PlacementRequest& request) {
  return Planner(request).plan();
}

void applyPlacementPlan(std::vector<std::uint8_t>& image, const PlacementPlan& plan,
                        std::span<const std::vector<std::uint8_t>> blocks,
                        std::optional<std::uint8_t> fill) {
  assert(blocks.size() == plan.placements.size());
  if (plan.imageSize > static_cast<std::int64_t>(image.size()))
    image.resize(static_cast<std::size_t>(plan.imageSize), fill.value_or(0));
  if (fill) {
    for (const ByteRange& range : plan.freedRanges)
      std::fill(image.begin() + range.begin, image.begin() + range.end, *fill);
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const Placement& p = plan.placements[i];
    const std::vector<std::uint8_t>& block = blocks[i];
    assert(static_cast<std::int64_t>(block.size()) == p.newSize);
    assert(p.newOffset >= 0 && p.newOffset + p.newSize <= static_cast<std::int64_t>(image.size()));
    std::copy(block.begin(), block.end(), image.begin() + p.newOffset);
    const auto pointer = static_cast<std::uint32_t>(p.newOffset + kBankBase);
    for (std::int64_t b = 0; b < kPointerBytes; ++b)
      image[static_cast<std::size_t>(p.slotOffset + b)] =
          static_cast<std::uint8_t>(pointer >> (8 * b));
  }
}

}  // namespace rxk
