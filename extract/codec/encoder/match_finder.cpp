#include "extract/codec/encoder/match_finder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>

#include "extract/codec/block_format.h"

namespace rxk::encoder {
namespace {

constexpr unsigned kMaxCopy = format::kMaxCopy;
constexpr std::size_t kMaxDistance = format::kMaxDistance;

// The two ways to compare and load bytes, which give the same results: eight
// bytes at a time where the processor is little-endian, and one at a time.
struct WordCompare {
  // How far a and b agree from `from` on, at most up to `limit`.
  [[gnu::always_inline]] static std::size_t matchLength(const std::uint8_t* a,
                                                        const std::uint8_t* b, std::size_t from,
                                                        std::size_t limit) {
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

  // The bytes at[0] to at[count - 1], count 2 to 4, as one number, the first
  // in its lowest byte.
  static std::uint32_t bytesAt(const std::uint8_t* at, std::size_t count) {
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
};

struct ByteCompare {
  [[gnu::always_inline]] static std::size_t matchLength(const std::uint8_t* a,
                                                        const std::uint8_t* b, std::size_t from,
                                                        std::size_t limit) {
    std::size_t len = from;
    while (len < limit && a[len] == b[len]) ++len;
    return len;
  }

  static std::uint32_t bytesAt(const std::uint8_t* at, std::size_t count) {
    std::uint32_t word = std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8;
    if (count >= 3) word |= std::uint32_t{at[2]} << 16;
    if (count >= 4) word |= std::uint32_t{at[3]} << 24;
    return word;
  }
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

// Positions fit in 16 bits; 0xFFFF is never one.
constexpr std::uint16_t kNone = 0xFFFF;
static_assert(kMaxBlockInput <= kNone);

}  // namespace

void MatchFinder::findMatches(std::span<const std::uint8_t> data, Matches& out) {
  assert(data.size() <= kMaxBlockInput);
  if (path_ == EncoderPath::kPortable) {
    findMatchesWith<ByteCompare>(data, out);
  } else {
    findMatchesWith<WordCompare>(data, out);
  }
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
template <class Compare>
void MatchFinder::findMatchesWith(std::span<const std::uint8_t> data, Matches& m) {
  const std::size_t n = data.size();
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
  std::vector<std::uint16_t>& run = run_;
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

  // lastRun[c * (kMaxCopy + 1) + l]: the latest start of a run of c at least
  // l long. pairLatest[x << 8 | c]: the latest single c followed by x.
  // singleRoot: the roots of the single bytes' trees.
  lastRun_.resize(256 * (kMaxCopy + 1));
  pairLatest_.resize(65536);
  singleRoot_.resize(std::size_t{1} << kSingleTreeBits);
  if (n <= kSmallBlock) {
    // Only lastRun[c * (kMaxCopy + 1) + l] for l up to the longest run of c
    // is used, and only the entries of a byte and a different one after it.
    std::array<std::uint16_t, 256> maxRun{};
    for (std::size_t i = 0; i < n; ++i) {
      maxRun[base[i]] = std::max(maxRun[base[i]], run[i]);
      if (i + 1 < n && base[i] != base[i + 1]) {
        const std::uint32_t bytes = Compare::bytesAt(base + i, std::min<std::size_t>(3, n - i));
        pairLatest_[bytes & 0xFFFF] = kNone;
        if (i + 2 < n) singleRoot_[singleTree(bytes)] = kNone;
      }
    }
    for (std::size_t c = 0; c < 256; ++c) {
      std::fill_n(lastRun_.begin() + static_cast<std::ptrdiff_t>(c * (kMaxCopy + 1)),
                  std::size_t{maxRun[c]} + 1, kNone);
    }
  } else {
    std::fill(lastRun_.begin(), lastRun_.end(), kNone);
    std::fill(pairLatest_.begin(), pairLatest_.end(), kNone);
    std::fill(singleRoot_.begin(), singleRoot_.end(), kNone);
  }
  // The roots of the runs' trees, by (r, c, x) in a hash table. Fewer keys
  // than positions in runs: the table stays at most half full.
  const std::size_t slots = std::bit_ceil(std::max<std::size_t>(64, 2 * inRuns));
  const int slotShift = 64 - std::countr_zero(slots);
  slotKey_.assign(slots, 0);  // 0 is no key: keys in the table have r >= 2
  slotRoot_.resize(slots);
  son_.resize(2 * n);  // left and right child of each position's node
  std::uint16_t* const son = son_.data();

  auto runRootOf = [&](std::uint8_t c, std::size_t r, std::uint8_t x) -> std::uint16_t& {
    const auto key = static_cast<std::uint32_t>(r << 16 | std::size_t{c} << 8 | x);
    // The keys of one (c, x) lie side by side, r after r, as the positions
    // of a run ask for them one after the other: fewer cache lines to load.
    const auto pair = static_cast<std::uint32_t>(std::size_t{c} << 8 | x);
    std::size_t slot =
        (((std::uint64_t{pair} * 0x9E3779B97F4A7C15u) >> slotShift) + r) & (slots - 1);
    while (slotKey_[slot] != key && slotKey_[slot] != 0) slot = (slot + 1) & (slots - 1);
    if (slotKey_[slot] == 0) {
      slotKey_[slot] = key;
      slotRoot_[slot] = kNone;
    }
    return slotRoot_[slot];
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
      const std::uint32_t bytes = Compare::bytesAt(base + i, std::min<std::size_t>(limit, 4));
      std::uint16_t& latest = pairLatest_[bytes & 0xFFFF];
      if (latest != kNone && latest >= window) {
        best = 2;
        bestDistance = i - latest;
      }
      latest = static_cast<std::uint16_t>(i);
      if (limit >= 3) root = &singleRoot_[singleTree(bytes & 0xFFFFFF)];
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
        const std::size_t len =
            Compare::matchLength(pb, cur, std::min(smallerLen, largerLen), limit);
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
      std::uint16_t* const last = &lastRun_[std::size_t{c} * (kMaxCopy + 1)];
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

}  // namespace rxk::encoder
