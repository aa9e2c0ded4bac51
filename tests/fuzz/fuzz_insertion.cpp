// The insertion end to end, as insert, repack and the studio run it, on
// images the fuzzer shapes: the write-back (as a dry run over the bytes in
// memory) with its survey, the free range cut around the blocks in use,
// insertBlocks (encoding, placement, writing) and its check.
//
// Input: a flags byte (bits 0-2 and the next byte: how many table slots name
// a block, up to the whole table; bit 3: a free range over all the block
// data, blocks and all; bit 4: a fill byte;
// bit 5: the fast encoder), one 16-bit offset into the block data per slot,
// an edit count byte (1 to 3) and per edit an entry byte and a 16-bit size,
// then the block data, which follows the table. An edit's bytes are the
// block data from its own point on, repeated.
//
// Checked: insertBlocks either refuses (an Error) or gives an image in
// which every edited entry decodes to exactly its new bytes and every other
// entry to what it decoded to before, or fails as it failed; the plan has
// one placement per edited entry; no new block lies over the table; the
// free range's parts and room left lie inside it.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "extract/common/error_codes.h"
#include "extract/edit/block_insertion.h"
#include "extract/edit/write_back.h"
#include "extract/rom/pointer_table.h"
#include "extract/rom/table_slot.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using rxk::fuzz::InputReader;

// What each entry of `image` decodes to, by entry number (none: it fails).
std::map<int, std::optional<std::vector<std::uint8_t>>> decodedEntries(
    std::span<const std::uint8_t> image) {
  std::map<int, std::optional<std::vector<std::uint8_t>>> decoded;
  rxk::ImageSurvey(image, [&](const rxk::PlacementEntry& entry,
                              std::optional<std::span<const std::uint8_t>> bytes) {
    decoded[entry.number] =
        bytes ? std::optional(std::vector<std::uint8_t>(bytes->begin(), bytes->end()))
              : std::nullopt;
  });
  return decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader in(data, size);
  const std::uint8_t flags = in.byte();
  int slotCount = (flags & 7) + 1;
  if (slotCount == 8) slotCount = std::min(rxk::kSlotCount, 8 + in.byte());
  std::vector<std::uint16_t> selectors;
  for (int i = 0; i < slotCount; ++i) selectors.push_back(in.u16());
  const int editCount = in.byte() % 3 + 1;
  std::vector<std::pair<int, std::uint16_t>> editShapes;
  for (int i = 0; i < editCount; ++i) {
    const int entry = in.byte();
    editShapes.emplace_back(entry, in.u16());
  }
  const std::uint8_t fill = in.byte();
  const std::span<const std::uint8_t> blockData = in.rest();

  std::vector<std::uint8_t> image(static_cast<std::size_t>(rxk::kTableEnd) + blockData.size(), 0);
  std::copy(blockData.begin(), blockData.end(), image.begin() + rxk::kTableEnd);
  for (int i = 0; i < slotCount; ++i) {
    const int slot = i == slotCount - 1 ? rxk::kSlotCount - 1 : i;
    const auto offset = rxk::kTableEnd + selectors[static_cast<std::size_t>(i)] %
                                             (static_cast<std::int64_t>(blockData.size()) + 1);
    rxk::writeTableSlot(image, slot, static_cast<std::uint32_t>(offset + rxk::kBankBase), 0);
  }

  rxk::ImageSurvey survey;
  try {
    survey = rxk::ImageSurvey(image);
  } catch (const rxk::Error&) {
    return 0;
  }
  const std::vector<rxk::PlacementEntry>& entries = survey.entries();
  if (entries.empty()) return 0;
  std::map<int, std::vector<std::uint8_t>> edits;
  for (const auto& [entryByte, editSize] : editShapes) {
    const int entry = entryByte % static_cast<int>(entries.size()) + 1;
    std::vector<std::uint8_t> bytes(editSize % 4096);
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = blockData.empty()
                     ? static_cast<std::uint8_t>(i)
                     : blockData[(static_cast<std::size_t>(entryByte) + i) % blockData.size()];
    edits[entry] = std::move(bytes);
  }
  std::vector<rxk::BlockEdit> blockEdits;
  for (const auto& [entry, bytes] : edits) blockEdits.push_back({entry, bytes, "edit"});
  rxk::WriteBackRequest request;
  request.image = "fuzzed.rom";
  request.expected = std::span<const std::uint8_t>(image);
  request.dryRun = true;
  const rxk::ByteRange all{rxk::kTableEnd, static_cast<std::int64_t>(image.size())};
  if ((flags & 0x08) != 0 && all.size() > 0) request.freeRanges.push_back(all);
  if ((flags & 0x10) != 0) request.fill = fill;
  if ((flags & 0x20) != 0) request.encode.fast = true;

  const auto before = decodedEntries(image);
  rxk::WriteBackResult written;
  try {
    // No file is read or written in a dry run over given bytes.
    written =
        rxk::writeBack(rxk::systemFileServices(), request, [&](std::span<const std::uint8_t> read) {
          RXK_FUZZ_CHECK(read.data() == image.data());
          rxk::WriteBackEdits made;
          made.survey = &survey;
          made.edits = blockEdits;
          return made;
        });
  } catch (const rxk::Error&) {
    return 0;  // a refusal of the encoder, the placement or the check
  }
  RXK_FUZZ_CHECK(!written.written);
  const rxk::InsertionResult& result = written.insertion;
  RXK_FUZZ_CHECK(written.room.size() == request.freeRanges.size());
  for (const rxk::ByteRange& part : written.freeRangeParts)
    RXK_FUZZ_CHECK(part.begin >= all.begin && part.end <= all.end && part.size() > 0);
  for (const rxk::FreeRangeRoom& room : written.room)
    RXK_FUZZ_CHECK(room.left >= 0 && room.left <= room.range.size());
  RXK_FUZZ_CHECK(result.plan.placements.size() == edits.size());
  for (const rxk::Placement& p : result.plan.placements) {
    RXK_FUZZ_CHECK(edits.count(p.entry) == 1);
    RXK_FUZZ_CHECK(p.newOffset >= rxk::kTableEnd || p.newOffset + p.newSize <= rxk::kTableStart);
  }
  const auto after = decodedEntries(result.image);
  RXK_FUZZ_CHECK(after.size() == before.size());
  for (const auto& [entry, bytes] : after) {
    const auto edit = edits.find(entry);
    if (edit != edits.end())
      RXK_FUZZ_CHECK(bytes && *bytes == edit->second);
    else
      RXK_FUZZ_CHECK(bytes == before.at(entry));
  }
  return 0;
}
