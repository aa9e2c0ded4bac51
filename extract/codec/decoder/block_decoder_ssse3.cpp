// The block decoder's fast loop for processors with SSSE3 (chosen when the
// program runs; block_decoder.cpp holds the portable loops and the choice).
// It takes a whole control byte at a time, placing its pairs in the stream
// from a table of its runs of literals, and makes every copy of up to 16
// bytes with one shuffle, whatever its distance. Its results are the
// portable loops', byte for byte and error for error.
#include <algorithm>
#include <bit>
#include <cstring>

#include "extract/codec/block_format.h"
#include "extract/codec/decoder/decoder_items.h"

#if defined(RXK_DECODER_SSSE3)

namespace rxk::decoder {
namespace {

// For a copy from `d` bytes back (d < 16), the 16 bytes it writes as indices
// into the 16 bytes from d back: lane i takes byte i % d, so only the d bytes
// already written are read. From 16 on, every lane takes its own byte.
// The patterns are kept by d - 1, the pair's 12 bits, and found through
// `at`, by those bits, without a comparison.
struct CopyPatterns {
  alignas(16) std::uint8_t lanes[16][16];  // of d - 1, for d up to 16
  std::uint8_t step[17];                   // the smallest multiple of d of at least 16
  std::uint8_t at[format::kMaxDistance];   // of d - 1: where its pattern starts in lanes
};
constexpr CopyPatterns makeCopyPatterns() {
  CopyPatterns p{};
  for (unsigned d = 1; d <= 16; ++d) {
    for (unsigned i = 0; i < 16; ++i) p.lanes[d - 1][i] = static_cast<std::uint8_t>(i % d);
    p.step[d] = static_cast<std::uint8_t>((16 + d - 1) / d * d);
  }
  for (unsigned d = 1; d <= format::kMaxDistance; ++d) {
    p.at[d - 1] = static_cast<std::uint8_t>(std::min(d, 16u) * 16 - 16);
  }
  return p;
}
constexpr CopyPatterns kCopyPatterns = makeCopyPatterns();

// 16 bytes in one register (the compiler's vector extension), the operand of
// SSSE3's byte shuffle.
using Lanes16 = char __attribute__((vector_size(16)));

[[gnu::target("ssse3"), gnu::always_inline]] inline Lanes16 load16(const std::uint8_t* src) {
  Lanes16 v;
  std::memcpy(&v, src, sizeof v);
  return v;
}

[[gnu::target("ssse3"), gnu::always_inline]] inline void store16(std::uint8_t* dst, Lanes16 v) {
  std::memcpy(dst, &v, sizeof v);
}

[[gnu::target("ssse3"), gnu::always_inline]] inline void copy16Ssse3(std::uint8_t* dst,
                                                                     const std::uint8_t* src) {
  store16(dst, load16(src));
}

// copyMatch's work in one path for every distance: the first 16 bytes from
// one load and a shuffle, the rest (rare) 16 bytes at a time from a multiple
// of the distance of at least 16 back, which the first 16 have written. No
// branch on the distance, which on tile data mixes 1, 2, 16, 32 and far.
// Uses only the `distance` bytes before dst and what it has written itself
// (the first load takes in bytes from dst on, which the shuffle leaves out);
// writes only below dst + length + kCopySlack.
[[gnu::target("ssse3"), gnu::always_inline]] inline void copyMatchSsse3(std::uint8_t* dst,
                                                                        unsigned distance,
                                                                        unsigned length) {
  const std::uint8_t* const pattern = &kCopyPatterns.lanes[0][0] + kCopyPatterns.at[distance - 1];
  store16(dst, __builtin_ia32_pshufb128(load16(dst - distance), load16(pattern)));
  if (length > 16) {
    const unsigned step = distance < 16 ? kCopyPatterns.step[distance] : distance;
    std::uint8_t* const stop = dst + length;
    dst += 16;
    do {
      copy16Ssse3(dst, dst - step);
      dst += 16;
    } while (dst < stop);
  }
}

// A control byte's runs of literals, counted from its bits once for all
// 256 values, so the loop over its copies knows how far each pair lies.
struct ControlRuns {
  std::uint8_t before[format::kItemsPerControl];  // the literals before copy j
  std::uint8_t copies;                            // its number of copies
  std::uint8_t after;                             // the literals after the last copy
};
struct ControlRunTable {
  alignas(16) ControlRuns of[256];
};
constexpr ControlRunTable makeControlRuns() {
  ControlRunTable t{};
  for (unsigned c = 0; c < 256; ++c) {
    ControlRuns& runs = t.of[c];
    unsigned literals = 0;
    for (unsigned item = 0; item < format::kItemsPerControl; ++item) {
      if ((c >> item) & format::kLiteralBit) {
        ++literals;
      } else {
        runs.before[runs.copies++] = static_cast<std::uint8_t>(literals);
        literals = 0;
      }
    }
    runs.after = static_cast<std::uint8_t>(literals);
  }
  return t;
}
constexpr ControlRunTable kControlRuns = makeControlRuns();

// A whole control byte `c` whose items start at `items`, with room before
// output position `roomy` for 8 items without an extended length byte: its pairs' places
// follow from the table, each moved on by the extended length bytes before it,
// so each pair is read without waiting for the one before (its extended byte
// is rare, and a branch the processor guesses). Returns where the stream goes
// on, and in `handOver` the item number of a pair left to the item loop (an
// extended one that would reach `roomy`, or with kNearStart one reaching
// before the block's start), 8 if none.
template <bool kNearStart>
[[gnu::target("ssse3"), gnu::always_inline]] inline const std::uint8_t* decodeControlSsse3(
    unsigned c, const std::uint8_t* const items, unsigned base, std::uint8_t* const out,
    unsigned roomy, std::uint8_t*& at, unsigned& handOver) {
  const ControlRuns& runs = kControlRuns.of[c];
  std::uint8_t* o = at;
  const std::uint8_t* literals = items;  // the run of literals before the next copy
  unsigned extended = 0;                 // the extended length bytes so far
  for (unsigned j = 0; j < runs.copies; ++j) {
    const unsigned run = runs.before[j];
    copy16Ssse3(o, literals);
    o += run;
    const std::uint8_t* const pair = literals + run;
    const Pair p = readPair(pair, base);
    const unsigned extendedByte = p.size - format::kPairSize;  // 1 for an extended pair
    literals = pair + p.size;
    if (extendedByte != 0) [[unlikely]] {
      // After it, up to 7 items without an extended byte must still fit.
      if (static_cast<unsigned>(o - out) + p.length >= roomy) {
        handOver = static_cast<unsigned>(pair - items) - j - extended;
        at = o;
        return pair;
      }
      ++extended;
    }
    if (kNearStart && p.distance > static_cast<unsigned>(o - out)) [[unlikely]] {
      // Item number: the pair's stream bytes less one for each pair before
      // and its extended byte.
      handOver = static_cast<unsigned>(pair - items) - j - extended + extendedByte;
      at = o;
      return pair;
    }
    copyMatchSsse3(o, p.distance, p.length);
    o += p.length;
  }
  copy16Ssse3(o, literals);
  at = o + runs.after;
  handOver = format::kItemsPerControl;
  return literals + runs.after;
}

}  // namespace

[[gnu::target("ssse3")]] void decodeFastSsse3(const std::uint8_t* const in, std::size_t inSize,
                                              unsigned base, DecoderState& s,
                                              std::uint8_t* const out) {
  const std::uint8_t* ip = in;
  const std::uint8_t* const limit = in + (inSize - kInputMarginSsse3);
  unsigned control = s.control;
  unsigned bitsLeft = s.bitsLeft;
  unsigned op = s.op;
  const unsigned size = s.op + s.remaining;
  // While op < roomy, no 8 items without an extended length byte come
  // within 16 bytes of N, so the loop over a control byte's copies needs no
  // check of its own for the end of the block.
  const unsigned most = format::kItemsPerControl * (base + format::kMaxCodeLength) + kCopySlack;
  const unsigned roomy = size > most ? size - most : 0;
  while (op + 16 <= size) {
    if (bitsLeft == 0) {
      if (ip > limit) break;
      const unsigned c = *ip++;
      if (op < roomy) {
        std::uint8_t* o = out + op;
        unsigned handOver;
        ip = op >= format::kMaxDistance
                 ? decodeControlSsse3<false>(c, ip, base, out, roomy, o, handOver)
                 : decodeControlSsse3<true>(c, ip, base, out, roomy, o, handOver);
        op = static_cast<unsigned>(o - out);
        if (handOver != format::kItemsPerControl) [[unlikely]] {
          // Left to the item loop below, from this pair on.
          control = c >> handOver;
          bitsLeft = format::kItemsPerControl - handOver;
        }
        continue;
      }
      // Near N: the control byte's items one at a time, below.
      control = c;
      bitsLeft = format::kItemsPerControl;
    }
    const auto run = static_cast<unsigned>(std::countr_one(control));
    copy16Ssse3(out + op, ip);
    ip += run;
    op += run;
    control >>= run;
    bitsLeft -= run;
    if (bitsLeft == 0) continue;

    control >>= 1;
    --bitsLeft;
    const Pair p = readPair(ip, base);
    ip += p.size;
    if (op + p.length + kCopySlack <= size && p.distance <= op) {
      copyMatchSsse3(out + op, p.distance, p.length);
      op += p.length;
    } else {
      op = copyWrapped(out, op, p.distance, std::min(p.length, size - op));
    }
  }
  s.ip += ip - in;
  s.control = control;
  s.bitsLeft = bitsLeft;
  s.op = op;
  s.remaining = size - op;
}

}  // namespace rxk::decoder

#endif
