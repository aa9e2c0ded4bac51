// A placement plan as the programs show it: one line per new block under a
// heading, the text `rxk-cli insert` and `repack` print and the studio shows
// before it writes.
#pragma once

#include <span>
#include <string>

#include "extract/edit/block_placement.h"

namespace rxk {

// "entry  old at  new at  old size  new size  placed" and a line per
// placement (a free range's placement names the range); every line ends in
// a newline.
std::string formatPlacementPlan(const PlacementPlan& plan, std::span<const ByteRange> freeRanges);

}  // namespace rxk
