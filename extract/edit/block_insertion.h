// Putting edited blocks back into a ROM image held in memory: the table read
// and every entry decoded as Unpack decodes them, the new blocks encoded and
// proven, placed (block_placement.h), written, and the result checked entry by
// entry before anyone writes it to a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "extract/codec/block_decoder.h"
#include "extract/codec/block_encoder.h"
#include "extract/codec/block_format.h"
#include "extract/edit/block_placement.h"
#include "extract/rom/cartridge_header.h"

namespace rxk {

// Sees one entry and what its block decodes to (none when decoding fails).
using DecodedEntryVisitor =
    std::function<void(const PlacementEntry&, std::optional<std::span<const std::uint8_t>>)>;

// The entries of the pointer table of `image`, numbered as readPointerTable numbers
// them, with no block decoded (no packedLength). Throws EditError
// kImageTooSmall when the image ends inside the table.
std::vector<PlacementEntry> readTableEntries(std::span<const std::uint8_t> image);

// Every entry of an image, decoded as Unpack decodes them: in entry order,
// through one buffer, so that a block that copies from before its start sees
// what the entry before it left. It keeps of each entry whether it decoded
// and what the buffer's end held after it: the only part of the buffer a
// block can read before it writes it (a copy reaches at most 4,096 bytes
// back), so the check after an insertion can tell which entries' decoding
// cannot have changed.
class ImageSurvey {
 public:
  // The buffer's last bytes, which a block can read before writing them.
  static constexpr std::size_t kTailSize = format::kMaxDistance;
  static constexpr std::size_t kTailStart = kDecodeBufferSize - kTailSize;

  ImageSurvey() = default;
  // Reads the pointer table of `image` (numbering the entries as readPointerTable
  // does) and decodes every entry's block, showing each to `visit` (when
  // given) as it goes. Throws EditError kImageTooSmall when the image ends
  // inside the table, and what the visitor throws.
  explicit ImageSurvey(std::span<const std::uint8_t> image, const DecodedEntryVisitor& visit = {});

  // The table's entries, each with its packedLength when it decoded.
  const std::vector<PlacementEntry>& entries() const { return entries_; }
  // The IoError's code for an entry whose block failed to decode, else 0.
  int error(std::size_t index) const { return errors_[index]; }
  // The buffer's last kTailSize bytes before entry `index` was decoded.
  std::span<const std::uint8_t, kTailSize> tailBefore(std::size_t index) const;

 private:
  std::vector<PlacementEntry> entries_;
  std::vector<int> errors_;
  std::vector<std::uint8_t> tails_;  // before entry 0, then after each entry
};

// ImageSurvey(image, visit).entries().
std::vector<PlacementEntry> surveyEntries(std::span<const std::uint8_t> image,
                                          const DecodedEntryVisitor& visit = {});

// New contents for one entry.
struct BlockEdit {
  int entry = 0;                   // from 1
  std::vector<std::uint8_t> data;  // the unpacked bytes
  std::string source;              // the file they came from, named in errors
};

// New contents for a block the table does not name (one scanBlocks found).
struct FoundBlockEdit {
  std::int64_t offset = 0;         // its block's first byte
  std::int64_t packedLength = 0;   // its block's bytes as they are, header included
  std::vector<std::uint8_t> data;  // the unpacked bytes
  // The 24-bit pointers to it (their offsets) that follow it when it must
  // move; each must hold offset + kBankBase now. None: it is written only
  // in place.
  std::vector<std::int64_t> pointers;
  std::string source;  // named in errors
};

struct InsertionOptions {
  std::vector<ByteRange> freeRanges;  // tried in this order
  std::optional<std::uint8_t> fill;   // pads the freed room, and the growth, when given
  EncodeOptions encode;
  // With a valid cartridge header: the checksum and its complement written
  // for the new image (false: left as they are; the caller leaves it false
  // when nothing changes). The ROM-size byte is set for an image that grows.
  bool writeChecksum = false;
  bool grow = true;                 // false: the image keeps its size (kNoRoom)
  bool padToCartridgeSize = false;  // an image that grows is padded (cartridgeSize)
};

struct InsertionResult {
  PlacementPlan plan;               // one placement per edit, in entry order
  std::vector<std::uint8_t> image;  // the image with the new blocks in
  std::int64_t sizeBefore = 0;      // the image's size before the edits
  // The image's cartridge header before and after the edits; none when the
  // image holds no valid one (nothing is written there then).
  std::optional<CartridgeHeader> headerBefore;
  std::optional<CartridgeHeader> headerAfter;
};

// Encodes each edit with packBlock (which decodes the block again and
// compares), plans the blocks' places, applies the plan to a copy of `image`
// and checks the copy: decoded entry by entry as Unpack would, each edited
// entry gives exactly its new bytes and every other entry exactly what it
// gave in `survey` (ImageSurvey(image)), or fails as it failed. An entry
// that is not edited is decoded again, in both images, only where its
// decoding could differ: where its block's bytes changed, where it failed in
// the survey, or where the end of the buffer holds other bytes than it held
// at that point of the survey. Throws the encoder's EncodeErrors naming the
// edit's source, and EditErrors with no file named: the planner's and
// kEntryWouldChange. The 64 bytes of a valid cartridge header are in use:
// no block goes over them, and the check covers what the header's new bytes
// change.
//
// `found` blocks are placed after the entries (FoundInsertion): each is
// checked first to be what it says, a block that decodes (on its own) from
// its offset with exactly its packedLength bytes, and each of its pointers
// to hold its offset (kFoundBlockRefused otherwise); after the change it
// must decode to exactly its new bytes where it lies (kEntryWouldChange).
InsertionResult insertBlocks(std::span<const std::uint8_t> image, const ImageSurvey& survey,
                             std::span<const BlockEdit> edits, const InsertionOptions& options = {},
                             std::span<const FoundBlockEdit> found = {});

}  // namespace rxk
