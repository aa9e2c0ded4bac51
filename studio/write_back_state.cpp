/*
 * Keeps the last plan shown with the document state and free ranges it belongs to, and draws the
 * image map from them. No one reports a change of the document: planInForce compares the stored
 * generation, revision and ranges with the present ones, and a mismatch puts the plan out of
 * force. draw asks map, which rebuilds only when its key differs, and repaints only for a new map,
 * size or marks. The column queries read the map last made.
 */
#include "studio/write_back_state.h"

#include <algorithm>

#include "studio/edit/map_strip.h"

namespace rxk::studio {

// Needs a document that has edits, as the pointer is not tested here.
WriteBackPlan WriteBackState::plan(const std::vector<ByteRange>& freeRanges) const {
  return document_.edits()->planWriteBack(freeRanges);
}

// Stamps the plan with the document's state at this call, not at planning, so call it before
// anything changes the document.
void WriteBackState::applied(const WriteBackPlan& plan, const std::vector<ByteRange>& freeRanges) {
  appliedPlan_ = plan.result.plan;
  appliedRoom_ = plan.freeRanges;
  appliedGeneration_ = document_.generation();
  appliedRevision_ = document_.revision();
  appliedRanges_ = freeRanges;
}

const PlacementPlan* WriteBackState::planInForce(const std::vector<ByteRange>& freeRanges) const {
  if (!appliedPlan_ || !document_.edits() || appliedGeneration_ != document_.generation() ||
      appliedRevision_ != document_.revision() || appliedRanges_ != freeRanges)
    return nullptr;
  return &*appliedPlan_;
}

void WriteBackState::resize(unsigned width, unsigned height) {
  width_ = width;
  height_ = height;
}

ImageMap WriteBackState::makeMap(const std::vector<ByteRange>& freeRanges) const {
  const StudioImage* image = document_.image();
  if (!image) return {};
  std::vector<PlacementEntry> entries;
  for (std::size_t i = 0; i < image->entries().size(); ++i) {
    const EntryView e = image->entries().view(i);
    PlacementEntry& placed = entries.emplace_back();
    static_cast<TableEntry&>(placed) = *e.entry;
    if (!e.failure) placed.packedLength = e.packedLength;
  }
  // Capped before the cast, since a larger unsigned size would turn negative.
  const auto size = static_cast<std::int64_t>(std::min<std::uint64_t>(image->size(), INT64_MAX));
  return buildImageMap(size, entries, freeRanges, planInForce(freeRanges), &appliedRoom_);
}

const ImageMap* WriteBackState::map(const std::vector<ByteRange>& freeRanges) {
  auto madeFor = std::tuple(document_.generation(), freeRanges, planInForce(freeRanges) != nullptr);
  if (!map_ || madeFor != mapMadeFor_) {
    map_ = makeMap(freeRanges);
    mapMadeFor_ = std::move(madeFor);
    drawnFor_.reset();
  }
  return &*map_;
}

const PixelBuffer* WriteBackState::draw(const std::vector<ByteRange>& freeRanges,
                                        std::vector<ByteRange> marks) {
  // Comes before the comparison because a rebuilt map clears drawnFor_, which forces a repaint
  // even at the same size and marks.
  const ImageMap& made = *map(freeRanges);
  auto drawnFor = std::tuple(width_, height_, std::move(marks));
  if (drawnFor_ == drawnFor) return nullptr;
  pixels_.resize(width_, height_);
  drawImageMap(made, std::get<2>(drawnFor), pixels_);
  drawnFor_ = std::move(drawnFor);
  return &pixels_;
}

std::optional<ByteRange> WriteBackState::columnBytes(int x) const {
  if (!map_) return std::nullopt;
  return stripColumnBytes(map_->imageSize, width_, x);
}

std::vector<int> WriteBackState::entriesAt(int x) const {
  std::vector<int> numbers;
  if (!map_) return numbers;
  for (const MapItem* item : stripItemsAt(*map_, width_, x))
    for (const int number : item->entries)
      if (std::ranges::find(numbers, number) == numbers.end()) numbers.push_back(number);
  return numbers;
}

}  // namespace rxk::studio
