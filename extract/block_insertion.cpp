#include "extract/block_insertion.h"

#include <algorithm>
#include <memory>

#include "extract/block_decoder.h"
#include "extract/block_pack.h"
#include "extract/encode_error.h"
#include "extract/io_error.h"
#include "extract/rom_image.h"

namespace rxk {
namespace {}  // namespace

std::vector<PlacementEntry> readTableEntries(std::span<const std::uint8_t> image) {
  if (static_cast<std::int64_t>(image.size()) < kTableEnd)
    throw IoError::output(kImageTooSmall, {},
                          "the image (" + std::to_string(image.size()) +
                              " bytes) ends before the pointer table does (at " +
                              hexOffset(kTableEnd) + ")");
  std::vector<PlacementEntry> entries;
  for (std::int64_t slot = kTableStart; slot < kTableEnd; slot += kSlotSize) {
    const auto at = static_cast<std::size_t>(slot);
    const std::uint32_t pointer =
        image[at] | (std::uint32_t{image[at + 1]} << 8) | (std::uint32_t{image[at + 2]} << 16);
    if (isSkippedPointer(pointer)) continue;
    PlacementEntry entry;
    entry.number = static_cast<int>(entries.size()) + 1;
    entry.slotOffset = slot;
    entry.blockOffset = std::int64_t{pointer} - kBankBase;
    entries.push_back(entry);
  }
  return entries;
}

namespace {

// What one entry decodes to in a pass over the table: the bytes, or the
// error's code.
struct Outcome {
  std::optional<DecodedBlock> block;
  int error = 0;
};

Outcome decodeEntry(RomImage& rom, const PlacementEntry& entry, DecodeBuffer& buffer) {
  try {
    return {decodeBlock(rom, entry.blockOffset, buffer), 0};
  } catch (const IoError& error) {
    return {std::nullopt, error.code()};
  }
}

std::span<const std::uint8_t> bytesOf(const DecodeBuffer& buffer, const DecodedBlock& block) {
  return {buffer.data(), block.size};
}

[[noreturn]] void failChanged(int entry, const std::string& how) {
  throw IoError::output(kEntryWouldChange, {},
                        "entry " + std::to_string(entry) + " would " + how +
                            " after the change; nothing was written");
}

// Decodes both images side by side, entry by entry, as Unpack would.
void checkResult(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after,
                 const std::vector<PlacementEntry>& entries, std::span<const BlockEdit> edits) {
  const std::vector<PlacementEntry> afterEntries = readTableEntries(after);
  if (afterEntries.size() != entries.size()) failChanged(1, "be numbered differently");
  RomImage oldRom(before, "<before>");
  RomImage newRom(after, "<after>");
  const auto oldBuffer = std::make_unique<DecodeBuffer>();
  const auto newBuffer = std::make_unique<DecodeBuffer>();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const int number = entries[i].number;
    const Outcome was = decodeEntry(oldRom, entries[i], *oldBuffer);
    const Outcome now = decodeEntry(newRom, afterEntries[i], *newBuffer);
    const auto edit = std::find_if(edits.begin(), edits.end(),
                                   [&](const BlockEdit& e) { return e.entry == number; });
    if (edit != edits.end()) {
      if (!now.block || !std::ranges::equal(bytesOf(*newBuffer, *now.block), edit->data))
        failChanged(number, "not decode to its new contents");
      continue;
    }
    if (afterEntries[i].blockOffset != entries[i].blockOffset) failChanged(number, "move");
    if (was.block.has_value() != now.block.has_value() || was.error != now.error)
      failChanged(number, "decode differently");
    if (was.block &&
        !std::ranges::equal(bytesOf(*oldBuffer, *was.block), bytesOf(*newBuffer, *now.block)))
      failChanged(number,
                  "decode differently (its block copies from before its start, from what the "
                  "entry before it leaves)");
  }
}

}  // namespace

std::vector<PlacementEntry> surveyEntries(std::span<const std::uint8_t> image,
                                          const DecodedEntryVisitor& visit) {
  std::vector<PlacementEntry> entries = readTableEntries(image);
  RomImage rom(image);
  const auto buffer = std::make_unique<DecodeBuffer>();  // one for all, as in Unpack
  for (PlacementEntry& entry : entries) {
    const Outcome outcome = decodeEntry(rom, entry, *buffer);
    if (outcome.block) entry.packedLength = outcome.block->packedLength;
    if (!visit) continue;
    if (outcome.block)
      visit(entry, bytesOf(*buffer, *outcome.block));
    else
      visit(entry, std::nullopt);
  }
  return entries;
}

InsertionResult insertBlocks(std::span<const std::uint8_t> image,
                             const std::vector<PlacementEntry>& entries,
                             std::span<const BlockEdit> edits, const InsertionOptions& options) {
  // Entry order: the order the planner places them in.
  std::vector<const BlockEdit*> ordered;
  for (const BlockEdit& edit : edits) ordered.push_back(&edit);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const BlockEdit* a, const BlockEdit* b) { return a->entry < b->entry; });

  PlacementRequest request;
  request.imageSize = static_cast<std::int64_t>(image.size());
  request.entries = entries;
  request.freeRanges = options.freeRanges;
  std::vector<std::vector<std::uint8_t>> blocks;
  for (const BlockEdit* edit : ordered) {
    try {
      blocks.push_back(packBlock(edit->data, options.encode).bytes);
    } catch (const EncodeError& error) {
      throw IoError::output(error.code(), edit->source, error.text());
    }
    request.insertions.push_back({edit->entry, static_cast<std::int64_t>(blocks.back().size())});
  }

  InsertionResult result;
  result.plan = planBlockPlacement(request);
  result.image.assign(image.begin(), image.end());
  applyPlacementPlan(result.image, result.plan, blocks, options.fill);
  if (!edits.empty()) checkResult(image, result.image, entries, edits);  // else nothing changed
  return result;
}

}  // namespace rxk
