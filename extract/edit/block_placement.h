// Where new blocks go in a ROM image, and how the image changes to take them.
//
// The planner works on numbers only (the image's size, where each entry's
// block lies, the sizes of the new blocks); applying a plan writes the new
// blocks and their pointers into the image's bytes and changes nothing else.
//
// Each new block is placed by the first of these rules that gives it room:
//   1. in place: it fits in the bytes of the block it replaces, and no other
//      entry's block lies in those bytes or points into them (a shared block
//      is never rewritten: the entry that changes moves, the others stay);
//   2. in the first free range the user gave with room left, each range
//      filled from its start by the blocks placed in it before;
//   3. at the image's end, after the blocks appended before it, ending at or
//      below the reach of a pointer (4 MiB), unless the image may not grow;
//   4. nowhere: an error that says how many bytes were needed and what was
//      tried.
// Blocks are placed in entry order. No block starts where its pointer would
// be one of the values the table reader skips (isSkippedPointer): it moves
// one byte on.
//
// An entry whose block fails to decode is left exactly as it fails: its
// pointer is not changed unless it is itself replaced, the bytes it reads
// (from its offset to the image's end) are never written, and the image
// grows only where that cannot give such a block bytes to read (so no block
// is appended while one of them runs past the end or starts past it within
// the new end). A replaced entry whose old block failed has no old bytes to
// reuse and takes rules 2 to 4.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "extract/common/edit_error.h"
#include "extract/common/number_text.h"
#include "extract/rom/cartridge_header.h"
#include "extract/rom/pointer_table.h"

