// The ascents of a parse's costs, shared by the parse (block_parse.cpp) and
// its four-lane form (low_base_parse.cpp): positions e with
// cost[e] < cost[e + 1].
//
// Take a cheapest parse from e. If its first item is a literal, the rest is
// a parse from e + 1 that costs less; if it is a copy of l > pairMin bytes,
// the copy of l - 1 bytes at the same distance from e + 1 costs no more (a
// length in a 3-byte pair's range becomes one in its range or in a 2-byte
// pair's, as the two ranges meet). So e is an ascent only if every cheapest
// parse from e starts with a copy of exactly pairMin bytes. With pairMin 1
// the rest after it, and with pairMin 2 a literal and the rest (9 < 17),
// is cheaper from e + 1, so such rules have no ascents at all.
//
// On a range [a, b] of positions the cost is then least at b or at an ascent
// in [a, b): the last position of the range with the least cost is b or has
// a higher cost after it. The ascents of the range a copy may reach move in
// at the low end and leave at the high end as the parse walks backwards, and
// neither end ever moves up, so their least cost is a sliding minimum, with
// its front and back indices kept by the caller (Ascents). Ascents are few,
// so it mostly holds none.
#pragma once

#include <array>
#include <cstdint>

#include "extract/codec/block_format.h"
#include "extract/codec/encoder/block_parse.h"

namespace rxk::encoder {

// The rules whose costs have no ascents.
constexpr bool hasAscents(const CopyRule& rule) {
  return rule.pairMin > 2;
}

struct AscentMin {
  static constexpr unsigned kMask = 511;
  // More than the widest range a copy reaches.
  static_assert(kRelaxedRule.extendedMax - kRelaxedRule.extendedMin + 1 <= kMask);
  std::array<std::uint32_t, kMask + 1> pos;
  std::array<std::uint32_t, kMask + 1> cost;

  // Takes in ascent p, below all held.
  void push(unsigned front, unsigned& back, std::uint32_t p, std::uint32_t pCost) {
    while (back != front && cost[(back - 1) & kMask] >= pCost) --back;
    pos[back & kMask] = p;
    cost[back & kMask] = pCost;
    ++back;
  }

  // Drops the ascents at or above `end`, then lowers `least` to the least cost
  // of those left, setting `at` to its position, if that is lower.
  void take(unsigned& front, unsigned back, std::uint32_t end, std::uint32_t& least,
            std::uint32_t& at) const {
    while (front != back && pos[front & kMask] >= end) ++front;
    if (front != back && cost[front & kMask] < least) {
      least = cost[front & kMask];
      at = pos[front & kMask];
    }
  }
};

// The ascents a parse has taken in so far, for the copies of each kind.
struct Ascents {
  AscentMin pairs;
  AscentMin extended;
  unsigned pairFront = 0;
  unsigned pairBack = 0;
  unsigned extendedFront = 0;
  unsigned extendedBack = 0;
};

}  // namespace rxk::encoder
