// Putting edited blocks back into a ROM image held in memory: the table read
// and every entry decoded as Unpack decodes them, the new blocks encoded and
// proven, placed (block_placement.h), written, and the result checked entry by
// entry before anyone writes it to a file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "extract/block_decoder.h"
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

// What one entry's block decoded to in a survey.
struct EntryOutcome {
  std::size_t begin = 0;  // where its bytes start in the survey's store
  std::size_t size = 0;   // how many
  int error = 0;          // the IoError's code when decoding failed, else 0
};

// Every entry of an image and what its block decodes to, as Unpack decodes
// them: in entry order, through one buffer, so that a block that copies from
// before its start sees what the entry before it left.
class ImageSurvey {
 public:
  ImageSurvey() = default;
  explicit ImageSurvey(std::vector<PlacementEntry> entries);

  // The table's entries, each with its packedLength when it decoded.
  const std::vector<PlacementEntry>& entries() const { return entries_; }
  const EntryOutcome& outcome(std::size_t index) const { return outcomes_[index]; }
  // Entry `index`'s bytes (from 0), none when its block failed to decode.
  std::optional<std::span<const std::uint8_t>> decodedBytes(std::size_t index) const;

  // Decodes entry `index` (the next after the ones decoded so far) into
  // `buffer` and keeps what it gave.
  void decodeNext(std::size_t index, RomImage& rom, DecodeBuffer& buffer);

 private:
  std::vector<PlacementEntry> entries_;
  std::vector<EntryOutcome> outcomes_;
  std::unique_ptr<std::uint8_t[]> store_;  // room for the most every entry can give
  std::size_t used_ = 0;
};

// Reads the pointer table of `image` (numbering the entries as Load ROM does)
// and decodes every entry's block (ImageSurvey). With a visitor, the blocks
// are decoded on a thread of their own while the visitor sees each entry in
// order on the calling thread, so that what it does (reading a file for the
// entry) overlaps the decoding of the next entries; what the visitor throws
// ends the survey. Throws IoError kImageTooSmall when the image ends inside
// the table.
ImageSurvey surveyImage(std::span<const std::uint8_t> image, const DecodedEntryVisitor& visit = {});
// The entries of surveyImage(image, visit).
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
// gave in `survey` (surveyImage(image)), or fails as it failed. An entry
// that is not edited is decoded again only where its decoding could differ:
// where its block's bytes or place changed, where it failed, or where the
// end of the shared buffer, the only part of it a block can read before
// writing it, may hold other bytes than in the survey (after an edited or a
// failing entry, until later entries have written it again). Throws IoError:
// the encoder's errors naming the edit's source, the planner's (no file
// named), and kEntryWouldChange.
InsertionResult insertBlocks(std::span<const std::uint8_t> image, const ImageSurvey& survey,
                             std::span<const BlockEdit> edits,
                             const InsertionOptions& options = {});

}  // namespace rxk
