#include "extract/edit/block_insertion.h"

#include <algorithm>
#include <memory>

#include "extract/codec/block_decoder.h"
#include "extract/codec/block_format.h"
#include "extract/codec/block_pack.h"
#include "extract/common/encode_error.h"
#include "extract/common/io_error.h"
#include "extract/entries/entry_decoding.h"
#include "extract/rom/rom_image.h"

namespace rxk {

std::vector<PlacementEntry> readTableEntries(std::span<const std::uint8_t> image) {
  if (static_cast<std::int64_t>(image.size()) < kTableEnd)
    throw EditError(kImageTooSmall, "the image (" + std::to_string(image.size()) +
                                        " bytes) ends before the pointer table does (at " +
                                        hexOffset(kTableEnd) + ")");
  RomImage rom(image);
  const PointerTable table = readPointerTable(rom);  // every slot is inside the image
  std::vector<PlacementEntry> entries;
  entries.reserve(table.entries.size());
  for (const TableEntry& entry : table.entries) entries.push_back({entry, std::nullopt});
  return entries;
}

namespace {

[[noreturn]] void failChanged(int entry, const std::string& how) {
  throw EditError(kEntryWouldChange, "entry " + std::to_string(entry) + " would " + how +
                                         " after the change; nothing was written");
}

constexpr auto kTailStart = static_cast<std::ptrdiff_t>(ImageSurvey::kTailStart);

std::span<const std::uint8_t, ImageSurvey::kTailSize> tailOf(const DecodeBuffer& buffer) {
  return std::span<const std::uint8_t, ImageSurvey::kTailSize>(buffer.data() + kTailStart,
                                                               ImageSurvey::kTailSize);
}

void setTail(DecodeBuffer& buffer, std::span<const std::uint8_t, ImageSurvey::kTailSize> tail) {
  std::ranges::copy(tail, buffer.begin() + kTailStart);
}

// Whether the bytes of the block an entry decoded from are the same in both
// images.
bool sameBlockBytes(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after,
                    const PlacementEntry& entry) {
  const auto begin = static_cast<std::size_t>(entry.blockOffset);
  const auto length = static_cast<std::size_t>(*entry.packedLength);
  return begin + length <= after.size() &&
         std::equal(before.begin() + static_cast<std::ptrdiff_t>(begin),
                    before.begin() + static_cast<std::ptrdiff_t>(begin + length),
                    after.begin() + static_cast<std::ptrdiff_t>(begin));
}

// Decodes the new image entry by entry, as Unpack would, and holds each entry
// against its edit or against what it gave in the survey of the old image.
//
// An entry that is not edited, decoded in the survey, and whose block's
// bytes are the same in both images, takes the same path through its items
// (the path depends on the block's bytes alone); each byte it writes is a
// literal, a copy of its own earlier output, or a copy of the buffer's last
// kTailSize bytes as they were before it. So where those are the same as
// before it in the survey, it writes the same bytes and leaves the buffer's
// end as the survey has it after it: proven, with no decoding. Any other
// entry is decoded in both images, the old one's from the buffer's end the
// survey had before it.
void checkResult(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after,
                 const ImageSurvey& survey, std::span<const BlockEdit* const> editOf) {
  const std::vector<PlacementEntry>& entries = survey.entries();
  const std::vector<PlacementEntry> afterEntries = readTableEntries(after);
  if (afterEntries.size() != entries.size()) failChanged(1, "be numbered differently");
  RomImage oldRom(before, "<before>");
  RomImage newRom(after, "<after>");
  const auto oldBuffer = std::make_unique<DecodeBuffer>();
  const auto newBuffer = std::make_unique<DecodeBuffer>();  // as fresh as the survey's
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const int number = entries[i].number;
    const BlockEdit* const edit = editOf[i];
    if (!edit && afterEntries[i].blockOffset != entries[i].blockOffset) failChanged(number, "move");
    if (!edit && survey.error(i) == 0 &&
        std::ranges::equal(tailOf(*newBuffer), survey.tailBefore(i)) &&
        sameBlockBytes(before, after, entries[i])) {
      setTail(*newBuffer, survey.tailBefore(i + 1));
      continue;
    }
    const DecodedEntry now = decodeEntry(newRom, afterEntries[i].blockOffset, *newBuffer);
    if (edit) {
      if (now.failure || !std::ranges::equal(now.bytes, edit->data))
        failChanged(number, "not decode to its new contents");
      continue;
    }
    setTail(*oldBuffer, survey.tailBefore(i));
    const DecodedEntry was = decodeEntry(oldRom, entries[i].blockOffset, *oldBuffer);
    if (was.failure.has_value() != now.failure.has_value() ||
        (was.failure && was.failure->code() != now.failure->code()))
      failChanged(number, "decode differently");
    if (!was.failure && !std::ranges::equal(was.bytes, now.bytes))
      failChanged(number,
                  "decode differently (its block copies from before its start, from what the "
                  "entry before it leaves)");
  }
}

// The 24-bit pointer at `at` (with the bank base) as a file offset.
std::int64_t pointerAt(std::span<const std::uint8_t> image, std::int64_t at) {
  const auto byte = [&](std::int64_t i) {
    return std::uint32_t{image[static_cast<std::size_t>(at + i)]} << (8 * i);
  };
  return static_cast<std::int64_t>(byte(0) | byte(1) | byte(2)) - std::int64_t{kBankBase};
}

// Whether the block at `offset` decodes on its own (from a fresh buffer)
// to `bytes` when given, and how many block bytes it took; none when it fails.
std::optional<std::int64_t> decodeFound(std::span<const std::uint8_t> image, std::int64_t offset,
                                        DecodeBuffer& buffer,
                                        std::optional<std::span<const std::uint8_t>> bytes) {
  std::ranges::fill(buffer, std::uint8_t{0});
  RomImage rom(image, "<found>");
  try {
    const DecodedBlock decoded = decodeBlock(rom, offset, buffer);
    if (bytes && !std::ranges::equal(std::span(buffer).first(decoded.size), *bytes))
      return std::nullopt;
    return decoded.packedLength;
  } catch (const IoError&) {
    return std::nullopt;
  }
}

// A found block is what its edit says: its block decodes from its offset with
// exactly its packedLength bytes, and every pointer given holds its offset.
void checkFoundBefore(std::span<const std::uint8_t> image, const FoundBlockEdit& edit,
                      DecodeBuffer& buffer) {
  const std::string name = "the block found at " + hexOffset(edit.offset);
  const auto size = static_cast<std::int64_t>(image.size());
  if (edit.offset < 0 || edit.packedLength <= 0 || edit.offset + edit.packedLength > size)
    throw EditError(kFoundBlockRefused, name + " (" + std::to_string(edit.packedLength) +
                                            " bytes) does not lie inside the image");
  const std::optional<std::int64_t> length = decodeFound(image, edit.offset, buffer, std::nullopt);
  if (length != edit.packedLength)
    throw EditError(kFoundBlockRefused,
                    name + " is not a block of " + std::to_string(edit.packedLength) + " bytes (" +
                        (length ? "it takes " + std::to_string(*length) : "it does not decode") +
                        "); nothing was written");
  for (const std::int64_t at : edit.pointers) {
    if (at < 0 || at + 3 > size)
      throw EditError(kFoundBlockRefused, "the pointer at " + hexOffset(at) + " to " + name +
                                              " reaches outside the image");
    const std::int64_t holds = pointerAt(image, at);
    if (holds != edit.offset)
      throw EditError(kFoundBlockRefused, "the pointer at " + hexOffset(at) +
                                              " does not point at " + name + " (it holds " +
                                              hexOffset(holds) + "); nothing was written");
  }
}

}  // namespace

