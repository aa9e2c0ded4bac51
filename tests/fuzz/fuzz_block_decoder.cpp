// The block decoder on arbitrary bytes at arbitrary offsets.
//
// Input: a fill byte for the decode buffer, a 16-bit offset selector, then
// the image. The decoder must end, stay inside its buffer, and either return
// exactly the header's N bytes (with nothing written from position N on) or
// throw the I/O error of the first read that fails. Its result is compared
// with the reference decoder's over the image, bounds-checked at every read.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "extract/codec/block_decoder.h"
#include "extract/common/io_error.h"
#include "extract/rom/rom_image.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/reference_decoder.h"

namespace {

using rxk::fuzz::InputReader;

// The image as the reference decoder reads it here: every read checked on
// its own against the image's bounds, without RomImage's windows.
class CheckedImage {
 public:
  explicit CheckedImage(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  void readAt(std::int64_t offset, std::uint8_t* dst, std::size_t count) {
    if (offset < 0) throw rxk::IoError::fromCode(rxk::kNegativeSeek);
    const auto size = static_cast<std::int64_t>(bytes_.size());
    if (offset > size || static_cast<std::uint64_t>(size - offset) < count)
      throw rxk::IoError::fromCode(rxk::kReadBeyondEnd);
    std::copy_n(bytes_.begin() + offset, count, dst);
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
};

struct ModelResult {
  int error = 0;                      // 0, or the I/O error code
  std::optional<std::uint16_t> size;  // N, once the whole header was read
  std::int64_t packedLength = 0;      // on success
};

ModelResult modelDecode(const std::vector<std::uint8_t>& image, std::int64_t offset,
                        rxk::DecodeBuffer& buffer) {
  ModelResult result;
  const auto fileSize = static_cast<std::int64_t>(image.size());
  if (offset >= 0 && offset <= fileSize - 4) {
    const auto at = static_cast<std::size_t>(offset);
    result.size = static_cast<std::uint16_t>(image[at + 1] | (image[at + 2] << 8));
  }
  CheckedImage checked(image);
  try {
    result.packedLength = rxk::test::referenceDecodeBlockFrom(checked, offset, buffer).packedLength;
  } catch (const rxk::IoError& error) {
    result.error = error.code();
  }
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
  static const auto expected = std::make_unique<rxk::DecodeBuffer>();
  static const auto buffer = std::make_unique<rxk::DecodeBuffer>();
  expected->fill(fill);
  buffer->fill(fill);
  const ModelResult model = modelDecode(image, offset, *expected);

  rxk::RomImage rom{std::span<const std::uint8_t>(image)};
  try {
    const rxk::DecodedBlock block = rxk::decodeBlock(rom, offset, *buffer);
    RXK_FUZZ_CHECK(model.error == 0);
    RXK_FUZZ_CHECK(model.size && block.size == *model.size);
    RXK_FUZZ_CHECK(block.packedLength == model.packedLength);
    RXK_FUZZ_CHECK(offset + block.packedLength <= static_cast<std::int64_t>(image.size()));
    RXK_FUZZ_CHECK(*buffer == *expected);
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
