// The block decoder, in two loops that share one state:
//
// - the fast loop works on a window of the image in memory. It takes a run of
//   literals at once (the trailing one bits of the control byte), and copies
//   in 8- or 16-byte chunks. It runs only while the window holds enough bytes
//   ahead for the control byte and its 8 items, so it needs no bounds check
//   per item; its chunked writes may run up to 15 bytes past the end of an
//   item, but only while those bytes are still due in this block, so they are
//   overwritten before anyone reads them and nothing past N ever changes.
//   It comes in two versions with the same results: the portable one, and one
//   for processors with SSSE3 (chosen when the program runs) that takes a
//   whole control byte at a time, placing its pairs in the stream from a
//   table of its runs of literals, and makes every copy of up to 16 bytes
//   with one shuffle, whatever its distance;
// - the plain loop takes one item at a time with an exact read per control
//   byte, literal, pair and extended length, just as the format describes. It
//   finishes the block where the image ends within the fast loop's margin, so
//   every failure happens at the read where it belongs.
#include "extract/codec/block_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "extract/codec/block_format.h"

#if defined(__x86_64__) || defined(__i386__)
#define RXK_DECODER_SSSE3 1
#endif

namespace rxk {
namespace {

// Where the decoder stands between two items.
struct DecoderState {
  std::int64_t ip;     // file offset of the next stream byte
  unsigned control;    // the control byte, its used bits shifted out
  unsigned bitsLeft;   // its bits not yet used
  unsigned op;         // output position
  unsigned remaining;  // bytes still due
};

// The fast loop fetches a control byte only with this many bytes of the window
// ahead: the control byte and 8 items of at most 3 bytes each, and the 8-byte
// load of a literal run starting as late as the 24th of those bytes.
constexpr std::size_t kInputMargin = 32;
// A chunked copy writes at most this many bytes past the end of the match.
constexpr unsigned kCopySlack = 16;

inline void copy8(std::uint8_t* dst, const std::uint8_t* src) {
  std::uint64_t v;
  std::memcpy(&v, src, sizeof v);
  std::memcpy(dst, &v, sizeof v);
}

inline void copy16(std::uint8_t* dst, const std::uint8_t* src) {
  std::uint8_t v[16];
  std::memcpy(v, src, sizeof v);
  std::memcpy(dst, v, sizeof v);
}

// Copies `length` bytes from `distance` back (1 <= distance <= bytes before
// dst), as a byte-at-a-time copy would: where distance < length the copy
// repeats the bytes it has just written. Writes only below
// dst + length + kCopySlack.
inline void copyMatch(std::uint8_t* dst, unsigned distance, unsigned length) {
  const std::uint8_t* src = dst - distance;
  std::uint8_t* const stop = dst + length;
  if (distance >= 8) {
    // The first 16 bytes in two steps of 8, each reading only bytes before
    // the ones it writes: most copies are no longer.
    copy8(dst, src);
    copy8(dst + 8, src + 8);
    if (length <= 16) return;
    dst += 16;
    src += 16;
    if (distance >= 16) {
      do {
        copy16(dst, src);
        dst += 16;
        src += 16;
      } while (dst < stop);
      return;
    }
  } else {
    // Widen the pattern: 4 bytes one by one, 4 more from a point where they
    // repeat, after which the source lies at least 8 bytes back.
    static constexpr unsigned kAhead[8] = {0, 1, 2, 1, 0, 4, 4, 4};
    static constexpr unsigned kForward[8] = {0, 0, 0, 1, 4, 0, 0, 0};
    static constexpr unsigned kBack[8] = {0, 0, 0, 0, 0, 1, 2, 3};
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
    dst[3] = src[3];
    src += kAhead[distance];
    std::memcpy(dst + 4, src, 4);  // src + 4 <= dst + 4: no overlap
    src = src + kForward[distance] - kBack[distance];
    dst += 8;
  }
  while (dst < stop) {
    copy8(dst, src);
    dst += 8;
    src += 8;
  }
}

// Decodes from the window `in` (the image's bytes from s.ip on, at least
// kInputMargin of them) while at least 16 bytes are still due, until the next
// control byte has fewer than kInputMargin bytes of the window ahead.
void decodeFast(const std::uint8_t* const in, std::size_t inSize, unsigned base, DecoderState& s,
                std::uint8_t* const out) {
  const std::uint8_t* ip = in;
  const std::uint8_t* const limit = in + (inSize - kInputMargin);
  unsigned control = s.control;
  unsigned bitsLeft = s.bitsLeft;
  unsigned op = s.op;
  unsigned remaining = s.remaining;
  while (remaining >= 16) {
    if (bitsLeft == 0) {
      if (ip > limit) break;
      control = *ip++;
      bitsLeft = format::kItemsPerControl;
    }
    // A run of literals: the trailing one bits (bits past bitsLeft are 0),
    // taken 8 bytes at once; the bytes after the run are still due.
    const auto run = static_cast<unsigned>(std::countr_one(control));
    std::memcpy(out + op, ip, 8);
    ip += run;
    op += run;
    remaining -= run;
    control >>= run;
    bitsLeft -= run;
    if (bitsLeft == 0) continue;

    // A copy: the next bit is 0.
    control >>= 1;
    --bitsLeft;
    const unsigned word = format::pairWord(ip[0], ip[1]);
    const unsigned code = format::pairLengthCode(word);
    const bool extended = format::isExtendedCode(code);
    const unsigned length = format::copyLength(base, code, extended ? unsigned{ip[2]} : 0u);
    ip += extended ? format::kExtendedPairSize : format::kPairSize;
    const unsigned distance = format::pairDistance(word);
    if (length + kCopySlack <= remaining && distance <= op) {
      copyMatch(out + op, distance, length);
      op += length;
      remaining -= length;
    } else {
      // Near the end of the block, or reaching before its start: byte by
      // byte, cut at N, the source position wrapping within the buffer.
      const unsigned count = std::min(length, remaining);
      unsigned src = format::copySource(op, distance);
      for (unsigned i = 0; i < count; ++i) {
        out[op++] = out[src];
        src = (src + 1) & format::kWindowMask;
      }
      remaining -= count;
    }
  }
  s.ip += ip - in;
  s.control = control;
  s.bitsLeft = bitsLeft;
  s.op = op;
  s.remaining = remaining;
}

#if defined(RXK_DECODER_SSSE3)
// The SSSE3 loop fetches a control byte only with this many bytes of the
// window ahead: the control byte, 8 items of at most 3 bytes each and the
// 16-byte load of a literal run after them.
constexpr std::size_t kInputMarginSsse3 = 1 + 8 * 3 + 16;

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
    const unsigned word = format::pairWord(pair[0], pair[1]);
    const unsigned code = format::pairLengthCode(word);
    const unsigned distance = format::pairDistance(word);
    unsigned length = format::copyLength(base, code, 0);
    literals = pair + format::kPairSize;
    if (format::isExtendedCode(code)) [[unlikely]] {
      length += pair[2];
      ++literals;
      // After it, up to 7 items without an extended byte must still fit.
      if (static_cast<unsigned>(o - out) + length >= roomy) {
        handOver = static_cast<unsigned>(pair - items) - j - extended;
        at = o;
        return pair;
      }
      ++extended;
    }
    if (kNearStart && distance > static_cast<unsigned>(o - out)) [[unlikely]] {
      // Item number: the pair's stream bytes less one for each pair before
      // and its extended byte.
      handOver = static_cast<unsigned>(pair - items) - j - extended +
                 (format::isExtendedCode(code) ? 1u : 0u);
      at = o;
      return pair;
    }
    copyMatchSsse3(o, distance, length);
    o += length;
  }
  copy16Ssse3(o, literals);
  at = o + runs.after;
  handOver = format::kItemsPerControl;
  return literals + runs.after;
}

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
    const unsigned word = format::pairWord(ip[0], ip[1]);
    const unsigned code = format::pairLengthCode(word);
    const bool extended = format::isExtendedCode(code);
    const unsigned length = format::copyLength(base, code, extended ? unsigned{ip[2]} : 0u);
    ip += extended ? format::kExtendedPairSize : format::kPairSize;
    const unsigned distance = format::pairDistance(word);
    if (op + length + kCopySlack <= size && distance <= op) {
      copyMatchSsse3(out + op, distance, length);
      op += length;
    } else {
      const unsigned count = std::min(length, size - op);
      unsigned src = format::copySource(op, distance);
      for (unsigned i = 0; i < count; ++i) {
        out[op++] = out[src];
        src = (src + 1) & format::kWindowMask;
      }
    }
  }
  s.ip += ip - in;
  s.control = control;
  s.bitsLeft = bitsLeft;
  s.op = op;
  s.remaining = size - op;
}
#endif