ImageSurvey::ImageSurvey(std::span<const std::uint8_t> image, const DecodedEntryVisitor& visit)
    : entries_(readTableEntries(image)), errors_(entries_.size(), 0) {
  RomImage rom(image);
  const auto buffer = std::make_unique<DecodeBuffer>();  // one for all, as in Unpack
  tails_.reserve((entries_.size() + 1) * kTailSize);
  const auto keepTail = [&] {
    const auto tail = tailOf(*buffer);
    tails_.insert(tails_.end(), tail.begin(), tail.end());
  };
  keepTail();
  std::vector<std::int32_t> offsets;
  offsets.reserve(entries_.size());
  for (const PlacementEntry& entry : entries_) offsets.push_back(entry.blockOffset);
  decodeEntries(rom, offsets, *buffer, [&](const DecodedEntry& decoded) {
    PlacementEntry& entry = entries_[decoded.index];
    keepTail();
    if (decoded.failure)
      errors_[decoded.index] = decoded.failure->code();
    else
      entry.packedLength = decoded.packedLength;
    if (!visit) return true;
    if (decoded.failure)
      visit(entry, std::nullopt);
    else
      visit(entry, decoded.bytes);
    return true;
  });
}

std::span<const std::uint8_t, ImageSurvey::kTailSize> ImageSurvey::tailBefore(
    std::size_t index) const {
  return std::span<const std::uint8_t, kTailSize>(tails_.data() + index * kTailSize, kTailSize);
}

