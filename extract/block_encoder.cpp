#include "extract/block_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <functional>
#include <queue>
#include <string>

#include "extract/io_error.h"

namespace rxk {
namespace {

// Copy distances run from 1 to 4,096. Length codes 0 to 14 give a 2-byte
// pair; code 15 adds an extended byte of 0 to 255, 3 bytes in all. So no copy
// is longer than kMaxBaseLength + 270.
constexpr std::size_t kMaxDistance = 4096;
constexpr unsigned kPairCodes = 15;
constexpr unsigned kExtendedSpan = 256;
constexpr unsigned kMaxCopy = kMaxBaseLength + kPairCodes + kExtendedSpan - 1;

// A block of k >= 1 items whose literals and pairs take `itemBytes` bytes is
// 3 + ceil(k / 8) + itemBytes bytes long, which, itemBytes being whole, is
// 3 + ceil((8 * itemBytes + k) / 8). So a parse with the least
// 8 * itemBytes + k gives a smallest block: each item costs eight times its
// bytes plus one for its control bit, and no count of items modulo 8 has to
// be carried along.
constexpr std::uint32_t kLiteralCost = 8 * 1 + 1;
constexpr std::uint32_t kPairCost = 8 * 2 + 1;
constexpr std::uint32_t kExtendedPairCost = 8 * 3 + 1;

// The block size of a parse of that cost; an empty block still has its first
// control byte.
std::size_t blockSize(std::uint32_t cost) {
  return 3 + std::max<std::size_t>(1, (std::size_t{cost} + 7) / 8);
}

// How far a and b agree from `from` on, at most up to `limit`.
[[gnu::always_inline]] inline std::size_t matchLength(const std::uint8_t* a, const std::uint8_t* b,
                                                      std::size_t from, std::size_t limit) {
  std::size_t len = from;
  if constexpr (std::endian::native == std::endian::little) {
    while (limit - len >= 8) {
      std::uint64_t x;
      std::uint64_t y;
      std::memcpy(&x, a + len, 8);
      std::memcpy(&y, b + len, 8);
      // In a little-endian load the lowest differing bit lies in the first
      // differing byte.
      if (x != y) return len + static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
      len += 8;
    }
  }
  while (len < limit && a[len] == b[len]) ++len;
  return len;
}

// For every position, the longest match with earlier bytes in reach (cut at
// kMaxCopy and at the end of the data) and a distance that gives it. Every
// shorter length is then available at the same distance.
struct Matches {
  std::vector<std::uint16_t> length;
  std::vector<std::uint16_t> distance;
};

// Four costs side by side, one parse in each lane; the compiler turns the
// operations on them into vector instructions where the processor has them.
// Signed, as costs (at most 25 x 65,535), lengths and positions all fit, and
// signed comparisons are the ones every vector unit has.
using Lanes = std::int32_t __attribute__((vector_size(16)));

// Reusable buffers: encoding many blocks in a row does not allocate again.
struct Workspace {
  Matches matches;
  std::vector<std::uint16_t> run;
  std::vector<std::uint16_t> lastRun;
  std::vector<std::uint16_t> pairLatest;
  std::vector<std::uint32_t> slotKey;
  std::vector<std::uint16_t> slotRoot;
  std::vector<std::uint16_t> singleRoot;
  std::vector<std::uint16_t> son;
  std::vector<std::uint32_t> cost;
  std::vector<std::uint32_t> relaxed;   // the costs under kRelaxedRule
  std::vector<std::uint32_t> lowBound;  // the costs under kLowBoundRule
  std::vector<std::uint16_t> choice;
  std::vector<std::uint16_t> scratchChoice;
  // The parses of the three lowest bases, made together.
  std::vector<Lanes> lanes;
  std::array<std::vector<std::uint16_t>, 3> lowChoice;
};

// Blocks up to this long clear only the table entries their bytes can use,
// longer ones the whole tables.
constexpr std::size_t kSmallBlock = 4096;

// The trees of single bytes, by a hash of three bytes.
constexpr int kSingleTreeBits = 16;
// `key` holds the three bytes from the lowest one up: c | x << 8 | y << 16.
std::size_t singleTree(std::uint32_t key) {
  return (key * 2654435761u) >> (32 - kSingleTreeBits);
}

// The bytes at[0] to at[count - 1], count 2 to 4, as one number, the first
// in its lowest byte.
std::uint32_t bytesAt(const std::uint8_t* at, std::size_t count) {
  if (count >= 4) {
    std::uint32_t word;
    std::memcpy(&word, at, 4);
    if constexpr (std::endian::native == std::endian::little) return word;
  }
  std::uint32_t word = std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8;
  if (count >= 3) word |= std::uint32_t{at[2]} << 16;
  if (count >= 4) word |= std::uint32_t{at[3]} << 24;
  return word;
}

// Long runs of one byte value make the usual match finders slow, as every
// position of a run matches every other. So position i is seen as its byte c,
// the length r of the run of c that starts there and the byte x after the
// run. An earlier position j in reach holding c matches i for
// min(r, run at j) bytes, and for more than r bytes only if its (c, r, x) is
// the same as i's. The first kind comes from the latest run of each value and
// length; the second from a binary tree of the positions with that (c, r, x),
// as in LZMA's bt match finder without its depth cut. New positions become
// the root and every path from a root runs to older positions, so a search
// stops at the first position out of reach; the search path passes the
// nearest smaller and larger strings in reach, which give the longest match.
//
// Most positions are single bytes (r = 1), and their trees by (c, x) are the
// largest. So for them 2 bytes come from the latest position of each (c, x),
// and more from a tree of the positions whose (c, x, y), y the byte after x,
// hash the same: smaller trees, shorter searches, and no key to store. A tree
// of several keys is still a search tree of its strings; the search only
// cannot take it as known that they share their first bytes.
void findMatches(std::span<const std::uint8_t> data, Workspace& w) {
  const std::size_t n = data.size();
  Matches& m = w.matches;
  // The loop below sets every entry.
  m.length.resize(n);
  m.distance.resize(n);
  if (n < 2) {
    std::fill(m.length.begin(), m.length.end(), 0);
    std::fill(m.distance.begin(), m.distance.end(), 0);
    return;
  }
  const std::uint8_t* const base = data.data();

  // run[i]: how many bytes from i on equal data[i], at most kMaxCopy.
  std::vector<std::uint16_t>& run = w.run;
  run.resize(n);
  run[n - 1] = 1;
  std::size_t inRuns = 0;  // positions with a run of 2 or more, the only ones with keys
  unsigned after = 1;      // run[i + 1]
  for (std::size_t i = n - 1; i-- > 0;) {
    // Without a branch: whether two neighbours are equal is hard to guess.
    const unsigned same = base[i] == base[i + 1];
    after = 1 + (std::min(after, kMaxCopy - 1) & (0u - same));
    run[i] = static_cast<std::uint16_t>(after);
    inRuns += same;
  }

  // Positions fit in 16 bits; 0xFFFF is never one.
  constexpr std::uint16_t kNone = 0xFFFF;
  // lastRun[c * (kMaxCopy + 1) + l]: the latest start of a run of c at least
  // l long. pairLatest[x << 8 | c]: the latest single c followed by x.
  // singleRoot: the roots of the single bytes' trees.
  w.lastRun.resize(256 * (kMaxCopy + 1));
  w.pairLatest.resize(65536);
  w.singleRoot.resize(std::size_t{1} << kSingleTreeBits);
  if (n <= kSmallBlock) {
    // Only lastRun[c * (kMaxCopy + 1) + l] for l up to the longest run of c
    // is used, and only the entries of a byte and a different one after it.
    std::array<std::uint16_t, 256> maxRun{};
    for (std::size_t i = 0; i < n; ++i) {
      maxRun[base[i]] = std::max(maxRun[base[i]], run[i]);
      if (i + 1 < n && base[i] != base[i + 1]) {
        const std::uint32_t bytes = bytesAt(base + i, std::min<std::size_t>(3, n - i));
        w.pairLatest[bytes & 0xFFFF] = kNone;
        if (i + 2 < n) w.singleRoot[singleTree(bytes)] = kNone;
      }
    }
    for (std::size_t c = 0; c < 256; ++c) {
      std::fill_n(w.lastRun.begin() + static_cast<std::ptrdiff_t>(c * (kMaxCopy + 1)),
                  std::size_t{maxRun[c]} + 1, kNone);
    }
  } else {
    std::fill(w.lastRun.begin(), w.lastRun.end(), kNone);
    std::fill(w.pairLatest.begin(), w.pairLatest.end(), kNone);
    std::fill(w.singleRoot.begin(), w.singleRoot.end(), kNone);
  }
  // The roots of the runs' trees, by (r, c, x) in a hash table. Fewer keys
  // than positions in runs: the table stays at most half full.
  const std::size_t slots = std::bit_ceil(std::max<std::size_t>(64, 2 * inRuns));
  const int slotShift = 64 - std::countr_zero(slots);
  w.slotKey.assign(slots, 0);  // 0 is no key: keys in the table have r >= 2
  w.slotRoot.resize(slots);
  w.son.resize(2 * n);  // left and right child of each position's node
  std::uint16_t* const son = w.son.data();

  auto runRootOf = [&](std::uint8_t c, std::size_t r, std::uint8_t x) -> std::uint16_t& {
    const auto key = static_cast<std::uint32_t>(r << 16 | std::size_t{c} << 8 | x);
    // The keys of one (c, x) lie side by side, r after r, as the positions
    // of a run ask for them one after the other: fewer cache lines to load.
    const auto pair = static_cast<std::uint32_t>(std::size_t{c} << 8 | x);
    std::size_t slot =
        (((std::uint64_t{pair} * 0x9E3779B97F4A7C15u) >> slotShift) + r) & (slots - 1);
    while (w.slotKey[slot] != key && w.slotKey[slot] != 0) slot = (slot + 1) & (slots - 1);
    if (w.slotKey[slot] == 0) {
      w.slotKey[slot] = key;
      w.slotRoot[slot] = kNone;
    }
    return w.slotRoot[slot];
  };

  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = base[i];
    const std::size_t limit = std::min<std::size_t>(kMaxCopy, n - i);
    const std::size_t r = std::min<std::size_t>(run[i], limit);
    const std::size_t window = i > kMaxDistance ? i - kMaxDistance : 0;
    std::size_t best = 0;
    std::size_t bestDistance = 0;
    const bool inRun = i > 0 && base[i - 1] == c;
    if (inRun) {
      best = r;  // the run itself, one byte back
      bestDistance = 1;
    }
    // Longer matches come from a tree: for a run, that of its (c, r, x),
    // whose strings all start with the same r + 1 bytes; for a single byte,
    // that of its (c, x, y), after the latest (c, x) for 2 bytes.
    std::uint16_t* root = nullptr;
    std::size_t shared = 0;  // bytes all strings of the tree share with i
    if (r >= 2) {
      if (r < limit) {
        root = &runRootOf(c, r, base[i + r]);
        shared = r + 1;
      }
    } else if (limit >= 2) {
      // c, x and, where there, the bytes after them, in one load.
      const std::uint32_t bytes = bytesAt(base + i, std::min<std::size_t>(limit, 4));
      std::uint16_t& latest = w.pairLatest[bytes & 0xFFFF];
      if (latest != kNone && latest >= window) {
        best = 2;
        bestDistance = i - latest;
      }
      latest = static_cast<std::uint16_t>(i);
      if (limit >= 3) root = &w.singleRoot[singleTree(bytes & 0xFFFFFF)];
    }
    if (root != nullptr) {
      std::size_t candidate = *root;
      *root = static_cast<std::uint16_t>(i);
      const std::uint8_t* const cur = base + i;
      std::uint16_t* smaller = &son[2 * i];     // where the next smaller string hangs
      std::uint16_t* larger = &son[2 * i + 1];  // where the next larger string hangs
      std::size_t smallerLen = shared;          // bytes those strings share with i
      std::size_t largerLen = shared;
      for (;;) {
        if (candidate == kNone || candidate < window) {
          *smaller = kNone;
          *larger = kNone;
          break;
        }
        const std::uint8_t* const pb = base + candidate;
        const std::size_t len = matchLength(pb, cur, std::min(smallerLen, largerLen), limit);
        std::uint16_t* const pair = &son[2 * candidate];
        if (len > best) {
          best = len;
          bestDistance = i - candidate;
        }
        if (len == limit) {  // equal as far as it counts: i takes its place
          *smaller = pair[0];
          *larger = pair[1];
          break;
        }
        // A smaller candidate hangs on the smaller side and the search goes
        // on in its larger subtree, and the other way round.
        if (pb[len] < cur[len]) {
          *smaller = static_cast<std::uint16_t>(candidate);
          smaller = &pair[1];
          smallerLen = len;
          candidate = pair[1];
        } else {
          *larger = static_cast<std::uint16_t>(candidate);
          larger = &pair[0];
          largerLen = len;
          candidate = pair[0];
        }
      }
    }
    if (!inRun) {
      // Up to r bytes from the runs of c, looked at only when nothing longer
      // came from the tables and trees.
      std::uint16_t* const last = &w.lastRun[std::size_t{c} * (kMaxCopy + 1)];
      if (best < r) {
        if (i > 0 && base[window] == c) {  // a run cut by the edge of the reach
          const std::size_t cut = std::min<std::size_t>(run[window], r);
          if (cut > best) {
            best = cut;
            bestDistance = i - window;
          }
        }
        for (std::size_t l = best + 1; l <= r && last[l] != kNone && last[l] >= window; ++l) {
          best = l;
          bestDistance = i - last[l];
        }
      }
      for (std::size_t l = 1; l <= run[i]; ++l) last[l] = static_cast<std::uint16_t>(i);
    }
    m.length[i] = static_cast<std::uint16_t>(best);
    m.distance[i] = static_cast<std::uint16_t>(bestDistance);
  }
  // A match of length l at i - 1 is one of l - 1 at i at the same distance,
  // so the search finds it or a longer one: i + length[i] never decreases
  // with i, which the parse relies on.
  for (std::size_t i = 1; i < n; ++i) assert(m.length[i] + 1u >= m.length[i - 1]);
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
    return CopyRule{std::max(1u, lo), hi + kPairCodes - 1, lo + kPairCodes,
                    hi + kPairCodes + kExtendedSpan - 1};
  }
};

