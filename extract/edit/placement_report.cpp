/*
 * Turns a finished placement plan into text and changes nothing itself. The first function prints
 * a table with one row for each entry's new block, then one for each found block, followed by the
 * notes of the edits. The second compares the image before and after an insertion and tells its
 * growth and its cartridge header values. Both build their text in a string stream and return it,
 * so that a caller such as writeBack can join the two.
 */
#include "extract/edit/placement_report.h"

#include <cstdint>
#include <iomanip>
#include <sstream>

#include "extract/common/number_text.h"
#include "extract/entries/unpack.h"

namespace rxk {

// `freeRanges` must be the list the plan was made from, since a placement holds only an index into
// it: writeBack passes the cut parts, not the ranges the user gave. A placement whose entry is
// missing from `edits` still gets its row, with dashes for the decoded sizes.
std::string formatPlacementPlan(const PlacementPlan& plan, std::span<const ByteRange> freeRanges,
                                const std::map<int, PlacementNote>& edits) {
  std::ostringstream out;
  out << "entry  old at  new at  old size  new size  old bytes  new bytes  placed\n";
  for (const Placement& p : plan.placements) {
    const auto edit = edits.find(p.entry);
    // setw holds for one output item only, so each column sets its own: 5 to match "entry", 8 for
    // "old size", 9 for "old bytes".
    out << std::setw(5) << p.entry << "  "
        << formatOffsetHex(static_cast<std::int32_t>(p.oldOffset)) << "  "
        << formatOffsetHex(static_cast<std::int32_t>(p.newOffset)) << "  " << std::setw(8)
        << (p.oldSize ? std::to_string(*p.oldSize) : "-") << "  " << std::setw(8) << p.newSize
        << "  " << std::setw(9)
        << (edit != edits.end() && edit->second.oldBytes ? std::to_string(*edit->second.oldBytes)
                                                         : "-")
        << "  " << std::setw(9)
        << (edit != edits.end() ? std::to_string(edit->second.newBytes) : "-") << "  "
        << placementRuleName(p.rule);
    if (p.rule == PlacementRule::kFreeRange) {
      const ByteRange& range = freeRanges[static_cast<std::size_t>(p.freeRange)];
      out << " " << hexOffset(range.begin) << "-" << hexOffset(range.end);
    }
    // An optional without a value compares unequal to every number, so an entry with no old
    // decoded size gets this text too.
    if (edit != edits.end() && edit->second.oldBytes != edit->second.newBytes)
      out << ", decoded size changes";
    out << "\n";
  }
  // Decoded sizes are dashes here: `edits` is keyed by table entry, and a found block has none to
  // look up.
  for (std::size_t i = 0; i < plan.found.size(); ++i) {
    const Placement& p = plan.found[i];
    out << "found  " << formatOffsetHex(static_cast<std::int32_t>(p.oldOffset)) << "  "
        << formatOffsetHex(static_cast<std::int32_t>(p.newOffset)) << "  " << std::setw(8)
        << (p.oldSize ? std::to_string(*p.oldSize) : "-") << "  " << std::setw(8) << p.newSize
        << "  " << std::setw(9) << "-"
        << "  " << std::setw(9) << "-"
        << "  " << placementRuleName(p.rule);
    if (p.rule == PlacementRule::kFreeRange) {
      const ByteRange& range = freeRanges[static_cast<std::size_t>(p.freeRange)];
      out << " " << hexOffset(range.begin) << "-" << hexOffset(range.end);
    }
    // foundPointers runs parallel to found, so the same index serves both. The list is empty for a
    // block that stays in place, and the row then ends after the rule.
    const std::vector<std::int64_t>& pointers = plan.foundPointers[i];
    for (std::size_t k = 0; k < pointers.size(); ++k)
      out << (k == 0 ? ", the pointers at " : ", ") << hexOffset(pointers[k]);
    if (!pointers.empty()) out << " follow it";
    out << "\n";
  }
  for (const auto& [entry, edit] : edits)
    for (const std::string& note : edit.notes)
      out << "entry " << entry << ": " << edit.source << ": " << note << "\n";
  return out.str();
}

namespace {

std::string word(std::uint16_t value) {
  return formatDollarHex(value, 4);
}
std::string byteHex(std::uint8_t value) {
  return formatDollarHex(value, 2);
}

}  // namespace

std::string formatImageChanges(const InsertionResult& result) {
  if (result.plan.placements.empty() && result.plan.found.empty()) return {};
  std::ostringstream out;
  const std::int64_t grown = result.plan.imageSize - result.sizeBefore;
  if (grown > 0)
    out << "the image grows by " << grown << (grown == 1 ? " byte" : " bytes") << ", from "
        << sizeText(result.sizeBefore) << " to " << sizeText(result.plan.imageSize) << "\n";
  // Both headers must be present, as the lines below dereference them. A growth line already
  // written stays in the returned text.
  if (!result.headerBefore || !result.headerAfter) {
    out << "no valid cartridge header at " << hexOffset(kHeaderStart) << ": no checksum written\n";
    return out.str();
  }
  const CartridgeHeader& before = *result.headerBefore;
  const CartridgeHeader& after = *result.headerAfter;
  out << "cartridge header: checksum " << word(before.checksum);
  // When just one of the two values changed, both are still shown as old and new.
  if (before.checksum == after.checksum && before.complement == after.complement)
    out << ", complement " << word(before.complement) << ", left as they are";
  else
    out << " -> " << word(after.checksum) << ", complement " << word(before.complement) << " -> "
        << word(after.complement);
  if (before.romSize != after.romSize)
    out << ", ROM size " << byteHex(before.romSize) << " -> " << byteHex(after.romSize);
  out << "\n";
  return out.str();
}

}  // namespace rxk
