/*
 * Walks a finished parse once from the front, appending each item's bytes and filling in a control
 * byte reserved ahead of its group.
 */
#include "extract/codec/encoder/block_emitter.h"

#include <algorithm>
#include <cassert>

#include "extract/codec/block_format.h"

namespace rxk::encoder {

std::vector<std::uint8_t> emitBlock(std::span<const std::uint8_t> data, const Matches& matches,
                                    std::span<const std::uint16_t> choice, unsigned base) {
  const std::size_t n = data.size();
  assert(base <= format::kMaxBase && n <= format::kMaxUnpackedSize && choice.size() >= n);
  std::vector<std::uint8_t> out;
  // Literals only: the header and a control byte for each 8.
  out.reserve(format::kHeaderSize + n + n / format::kItemsPerControl + 1);
  out.push_back(static_cast<std::uint8_t>(base));
  out.push_back(format::lowByte(static_cast<unsigned>(n)));
  out.push_back(format::highByte(static_cast<unsigned>(n)));
  // Kept as an index, not a pointer, so it stays valid if `out` reallocates.
  std::size_t control = out.size();
  // Empty data still gets this byte, which blockSizeOfCost counts too.
  out.push_back(0);
  unsigned bit = 0;
  for (std::size_t i = 0; i < n;) {
    if (bit == format::kItemsPerControl) {  // a new control byte only when another item follows
      control = out.size();
      out.push_back(0);
      bit = 0;
    }
    const unsigned len = choice[i];
    if (len == 0) {
      // Only literals set their bit; a copy leaves its bit at the zero the control byte began
      // with.
      out[control] = static_cast<std::uint8_t>(out[control] | format::kLiteralBit << bit);
      out.push_back(data[i]);
      ++i;
    } else {
      // A copy may be shorter than the match, since any prefix of a match holds at the same
      // distance.
      assert(len >= std::max(format::kMinCopy, base) && len <= matches.length[i] &&
             matches.distance[i] <= i);
      const unsigned code = format::lengthCode(base, len);
      const unsigned word = format::makePairWord(matches.distance[i], code);
      out.push_back(format::lowByte(word));
      out.push_back(format::highByte(word));
      // With base 3, a copy of 17 bytes fits in two bytes, while one of 18 needs this third.
      if (format::isExtendedCode(code)) {
        out.push_back(static_cast<std::uint8_t>(format::lengthExtension(base, len)));
      }
      i += len;
    }
    ++bit;
  }
  return out;
}

}  // namespace rxk::encoder
