/*
 * Turns a finished plan into fixed-width text: a pass over the placements joins each one to its
 * edit by entry number, then a pass over the edits prints their notes.
 */
#include "extract/edit/placement_report.h"

#include <cstdint>
#include <iomanip>
#include <sstream>

#include "extract/entries/unpack.h"

namespace rxk {

std::string formatPlacementPlan(const PlacementPlan& plan, std::span<const ByteRange> freeRanges,
                                const std::map<int, PlacementNote>& edits) {
  std::ostringstream out;
  out << "entry  old at  new at  old size  new size  old bytes  new bytes  placed\n";
  for (const Placement& p : plan.placements) {
    // A placement with no edit here still gets its line, with "-" in both decoded-size columns.
    const auto edit = edits.find(p.entry);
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
      // The index counts in the list the plan was made from, so the caller must pass those same
      // ranges in the same order.
      const ByteRange& range = freeRanges[static_cast<std::size_t>(p.freeRange)];
      out << " " << hexOffset(range.begin) << "-" << hexOffset(range.end);
    }
    // An empty oldBytes equals no number, so an entry that failed to decode before also counts as
    // changing size.
    if (edit != edits.end() && edit->second.oldBytes != edit->second.newBytes)
      out << ", decoded size changes";
    out << "\n";
  }
  for (const auto& [entry, edit] : edits)
    for (const std::string& note : edit.notes)
      out << "entry " << entry << ": " << edit.source << ": " << note << "\n";
  return out.str();
}

}  // namespace rxk
