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

// Reusable buffers: encoding many blocks in a row does not allocate again.
struct Workspace {
  Matches matches;
  std::vector<std::uint16_t> run;
  std::vector<std::uint16_t> lastRun;
  std::vector<std::uint16_t> pairRoot;
  std::vector<std::uint32_t> slotKey;
  std::vector<std::uint16_t> slotRoot;
  std::vector<std::uint16_t> son;
  std::vector<std::uint32_t> cost;
  std::vector<std::uint32_t> relaxed;  // the costs under kRelaxedRule
  std::vector<std::uint16_t> choice;
  std::vector<std::uint16_t> scratchChoice;
};

// Blocks up to this long clear only the tree roots and run starts their
// bytes can use, longer ones the whole tables.
constexpr std::size_t kSmallBlock = 4096;

// Inside a match at least this long, the fast search neither searches nor
// records positions: the match goes on one byte shorter.
constexpr std::size_t kFastSkipLength = 64;

// Long runs of one byte value make the usual match finders slow, as every
// position of a run matches every other. So position i is seen as its byte c,
// the length r of the run of c that starts there and the byte x after the
// run. An earlier position j in reach holding c matches i for min(r, run at j)
// bytes, and for more than r bytes only if its (c, r, x) is the same as i's.
// The first kind comes from the latest run of each value and length; the
// second from a binary tree of the positions with that (c, r, x), as in
// LZMA's bt match finder without its depth cut. New positions become the
// root and every path from a root runs to older positions, so a search stops
// at the first position out of reach; the search path passes the nearest
// smaller and larger strings in reach, which give the longest match.
template <bool kFast>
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
  for (std::size_t i = n - 1; i-- > 0;) {
    const bool same = base[i] == base[i + 1];
    run[i] = static_cast<std::uint16_t>(same ? std::min<unsigned>(run[i + 1] + 1u, kMaxCopy) : 1u);
    inRuns += same;
  }

  // Positions fit in 16 bits; 0xFFFF is never one.
  constexpr std::uint16_t kNone = 0xFFFF;
  // lastRun[c * (kMaxCopy + 1) + l]: the latest start of a run of c at least
  // l long.
  // Tree roots: by (c, x) for r = 1, in a hash table by (r, c, x) otherwise.
  if (n <= kSmallBlock) {
    // Only lastRun[c * (kMaxCopy + 1) + l] for l up to the longest run of c
    // is used, and only the pair roots of a byte and a different one after it.
    w.lastRun.resize(256 * (kMaxCopy + 1));
    w.pairRoot.resize(65536);
    std::array<std::uint16_t, 256> maxRun{};
    for (std::size_t i = 0; i < n; ++i) {
      maxRun[base[i]] = std::max(maxRun[base[i]], run[i]);
      if (i + 1 < n && base[i] != base[i + 1]) {
        w.pairRoot[std::size_t{base[i]} << 8 | base[i + 1]] = kNone;
      }
    }
    for (std::size_t c = 0; c < 256; ++c) {
      std::fill_n(w.lastRun.begin() + static_cast<std::ptrdiff_t>(c * (kMaxCopy + 1)),
                  std::size_t{maxRun[c]} + 1, kNone);
    }
  } else {
    w.lastRun.assign(256 * (kMaxCopy + 1), kNone);
    w.pairRoot.assign(65536, kNone);
  }
  // Fewer keys than such positions: the table stays at most half full.
  const std::size_t slots = std::bit_ceil(std::max<std::size_t>(64, 2 * inRuns));
  const int slotShift = 64 - std::countr_zero(slots);
  w.slotKey.assign(slots, 0);  // 0 is no key: keys in the table have r >= 2
  w.slotRoot.resize(slots);
  w.son.resize(2 * n);  // left and right child of each position's node
  std::uint16_t* const son = w.son.data();

  auto rootOf = [&](std::uint8_t c, std::size_t r, std::uint8_t x) -> std::uint16_t& {
    if (r == 1) return w.pairRoot[std::size_t{c} << 8 | x];
    const auto key = static_cast<std::uint32_t>(r << 16 | std::size_t{c} << 8 | x);
    std::size_t slot = (std::uint64_t{key} * 0x9E3779B97F4A7C15u) >> slotShift;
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
    if (i > 0 && base[i - 1] == c) {
      best = r;  // the run itself, one byte back
      bestDistance = 1;
    } else {
      std::uint16_t* const last = &w.lastRun[std::size_t{c} * (kMaxCopy + 1)];
      if (i > 0 && base[window] == c) {  // a run cut by the edge of the reach
        best = std::min<std::size_t>(run[window], r);
        bestDistance = i - window;
      }
      for (std::size_t l = best + 1; l <= r && last[l] != kNone && last[l] >= window; ++l) {
        best = l;
        bestDistance = i - last[l];
      }
      for (std::size_t l = 1; l <= run[i]; ++l) last[l] = static_cast<std::uint16_t>(i);
    }
    if (kFast && i > 0 && m.length[i - 1] > kFastSkipLength) {
      m.length[i] = static_cast<std::uint16_t>(m.length[i - 1] - 1);
      m.distance[i] = m.distance[i - 1];
      continue;
    }
    if (r < limit) {
      // Longer matches, from the tree of (c, r, x): its strings all start
      // with the same r + 1 bytes.
      std::uint16_t& root = rootOf(c, r, base[i + r]);
      std::size_t candidate = root;
      root = static_cast<std::uint16_t>(i);
      const std::uint8_t* const cur = base + i;
      std::uint16_t* smaller = &son[2 * i];     // where the next smaller string hangs
      std::uint16_t* larger = &son[2 * i + 1];  // where the next larger string hangs
      std::size_t smallerLen = r + 1;           // bytes those strings share with i
      std::size_t largerLen = r + 1;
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
    m.length[i] = static_cast<std::uint16_t>(best);
    m.distance[i] = static_cast<std::uint16_t>(bestDistance);
  }
  // A match of length l at i - 1 is one of l - 1 at i at the same distance.
  // The exact search finds it or a longer one, so i + length[i] never
  // decreases with i, which the parse relies on. The fast search may miss it
  // (the node of a skipped position is missing); this takes it then.
  if constexpr (kFast) {
    for (std::size_t i = 1; i < n; ++i) {
      if (m.length[i] + 1u < m.length[i - 1]) {
        m.length[i] = static_cast<std::uint16_t>(m.length[i - 1] - 1);
        m.distance[i] = m.distance[i - 1];
      }
    }
  } else {
    for (std::size_t i = 1; i < n; ++i) assert(m.length[i] + 1u >= m.length[i - 1]);
  }
}

