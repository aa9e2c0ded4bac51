/*
 * Gathers the table, the entries' blocks, the free ranges and a plan's results into one sorted
 * list of file ranges, and finds which of them cover a byte. buildImageMap adds the items kind by
 * kind and sorts last; itemsAt then scans the whole list, since items may overlap. The pointers it
 * returns point into the map's own items, so they hold only while that vector is neither changed
 * nor destroyed.
 */
#include "studio/edit/image_map.h"

#include <algorithm>
#include <map>

#include "extract/rom/pointer_table.h"

namespace rxk::studio {

std::vector<const MapItem*> ImageMap::itemsAt(std::int64_t offset) const {
  std::vector<const MapItem*> found;
  for (const MapItem& item : items)
    if (item.range.begin <= offset && offset < item.range.end) found.push_back(&item);
  return found;
}

ImageMap buildImageMap(std::int64_t imageSize, const std::vector<PlacementEntry>& entries,
                       const std::vector<ByteRange>& freeRanges, const PlacementPlan* plan,
                       const std::vector<FreeRangeRoom>* room) {
  ImageMap map;
  map.imageSize = plan ? plan->imageSize : imageSize;
  map.items.push_back({MapItemKind::kTable, {kTableStart, kTableEnd}, {}, false, 0});
  std::vector<int> moved;
  // A block rewritten in place (shorter or as long) has not moved.
  if (plan)
    for (const Placement& p : plan->placements)
      if (p.newOffset != p.oldOffset) moved.push_back(p.entry);

  // One item per block: entries that share it are named together.
  std::map<std::pair<std::int64_t, std::int64_t>, MapItem> blocks;
  // The key holds both ends, so two entries that start alike but differ in length get separate
  // items. One moved entry is enough to mark a shared block as moved.
  for (const PlacementEntry& e : entries) {
    if (!e.packedLength || e.blockOffset < 0) continue;
    MapItem& item = blocks[{e.blockOffset, e.blockOffset + *e.packedLength}];
    item.kind = MapItemKind::kBlock;
    item.range = {e.blockOffset, e.blockOffset + *e.packedLength};
    item.entries.push_back(e.number);
    if (std::ranges::find(moved, e.number) != moved.end()) item.moved = true;
  }
  for (auto& [key, item] : blocks) map.items.push_back(std::move(item));

  for (std::size_t r = 0; r < freeRanges.size(); ++r) {
    // The room counts only when it was given for this very range at the same index; otherwise the
    // range's full size stands.
    const bool known = plan && room && r < room->size() && (*room)[r].range == freeRanges[r];
    map.items.push_back({MapItemKind::kFreeRange,
                         freeRanges[r],
                         {},
                         false,
                         known ? (*room)[r].left : freeRanges[r].size()});
  }
  if (plan) {
    for (const Placement& p : plan->placements)
      map.items.push_back(
          {MapItemKind::kNewBlock, {p.newOffset, p.newOffset + p.newSize}, {p.entry}, false, 0});
    for (const ByteRange& freed : plan->freedRanges)
      map.items.push_back({MapItemKind::kFreed, freed, {}, false, 0});
  }
  // Where two items begin together, the order of MapItemKind decides: at offset 4096 a free range
  // comes before a new block placed there.
  std::stable_sort(map.items.begin(), map.items.end(), [](const MapItem& a, const MapItem& b) {
    return a.range.begin != b.range.begin ? a.range.begin < b.range.begin : a.kind < b.kind;
  });
  return map;
}

}  // namespace rxk::studio