// A parse abandoned as too costly.
constexpr std::uint32_t kAbandoned = UINT32_MAX;
// Above the cost of any parse (at most 25 x 65,535).
constexpr std::uint32_t kUnreachable = UINT32_MAX / 2;
// How often, in positions, a parse checks whether it can still stay under its
// limit.
constexpr std::size_t kCheckInterval = 2048;

// The parses of a base search are bounded with the least costs relaxed[e] of
// data[e..n) when every copy of 1 to kMaxBaseLength + 14 bytes costs a 2-byte
// pair and every one of 16 to kMaxCopy bytes a 3-byte one. Every searched
// base, and every range of them, allows a subset of these copies at the same
// costs, so the items of any of their parses before a position e where one
// of them ends, followed by the relaxed parse from e, cost at least
// relaxed[0]: those items cost at least relaxed[0] - relaxed[e].
constexpr CopyRule kRelaxedRule = CopyRule::forBases(1, kMaxBaseLength);
static_assert(kRelaxedRule.extendedMax == kMaxCopy);

// The same for the bases up to kLowBoundTop and their ranges, with the
// tighter costs of the joint rule of bases 1 to kLowBoundTop. Those are the
// bases small enough to come close to the best on most data.
constexpr unsigned kLowBoundTop = 7;
constexpr CopyRule kLowBoundRule = CopyRule::forBases(1, kLowBoundTop);

