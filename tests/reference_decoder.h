// The block decoder in its plainest form: one item at a time, one exact read
// of the image per control byte, literal, pair and extended length byte, one
// byte per step of a copy. It is the reference the fast decoder
// (extract/block_decoder.h) is held against: both must give the same bytes,
// the same sizes and the same errors for every block, well formed or not.
#pragma once

#include <algorithm>
#include <cstdint>

#include "extract/codec/block_decoder.h"
#include "extract/rom/rom_image.h"

namespace rxk::test {

// Same contract as rxk::decodeBlock.
DecodedBlock referenceDecodeBlock(RomImage& rom, std::int64_t offset, DecodeBuffer& out);

// The same decoder over any `source` with RomImage's
//   void readAt(std::int64_t offset, std::uint8_t* dst, std::size_t count)
// which reads all `count` bytes or throws IoError: a plain bounds-checked
// array, or one system call per read.
template <class Source>
DecodedBlock referenceDecodeBlockFrom(Source& source, std::int64_t offset, DecodeBuffer& out) {
  std::uint8_t header[4];
  source.readAt(offset, &header[0], 1);
  source.readAt(offset + 1, &header[1], 2);
  source.readAt(offset + 3, &header[3], 1);
  const unsigned base = header[0] & 0x7Fu;
  const auto size = static_cast<std::uint16_t>(header[1] | (header[2] << 8));

  std::int64_t ip = offset + 4;
  unsigned control = header[3];
  int bitsLeft = 8;
  std::uint16_t op = 0;  // never passes size: every item is cut to what is due
  std::uint16_t remaining = size;
  while (remaining != 0) {
    if (bitsLeft == 0) {
      std::uint8_t next;
      source.readAt(ip++, &next, 1);
      control = next;
      bitsLeft = 8;
    }
    const bool literal = (control & 1u) != 0;
    control >>= 1;
    --bitsLeft;

    if (literal) {
      source.readAt(ip++, &out[op], 1);
      ++op;
      --remaining;
      continue;
    }
    std::uint8_t pair[2];
    source.readAt(ip, pair, 2);
    ip += 2;
    const unsigned word = pair[0] | (unsigned{pair[1]} << 8);
    const unsigned code = word >> 12;
    unsigned length = base + code;
    if (code == 15) {
      std::uint8_t extended;
      source.readAt(ip++, &extended, 1);
      length += extended;
    }
    const auto count = static_cast<std::uint16_t>(std::min<unsigned>(length, remaining));
    // The source position is 16 bits wide: it wraps within the buffer.
    auto src = static_cast<std::uint16_t>(op - ((word & 0x0FFFu) + 1));
    for (std::uint16_t i = 0; i < count; ++i) out[op++] = out[src++];
    remaining = static_cast<std::uint16_t>(remaining - count);
  }
  return DecodedBlock{size, ip - offset};
}

}  // namespace rxk::test