namespace rxk {

// A 24-bit pointer above the bank base reaches the file offsets below this.
inline constexpr std::int64_t kPointerReach = 0x1000000 - std::int64_t{kBankBase};

// File offsets [begin, end).
struct ByteRange {
  std::int64_t begin = 0;
  std::int64_t end = 0;
  std::int64_t size() const { return end - begin; }
  bool overlaps(const ByteRange& other) const {
    return begin < other.end && other.begin < end && begin < end && other.begin < other.end;
  }
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The bytes of the cartridge header (cartridge_header.h).
inline constexpr ByteRange kCartridgeHeaderBytes{kHeaderStart, kHeaderStart + kHeaderSize};

// A table entry (pointer_table.h) as the planner sees it: with the bytes its
// block occupies from blockOffset on, when the block decodes; none when
// decoding fails. Its blockOffset may be negative or past the image's end.
struct PlacementEntry : TableEntry {
  std::optional<std::int64_t> packedLength;
  friend bool operator==(const PlacementEntry&, const PlacementEntry&) = default;
};

// A new block of `size` bytes for entry `entry`.
struct BlockInsertion {
  int entry = 0;
  std::int64_t size = 0;
};

// A new block of `size` bytes for a block the table does not name (one a
// scan found): `old` the bytes its block takes now, `pointers` the offsets
// of the 24-bit pointers to it (with the bank base, little-endian, as the
// table holds them) that follow it when it moves: exactly these change, and
// only then.
struct FoundInsertion {
  ByteRange old;
  std::int64_t size = 0;
  std::vector<std::int64_t> pointers;
};

struct PlacementRequest {
  std::int64_t imageSize = 0;
  std::vector<PlacementEntry> entries;  // the whole table, in entry order
  std::vector<BlockInsertion> insertions;
  std::vector<FoundInsertion> found;   // placed after the entries, in this order
  std::vector<ByteRange> freeRanges;   // in the order to try them
  std::int64_t limit = kPointerReach;  // no appended block ends past it
  // Bytes in use besides the blocks and the table (a cartridge header): no
  // block is placed over them, no free range may overlap them, and --fill
  // never pads them.
  std::vector<ByteRange> reserved;
  bool grow = true;  // false: no block is appended, the image keeps its size
  // An image that grows is padded to the next cartridge size
  // (cartridgeSize), never past what a failing block may not read.
  bool padToCartridgeSize = false;
};

enum class PlacementRule { kInPlace, kFreeRange, kAppended };

// "in place", "free range", "at the end".
std::string_view placementRuleName(PlacementRule rule);

struct Placement {
  int entry = 0;
  std::int64_t slotOffset = 0;
  std::int64_t oldOffset = 0;
  std::optional<std::int64_t> oldSize;  // none: the old block did not decode
  std::int64_t newOffset = 0;
  std::int64_t newSize = 0;
  PlacementRule rule = PlacementRule::kInPlace;
  int freeRange = -1;  // for kFreeRange: its index in the request's ranges
  friend bool operator==(const Placement&, const Placement&) = default;
};

struct PlacementPlan {
  std::vector<Placement> placements;  // in entry order
  // One per found insertion, in the request's order: entry 0, no slot
  // (slotOffset -1); and for each, the pointers set to its new place (none
  // when it stays in place).
  std::vector<Placement> found;
  std::vector<std::vector<std::int64_t>> foundPointers;
  std::int64_t imageSize = 0;  // after the plan: larger when blocks are appended
  // The old blocks' bytes that no block uses after the plan (the ones --fill
  // pads), sorted and disjoint.
  std::vector<ByteRange> freedRanges;
  friend bool operator==(const PlacementPlan&, const PlacementPlan&) = default;
};

// Plans the insertions. Throws EditError (with no file named): kImageTooSmall,
// kNoSuchEntry, kFreeRangeRefused for a range that is empty, reaches outside
// the image or past `limit`, overlaps another range, the table, the bytes
// of any entry's block (entries being replaced included) or of a found
// block, kSlotUnderBlock, and kNoRoom.
//
// Found blocks follow the same rules after the entries (in place when the
// new block fits the old one's bytes); kFoundBlockRefused for one whose old
// bytes are empty, reach outside the image, or overlap the table, the
// reserved bytes, an entry's block or another found block (or an entry's
// block starts in them); for a pointer that reaches outside the image,
// lies in the table, the reserved bytes, an entry's block, a found block's
// old or new bytes or another entry's new block, or is given twice; and
// for one that must move with no pointer to follow it. The same request
// always gives the same plan.
PlacementPlan planBlockPlacement(const PlacementRequest& request);

// The parts of `ranges` (given in this order) that no entry's block uses:
// each range less the bytes of every entry's block (a block that fails to
// decode: from its start to the image's end), in order, so that the same
// ranges serve round after round, whatever blocks earlier rounds put there.
// Throws kFreeRangeRefused (no file named) for a range that is empty,
// reaches past `imageSize`, overlaps the pointer table or an earlier range.
// A range wholly inside blocks gives no part. The `reserved` bytes (a
// cartridge header) are cut away as blocks are.
std::vector<ByteRange> freeRangeParts(std::span<const ByteRange> ranges,
                                      std::span<const PlacementEntry> entries,
                                      std::int64_t imageSize,
                                      std::span<const ByteRange> reserved = {});

// Applies `plan` to `image` (whose size is the request's imageSize):
// grows it to the plan's size (bytes between appended blocks: `fill`, or 0),
// writes blocks[i] (of placements[i].newSize bytes) at placements[i].newOffset
// and the three pointer bytes of its slot, the slot's fourth byte untouched,
// foundBlocks[i] at found[i].newOffset and the three bytes of each of its
// foundPointers[i], and with `fill` pads the freed ranges. Nothing else
// changes.
void applyPlacementPlan(std::vector<std::uint8_t>& image, const PlacementPlan& plan,
                        std::span<const std::vector<std::uint8_t>> blocks,
                        std::optional<std::uint8_t> fill = std::nullopt,
                        std::span<const std::vector<std::uint8_t>> foundBlocks = {});

// The bytes an entry's block takes as the image (of `imageSize` bytes)
// stands: its whole block when it decodes; when it fails, everything from
// its offset to the image's end (the stream is read in order, so a block
// that fails has read all of it); none for a block outside the image.
ByteRange occupiedBytes(const PlacementEntry& entry, std::int64_t imageSize);

}  // namespace rxk