// Another lower bound, for a range of bases whose copies are at least
// `shortest` bytes long: the positions no such copy can cover are literals
// in each of its parses. A copy at i covers at most [i, i + length[i]).
std::uint32_t literalFloor(const Matches& m, unsigned shortest) {
  const std::uint16_t* const length = m.length.data();
  const std::size_t n = m.length.size();
  std::size_t reach = 0;  // the end of the furthest copy so far
  std::size_t uncovered = 0;
  for (std::size_t q = 0; q < n; ++q) {
    // i + length[i] never decreases, so the latest copy reaches furthest.
    reach = length[q] >= shortest ? q + length[q] : reach;
    uncovered += reach <= q;
  }
  return static_cast<std::uint32_t>(uncovered * kLiteralCost);
}

// Whether every parse with the least cost c[e] of data[e..n) for the items
// from e on costs more than `limit`: its first item boundary at or after k is
// at most kMaxCopy - 1 further on.
bool beyondLimit(const std::uint32_t* c, const std::uint32_t* relaxed, std::size_t k, std::size_t n,
                 std::uint32_t limit) {
  const std::size_t last = std::min(n, k + kMaxCopy - 1);
  std::uint32_t least = UINT32_MAX;
  for (std::size_t e = k; e <= last; ++e) least = std::min(least, c[e] + (relaxed[0] - relaxed[e]));
  return least > limit;
}

