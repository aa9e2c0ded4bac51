// The write-back's state: the plan Write-back plan showed (in force, and
// shown by the image map, until the edits, the free ranges or the image
// change), each free range's room left after it, and the image map's strip
// (its size, the map made again when the image, the free ranges or the plan
// in force change, its pixels, the mouse over it). It reads the document;
// the free ranges are the view's settings, passed in.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "extract/edit/block_placement.h"
#include "extract/edit/write_back.h"
#include "studio/edit/image_map.h"
#include "studio/pixel_buffer.h"
#include "studio/studio_document.h"

namespace rxk::studio {

class WriteBackState {
 public:
  explicit WriteBackState(const StudioDocument& document) : document_(document) {}

  // The plan the edits would be written with, into `freeRanges` (throws
  // IoError, EditError or EncodeError).
  WriteBackPlan plan(const std::vector<ByteRange>& freeRanges) const;
  // `plan` shown: the strip shows its result until the edits change or are
  // saved, or the free ranges change.
  void applied(const WriteBackPlan& plan, const std::vector<ByteRange>& freeRanges);
  const PlacementPlan* planInForce(const std::vector<ByteRange>& freeRanges) const;

  void resize(unsigned width, unsigned height);
  unsigned width() const { return width_; }
  void setMouse(std::optional<int> x) { mouse_ = x; }
  std::optional<int> mouse() const { return mouse_; }
  // The map, made again when it no longer holds for the image, the free
  // ranges and the plan in force (null while no image is open and the strip
  // was never drawn).
  const ImageMap* map(const std::vector<ByteRange>& freeRanges);
  const ImageMap* lastMap() const { return map_ ? &*map_ : nullptr; }
  // The strip's pixels with `marks` marked; null when they are as last drawn.
  const PixelBuffer* draw(const std::vector<ByteRange>& freeRanges, std::vector<ByteRange> marks);

  // The strip's column x: the bytes it stands for, and the entries whose
  // blocks lie there (each once, in the map's order).
  std::optional<ByteRange> columnBytes(int x) const;
  std::vector<int> entriesAt(int x) const;

 private:
  ImageMap makeMap(const std::vector<ByteRange>& freeRanges) const;

  const StudioDocument& document_;
  std::optional<PlacementPlan> appliedPlan_;
  std::vector<FreeRangeRoom> appliedRoom_;  // each free range's room left after the plan
  std::uint64_t appliedGeneration_ = 0;
  std::uint64_t appliedRevision_ = 0;
  std::vector<ByteRange> appliedRanges_;
  unsigned width_ = 0;
  unsigned height_ = 0;
  PixelBuffer pixels_;
  std::optional<ImageMap> map_;
  std::tuple<std::uint64_t, std::vector<ByteRange>, bool> mapMadeFor_;
  std::optional<std::tuple<unsigned, unsigned, std::vector<ByteRange>>> drawnFor_;
  std::optional<int> mouse_;
};

}  // namespace rxk::studio
