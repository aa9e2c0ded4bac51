// The block decoder, in two loops that share one state:
//
// - the fast loop works on a window of the image in memory. It takes a run of
//   literals at once (the trailing one bits of the control byte), and copies
//   in 8- or 16-byte chunks. It runs only while the window holds enough bytes
//   ahead for the control byte and its 8 items, so it needs no bounds check
//   per item; its chunked writes may run up to 15 bytes past the end of an
//   item, but only while those bytes are still due in this block, so they are
//   overwritten before anyone reads them and nothing past N ever changes;
// - the plain loop takes one item at a time with an exact read per control
//   byte, literal, pair and extended length, just as the format describes. It
//   finishes the block where the image ends within the fast loop's margin, so
//   every failure happens at the read where it belongs.
#include "extract/block_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "extract/block_format.h"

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

DecodedBlock decodeBlock(RomImage& rom, std::int64_t offset, DecodeBuffer& out) {
  std::uint8_t header[format::kHeaderSize];
  rom.readAt(offset, &header[0], 1);
  rom.readAt(offset + 1, &header[1], 2);
  rom.readAt(offset + 3, &header[3], 1);
  const unsigned base = format::headerBase(header[0]);
  const std::uint16_t size = format::headerSize(header[1], header[2]);

  DecoderState state{offset + format::kHeaderSize, header[3], format::kItemsPerControl, 0, size};
  while (state.remaining >= 16) {
    const std::span<const std::uint8_t> in = rom.viewAvailable(state.ip, kInputMargin);
    if (in.size() < kInputMargin) break;  // the image ends close by
    decodeFast(in.data(), in.size(), base, state, out.data());
  }
  decodePlain(rom, base, state, out.data());
  return DecodedBlock{size, state.ip - offset};
}

}  // namespace rxk
