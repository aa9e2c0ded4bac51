// Packing: encoding a block and proving it by decoding it again.
#pragma once

#include <cstdint>
#include <span>

#include "extract/codec/block_encoder.h"

namespace rxk {

// Encodes `data` with `encoder`, decodes the result with the block decoder
// and compares: a block that does not give back exactly `data`, or whose
// decoding does not end at its last byte, is never returned but thrown as
// EncodeError kRoundTripFailed. Throws the encoder's errors as well.
EncodedBlock packBlock(BlockEncoder& encoder, std::span<const std::uint8_t> data,
                       const EncodeOptions& options = {});

// The same with an encoder of its own, for one block now and then.
EncodedBlock packBlock(std::span<const std::uint8_t> data, const EncodeOptions& options = {});

}  // namespace rxk