// Finishes the block one item at a time, each with its exact read.
void decodePlain(RomImage& rom, unsigned base, DecoderState& s, std::uint8_t* const out) {
  while (s.remaining != 0) {
    if (s.bitsLeft == 0) {
      std::uint8_t next;
      rom.readAt(s.ip++, &next, 1);
      s.control = next;
      s.bitsLeft = format::kItemsPerControl;
    }
    const bool literal = (s.control & format::kLiteralBit) != 0;
    s.control >>= 1;
    --s.bitsLeft;

    if (literal) {
      rom.readAt(s.ip++, &out[s.op], 1);
      ++s.op;
      --s.remaining;
      continue;
    }
    std::uint8_t pair[2];
    rom.readAt(s.ip, pair, format::kPairSize);
    s.ip += format::kPairSize;
    const unsigned word = format::pairWord(pair[0], pair[1]);
    const unsigned code = format::pairLengthCode(word);
    unsigned extension = 0;
    if (format::isExtendedCode(code)) {
      std::uint8_t extended;
      rom.readAt(s.ip++, &extended, 1);
      extension = extended;
    }
    const unsigned length = format::copyLength(base, code, extension);
    const unsigned count = std::min(length, s.remaining);
    unsigned src = format::copySource(s.op, format::pairDistance(word));
    for (unsigned i = 0; i < count; ++i) {
      out[s.op++] = out[src];
      src = (src + 1) & format::kWindowMask;
    }
    s.remaining -= count;
  }
}

}  // namespace

