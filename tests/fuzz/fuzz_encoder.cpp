// The encoder's round trip: any input of up to 65,535 bytes, packed with a
// base length the first byte may force and in either mode, decodes to
// exactly the input, reading exactly the block's bytes.
//
// First byte: bit 0 the fast mode, bit 7 forces the base length in bits 1-6
// times 2 (so every base from 0 to 126, even ones); the rest is the input.
#include <cstdint>
#include <memory>
#include <vector>

#include "extract/codec/block_decoder.h"
#include "extract/codec/block_encoder.h"
#include "extract/codec/block_pack.h"
#include "extract/rom/rom_image.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rxk::fuzz::InputReader input(data, size);
  const std::uint8_t mode = input.byte();
  const std::span<const std::uint8_t> bytes = input.rest();
  if (bytes.size() > rxk::kMaxBlockInput) return 0;

  rxk::EncodeOptions options;
  options.fast = (mode & 1u) != 0;
  if ((mode & 0x80u) != 0) options.base = (mode & 0x7Eu);

  const rxk::EncodedBlock block = rxk::encodeBlock(bytes, options);
  RXK_FUZZ_CHECK(!options.base || block.base == *options.base);
  RXK_FUZZ_CHECK(block.bytes.size() >= 4);
  RXK_FUZZ_CHECK((block.bytes[0] & 0x7Fu) == block.base);

  // Decoded again by the decoder, from an image that ends with the block.
  rxk::RomImage image(block.bytes);
  const auto buffer = std::make_unique<rxk::DecodeBuffer>();
  const rxk::DecodedBlock decoded = rxk::decodeBlock(image, 0, *buffer);
  RXK_FUZZ_CHECK(decoded.size == bytes.size());
  RXK_FUZZ_CHECK(decoded.packedLength == static_cast<std::int64_t>(block.bytes.size()));
  RXK_FUZZ_CHECK(std::equal(bytes.begin(), bytes.end(), buffer->begin()));

  // packBlock proves the same block and hands it back unchanged.
  const rxk::EncodedBlock packed = rxk::packBlock(bytes, options);
  RXK_FUZZ_CHECK(packed.bytes == block.bytes);
  return 0;
}
