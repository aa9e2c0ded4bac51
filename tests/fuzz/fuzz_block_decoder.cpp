// The block decoder on arbitrary bytes at arbitrary offsets.
//
// Input: a fill byte for the decode buffer, a 16-bit offset selector, then
// the image. The decoder must end, stay inside its buffer, and either return
// exactly the header's N bytes (with nothing written from position N on) or
// throw the I/O error of the first read that fails. Its result is compared
// with a direct model of the block format, bounds-checked at every step.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "extract/block_decoder.h"
#include "extract/io_error.h"
#include "extract/rom_image.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using rxk::fuzz::InputReader;

struct ModelResult {
  int error = 0;                      // 0, or the I/O error code
  std::optional<std::uint16_t> size;  // N, once the header was read
  std::int64_t packedLength = 0;      // on success
};

ModelResult beyondEnd(ModelResult result) {
  result.error = rxk::kReadBeyondEnd;
  return result;
}

// The format as documented, one read at a time; the buffer is indexed with
// at(), so the model itself can never go outside it.
ModelResult modelDecode(const std::vector<std::uint8_t>& image, std::int64_t offset,
                        std::vector<std::uint8_t>& buffer) {
  ModelResult result;
  if (offset < 0) {
    result.error = rxk::kNegativeSeek;
    return result;
  }
  const auto fileSize = static_cast<std::int64_t>(image.size());
  auto inside = [&](std::int64_t at, std::int64_t count) {
    return at <= fileSize && fileSize - at >= count;
  };
  auto byteAt = [&](std::int64_t at) { return image.at(static_cast<std::size_t>(at)); };
  if (!inside(offset, 4)) {
    result.error = rxk::kReadBeyondEnd;
    return result;
  }
  const unsigned base = byteAt(offset) & 0x7Fu;
  const unsigned size = byteAt(offset + 1) | (unsigned{byteAt(offset + 2)} << 8);
  result.size = static_cast<std::uint16_t>(size);
  unsigned control = byteAt(offset + 3);
  int bitsLeft = 8;
  std::int64_t at = offset + 4;
  std::size_t out = 0;
  unsigned remaining = size;
  while (remaining > 0) {
    if (bitsLeft == 0) {
      if (!inside(at, 1)) return beyondEnd(result);
      control = byteAt(at++);
      bitsLeft = 8;
    }
    const bool literal = (control & 1u) != 0;
    control >>= 1;
    --bitsLeft;
    if (literal) {
      if (!inside(at, 1)) return beyondEnd(result);
      buffer.at(out++) = byteAt(at++);
      --remaining;
      continue;
    }
    if (!inside(at, 2)) return beyondEnd(result);
    const unsigned word = byteAt(at) | (unsigned{byteAt(at + 1)} << 8);
    at += 2;
    unsigned length = base + (word >> 12);
    if ((word >> 12) == 15) {
      if (!inside(at, 1)) return beyondEnd(result);
      length += byteAt(at++);
    }
    const std::size_t distance = (word & 0x0FFFu) + 1;
    const unsigned count = std::min(length, remaining);
    for (unsigned i = 0; i < count; ++i, ++out)
      buffer.at(out) =
          buffer.at((out + rxk::kDecodeBufferSize - distance) % rxk::kDecodeBufferSize);
    remaining -= count;
  }
  result.packedLength = at - offset;
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader in(data, size);
  const std::uint8_t fill = in.byte();
  const std::uint16_t selector = in.u16();
  const std::span<const std::uint8_t> rest = in.rest();
  const std::vector<std::uint8_t> image(rest.begin(), rest.end());

  // Mostly offsets from a little before the image to a little past its end;
  // two selectors give the extremes.
  std::int64_t offset = static_cast<std::int64_t>(selector % (image.size() + 8)) - 4;
  if (selector == 0xFFFF) offset = std::numeric_limits<std::int64_t>::max();
  if (selector == 0xFFFE) offset = std::numeric_limits<std::int64_t>::min();

  // Kept from run to run, filled afresh: one buffer is much of a run's time.
  static std::vector<std::uint8_t> expected(rxk::kDecodeBufferSize);
  static const auto buffer = std::make_unique<rxk::DecodeBuffer>();
  std::fill(expected.begin(), expected.end(), fill);
  buffer->fill(fill);
  const ModelResult model = modelDecode(image, offset, expected);

  rxk::RomImage rom{std::span<const std::uint8_t>(image)};
  try {
    const rxk::DecodedBlock block = rxk::decodeBlock(rom, offset, *buffer);
    RXK_FUZZ_CHECK(model.error == 0);
    RXK_FUZZ_CHECK(model.size && block.size == *model.size);
    RXK_FUZZ_CHECK(block.packedLength == model.packedLength);
    RXK_FUZZ_CHECK(offset + block.packedLength <= static_cast<std::int64_t>(image.size()));
    RXK_FUZZ_CHECK(std::equal(buffer->begin(), buffer->end(), expected.begin()));
  } catch (const rxk::IoError& error) {
    RXK_FUZZ_CHECK(model.error != 0);
    RXK_FUZZ_CHECK(error.code() == model.error);
    // Whatever part of the block was decoded, nothing from position N on.
    const std::size_t limit = model.size ? *model.size : 0;
    RXK_FUZZ_CHECK(std::all_of(buffer->begin() + static_cast<std::ptrdiff_t>(limit), buffer->end(),
                               [&](std::uint8_t b) { return b == fill; }));
  }
  return 0;
}
