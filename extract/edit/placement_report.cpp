#include "extract/edit/placement_report.h"

#include <cstdint>
#include <iomanip>
#include <sstream>

#include "extract/entries/unpack.h"

namespace rxk {

std::string formatPlacementPlan(const PlacementPlan& plan, std::span<const ByteRange> freeRanges) {
  std::ostringstream out;
  out << "entry  old at  new at  old size  new size  placed\n";
  for (const Placement& p : plan.placements) {
    out << std::setw(5) << p.entry << "  "
        << formatOffsetHex(static_cast<std::int32_t>(p.oldOffset)) << "  "
        << formatOffsetHex(static_cast<std::int32_t>(p.newOffset)) << "  " << std::setw(8)
        << (p.oldSize ? std::to_string(*p.oldSize) : "-") << "  " << std::setw(8) << p.newSize
        << "  " << placementRuleName(p.rule);
    if (p.rule == PlacementRule::kFreeRange) {
      const ByteRange& range = freeRanges[static_cast<std::size_t>(p.freeRange)];
      out << " " << hexOffset(range.begin) << "-" << hexOffset(range.end);
    }
    out << "\n";
  }
  return out.str();
}

}  // namespace rxk
