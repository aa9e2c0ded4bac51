// The image map: what lies where in the file, for the strip the studio draws
// of it. The pointer table, each entry's block (a block that several entries
// share is one item naming them all), the free ranges the user gave, and,
// after a write-back plan, where each new block goes and the room each free
// range has left.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "extract/edit/block_placement.h"
#include "extract/edit/write_back.h"

namespace rxk::studio {

enum class MapItemKind {
  kTable,      // the pointer table
  kBlock,      // an entry's block (shared when entries has more than one)
  kFreeRange,  // a free range the user gave
  kNewBlock,   // where the plan puts an entry's new block
  kFreed,      // old blocks' bytes no block uses after the plan
};

struct MapItem {
  MapItemKind kind = MapItemKind::kBlock;
  ByteRange range;
  std::vector<int> entries;   // kBlock, kNewBlock: the entries, in order
  bool moved = false;         // kBlock: its entries' new blocks lie elsewhere
  std::int64_t roomLeft = 0;  // kFreeRange: bytes the plan leaves unused
};

struct ImageMap {
  std::int64_t imageSize = 0;  // after the plan, when one is given
  std::vector<MapItem> items;  // by where they begin, then by kind
  // The items at file offset `offset`, in the order of `items`.
  std::vector<const MapItem*> itemsAt(std::int64_t offset) const;
};

// The map of an image of `imageSize` bytes with `entries` (packedLength
// known for those that decode), `freeRanges`, and `plan` when given, with
// the room each free range has left after it as the write-back gave it
// (`room`, one per free range; none: the whole range).
ImageMap buildImageMap(std::int64_t imageSize, const std::vector<PlacementEntry>& entries,
                       const std::vector<ByteRange>& freeRanges,
                       const PlacementPlan* plan = nullptr,
                       const std::vector<FreeRangeRoom>* room = nullptr);

}  // namespace rxk::studio
