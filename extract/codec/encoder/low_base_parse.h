// The parses of bases 1, 2 and 3, and the costs under kLowBoundRule, in one
// pass over four lanes: the same costs and choices as parseBlock gives for
// each of those rules alone, in about the time of one of them, as their
// copies mostly reach the same positions.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "extract/codec/block_encoder.h"
#include "extract/codec/encoder/match_finder.h"

namespace rxk::encoder {

// Four costs side by side, one parse in each lane; the compiler turns the
// operations on them into vector instructions where the processor has them.
// Signed, as costs (at most 25 x 65,535), lengths and positions all fit, and
// signed comparisons are the ones every vector unit has.
using Lanes = std::int32_t __attribute__((vector_size(16)));

struct LowBaseParses {
  std::vector<Lanes> lanes;                          // the four parses' costs
  std::array<std::vector<std::uint16_t>, 3> choice;  // of bases 1, 2 and 3
  std::vector<std::uint32_t> lowBound;               // the costs under kLowBoundRule
};

// Whether the pass also keeps the costs under kLowBoundRule in lowBound.
enum class LowBound { kSkip, kKeep };

// Parses the matches with bases 1, 2 and 3 into `out`, and returns their
// costs. With kFastest, through SSE4.1 where the processor has it.
std::array<std::uint32_t, 3> parseLowBases(const Matches& matches, LowBaseParses& out,
                                           LowBound lowBound, EncoderPath path);

}  // namespace rxk::encoder
