#include "extract/codec/encoder/low_base_parse.h"

#include <algorithm>

#include "extract/codec/encoder/block_parse.h"
#include "extract/codec/encoder/parse_ascents.h"

namespace rxk::encoder {
namespace {

// Lane k of v, never negative.
[[gnu::always_inline]] inline std::uint32_t at(Lanes v, unsigned k) {
  return static_cast<std::uint32_t>(v[k]);
}

// Where `mask` (all ones or all zeros in each lane) is set, a, else b.
[[gnu::always_inline]] inline Lanes select(Lanes mask, Lanes a, Lanes b) {
  return (mask & a) | (~mask & b);
}

// The parses of bases 1, 2 and 3 and of kLowBoundRule, in the four lanes of
// one pass: each step costs its four parses with a few vector operations.
// Base 3 has ascents (AscentMin); they are taken in from its lane, and where
// one is cheaper than the lane's reach, the lane's pair or extended pair is
// set to it.
template <LowBound kBound>
[[gnu::always_inline]] inline std::array<std::uint32_t, 3> parseLowBasesIn(const Matches& m,
                                                                           LowBaseParses& w) {
  constexpr bool kKeepBound = kBound == LowBound::kKeep;
  constexpr CopyRule kBase3 = CopyRule::forBases(3, 3);
  static constexpr std::array<CopyRule, 4> kRules{CopyRule::forBases(1, 1),
                                                  CopyRule::forBases(2, 2), kBase3, kLowBoundRule};
  static_assert(!hasAscents(kRules[0]) && !hasAscents(kRules[1]) && !hasAscents(kRules[3]));
  constexpr unsigned kShortest = kRules[0].pairMax;     // no lane's pairs stop below this length
  constexpr unsigned kLongest = kRules[0].extendedMax;  // nor its extended pairs
  static_assert(std::all_of(kRules.begin(), kRules.end(), [](const CopyRule& r) {
    return r.pairMax >= kShortest && r.extendedMax >= kLongest;
  }));
  auto lanesOf = [](unsigned CopyRule::*field) {
    return Lanes{
        static_cast<std::int32_t>(kRules[0].*field), static_cast<std::int32_t>(kRules[1].*field),
        static_cast<std::int32_t>(kRules[2].*field), static_cast<std::int32_t>(kRules[3].*field)};
  };
  const Lanes pairMin = lanesOf(&CopyRule::pairMin);
  const Lanes pairMax = lanesOf(&CopyRule::pairMax);
  const Lanes extendedMin = lanesOf(&CopyRule::extendedMin);
  const Lanes extendedMax = lanesOf(&CopyRule::extendedMax);
  const std::size_t n = m.length.size();
  w.lanes.resize(n + 2);
  Lanes* const c = w.lanes.data();
  c[n] = Lanes{};
  c[n + 1] = Lanes{};  // only read to tell that n is no ascent
  if constexpr (kKeepBound) w.lowBound.resize(n + 1);
  std::uint32_t* const lowBound = kKeepBound ? w.lowBound.data() : nullptr;
  if constexpr (kKeepBound) lowBound[n] = 0;
  for (auto& choice : w.choice) choice.resize(n);
  std::uint16_t* const choice1 = w.choice[0].data();
  std::uint16_t* const choice2 = w.choice[1].data();
  std::uint16_t* const choice3 = w.choice[2].data();
  const std::uint16_t* const length = m.length.data();
  const Lanes unreachable = Lanes{} + static_cast<std::int32_t>(kUnreachable);
  Ascents ascents;
  Lanes next{};  // c[i + 1]
  for (std::size_t k = n; k-- > 0;) {
    const auto i = static_cast<std::uint32_t>(k);
    const unsigned len = length[k];
    const Lanes lengths = Lanes{} + static_cast<std::int32_t>(len);
    // The pair and extended pair of the longest length each lane allows, at
    // positions i + pairTop and i + extendedTop.
    Lanes pairTop = select(lengths < pairMax, lengths, pairMax);
    Lanes extendedTop = select(lengths < extendedMax, lengths, extendedMax);
    Lanes pairLeast;
    if (len <= kShortest) {
      pairLeast = c[i + len];
    } else {
      pairLeast = Lanes{c[i + at(pairTop, 0)][0], c[i + at(pairTop, 1)][1],
                        c[i + at(pairTop, 2)][2], c[i + at(pairTop, 3)][3]};
    }
    Lanes extendedLeast;
    if (len <= kLongest) {
      extendedLeast = c[i + len];
    } else {
      extendedLeast = Lanes{c[i + at(extendedTop, 0)][0], c[i + at(extendedTop, 1)][1],
                            c[i + at(extendedTop, 2)][2], c[i + at(extendedTop, 3)][3]};
    }
    // Base 3's ascents: mostly none in reach, or none cheaper than the
    // lane's own reach, so the lane is only changed where one is. This is
    // parseStep's ascent step written out for the lane; through a helper
    // shared with it the whole encoder ran about 2% slower. For one kind of
    // pair, from `shortest` to `longest` bytes: takes in the ascent at the
    // low end of its reach and, where one held is cheaper than the top of
    // the reach, sets the lane's least cost and length to it.
    auto takeAscents = [&](AscentMin& queue, unsigned& front, unsigned& back, unsigned shortest,
                           unsigned longest, Lanes& least, Lanes& top) {
      const std::uint32_t low = i + shortest;
      if (c[low][2] < c[low + 1][2]) queue.push(front, back, low, at(c[low], 2));
      if (front == back) return;  // mostly
      const std::uint32_t reach = i + std::min(len, longest);
      std::uint32_t cheapest = at(c[reach], 2);
      std::uint32_t where = reach;
      queue.take(front, back, reach, cheapest, where);
      if (where != reach) {
        least[2] = static_cast<std::int32_t>(cheapest);
        top[2] = static_cast<std::int32_t>(where - i);
      }
    };
    if (len >= kBase3.pairMin) {
      takeAscents(ascents.pairs, ascents.pairFront, ascents.pairBack, kBase3.pairMin,
                  kBase3.pairMax, pairLeast, pairTop);
      if (len >= kBase3.extendedMin) {
        takeAscents(ascents.extended, ascents.extendedFront, ascents.extendedBack,
                    kBase3.extendedMin, kBase3.extendedMax, extendedLeast, extendedTop);
      } else {
        // No later range reaches as far as this one would have.
        ascents.extendedFront = ascents.extendedBack;
      }
    } else {
      ascents.pairFront = ascents.pairBack;
      ascents.extendedFront = ascents.extendedBack;
    }
    const Lanes pairCost =
        select(lengths >= pairMin, pairLeast + static_cast<std::int32_t>(kPairCost), unreachable);
    const Lanes extendedCost =
        select(lengths >= extendedMin, extendedLeast + static_cast<std::int32_t>(kExtendedPairCost),
               unreachable);
    Lanes best = next + static_cast<std::int32_t>(kLiteralCost);
    Lanes pick{};
    const Lanes pairWins = pairCost < best;
    best = select(pairWins, pairCost, best);
    pick = select(pairWins, pairTop, pick);
    const Lanes extendedWins = extendedCost < best;
    best = select(extendedWins, extendedCost, best);
    pick = select(extendedWins, extendedTop, pick);
    c[i] = best;
    next = best;
    choice1[i] = static_cast<std::uint16_t>(pick[0]);
    choice2[i] = static_cast<std::uint16_t>(pick[1]);
    choice3[i] = static_cast<std::uint16_t>(pick[2]);
    if constexpr (kKeepBound) lowBound[i] = at(best, 3);
  }
  return {at(next, 0), at(next, 1), at(next, 2)};
}

// The portable pass: the vector operations of the compiler's baseline.
template <LowBound kBound>
std::array<std::uint32_t, 3> parseLowBasesPortable(const Matches& m, LowBaseParses& w) {
  return parseLowBasesIn<kBound>(m, w);
}

// The same pass for processors with SSE4.1, whose minimum, blend and lane
// instructions make it about an eighth faster, chosen when the program runs.
#if defined(__x86_64__) || defined(__i386__)
template <LowBound kBound>
[[gnu::target("sse4.1")]] std::array<std::uint32_t, 3> parseLowBasesSse41(const Matches& m,
                                                                          LowBaseParses& w) {
  return parseLowBasesIn<kBound>(m, w);
}
#endif

template <LowBound kBound>
std::array<std::uint32_t, 3> parseLowBasesOn(const Matches& m, LowBaseParses& w, EncoderPath path) {
#if defined(__x86_64__) || defined(__i386__)
  if (path == EncoderPath::kFastest && __builtin_cpu_supports("sse4.1")) {
    return parseLowBasesSse41<kBound>(m, w);
  }
#else
  (void)path;
#endif
  return parseLowBasesPortable<kBound>(m, w);
}

}  // namespace

std::array<std::uint32_t, 3> parseLowBases(const Matches& matches, LowBaseParses& out,
                                           LowBound lowBound, EncoderPath path) {
  return lowBound == LowBound::kKeep ? parseLowBasesOn<LowBound::kKeep>(matches, out, path)
                                     : parseLowBasesOn<LowBound::kSkip>(matches, out, path);
}

}  // namespace rxk::encoder
