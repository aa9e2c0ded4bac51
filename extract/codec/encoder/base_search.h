// The base search, which drives the parse: the base of [lo, hi] whose block
// is smallest, the lowest among equals, with its cheapest parse. Best first
// over ranges of bases, each bounded by the cheapest parse of its joint rule
// (block_parse.h); a single base is bounded by its exact size, so the first
// single base taken from the queue is the answer. Parses sure to lose are
// abandoned or never made.
#pragma once

#include <cstdint>
#include <vector>

#include "extract/codec/block_encoder.h"
#include "extract/codec/encoder/low_base_parse.h"
#include "extract/codec/encoder/match_finder.h"

namespace rxk::encoder {

// The search's buffers, kept from one block to the next.
struct BaseSearchSpace {
  std::vector<std::uint32_t> cost;
  std::vector<std::uint32_t> relaxed;  // the costs under kRelaxedRule
  std::vector<std::uint16_t> choice;   // the parse of the best base so far
  std::vector<std::uint16_t> scratchChoice;
  LowBaseParses low;
};

// The base of [lo, hi] (1 <= lo <= hi <= kMaxBaseLength) with the smallest
// block for `matches`; its parse is left in space.choice.
unsigned searchBase(const Matches& matches, unsigned lo, unsigned hi, BaseSearchSpace& space,
                    EncoderPath path);

}  // namespace rxk::encoder
