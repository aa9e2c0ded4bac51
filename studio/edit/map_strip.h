// The image-map strip: the whole file from left to right in a buffer of any
// size, each kind of item its own colour, and the way back from a column of
// the strip to the file's bytes and the items there.
//
// Column x of a strip `width` pixels wide over `size` bytes shows the bytes
// [floor(x * size / width), floor((x + 1) * size / width)): the columns
// split the file evenly. On a strip wider than the file a column shows the
// one byte floor(x * size / width), so every byte has at least one column.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "studio/edit/image_map.h"
#include "studio/pixel_buffer.h"

namespace rxk::studio {

// What a column shows, from the least to the most telling: where items of
// several kinds fall into one column the later kind wins, so that a block
// of a few bytes beside large ones still shows (every item has at least the
// columns its bytes fall into).
enum class StripKind {
  kUnused,       // bytes no item names
  kTable,        // the pointer table
  kFreeRange,    // a free range (after a plan: the room it has left)
  kBlock,        // an entry's block
  kSharedBlock,  // a block several entries read
  kFreed,        // after a plan: old blocks' bytes no block uses
  kMoved,        // after a plan: a block whose entries' new blocks lie elsewhere
  kNewBlock,     // after a plan: where an entry's new block goes
};

// A kind's colour; `alternate` the darker shade every second item of a kind
// has, so that neighbouring blocks stay apart.
Pixel stripColour(StripKind kind, bool alternate = false);
// The marker over the selected bytes: the strip's top and bottom rows there.
inline constexpr Pixel kStripMarker = makePixel(0xFF, 0xFF, 0xFF);
// How many rows at the top and at the bottom the marker takes in a strip of
// `height` rows (none under 3 rows: the colours go first).
unsigned stripMarkerRows(unsigned height);

// The kind an item is drawn as.
StripKind stripKindOf(const MapItem& item);

// The bytes column `x` shows (nothing outside the strip or for an empty file).
std::optional<ByteRange> stripColumnBytes(std::int64_t size, unsigned width, int x);
// The columns [first, last] that show some byte of `range` (clipped to the
// file; nothing when no byte of it lies in the file).
std::optional<std::pair<unsigned, unsigned>> stripColumns(std::int64_t size, unsigned width,
                                                          const ByteRange& range);
// The items with a byte in column `x`, in the order of map.items.
std::vector<const MapItem*> stripItemsAt(const ImageMap& map, unsigned width, int x);
// The bytes an entry's blocks occupy in the map (its block, and its new block
// after a plan): what the strip marks for the selected entry.
std::vector<ByteRange> entryRanges(const ImageMap& map, int entry);

// Draws `map` into `out` (its size kept): the file from left to right over
// the whole width, `marked` (file ranges) with the marker.
void drawImageMap(const ImageMap& map, std::span<const ByteRange> marked, PixelBuffer& out);

}  // namespace rxk::studio
