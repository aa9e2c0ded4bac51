// The emitter, the encoder's last stage: a parse into the block's bytes. It
// writes the header (the base, the size) and the items of `choice` from
// position 0 on, a control byte before each group of 8, with no control byte
// after the last item and the unused bits of the last one clear, so the
// block decodes to `data` and ends at its last item.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "extract/codec/encoder/match_finder.h"

namespace rxk::encoder {

// `choice` as a parse writes it: at each item's position i, 0 for a literal
// or a copy length of max(1, base) to base + 270 that fits the match at i,
// copied from matches.distance[i] back; the item after a copy of l is at
// i + l. Positions inside a copy are not read.
std::vector<std::uint8_t> emitBlock(std::span<const std::uint8_t> data, const Matches& matches,
                                    std::span<const std::uint16_t> choice, unsigned base);

}  // namespace rxk::encoder
