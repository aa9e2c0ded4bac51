// Putting edited blocks back into a ROM image held in memory: the table read
// and every entry decoded as Unpack decodes them, the new blocks encoded and
// proven, placed (block_placement.h), written, and the whole result checked
// before anyone writes it to a file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "extract/block_encoder.h"
#include "extract/block_placement.h"

namespace rxk {

// Error code of the final check's IoError.
enum InsertionErrorCode : int {
  kEntryWouldChange = 310,  // an entry that is not replaced would decode differently
};

// Sees one entry and what its block decodes to (none when decoding fails).
using DecodedEntryVisitor =
    std::function<void(const PlacementEntry&, std::optional<std::span<const std::uint8_t>>)>;

// The entries of the pointer table of `image`, numbered as Load ROM numbers
// them, with no block decoded (no packedLength). Throws IoError
// kImageTooSmall when the image ends inside the table.
std::vector<PlacementEntry> readTableEntries(std::span<const std::uint8_t> image);

// Reads the pointer table of `image` (numbering the entries as Load ROM does)
// and decodes every entry's block in entry order through one buffer, as
// Unpack does: a block that copies from before its start sees what the entry
// before it left, and the visitor sees exactly the bytes Unpack writes.
// Throws IoError kImageTooSmall when the image ends inside the table.
std::vector<PlacementEntry> surveyEntries(std::span<const std::uint8_t> image,
                                          const DecodedEntryVisitor& visit = {});

// New contents for one entry.
struct BlockEdit {
  int entry = 0;                   // from 1
  std::vector<std::uint8_t> data;  // the unpacked bytes
  std::string source;              // the file they came from, named in errors
};

struct InsertionOptions {
  std::vector<ByteRange> freeRanges;  // tried in this order
  std::optional<std::uint8_t> fill;   // pads the freed room when given
  EncodeOptions encode;
};

struct InsertionResult {
  PlacementPlan plan;               // one placement per edit, in entry order
  std::vector<std::uint8_t> image;  // the image with the new blocks in
};

// Encodes each edit with packBlock (which decodes the block again and
// compares), plans the blocks' places, applies the plan to a copy of `image`
// and checks the copy: decoded entry by entry as Unpack would, each edited
// entry gives exactly its new bytes and every other entry exactly what it
// gave before, or fails as it failed. `entries` is surveyEntries(image).
// Throws IoError: the encoder's errors naming the edit's source, the
// planner's (no file named), and kEntryWouldChange.
InsertionResult insertBlocks(std::span<const std::uint8_t> image,
                             const std::vector<PlacementEntry>& entries,
                             std::span<const BlockEdit> edits,
                             const InsertionOptions& options = {});

}  // namespace rxk