// The ascents of a parse's costs: positions e with cost[e] < cost[e + 1].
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
struct AscentMin {
  static constexpr unsigned kMask = 511;  // more than the widest range, 382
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

// One step of a parse from the end: the least cost c[i] of data[i..n), given
// c[i + 1..n] and the match length at i, and in `pick` the first item of a
// parse of that cost (0 for a literal, else the copy length). A copy at i
// may have any allowed length up to the match length there, so each kind of
// pair reaches a range of positions, and because i + length[i] never
// decreases with i, both ends of each range move towards the start as i
// does. The cheapest position of a range is its last one or one of its
// ascents (see AscentMin). kAscents is false for rules without ascents;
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

// The least cost of a parse of all the data under `rule`, by dynamic
// programming from the end with parseStep. Fills choice[i] when kRecord.
//
// With kRelaxed, the parse also fills relaxed[] with the costs under
// kRelaxedRule. With kBounded and those in `relaxedIn`, it is abandoned,
// returning kAbandoned, as soon as it is sure to cost more than `limit`.
template <bool kAscents, bool kRecord, bool kBounded, bool kRelaxed>
std::uint32_t parseWith(const Matches& m, const CopyRule& rule, std::vector<std::uint32_t>& cost,
                        std::uint16_t* choice, const std::uint32_t* relaxedIn, std::uint32_t limit,
                        std::vector<std::uint32_t>* relaxedOut) {
  const std::size_t n = m.length.size();
  std::uint32_t* const c = startCosts(cost, n);
  std::uint32_t* const relaxed = kRelaxed ? startCosts(*relaxedOut, n) : nullptr;
  const std::uint16_t* const length = m.length.data();
  const CopyRule r = rule;
  Ascents ascents;
  Ascents none;
  std::uint32_t next = 0;  // c[i + 1]
  std::uint32_t relaxedNext = 0;
  for (std::size_t end = n; end > 0;) {
    // Stretches of kCheckInterval positions, checked after each.
    const std::size_t start = kBounded && end > kCheckInterval ? end - kCheckInterval : 0;
    for (std::size_t k = end; k-- > start;) {
      const auto i = static_cast<std::uint32_t>(k);
      const unsigned len = length[k];
      std::uint32_t pick;
      next = parseStep<kAscents>(c, r, i, len, next, pick, ascents);
      c[i] = next;
      if constexpr (kRecord) choice[i] = static_cast<std::uint16_t>(pick);
      if constexpr (kRelaxed) {
        relaxedNext = parseStep<false>(relaxed, kRelaxedRule, i, len, relaxedNext, pick, none);
        relaxed[i] = relaxedNext;
      }
    }
    end = start;
    if (start > 0 && beyondLimit(c, relaxedIn, start, n, limit)) return kAbandoned;
  }
  return next;
}

// Lane k of v, never negative.
[[gnu::always_inline]] inline std::uint32_t at(Lanes v, unsigned k) {
  return static_cast<std::uint32_t>(v[k]);
}

// Where `mask` (all ones or all zeros in each lane) is set, a, else b.
[[gnu::always_inline]] inline Lanes select(Lanes mask, Lanes a, Lanes b) {
  return (mask & a) | (~mask & b);
}

// The parses of bases 1, 2 and 3 and of kLowBoundRule, in the four lanes of
// one pass: each step costs its four parses with a few vector operations, as
// their copies mostly reach the same positions. Base 3 has ascents
// (AscentMin); they are taken in from its lane, and where one is cheaper
// than the lane's reach, the lane's pair or extended pair is set to it. Fills
// w.lowChoice, and with kBound w.lowBound. Returns the three bases' costs.
template <bool kBound>
[[gnu::always_inline]] inline std::array<std::uint32_t, 3> parseLowBasesIn(Workspace& w) {
  constexpr CopyRule kBase3 = CopyRule::forBases(3, 3);
  static constexpr std::array<CopyRule, 4> kRules{CopyRule::forBases(1, 1),
                                                  CopyRule::forBases(2, 2), kBase3, kLowBoundRule};
  static_assert(kRules[0].pairMin <= 2 && kRules[1].pairMin <= 2 && kRules[3].pairMin <= 2);
  constexpr unsigned kShortest = 15;  // no lane's pairs stop below this length
  constexpr unsigned kLongest = 271;  // nor its extended pairs
  static_assert(kRules[0].pairMax == kShortest && kRules[0].extendedMax == kLongest);
  auto lanesOf = [](unsigned CopyRule::*field) {
    return Lanes{
        static_cast<std::int32_t>(kRules[0].*field), static_cast<std::int32_t>(kRules[1].*field),
        static_cast<std::int32_t>(kRules[2].*field), static_cast<std::int32_t>(kRules[3].*field)};
  };
  const Lanes pairMin = lanesOf(&CopyRule::pairMin);
  const Lanes pairMax = lanesOf(&CopyRule::pairMax);
  const Lanes extendedMin = lanesOf(&CopyRule::extendedMin);
  const Lanes extendedMax = lanesOf(&CopyRule::extendedMax);
  const std::size_t n = w.matches.length.size();
  w.lanes.resize(n + 2);
  Lanes* const c = w.lanes.data();
  c[n] = Lanes{};
  c[n + 1] = Lanes{};  // only read to tell that n is no ascent
  if constexpr (kBound) w.lowBound.resize(n + 1);
  std::uint32_t* const lowBound = kBound ? w.lowBound.data() : nullptr;
  if constexpr (kBound) lowBound[n] = 0;
  for (auto& choice : w.lowChoice) choice.resize(n);
  std::uint16_t* const choice1 = w.lowChoice[0].data();
  std::uint16_t* const choice2 = w.lowChoice[1].data();
  std::uint16_t* const choice3 = w.lowChoice[2].data();
  const std::uint16_t* const length = w.matches.length.data();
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
    if constexpr (kBound) lowBound[i] = at(best, 3);
  }
  return {at(next, 0), at(next, 1), at(next, 2)};
}

