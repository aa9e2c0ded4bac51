// The compressed graphics block, as bytes: the one place its layout is
// spelled. The decoder, the encoder and every tool include it.
//
// A block at file offset O:
//   O+0  bits 0-6: base length B, added to every copy length (bit 7 unused)
//   O+1  unpacked size N, 16-bit little-endian
//   O+3  the first control byte, then the item stream
// A control byte governs the next 8 items, least significant bit first: 1 is
// a literal byte, 0 a copy pair. The pair is a 16-bit little-endian word W:
// distance D = (W & 0xFFF) + 1, length code C = W >> 12, length B + C, or for
// C = 15 B + 15 + E with an extended length byte E after the pair. Control
// bytes sit in the stream between items; there is no end marker.
//
// Copies run one byte at a time from the front, so a distance shorter than
// the length repeats the bytes just written; the source position is a 16-bit
// number, so a copy that reaches before the block's start wraps to the end
// of the 65,536-byte output buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rxk::format {

// The header: base length, unpacked size, first control byte.
inline constexpr unsigned kHeaderSize = 4;
inline constexpr unsigned kControlSize = 1;
// The base length and the unpacked size, before the first control byte.
inline constexpr unsigned kHeaderFieldsSize = kHeaderSize - kControlSize;
static_assert(kHeaderFieldsSize == 3);
inline constexpr unsigned kBaseMask = 0x7F;  // bit 7 of the first byte is not used
inline constexpr unsigned kMaxBase = kBaseMask;
inline constexpr std::size_t kMaxUnpackedSize = 0xFFFF;  // N is a 16-bit number

// The output buffer one Unpack shares between its blocks, and the wrap of a
// copy's source position inside it.
inline constexpr std::size_t kBufferSize = 65536;
inline constexpr unsigned kBufferMask = kBufferSize - 1;
static_assert(kMaxUnpackedSize < kBufferSize);

// Control bytes: one bit an item, the lowest bit first.
inline constexpr unsigned kItemsPerControl = 8;
inline constexpr unsigned kLiteralBit = 1;  // a set bit: a literal; clear: a copy pair

// The copy pair: 12 bits of distance minus one, 4 bits of length code.
inline constexpr unsigned kDistanceBits = 12;
inline constexpr unsigned kDistanceMask = (1u << kDistanceBits) - 1;
inline constexpr unsigned kMinDistance = 1;
inline constexpr unsigned kMaxDistance = kDistanceMask + 1;
inline constexpr unsigned kLengthCodeBits = 16 - kDistanceBits;
// Code 15 is followed by an extended length byte E: length B + 15 + E.
inline constexpr unsigned kExtendedCode = (1u << kLengthCodeBits) - 1;
inline constexpr unsigned kMaxExtension = 0xFF;
inline constexpr unsigned kLiteralSize = 1;
inline constexpr unsigned kPairSize = 2;
inline constexpr unsigned kExtendedPairSize = 3;

// The copy lengths of a base: codes 0 to 14 give B to B + 14, code 15 with E
// gives B + 15 to B + 270. Length 0 (base 0, code 0) is no copy at all, so a
// well-formed block's shortest copy is max(1, B).
inline constexpr unsigned kMaxCodeLength = kExtendedCode - 1;  // above B, without E
inline constexpr unsigned kMaxLengthAboveBase = kExtendedCode + kMaxExtension;
inline constexpr unsigned kMinCopy = 1;
inline constexpr unsigned kMaxCopy = kMaxBase + kMaxLengthAboveBase;

static_assert(kMaxDistance == 4096);
static_assert(kExtendedCode == 15);
static_assert(kMaxLengthAboveBase == 270);
static_assert(kMaxCopy == 397);
static_assert(kDistanceBits + kLengthCodeBits == 8 * kPairSize);
static_assert(kMaxDistance <= kBufferSize);

// The pair's fields, from its 16-bit word and into it.
constexpr unsigned pairWord(std::uint8_t low, std::uint8_t high) {
  return low | (unsigned{high} << 8);
}
constexpr unsigned pairDistance(unsigned word) {
  return (word & kDistanceMask) + kMinDistance;
}
constexpr unsigned pairLengthCode(unsigned word) {
  return (word >> kDistanceBits) & kExtendedCode;
}
constexpr bool isExtendedCode(unsigned code) {
  return code == kExtendedCode;
}
// 1 <= distance <= kMaxDistance, code <= kExtendedCode.
constexpr unsigned makePairWord(unsigned distance, unsigned code) {
  return (code << kDistanceBits) | (distance - kMinDistance);
}
// The copy length of a code and its extended byte (0 unless the code is 15).
constexpr unsigned copyLength(unsigned base, unsigned code, unsigned extension) {
  return base + code + extension;
}
// The other way: the code and extended byte of a copy of `length` bytes,
// base <= length <= base + kMaxLengthAboveBase.
constexpr unsigned lengthCode(unsigned base, unsigned length) {
  return length - base < kExtendedCode ? length - base : kExtendedCode;
}
constexpr unsigned lengthExtension(unsigned base, unsigned length) {
  return length - base - lengthCode(base, length);
}
// The two bytes of a little-endian 16-bit field (the size, the pair).
constexpr std::uint8_t lowByte(unsigned word) {
  return static_cast<std::uint8_t>(word & 0xFF);
}
constexpr std::uint8_t highByte(unsigned word) {
  return static_cast<std::uint8_t>((word >> 8) & 0xFF);
}
// The base length from the header's first byte.
constexpr unsigned headerBase(std::uint8_t first) {
  return first & kBaseMask;
}
constexpr std::uint16_t headerSize(std::uint8_t low, std::uint8_t high) {
  return static_cast<std::uint16_t>(low | (unsigned{high} << 8));
}
// Where a copy of `distance` from output position `op` reads: wrapped into
// the output buffer.
constexpr unsigned copySource(unsigned op, unsigned distance) {
  return (op - distance) & kBufferMask;
}

static_assert(pairDistance(makePairWord(kMaxDistance, 3)) == kMaxDistance);
static_assert(pairLengthCode(makePairWord(1, kExtendedCode)) == kExtendedCode);
static_assert(copySource(0, 1) == kBufferSize - 1);
static_assert(lengthCode(3, 3 + kMaxCodeLength) == kMaxCodeLength);
static_assert(lengthCode(3, 3 + kExtendedCode) == kExtendedCode && lengthExtension(3, 18) == 0);
static_assert(copyLength(kMaxBase, lengthCode(kMaxBase, kMaxCopy),
                         lengthExtension(kMaxBase, kMaxCopy)) == kMaxCopy);
static_assert(lengthExtension(kMaxBase, kMaxCopy) == kMaxExtension);
static_assert(pairWord(lowByte(0xABCD), highByte(0xABCD)) == 0xABCD);

}  // namespace rxk::format
