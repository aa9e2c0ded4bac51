/*
 * Reads each encoded block back through the decoder as an in-memory image, and hands it out only
 * once size, packed length and bytes agree.
 */
#include "extract/codec/block_pack.h"

#include <algorithm>
#include <memory>

#include "extract/codec/block_decoder.h"
#include "extract/common/io_error.h"
#include "extract/rom/rom_image.h"

namespace rxk {

EncodedBlock packBlock(BlockEncoder& encoder, std::span<const std::uint8_t> data,
                       const EncodeOptions& options) {
  EncodedBlock block = encoder.encode(data, options);
  // On the heap, since a block may unpack to 65,535 bytes.
  const auto buffer = std::make_unique<DecodeBuffer>();
  bool same = false;
  try {
    RomImage image(block.bytes, "<packed block>");
    const DecodedBlock decoded = decodeBlock(image, 0, *buffer);
    // The packed length catches surplus bytes after the last item, which comparing the output
    // alone would miss.
    same = decoded.size == data.size() &&
           decoded.packedLength == static_cast<std::int64_t>(block.bytes.size()) &&
           std::equal(data.begin(), data.end(), buffer->begin());
  } catch (const IoError&) {
    same = false;  // the block ends before its last item
  }
  if (!same) {
    throw EncodeError(EncodeErrorKind::kRoundTripFailed,
                      "the encoded block does not decode to its input (an encoder fault)");
  }
  return block;
}

EncodedBlock packBlock(std::span<const std::uint8_t> data, const EncodeOptions& options) {
  // Its workspace lasts for this call only.
  BlockEncoder encoder;
  return packBlock(encoder, data, options);
}

}  // namespace rxk