// The copy lengths a parse may use: [pairMin, pairMax] in a 2-byte pair,
// [extendedMin, extendedMax] in a 3-byte one. For base B that is
// [max(1, B), B + 14] and [B + 15, B + 270]. For bases B1 to B2 together,
// [max(1, B1), B2 + 14] and [B1 + 15, B2 + 270] let every copy of each of
// those bases at its own cost or less, so their cheapest parse is a lower
// bound for all of them.
struct CopyRule {
  unsigned pairMin, pairMax, extendedMin, extendedMax;

  static CopyRule forBases(unsigned lo, unsigned hi) {
    return CopyRule{std::max(1u, lo), hi + kPairCodes - 1, lo + kPairCodes,
                    hi + kPairCodes + kExtendedSpan - 1};
  }
};

// A parse abandoned as too costly.
constexpr std::uint32_t kAbandoned = UINT32_MAX;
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
const CopyRule kRelaxedRule =
    CopyRule{1, kMaxBaseLength + kPairCodes - 1, kPairCodes + 1, kMaxCopy};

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

// Sliding minimum of cost over a range of positions that moves towards the
// start as the parse walks backwards: positions come in at the low end and
// leave at the high end, and neither end ever moves up. The caller keeps the
// two indices in locals: the compiler cannot tell them from the cost array's
// elements otherwise, and would reload them after every store.
struct RangeMin {
  static constexpr unsigned kMask = 511;  // more than the widest range, 382
  std::array<std::uint32_t, kMask + 1> pos;
  std::array<std::uint32_t, kMask + 1> cost;

