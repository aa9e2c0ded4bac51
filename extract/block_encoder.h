// The block encoder: any byte string of up to 65,535 bytes into one
// well-formed block of the format block_decoder.h reads, with an optimal
// parse.
//
// Well formed means: no copy reaches before the block's first byte, every
// copy is at least 1 byte long (so with base 0 never code 0), the last item
// ends exactly at N, and the unused bits of the last control byte are 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace rxk {

// Error codes of the encoder's IoErrors (next to the reader's 2 to 131).
enum EncodeErrorCode : int {
  kInputTooLarge = 200,    // more bytes than a block's 16-bit size can hold
  kBaseOutOfRange = 201,   // a forced base length above 127
  kRoundTripFailed = 202,  // a block that did not decode to its input
};

// The most bytes one block can hold.
inline constexpr std::size_t kMaxBlockInput = 65535;
// The base lengths a block can have, and the ones the search tries. Base 0 is
// never smaller than base 1 (the one length it adds, 1, never pays for its
// pair), so the search leaves it out.
inline constexpr unsigned kMaxBaseLength = 127;
inline constexpr unsigned kMinSearchedBase = 1;

struct EncodeOptions {
  // Forces the base length (0 to 127). Without it the encoder picks the base
  // of 1 to 127 with the smallest block, the lowest such base among equals.
  std::optional<unsigned> base;
  // Trades size for speed: only the bases 1 to 3 are tried (a forced base is
  // still honoured), so the block is the smallest of those bases.
  bool fast = false;
};

struct EncodedBlock {
  std::vector<std::uint8_t> bytes;  // the whole block, header included
  unsigned base = 0;                // the base length it was written with
};

// Encodes `data` into one block. Without `fast`, the block is the smallest
// this format can express for the base (or bases) asked for. Throws IoError
// kInputTooLarge or kBaseOutOfRange. The result is not checked here: use
// packBlock (block_pack.h), which decodes it again.
EncodedBlock encodeBlock(std::span<const std::uint8_t> data, const EncodeOptions& options = {});

}  // namespace rxk
