// Writing edits back into a ROM image file: the one way every program puts
// new blocks into an image and writes it.
//
// writeBack takes the image's lock (for a write over the image itself),
// reads the image under it and checks that it still holds what the caller
// read, lets the caller make its edits from those bytes, cuts the free
// ranges around the blocks in use, places and inserts the blocks
// (insertBlocks: encoded, decoded again, placed, the image checked entry by
// entry), and writes the new image whole or not at all, all before the lock
// is let go. A second writer of the same image waits for the first and then
// works on what it wrote, or refuses when it waits too long; it never writes
// over the other's edit.
//
// An image behind a copier header (WriteBackRequest::copierHeader) is read,
// edited, checked and patched as the image after the header; the header's
// bytes go in front of it, as they were, in every file written.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "extract/edit/block_insertion.h"
#include "extract/edit/placement_report.h"
#include "extract/entries/entry_files.h"
#include "extract/rom/copier_header.h"
#include "extract/rom/file_services.h"

namespace rxk {

// A free range as the user gave it, and the bytes of it the plan leaves
// unused (over all its parts around the blocks in use).
struct FreeRangeRoom {
  ByteRange range;
  std::int64_t left = 0;
  friend bool operator==(const FreeRangeRoom&, const FreeRangeRoom&) = default;
};

// The edits a caller makes from the image as writeBack read it.
struct WriteBackEdits {
  // The image the blocks go into, when it is not the one read: the caller's
  // copy of it with bytes changed in place (of the same size). It must stay
  // alive until writeBack returns.
  std::optional<std::span<const std::uint8_t>> image;
  // That image's survey when the caller made one (it must outlive the call),
  // else made here.
  const ImageSurvey* survey = nullptr;
  std::optional<ImageSurvey> ownSurvey;
  std::vector<BlockEdit> edits;
  // New contents for blocks the table does not name (insertBlocks' `found`):
  // the free ranges are cut around their old bytes as around the entries'.
  std::vector<FoundBlockEdit> found;
  // Bytes no new block may go over besides the blocks in use (blocks the
  // table does not name that are not edited): the free ranges are cut
  // around them as around the entries' blocks.
  std::vector<ByteRange> kept;
  // What the plan's text shows beside each edit (by entry): its decoded
  // sizes, its file and the reader's notes; an edit without one shows its
  // new size and source only.
  std::map<int, PlacementNote> notes;
  // A last check of the result before anything is written (throws to stop).
  std::function<void(const InsertionResult&)> check;
};

// Makes the edits from the image's bytes as read.
using PrepareEdits = std::function<WriteBackEdits(std::span<const std::uint8_t> image)>;

struct WriteBackRequest {
  std::string image;  // the image's path
  // Where the new image goes: empty, or a name of the image itself (another
  // spelling, a link), writes over the image under its lock; any other file
  // is written whole (through `writeOutput` when given).
  std::string output;
  // Writes the new image to `output` when it is not a plain file (standard
  // output, a pipe, a device); none: FileServices::writeFile.
  std::function<void(std::span<const std::uint8_t>)> writeOutput;
  // The bytes the caller read from the image's file before (its copier
  // header too): a write over the image is refused (kImageChangedOnDisk,
  // nothing written) unless the file holds exactly these. With a dry run
  // they stand for the file and nothing is read. None: the file is read, and
  // the edits made from its image.
  std::optional<std::span<const std::uint8_t>> expected;
  // Whether the file holds a copier header before the image (copier_header.h;
  // kYes on a file too short for one throws kNoCopierHeader). The image
  // `prepare` sees, the free ranges, the plan and `beforeWrite`'s two images
  // are all the image after it.
  CopierHeaderMode copierHeader = CopierHeaderMode::kNo;
  std::vector<ByteRange> freeRanges;  // as the user gave them, in the order to try
  std::optional<std::uint8_t> fill;   // pads the room old blocks leave
  EncodeOptions encode;
  // An image with a valid cartridge header: leave its checksum and
  // complement as they are (else written for the new image).
  bool keepChecksum = false;
  // Refuse a write that would grow the image (kNoRoom); else an image that
  // grows is padded to the next cartridge size (cartridgeSize) with `fill`
  // (or 0), and a valid header's ROM-size byte set for it.
  bool noGrow = false;
  // Called with the image as read and the image to be written (both without
  // a copier header), after every check and before anything is written
  // (never on a dry run): writes a patch from one to the other, or throws to
  // stop (nothing written then).
  std::function<void(std::span<const std::uint8_t> read, std::span<const std::uint8_t> written)>
      beforeWrite;
  // The image is not written (no lock taken), only what beforeWrite writes.
  bool patchOnly = false;
  // A write over the image keeps the file as read in IMAGE.bak first (one
  // generation: an older one is replaced).
  bool backup = false;
  bool dryRun = false;           // the plan only: no lock taken, nothing written
  bool replaceReadOnly = false;  // the user asked to replace a read-only image
  std::chrono::milliseconds lockWait = kDefaultLockWait;
  std::size_t sizeLimit = kMaxRewrittenImage;  // the largest image read
};

struct WriteBackResult {
  // The plan (what moved, what was freed) and the new image, without the
  // copier header.
  InsertionResult insertion;
  // The bytes of the file before the image: kCopierHeaderSize when it was
  // read through a copier header (written again in front of it), else 0.
  std::int64_t copierHeader = 0;
  // The given ranges less the bytes of the blocks in use, as the plan tried
  // them (a placement's freeRange indexes these).
  std::vector<ByteRange> freeRangeParts;
  std::vector<FreeRangeRoom> room;  // each given range and its room left after the plan
  std::string text;                 // the plan as the programs print it (empty without edits)
  bool inPlace = false;             // the output is the image itself
  bool written = false;  // false: a dry run, or a write over the image that changes nothing
  std::string target;    // the file written (or that would be)
  // The size of the file written (or that would be): the header and the image.
  std::size_t fileSize() const {
    return static_cast<std::size_t>(copierHeader) + insertion.image.size();
  }
};

// Does the whole write-back (see above). Throws IoError naming the image
// (the lock's kFileLocked, kImageChangedOnDisk, kImageTooLarge, read and
// write failures), EditError naming the image (the planner's and the
// check's), EncodeError naming an edit's source, and what `prepare` or the
// edits' check throw. Nothing is written when anything throws.
WriteBackResult writeBack(FileServices& files, const WriteBackRequest& request,
                          const PrepareEdits& prepare);

// The room each of `given` has left after `plan`, whose free-range
// placements index `parts` (freeRangeParts of `given`).
std::vector<FreeRangeRoom> freeRangeRoom(std::span<const ByteRange> given,
                                         std::span<const ByteRange> parts,
                                         const PlacementPlan& plan);

// A free range as the user types it, "A-B": file offsets, the end
// exclusive, each decimal, "0x" or "$" hexadecimal. Nothing when the text is
// not such a range; whether it is free is freeRangeParts' to say.
std::optional<ByteRange> parseFreeRange(std::string_view text);

// The most free ranges one list holds.
inline constexpr std::size_t kMaxFreeRanges = 64;

// Free ranges separated by commas or spaces ("$33000-$34000, 0x38000-0x38800");
// empty text is none. Nothing when an item is not such a range, is empty (B
// not above A), or there are more than kMaxFreeRanges.
std::optional<std::vector<ByteRange>> parseFreeRanges(std::string_view text);
// "$33000-$34000, $38000-$38800": what parseFreeRanges takes back.
std::string formatFreeRanges(std::span<const ByteRange> ranges);

}  // namespace rxk
