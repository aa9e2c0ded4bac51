#include "tests/reference_decoder.h"

#include <algorithm>

namespace rxk::test {

DecodedBlock referenceDecodeBlock(RomImage& rom, std::int64_t offset, DecodeBuffer& out) {
  std::uint8_t header[4];
  rom.readAt(offset, &header[0], 1);
  rom.readAt(offset + 1, &header[1], 2);
  rom.readAt(offset + 3, &header[3], 1);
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
      rom.readAt(ip++, &next, 1);
      control = next;
      bitsLeft = 8;
    }
    const bool literal = (control & 1u) != 0;
    control >>= 1;
    --bitsLeft;

    if (literal) {
      rom.readAt(ip++, &out[op], 1);
      ++op;
      --remaining;
      continue;
    }
    std::uint8_t pair[2];
    rom.readAt(ip, pair, 2);
    ip += 2;
    const unsigned word = pair[0] | (unsigned{pair[1]} << 8);
    const unsigned code = word >> 12;
    unsigned length = base + code;
    if (code == 15) {
      std::uint8_t extended;
      rom.readAt(ip++, &extended, 1);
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