// The same pass for processors with SSE4.1, whose minimum, blend and lane
// instructions make it about an eighth faster, chosen when the program runs.
#if defined(__x86_64__) || defined(__i386__)
template <bool kBound>
[[gnu::target("sse4.1")]] std::array<std::uint32_t, 3> parseLowBasesSse41(Workspace& w) {
  return parseLowBasesIn<kBound>(w);
}
#endif

template <bool kBound>
std::array<std::uint32_t, 3> parseLowBases(Workspace& w) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool sse41 = __builtin_cpu_supports("sse4.1");
  if (sse41) return parseLowBasesSse41<kBound>(w);
#endif
  return parseLowBasesIn<kBound>(w);
}

template <bool kRecord, bool kBounded = false, bool kRelaxed = false>
std::uint32_t parseCost(const Matches& m, const CopyRule& rule, std::vector<std::uint32_t>& cost,
                        std::uint16_t* choice, const std::uint32_t* relaxedIn = nullptr,
                        std::uint32_t limit = UINT32_MAX,
                        std::vector<std::uint32_t>* relaxed = nullptr) {
  if (rule.pairMin <= 2) {
    return parseWith<false, kRecord, kBounded, kRelaxed>(m, rule, cost, choice, relaxedIn, limit,
                                                         relaxed);
  }
  return parseWith<true, kRecord, kBounded, kRelaxed>(m, rule, cost, choice, relaxedIn, limit,
                                                      relaxed);
}

