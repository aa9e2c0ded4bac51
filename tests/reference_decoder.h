// The block decoder in its plainest form: one item at a time, one exact read
// of the image per control byte, literal, pair and extended length byte, one
// byte per step of a copy. It is the reference the fast decoder
// (extract/block_decoder.h) is held against: both must give the same bytes,
// the same sizes and the same errors for every block, well formed or not.
#pragma once

#include <cstdint>

#include "extract/block_decoder.h"
#include "extract/rom_image.h"

namespace rxk::test {

// Same contract as rxk::decodeBlock.
DecodedBlock referenceDecodeBlock(RomImage& rom, std::int64_t offset, DecodeBuffer& out);

}  // namespace rxk::test
