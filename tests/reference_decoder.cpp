/*
 * Instantiates the header's decoder template for RomImage behind an ordinary function.
 */
#include "tests/reference_decoder.h"

namespace rxk::test {

DecodedBlock referenceDecodeBlock(RomImage& rom, std::int64_t offset, DecodeBuffer& out) {
  return referenceDecodeBlockFrom(rom, offset, out);
}

}  // namespace rxk::test
