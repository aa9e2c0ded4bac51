#include "extract/codec/encoder/block_parse.h"

#include <array>
#include <cassert>
#include <utility>

#include "extract/codec/encoder/parse_ascents.h"

namespace rxk::encoder {
namespace {

// Whether every parse with the least cost c[e] of data[e..n) for the items
// from e on costs more than `limit`: its first item boundary at or after k is
// at most kMaxCopy - 1 further on.
bool beyondLimit(const std::uint32_t* c, const std::uint32_t* bound, std::size_t k, std::size_t n,
                 std::uint32_t limit) {
  const std::size_t last = std::min(n, k + format::kMaxCopy - 1);
  std::uint32_t least = UINT32_MAX;
  for (std::size_t e = k; e <= last; ++e) least = std::min(least, c[e] + (bound[0] - bound[e]));
  return least > limit;
}

// One step of a parse from the end: the least cost c[i] of data[i..n), given
// c[i + 1..n] and the match length at i, and in `pick` the first item of a
// parse of that cost (0 for a literal, else the copy length). A copy at i
// may have any allowed length up to the match length there, so each kind of
// pair reaches a range of positions, and because i + length[i] never
// decreases with i, both ends of each range move towards the start as i
// does. The cheapest position of a range is its last one or one of its
// ascents (parse_ascents.h). kAscents is false for rules without ascents;
// `ascents` is then unused.
template <bool kAscents>
[[gnu::always_inline]] inline std::uint32_t parseStep(const std::uint32_t* c, const CopyRule& r,
                                                      std::uint32_t i, unsigned len,
                                                      std::uint32_t next, std::uint32_t& pick,
                                                      Ascents& ascents) {
  // Both copies are costed whatever the length, a copy that is not allowed
  // at kUnreachable, so that the choices need no branch. Either position read
  // is at most i + len <= n.
  std::uint32_t pairAt = i + std::min(len, r.pairMax);
  std::uint32_t pairLeast = c[pairAt];
  std::uint32_t extendedAt = i + std::min(len, r.extendedMax);
  std::uint32_t extendedLeast = c[extendedAt];
  if constexpr (kAscents) {
    if (len >= r.pairMin) {
      const std::uint32_t low = i + r.pairMin;
      if (c[low] < c[low + 1]) ascents.pairs.push(ascents.pairFront, ascents.pairBack, low, c[low]);
      ascents.pairs.take(ascents.pairFront, ascents.pairBack, pairAt, pairLeast, pairAt);
      if (len >= r.extendedMin) {
        const std::uint32_t extendedLow = i + r.extendedMin;
        if (c[extendedLow] < c[extendedLow + 1]) {
          ascents.extended.push(ascents.extendedFront, ascents.extendedBack, extendedLow,
                                c[extendedLow]);
        }
        ascents.extended.take(ascents.extendedFront, ascents.extendedBack, extendedAt,
                              extendedLeast, extendedAt);
      } else {
        // No later range reaches as far as this one would have.
        ascents.extendedFront = ascents.extendedBack;
      }
    } else {
      ascents.pairFront = ascents.pairBack;
      ascents.extendedFront = ascents.extendedBack;
    }
  }
  const std::uint32_t pairCost = len >= r.pairMin ? pairLeast + kPairCost : kUnreachable;
  const std::uint32_t extendedCost =
      len >= r.extendedMin ? extendedLeast + kExtendedPairCost : kUnreachable;
  std::uint32_t best = next + kLiteralCost;
  pick = 0;
  pick = pairCost < best ? pairAt - i : pick;
  best = std::min(best, pairCost);
  pick = extendedCost < best ? extendedAt - i : pick;
  best = std::min(best, extendedCost);
  return best;
}

// Readies a cost array for a parse of n positions: cost[n] is 0, and
// cost[n + 1], only read to tell that n is no ascent, is 0 too.
std::uint32_t* startCosts(std::vector<std::uint32_t>& cost, std::size_t n) {
  cost.resize(n + 2);
  cost[n] = 0;
  cost[n + 1] = 0;
  return cost.data();
}

// The work of one parse, fixed when it is compiled, so that its loop tests
// nothing it does not do: what ParseRequest asks for, and whether the rule
// has ascents.
struct ParseShape {
  bool ascents;
  bool record;
  bool bounded;
  bool relaxed;
};

// The least cost of a parse of all the data under `rule`, by dynamic
// programming from the end with parseStep.
template <ParseShape kShape>
std::uint32_t parseAs(const Matches& m, const CopyRule& rule, std::vector<std::uint32_t>& cost,
                      const ParseRequest& request) {
  const std::size_t n = m.length.size();
  std::uint32_t* const c = startCosts(cost, n);
  std::uint32_t* const relaxed = kShape.relaxed ? startCosts(*request.relaxed, n) : nullptr;
  std::uint16_t* const choice = request.choice;
  const std::uint16_t* const length = m.length.data();
  const CopyRule r = rule;
  Ascents ascents;
  Ascents none;
  std::uint32_t next = 0;  // c[i + 1]
  std::uint32_t relaxedNext = 0;
  for (std::size_t end = n; end > 0;) {
    // Stretches of kCheckInterval positions, checked after each.
    const std::size_t start = kShape.bounded && end > kCheckInterval ? end - kCheckInterval : 0;
    for (std::size_t k = end; k-- > start;) {
      const auto i = static_cast<std::uint32_t>(k);
      const unsigned len = length[k];
      std::uint32_t pick;
      next = parseStep<kShape.ascents>(c, r, i, len, next, pick, ascents);
      c[i] = next;
      if constexpr (kShape.record) choice[i] = static_cast<std::uint16_t>(pick);
      if constexpr (kShape.relaxed) {
        relaxedNext = parseStep<false>(relaxed, kRelaxedRule, i, len, relaxedNext, pick, none);
        relaxed[i] = relaxedNext;
      }
    }
    end = start;
    if (start > 0 && beyondLimit(c, request.bound, start, n, request.limit)) return kAbandoned;
  }
  return next;
}

using ParseFunction = std::uint32_t (*)(const Matches&, const CopyRule&,
                                        std::vector<std::uint32_t>&, const ParseRequest&);

// parseAs for each of the 16 shapes, by the shape's four bits.
template <std::size_t... kBits>
constexpr std::array<ParseFunction, sizeof...(kBits)> parseFunctions(
    std::index_sequence<kBits...>) {
  return {&parseAs<ParseShape{(kBits & 1) != 0, (kBits & 2) != 0, (kBits & 4) != 0,
                              (kBits & 8) != 0}>...};
}
constexpr std::array<ParseFunction, 16> kParseFunctions =
    parseFunctions(std::make_index_sequence<16>());

}  // namespace

std::uint32_t parseBlock(const Matches& matches, const CopyRule& rule,
                         std::vector<std::uint32_t>& cost, const ParseRequest& request) {
  assert(request.bound == nullptr || request.relaxed == nullptr);
  const unsigned shape = (hasAscents(rule) ? 1u : 0u) | (request.choice ? 2u : 0u) |
                         (request.bound ? 4u : 0u) | (request.relaxed ? 8u : 0u);
  return kParseFunctions[shape](matches, rule, cost, request);
}

std::uint32_t literalFloor(const Matches& matches, unsigned shortest) {
  const std::uint16_t* const length = matches.length.data();
  const std::size_t n = matches.length.size();
  std::size_t reach = 0;  // the end of the furthest copy so far
  std::size_t uncovered = 0;
  for (std::size_t q = 0; q < n; ++q) {
    // i + length[i] never decreases, so the latest copy reaches furthest.
    reach = length[q] >= shortest ? q + length[q] : reach;
    uncovered += reach <= q;
  }
  return static_cast<std::uint32_t>(uncovered * kLiteralCost);
}

}  // namespace rxk::encoder
