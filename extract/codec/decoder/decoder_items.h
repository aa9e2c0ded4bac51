// What the block decoder's loops share (block_decoder.cpp, the portable
// loops; block_decoder_ssse3.cpp, the SSSE3 one): the state between two
// items, the reading of a copy pair, the byte-by-byte copy that wraps within
// the buffer, and the margins the fast loops rely on, each checked here
// against the format.
//
// The fast loops work on the image's bytes at hand in its read cache
// (RomImage::viewAvailable) and need no bounds check per item: they fetch a
// control byte only with an input margin of bytes ahead, enough for it and
// its 8 items and the widest load a loop makes from them. Their chunked
// writes may run up to kCopySlack bytes past an item, but only while those
// bytes are still due in this block, so they are overwritten before anyone
// reads them and nothing past N ever changes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extract/codec/block_decoder.h"
#include "extract/codec/block_format.h"

namespace rxk::decoder {

// Where the decoder stands between two items.
struct DecoderState {
  std::int64_t ip;     // file offset of the next stream byte
  unsigned control;    // the control byte, its used bits shifted out
  unsigned bitsLeft;   // its bits not yet used
  unsigned op;         // output position
  unsigned remaining;  // bytes still due
};

// The stream bytes a control byte and its 8 items take at most.
inline constexpr std::size_t kControlSpan =
    format::kControlSize + format::kItemsPerControl * format::kExtendedPairSize;

// The portable fast loop loads a run of literals 8 bytes at once, starting
// at most at the last byte of the control byte's span.
inline constexpr std::size_t kLiteralLoad = 8;
inline constexpr std::size_t kInputMargin = 32;
static_assert(kInputMargin >= kControlSpan - 1 + kLiteralLoad);

// The SSSE3 loop loads 16 bytes of literals after the span's last item.
inline constexpr std::size_t kLiteralLoadSsse3 = 16;
inline constexpr std::size_t kInputMarginSsse3 = kControlSpan + kLiteralLoadSsse3;
static_assert(kInputMarginSsse3 <= RomImage::kReadCacheSize);

// A chunked copy or literal run writes at most this many bytes past its
// end: its last chunk of 16 (8 for the portable literals) starts before it.
inline constexpr unsigned kCopySlack = 16;
static_assert(kCopySlack >= kLiteralLoadSsse3 && kCopySlack >= kLiteralLoad);
// The fast loops make such writes only while kCopySlack bytes are still due,
// so they stay below N, which lies inside the buffer.
static_assert(format::kMaxUnpackedSize < kDecodeBufferSize);

// A copy pair as the stream holds it, from its first byte `p` (3 bytes
// there when its length code is the extended one).
struct Pair {
  unsigned distance;
  unsigned length;
  unsigned size;  // its stream bytes: kPairSize or kExtendedPairSize
};

inline Pair readPair(const std::uint8_t* p, unsigned base) {
  const unsigned word = format::pairWord(p[0], p[1]);
  const unsigned code = format::pairLengthCode(word);
  const bool extended = format::isExtendedCode(code);
  return Pair{format::pairDistance(word),
              format::copyLength(base, code, extended ? unsigned{p[2]} : 0u),
              extended ? format::kExtendedPairSize : format::kPairSize};
}

// The copy as the format defines it: `count` bytes one at a time from
// `distance` back, the source position wrapping within the buffer (a copy
// that reaches before position 0 reads what earlier blocks left at its end).
// Returns the output position after it.
inline unsigned copyWrapped(std::uint8_t* out, unsigned op, unsigned distance, unsigned count) {
  unsigned src = format::copySource(op, distance);
  for (unsigned i = 0; i < count; ++i) {
    out[op++] = out[src];
    src = (src + 1) & format::kBufferMask;
  }
  return op;
}

#if defined(__x86_64__) || defined(__i386__)
#define RXK_DECODER_SSSE3 1
// The SSSE3 loop (block_decoder_ssse3.cpp): from the bytes `in` (the image's
// from s.ip on, at least kInputMarginSsse3 of them) while at least 16 bytes
// are still due, until the next control byte has fewer than
// kInputMarginSsse3 bytes ahead. Only for processors with SSSE3.
void decodeFastSsse3(const std::uint8_t* in, std::size_t inSize, unsigned base, DecoderState& s,
                     std::uint8_t* out);
#endif

}  // namespace rxk::decoder
