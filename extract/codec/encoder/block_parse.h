// The parse, the encoder's second stage: over the matches of the data
// (match_finder.h), the least cost of a sequence of items that covers the
// data exactly, and one such sequence, under a copy rule: a literal costs
// kLiteralCost, a copy at i of any length the rule allows up to the match
// length at i costs kPairCost or kExtendedPairCost. Cost and block size are
// tied by blockSizeOfCost, so the cheapest parse under a base's rule gives
// the smallest block of that base.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "extract/codec/block_encoder.h"
#include "extract/codec/block_format.h"
#include "extract/codec/encoder/match_finder.h"

namespace rxk::encoder {

// A block of k >= 1 items whose literals and pairs take `itemBytes` bytes is
// 3 + ceil(k / 8) + itemBytes bytes long, which, itemBytes being whole, is
// 3 + ceil((8 * itemBytes + k) / 8). So a parse with the least
// 8 * itemBytes + k gives a smallest block: each item costs eight times its
// bytes plus one for its control bit, and no count of items modulo 8 has to
// be carried along.
inline constexpr std::uint32_t kCostPerByte = format::kItemsPerControl;
inline constexpr std::uint32_t kLiteralCost = kCostPerByte * format::kLiteralSize + 1;
inline constexpr std::uint32_t kPairCost = kCostPerByte * format::kPairSize + 1;
inline constexpr std::uint32_t kExtendedPairCost = kCostPerByte * format::kExtendedPairSize + 1;

// The block size of a parse of that cost; an empty block still has its first
// control byte.
constexpr std::size_t blockSizeOfCost(std::uint32_t cost) {
  return format::kHeaderFieldsSize +
         std::max<std::size_t>(format::kControlSize,
                               (std::size_t{cost} + kCostPerByte - 1) / kCostPerByte);
}

// The copy lengths a parse may use: [pairMin, pairMax] in a 2-byte pair,
// [extendedMin, extendedMax] in a 3-byte one. For base B that is
// [max(1, B), B + 14] and [B + 15, B + 270]. For bases B1 to B2 together,
// [max(1, B1), B2 + 14] and [B1 + 15, B2 + 270] let every copy of each of
// those bases at its own cost or less, so their cheapest parse is a lower
// bound for all of them.
struct CopyRule {
  unsigned pairMin, pairMax, extendedMin, extendedMax;

  static constexpr CopyRule forBases(unsigned lo, unsigned hi) {
    return CopyRule{std::max(format::kMinCopy, lo), hi + format::kMaxCodeLength,
                    lo + format::kExtendedCode, hi + format::kMaxLengthAboveBase};
  }
};

// A parse abandoned as too costly.
inline constexpr std::uint32_t kAbandoned = UINT32_MAX;
// Above the cost of any parse (at most 25 x 65,535).
inline constexpr std::uint32_t kUnreachable = UINT32_MAX / 2;
static_assert(kExtendedPairCost * kMaxBlockInput < kUnreachable);

// The parses of a base search are bounded with the least costs relaxed[e] of
// data[e..n) when every copy of 1 to kMaxBaseLength + 14 bytes costs a 2-byte
// pair and every one of 16 to kMaxCopy bytes a 3-byte one. Every searched
// base, and every range of them, allows a subset of these copies at the same
// costs, so the items of any of their parses before a position e where one
// of them ends, followed by the relaxed parse from e, cost at least
// relaxed[0]: those items cost at least relaxed[0] - relaxed[e].
inline constexpr CopyRule kRelaxedRule = CopyRule::forBases(kMinSearchedBase, kMaxBaseLength);
static_assert(kRelaxedRule.extendedMax == format::kMaxCopy);

// The same for the bases up to kLowBoundTop and their ranges, with the
// tighter costs of the joint rule of bases 1 to kLowBoundTop. Those are the
// bases small enough to come close to the best on most data.
inline constexpr unsigned kLowBoundTop = 7;
inline constexpr CopyRule kLowBoundRule = CopyRule::forBases(kMinSearchedBase, kLowBoundTop);

// How often, in positions, a bounded parse checks whether it can still stay
// under its limit.
inline constexpr std::size_t kCheckInterval = 2048;

// What a parse makes beside its least cost.
struct ParseRequest {
  // Where not null, choice[i] for i < n: the first item of a cheapest parse
  // of data[i..n), 0 for a literal, else the copy's length.
  std::uint16_t* choice = nullptr;
  // Where not null, lower bounds bound[e] of the cost of data[e..n) made as
  // relaxed[] is (kRelaxedRule, kLowBoundRule): the parse is abandoned,
  // returning kAbandoned, as soon as it is sure to cost more than `limit`.
  // It may also run to the end and return a cost above `limit`.
  const std::uint32_t* bound = nullptr;
  std::uint32_t limit = UINT32_MAX;
  // Where not null, filled with the costs under kRelaxedRule, n + 1 of them
  // (and one more), in the same pass. Not with `bound`.
  std::vector<std::uint32_t>* relaxed = nullptr;
};

// The least cost of a parse of all the data under `rule`; `cost` is the
// parse's work space: cost[i] is then the least cost of data[i..n).
std::uint32_t parseBlock(const Matches& matches, const CopyRule& rule,
                         std::vector<std::uint32_t>& cost, const ParseRequest& request = {});

// Another lower bound, for a range of bases whose copies are at least
// `shortest` bytes long: the cost of the literals at the positions no such
// copy can cover, which each of its parses has.
std::uint32_t literalFloor(const Matches& matches, unsigned shortest);

}  // namespace rxk::encoder