// Writes the block of the parse in `choice`.
std::vector<std::uint8_t> writeBlock(std::span<const std::uint8_t> data, const Matches& m,
                                     const std::uint16_t* choice, unsigned base) {
  const std::size_t n = data.size();
  std::vector<std::uint8_t> out;
  out.reserve(4 + n + n / 8 + 1);
  out.push_back(static_cast<std::uint8_t>(base));
  out.push_back(static_cast<std::uint8_t>(n & 0xFF));
  out.push_back(static_cast<std::uint8_t>(n >> 8));
  std::size_t control = out.size();
  out.push_back(0);
  unsigned bit = 0;
  for (std::size_t i = 0; i < n;) {
    if (bit == 8) {  // a new control byte only when another item follows
      control = out.size();
      out.push_back(0);
      bit = 0;
    }
    const unsigned len = choice[i];
    if (len == 0) {
      out[control] = static_cast<std::uint8_t>(out[control] | 1u << bit);
      out.push_back(data[i]);
      ++i;
    } else {
      assert(len >= std::max(1u, base) && len <= m.length[i] && m.distance[i] <= i);
      const unsigned code = std::min(len - base, kPairCodes);
      const unsigned word = (m.distance[i] - 1u) | code << 12;
      out.push_back(static_cast<std::uint8_t>(word & 0xFF));
      out.push_back(static_cast<std::uint8_t>(word >> 8));
      if (code == kPairCodes) out.push_back(static_cast<std::uint8_t>(len - base - kPairCodes));
      i += len;
    }
    ++bit;
  }
  return out;
}

