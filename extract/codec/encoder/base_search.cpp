#include "extract/codec/encoder/base_search.h"

#include <array>
#include <cassert>
#include <functional>
#include <queue>

#include "extract/codec/encoder/block_parse.h"

namespace rxk::encoder {
namespace {

struct BaseRange {
  std::size_t bound;  // no base of the range gives a smaller block
  unsigned lo, hi;
  bool operator>(const BaseRange& o) const {
    return bound != o.bound ? bound > o.bound : lo > o.lo;
  }
};

// The least number of bases, less one, and of bytes, for which the search
// abandons hopeless parses; below them it is not worth its time.
constexpr unsigned kSearchedForBound = 8;
constexpr std::size_t kBoundedLength = 4 * kCheckInterval;

}  // namespace

unsigned searchBase(const Matches& m, unsigned lo, unsigned hi, BaseSearchSpace& w,
                    EncoderPath path) {
  assert(lo >= 1 && lo <= hi && hi <= kMaxBaseLength);
  std::priority_queue<BaseRange, std::vector<BaseRange>, std::greater<>> queue;
  std::size_t bestSize = SIZE_MAX;
  unsigned bestBase = 0;
  w.choice.resize(m.length.size());
  w.scratchChoice.resize(m.length.size());
  const bool bounded = hi - lo >= kSearchedForBound && m.length.size() >= kBoundedLength;
  // Takes in the exact cost of a single base, its parse in `choice`.
  auto takeSingle = [&](unsigned a, std::uint32_t cost, std::vector<std::uint16_t>& choice) {
    const std::size_t size = blockSizeOfCost(cost);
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
        bestSize == SIZE_MAX
            ? UINT32_MAX
            : static_cast<std::uint32_t>(kCostPerByte * (bestSize - format::kHeaderFieldsSize));
    const bool low = haveLowBound && b <= kLowBoundTop;
    // The first range above kLowBoundTop (bases 8 to 127 after the lowest)
    // has copies long enough that on most data the literals alone rule it
    // out, before any parse. Tried once: where it fails, it fails for most
    // ranges after it too.
    if (bestSize != SIZE_MAX && a > kLowBoundTop && !floorTried) {
      floorTried = true;
      if (literalFloor(m, rule.pairMin) > limit) return;
    }
    ParseRequest request;
    request.choice = single ? w.scratchChoice.data() : nullptr;
    if (bounded && !low && !haveRelaxed) {
      request.relaxed = &w.relaxed;
      haveRelaxed = true;
    } else if (bounded) {
      request.bound = low ? w.low.lowBound.data() : w.relaxed.data();
      request.limit = limit;
    }
    const std::uint32_t cost = parseBlock(m, rule, w.cost, request);
    if (cost == kAbandoned) return;
    if (single) {
      takeSingle(a, cost, w.scratchChoice);
    } else {
      queue.push({blockSizeOfCost(cost), a, b});
    }
  };
  // Small bases win on most data: the three lowest go first, one by one (in
  // one pass when they are 1 to 3), the others in two ranges, halved as long
  // as they stay in the running.
  unsigned a = lo;
  if (lo == 1 && hi >= 3) {
    const std::array<std::uint32_t, 3> costs =
        parseLowBases(m, w.low, bounded ? LowBound::kKeep : LowBound::kSkip, path);
    haveLowBound = bounded;
    for (unsigned k = 0; k < 3; ++k) takeSingle(1 + k, costs[k], w.low.choice[k]);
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

}  // namespace rxk::encoder