std::vector<PlacementEntry> surveyEntries(std::span<const std::uint8_t> image,
                                          const DecodedEntryVisitor& visit) {
  return ImageSurvey(image, visit).entries();
}

InsertionResult insertBlocks(std::span<const std::uint8_t> image, const ImageSurvey& survey,
                             std::span<const BlockEdit> edits, const InsertionOptions& options,
                             std::span<const FoundBlockEdit> found) {
  const std::vector<PlacementEntry>& entries = survey.entries();
  // Entry order: the order the planner places them in.
  std::vector<const BlockEdit*> ordered;
  for (const BlockEdit& edit : edits) ordered.push_back(&edit);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const BlockEdit* a, const BlockEdit* b) { return a->entry < b->entry; });

  PlacementRequest request;
  request.imageSize = static_cast<std::int64_t>(image.size());
  request.entries = entries;
  request.freeRanges = options.freeRanges;
  request.grow = options.grow;
  request.padToCartridgeSize = options.padToCartridgeSize;
  const std::optional<CartridgeHeader> header = readCartridgeHeader(image);
  if (header) request.reserved.push_back(kCartridgeHeaderBytes);
  std::vector<std::vector<std::uint8_t>> blocks;
  for (const BlockEdit* edit : ordered) {
    try {
      blocks.push_back(packBlock(edit->data, options.encode).bytes);
    } catch (const EncodeError& error) {
      throw error.withFile(edit->source);
    }
    request.insertions.push_back({edit->entry, static_cast<std::int64_t>(blocks.back().size())});
  }
  const auto buffer = std::make_unique<DecodeBuffer>();
  std::vector<std::vector<std::uint8_t>> foundBlocks;
  for (const FoundBlockEdit& edit : found) {
    checkFoundBefore(image, edit, *buffer);
    try {
      foundBlocks.push_back(packBlock(edit.data, options.encode).bytes);
    } catch (const EncodeError& error) {
      throw error.withFile(edit.source);
    }
    request.found.push_back({{edit.offset, edit.offset + edit.packedLength},
                             static_cast<std::int64_t>(foundBlocks.back().size()),
                             edit.pointers});
  }

  InsertionResult result;
  result.sizeBefore = request.imageSize;
  result.headerBefore = header;
  result.headerAfter = header;
  result.plan = planBlockPlacement(request);
  result.image.assign(image.begin(), image.end());
  applyPlacementPlan(result.image, result.plan, blocks, options.fill, foundBlocks);
  if (header) {
    if (result.plan.imageSize > request.imageSize)
      result.image[static_cast<std::size_t>(kHeaderRomSize)] = romSizeByte(result.plan.imageSize);
    if (options.writeChecksum) writeCartridgeChecksum(result.image);
    result.headerAfter = readCartridgeHeader(result.image);
  }
  if (edits.empty() && found.empty() && std::ranges::equal(result.image, image))
    return result;  // nothing changed
  // The planner has refused entries the table lacks and entries given twice.
  std::vector<const BlockEdit*> editOf(entries.size(), nullptr);
  for (const BlockEdit* edit : ordered) editOf[static_cast<std::size_t>(edit->entry - 1)] = edit;
  checkResult(image, result.image, survey, editOf);
  for (std::size_t i = 0; i < found.size(); ++i) {
    const Placement& p = result.plan.found[i];
    if (decodeFound(result.image, p.newOffset, *buffer, found[i].data) != p.newSize)
      throw EditError(kEntryWouldChange, "the block found at " + hexOffset(found[i].offset) +
                                             " would not decode to its new contents at " +
                                             hexOffset(p.newOffset) +
                                             " after the change; nothing was written");
  }
  return result;
}

}  // namespace rxk
