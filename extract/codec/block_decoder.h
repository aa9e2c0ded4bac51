// The compressed graphics block and its decoder.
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
#pragma once

#include <array>
#include <cstdint>

#include "extract/codec/block_format.h"
#include "extract/rom/rom_image.h"

namespace rxk {

// One buffer serves a whole Unpack: every block is decoded into it from
// position 0 and it is not cleared between blocks, so a copy that reaches
// before a block's start reads what an earlier block left there.
inline constexpr std::size_t kDecodeBufferSize = format::kBufferSize;
using DecodeBuffer = std::array<std::uint8_t, kDecodeBufferSize>;

struct DecodedBlock {
  std::uint16_t size;         // N: the block's bytes are buffer[0, N)
  std::int64_t packedLength;  // bytes of the image the block occupies
};

// The code the decoder runs: both give the same results, byte for byte and
// error for error; the portable one is there to be tested on every machine,
// and for processors without the fast one's instructions.
enum class DecoderPath {
  kFastest,   // SSSE3 where the processor has it: a control byte at a time, shuffled copies
  kPortable,  // the plain code: a run of literals, then a copy, in 8-byte chunks
};

// Decodes the block at `offset` into `out`. Throws the IoError of the first
// read that fails (131 for a negative offset, 100 past the end of the image).
//
// Whatever the block holds, the decoder stays inside `out` and ends; for
// blocks that are not well formed it does this:
// - a copy longer than the bytes still due stops at N;
// - a copy that reaches before position 0 takes its source position modulo
//   65,536, so it reads the end of the buffer (what earlier blocks left);
// - a copy whose length is 0 (B = 0, C = 0) produces nothing, and the stream
//   goes on with the next item.
// It reads nothing after the last item it needs. When it fails, the block is
// abandoned: buffer positions below N hold no particular bytes, and those from
// N on are as they were.
DecodedBlock decodeBlock(RomImage& rom, std::int64_t offset, DecodeBuffer& out, DecoderPath path);
// decodeBlock(rom, offset, out, DecoderPath::kFastest).
DecodedBlock decodeBlock(RomImage& rom, std::int64_t offset, DecodeBuffer& out);

}  // namespace rxk
