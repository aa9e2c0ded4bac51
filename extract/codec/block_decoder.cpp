// The block decoder, in loops that share one state (decoder/decoder_items.h):
//
// - the fast loop works on the image's bytes at hand in its read cache. It
//   takes a run of literals at once (the trailing one bits of the control
//   byte), and copies in 8- or 16-byte chunks, with the margins
//   decoder_items.h sets out. The SSSE3 version of it, with the same results,
//   is in decoder/block_decoder_ssse3.cpp, chosen here when the program runs;
// - the plain loop takes one item at a time with an exact read per control
//   byte, literal, pair and extended length, just as the format describes. It
//   finishes the block where the image ends within the fast loop's margin, so
//   every failure happens at the read where it belongs.
#include "extract/codec/block_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "extract/codec/block_format.h"
#include "extract/codec/decoder/decoder_items.h"

namespace rxk {
namespace {

using decoder::copyWrapped;
using decoder::DecoderState;
using decoder::kCopySlack;
using decoder::kInputMargin;
using decoder::Pair;
using decoder::readPair;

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

// Decodes from `in` (the image's bytes from s.ip on, at least kInputMargin of
// them) while at least 16 bytes are still due, until the next control byte
// has fewer than kInputMargin bytes ahead.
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
    const Pair p = readPair(ip, base);
    ip += p.size;
    if (p.length + kCopySlack <= remaining && p.distance <= op) {
      copyMatch(out + op, p.distance, p.length);
      op += p.length;
      remaining -= p.length;
    } else {
      // Near the end of the block, or reaching before its start: byte by
      // byte, cut at N.
      const unsigned count = std::min(p.length, remaining);
      op = copyWrapped(out, op, p.distance, count);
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
    // The pair, then its extended length byte only when its code says so:
    // each read fails where it belongs.
    std::uint8_t bytes[format::kExtendedPairSize] = {};
    rom.readAt(s.ip, bytes, format::kPairSize);
    if (format::isExtendedCode(format::pairLengthCode(format::pairWord(bytes[0], bytes[1]))))
      rom.readAt(s.ip + format::kPairSize, &bytes[format::kPairSize], 1);
    const Pair p = readPair(bytes, base);
    s.ip += p.size;
    const unsigned count = std::min(p.length, s.remaining);
    s.op = copyWrapped(out, s.op, p.distance, count);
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
      const std::span<const std::uint8_t> in =
          rom.viewAvailable(state.ip, decoder::kInputMarginSsse3);
      if (in.size() < decoder::kInputMarginSsse3) break;  // the image ends close by
      decoder::decodeFastSsse3(in.data(), in.size(), base, state, out.data());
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
