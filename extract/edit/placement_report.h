// A placement plan as the programs show it: one line per new block under a
// heading, then the notes of the files read; the text `rxk-cli insert` and
// `repack` print and the studio shows before it writes.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "extract/edit/block_insertion.h"
#include "extract/edit/block_placement.h"

namespace rxk {

// What the plan shows of an edit beside its placement: the decoded sizes,
// and what reading its file decided on its own.
struct PlacementNote {
  std::optional<std::size_t> oldBytes;  // none when the entry fails to decode
  std::size_t newBytes = 0;
  std::string source;
  std::vector<std::string> notes;
};

// "entry  old at  new at  old size  new size  old bytes  new bytes  placed"
// and a line per placement (a free range's placement names the range, a
// change of decoded size is said), a line per found block ("found" in the
// entry's column; one that moves names the pointers that follow it), then
// "entry K: SOURCE: NOTE" for each note of `edits` (by entry); every line
// ends in a newline.
std::string formatPlacementPlan(const PlacementPlan& plan, std::span<const ByteRange> freeRanges,
                                const std::map<int, PlacementNote>& edits);

}  // namespace rxk

namespace rxk {

// What an insertion changes of the image besides its blocks, a line each:
// how many bytes it grows and to what size, and the cartridge header's
// checksum, complement and ROM-size byte, old and new (or that the image
// holds no valid header and none is written). Empty without placements.
std::string formatImageChanges(const InsertionResult& result);

}  // namespace rxk