DecodedBlock decodeBlock(RomImage& rom, std::int64_t offset, DecodeBuffer& out, DecoderPath path) {
  std::uint8_t header[format::kHeaderSize];
  rom.readAt(offset, &header[0], 1);
  rom.readAt(offset + 1, &header[1], 2);
  rom.readAt(offset + 3, &header[3], 1);
  const unsigned base = format::headerBase(header[0]);
  const std::uint16_t size = format::headerSize(header[1], header[2]);

  DecoderState state{offset + format::kHeaderSize, header[3], format::kItemsPerControl, 0, size};
#if defined(RXK_DECODER_SSSE3)
  if (path == DecoderPath::kFastest && __builtin_cpu_supports("ssse3")) {
    while (state.remaining >= 16) {
      const std::span<const std::uint8_t> in = rom.viewAvailable(state.ip, kInputMarginSsse3);
      if (in.size() < kInputMarginSsse3) break;  // the image ends close by
      decodeFastSsse3(in.data(), in.size(), base, state, out.data());
    }
  }
#else
  (void)path;
#endif
  // The portable loop; after the SSSE3 one, it takes what that one's larger
  // margin left.
  while (state.remaining >= 16) {
    const std::span<const std::uint8_t> in = rom.viewAvailable(state.ip, kInputMargin);
    if (in.size() < kInputMargin) break;  // the image ends close by
    decodeFast(in.data(), in.size(), base, state, out.data());
  }
  decodePlain(rom, base, state, out.data());
  return DecodedBlock{size, state.ip - offset};
}

DecodedBlock decodeBlock(RomImage& rom, std::int64_t offset, DecodeBuffer& out) {
  return decodeBlock(rom, offset, out, DecoderPath::kFastest);
}

}  // namespace rxk