struct BaseRange {
  std::size_t bound;  // no base of the range gives a smaller block
  unsigned lo, hi;
  bool operator>(const BaseRange& o) const {
    return bound != o.bound ? bound > o.bound : lo > o.lo;
  }
};

// The base of [lo, hi] with the smallest block (the lowest among equals),
// its parse left in w.choice: best first over ranges of bases, each bounded
// by the cheapest parse of its joint rule. A single base is bounded by its
// exact size, so the first single base taken from the queue is the answer.
// The least number of bases, less one, for which searchBase abandons
// hopeless parses.
constexpr unsigned kSearchedForBound = 8;
constexpr std::size_t kBoundedLength = 4 * kCheckInterval;

unsigned searchBase(unsigned lo, unsigned hi, Workspace& w) {
  const Matches& m = w.matches;
  std::priority_queue<BaseRange, std::vector<BaseRange>, std::greater<>> queue;
  std::size_t bestSize = SIZE_MAX;
  unsigned bestBase = 0;
  w.scratchChoice.resize(m.length.size());
  // Not worth its time when only a few bases are tried or on short data.
  const bool bounded = hi - lo >= kSearchedForBound && m.length.size() >= kBoundedLength;
  // Takes in the exact cost of a single base, its parse in `choice`.
  auto takeSingle = [&](unsigned a, std::uint32_t cost, std::vector<std::uint16_t>& choice) {
    const std::size_t size = blockSize(cost);
    if (size < bestSize || (size == bestSize && a < bestBase)) {
      bestSize = size;
      bestBase = a;
      w.choice.swap(choice);
      choice.resize(m.length.size());
    }
    queue.push({size, a, a});
  };
  // The lower bounds the parses are bounded with: the costs under
  // kLowBoundRule from the pass of the lowest bases, for the ranges up to
  // kLowBoundTop, and those under kRelaxedRule, for all, which the first
  // parse of another range makes, unbounded, beside its own.
  bool haveLowBound = false;
  bool haveRelaxed = false;
  bool floorTried = false;
  // A range (or base) whose parse is sure to give a larger block than the
  // best so far is never taken from the queue: it is left out.
  auto push = [&](unsigned a, unsigned b) {
    const bool single = a == b;
    const CopyRule rule = CopyRule::forBases(a, b);
    // The costs of the blocks of at most bestSize bytes.
    const std::uint32_t limit =
        bestSize == SIZE_MAX ? UINT32_MAX : static_cast<std::uint32_t>(8 * (bestSize - 3));
    const bool low = haveLowBound && b <= kLowBoundTop;
    // The first range above kLowBoundTop (bases 8 to 127 after the lowest)
    // has copies long enough that on most data the literals alone rule it
    // out, before any parse. Tried once: where it fails, it fails for most
    // ranges after it too.
    if (bestSize != SIZE_MAX && a > kLowBoundTop && !floorTried) {
      floorTried = true;
      if (literalFloor(m, rule.pairMin) > limit) return;
    }
    std::uint32_t cost;
    if (!bounded) {
      cost = single ? parseCost<true>(m, rule, w.cost, w.scratchChoice.data())
                    : parseCost<false>(m, rule, w.cost, nullptr);
    } else if (!low && !haveRelaxed) {
      cost = single ? parseCost<true, false, true>(m, rule, w.cost, w.scratchChoice.data(), nullptr,
                                                   UINT32_MAX, &w.relaxed)
                    : parseCost<false, false, true>(m, rule, w.cost, nullptr, nullptr, UINT32_MAX,
                                                    &w.relaxed);
      haveRelaxed = true;
    } else {
      const std::uint32_t* const bound = low ? w.lowBound.data() : w.relaxed.data();
      cost = single ? parseCost<true, true>(m, rule, w.cost, w.scratchChoice.data(), bound, limit)
                    : parseCost<false, true>(m, rule, w.cost, nullptr, bound, limit);
    }
    if (cost == kAbandoned) return;
    if (single) {
      takeSingle(a, cost, w.scratchChoice);
    } else {
      queue.push({blockSize(cost), a, b});
    }
  };
  // Small bases win on most data: the three lowest go first, one by one (in
  // one pass when they are 1 to 3), the others in two ranges, halved as long
  // as they stay in the running.
  unsigned a = lo;
  if (lo == 1 && hi >= 3) {
    const std::array<std::uint32_t, 3> costs =
        bounded ? parseLowBases<true>(w) : parseLowBases<false>(w);
    haveLowBound = bounded;
    for (unsigned k = 0; k < 3; ++k) takeSingle(1 + k, costs[k], w.lowChoice[k]);
    a = 4;
  }
  for (; a <= hi && a < lo + 3; ++a) push(a, a);
  if (a <= hi) {
    const unsigned b = std::min(hi, a + 3);
    push(a, b);
    if (b < hi) push(b + 1, hi);
  }
  for (;;) {
    const BaseRange r = queue.top();
    queue.pop();
    if (r.lo == r.hi) {
      assert(r.lo == bestBase);
      return r.lo;
    }
    const unsigned mid = r.lo + (r.hi - r.lo) / 2;
    push(r.lo, mid);
    push(mid + 1, r.hi);
  }
}

}  // namespace

EncodedBlock encodeBlock(std::span<const std::uint8_t> data, const EncodeOptions& options) {
  if (data.size() > kMaxBlockInput) {
    throw IoError::output(
        kInputTooLarge, {},
        "input of " + std::to_string(data.size()) + " bytes: a block holds at most 65535");
  }
  if (options.base && *options.base > kMaxBaseLength) {
    throw IoError::output(kBaseOutOfRange, {},
                          "base length " + std::to_string(*options.base) + ": it must be 0 to 127");
  }
  static thread_local Workspace w;
  findMatches(data, w);
  w.choice.resize(data.size());
  unsigned base;
  if (options.base || data.empty()) {
    base = options.base.value_or(kMinSearchedBase);
    parseCost<true>(w.matches, CopyRule::forBases(base, base), w.cost, w.choice.data());
  } else {
    base = searchBase(kMinSearchedBase, options.fast ? kMinSearchedBase + 2 : kMaxBaseLength, w);
  }
  return EncodedBlock{writeBlock(data, w.matches, w.choice.data(), base), base};
}

}  // namespace rxk