  // Takes in position p, below all held, and drops those above `last`; the
  // least cost of [p, last] is then at `front`.
  void slide(unsigned& front, unsigned& back, std::uint32_t p, std::uint32_t pCost,
             std::uint32_t last) {
    while (back != front && cost[(back - 1) & kMask] >= pCost) --back;
    pos[back & kMask] = p;
    cost[back & kMask] = pCost;
    ++back;
    while (pos[front & kMask] > last) ++front;
  }
};

// The least cost of a parse of all the data under `rule`, by dynamic
// programming from the end: cost[i] is the least cost of items producing
// data[i..n). A copy at i may have any allowed length up to the match length
// there, so each kind of pair reaches a range of positions, and because
// i + length[i] never decreases with i, the cheapest position of each range
// is a sliding minimum. Fills choice[i] (0 for a literal, else the copy
// length) when kRecord.
//
// With copies as short as 1 or 2 bytes allowed (pairMin <= 2), cost[i + 1]
// is never above cost[i]: take a cheapest parse from i; if its first item is
// a literal, the rest is a parse from i + 1; if it is a copy of l > pairMin
// bytes, the copy of l - 1 bytes at the same distance from i + 1 costs no
// more (a length in a 3-byte pair's range becomes one in its range or in a
// 2-byte pair's); if l = pairMin, the rest after it (pairMin = 1) or a
// literal and the rest (pairMin = 2, 9 < 17) is cheaper. So cost never
// rises towards the start of any range, its last position is its cheapest
// one, and that parse needs no sliding minimum.
//
// With kRelaxed (and a rule with pairMin <= 2), the parse also fills
// relaxed[] with the costs under kRelaxedRule. With kBounded and those in
// `relaxedIn`, it is abandoned, returning kAbandoned, as soon as it is sure to
// cost more than `limit`.
template <bool kRecord, bool kBounded = false, bool kRelaxed = false>
std::uint32_t parseCost(const Matches& m, const CopyRule& rule, std::vector<std::uint32_t>& cost,
                        std::uint16_t* choice, const std::uint32_t* relaxedIn = nullptr,
                        std::uint32_t limit = UINT32_MAX, std::uint32_t* relaxed = nullptr) {
  const std::size_t n = m.length.size();
  cost.resize(n + 1);
  std::uint32_t* const c = cost.data();
  c[n] = 0;
  const std::uint16_t* const length = m.length.data();
  const CopyRule r = rule;
  std::uint32_t next = 0;  // c[i + 1]
  std::uint32_t relaxedNext = 0;
  if constexpr (kRelaxed) relaxed[n] = 0;
  if (r.pairMin <= 2) {
    for (std::size_t end = n; end > 0;) {
      // Stretches of kCheckInterval positions, checked after each.
      const std::size_t start = kBounded && end > kCheckInterval ? end - kCheckInterval : 0;
      for (std::size_t k = end; k-- > start;) {
        const auto i = static_cast<std::uint32_t>(k);
        const unsigned len = length[k];
        std::uint32_t best = next + kLiteralCost;
        std::uint32_t pick = 0;
        if (len >= r.pairMin) {
          const unsigned pairTop = std::min(len, r.pairMax);
          const std::uint32_t pairCost = c[i + pairTop] + kPairCost;
          if (pairCost < best) {
            best = pairCost;
            pick = pairTop;
          }
          if (len >= r.extendedMin) {
            const unsigned extendedTop = std::min(len, r.extendedMax);
            const std::uint32_t extendedCost = c[i + extendedTop] + kExtendedPairCost;
            if (extendedCost < best) {
              best = extendedCost;
              pick = extendedTop;
            }
          }
        }
        c[i] = best;
        next = best;
        if constexpr (kRecord) choice[i] = static_cast<std::uint16_t>(pick);
        if constexpr (kRelaxed) {
          std::uint32_t least = relaxedNext + kLiteralCost;
          if (len > 0) {
            least = std::min(least, relaxed[i + std::min(len, kRelaxedRule.pairMax)] + kPairCost);
            if (len >= kRelaxedRule.extendedMin) {
              least = std::min(least, relaxed[i + len] + kExtendedPairCost);
            }
          }
          relaxed[i] = least;
          relaxedNext = least;
        }
      }
      end = start;
      if (start > 0 && beyondLimit(c, relaxedIn, start, n, limit)) return kAbandoned;
    }
    return next;
  }
  RangeMin pairs;
  RangeMin extended;
  unsigned pairFront = 0;
  unsigned pairBack = 0;
  unsigned extendedFront = 0;
  unsigned extendedBack = 0;
  for (std::size_t end = n; end > 0;) {
    // Stretches of kCheckInterval positions, checked after each.
    const std::size_t start = kBounded && end > kCheckInterval ? end - kCheckInterval : 0;
    for (std::size_t k = end; k-- > start;) {
      const auto i = static_cast<std::uint32_t>(k);
      const unsigned len = length[k];
      std::uint32_t best = next + kLiteralCost;
      std::uint32_t pick = 0;  // the copy length, or 0 for a literal
      const unsigned pairTop = std::min(len, r.pairMax);
      if (pairTop < r.pairMin) {
        pairFront = pairBack;
      } else {
        pairs.slide(pairFront, pairBack, i + r.pairMin, c[i + r.pairMin], i + pairTop);
        const unsigned at = pairFront & RangeMin::kMask;
        if (pairs.cost[at] + kPairCost < best) {
          best = pairs.cost[at] + kPairCost;
          pick = pairs.pos[at] - i;
        }
      }
      const unsigned extendedTop = std::min(len, r.extendedMax);
      if (extendedTop < r.extendedMin) {
        extendedFront = extendedBack;
      } else {
        extended.slide(extendedFront, extendedBack, i + r.extendedMin, c[i + r.extendedMin],
                       i + extendedTop);
        const unsigned at = extendedFront & RangeMin::kMask;
        if (extended.cost[at] + kExtendedPairCost < best) {
          best = extended.cost[at] + kExtendedPairCost;
          pick = extended.pos[at] - i;
        }
      }
      c[i] = best;
      next = best;
      if constexpr (kRecord) choice[i] = static_cast<std::uint16_t>(pick);
    }
    end = start;
    if (start > 0 && beyondLimit(c, relaxedIn, start, n, limit)) return kAbandoned;
  }
  return next;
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
  const bool bounded = hi - lo >= kSearchedForBound && m.length.size() >= kBoundedLength &&
                       CopyRule::forBases(lo, lo).pairMin <= 2;
  if (bounded) w.relaxed.resize(m.length.size() + 1);
  // A range (or base) whose parse is sure to give a larger block than the
  // best so far is never taken from the queue: it is left out.
  auto push = [&](unsigned a, unsigned b) {
    const bool single = a == b;
    const CopyRule rule = CopyRule::forBases(a, b);
    // The costs of the blocks of at most bestSize bytes.
    const std::uint32_t limit =
        bestSize == SIZE_MAX ? UINT32_MAX : static_cast<std::uint32_t>(8 * (bestSize - 3));
    // The first parse, of the lowest base, finds the relaxed costs.
    const bool first = bestSize == SIZE_MAX;
    const std::uint32_t* const relaxed = bounded && !first ? w.relaxed.data() : nullptr;
    std::uint32_t cost;
    if (!bounded) {
      cost = single ? parseCost<true>(m, rule, w.cost, w.scratchChoice.data())
                    : parseCost<false>(m, rule, w.cost, nullptr);
    } else if (first) {
      cost = parseCost<true, false, true>(m, rule, w.cost, w.scratchChoice.data(), nullptr,
                                          UINT32_MAX, w.relaxed.data());
    } else {
      cost = single ? parseCost<true, true>(m, rule, w.cost, w.scratchChoice.data(), relaxed, limit)
                    : parseCost<false, true>(m, rule, w.cost, nullptr, relaxed, limit);
    }
    if (cost == kAbandoned) return;
    const std::size_t size = blockSize(cost);
    if (single && (size < bestSize || (size == bestSize && a < bestBase))) {
      bestSize = size;
      bestBase = a;
      w.choice.swap(w.scratchChoice);
      w.scratchChoice.resize(m.length.size());
    }
    queue.push({size, a, b});
  };
  // Small bases win on most data: the three lowest go first, one by one, the
  // others in two ranges, halved as long as they stay in the running.
  unsigned a = lo;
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
  if (options.fast) {
    findMatches<true>(data, w);
  } else {
    findMatches<false>(data, w);
  }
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
