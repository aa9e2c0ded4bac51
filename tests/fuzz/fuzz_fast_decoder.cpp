// The fast block decoder, on both of its paths, against the plain reference
// decoder, block after block through one image read from a file in pieces.
//
// Input: a fill byte for the decode buffer, a byte placing the block data
// shortly before the end of the image's first read window, a byte choosing
// how many blocks to decode, a 16-bit offset into the data per block, then
// the data. The image is zeros up to the data; a first empty block at
// offset 0 makes the window start there, so blocks near its end make the
// decoder refill in the middle of a block. Both decoders share nothing but
// the input; they must give the same size, packed length and error, and the
// same whole buffer when they succeed; a failed block leaves positions from
// N on as they were.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extract/codec/block_decoder.h"
#include "extract/common/io_error.h"
#include "extract/rom/file_services.h"
#include "extract/rom/rom_image.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/reference_decoder.h"

namespace {

using rxk::fuzz::InputReader;

// A file held in memory, read through the same RomImage code as a file on
// disk: in windows, refilled on demand.
class MemoryFiles final : public rxk::FileServices {
 public:
  explicit MemoryFiles(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::unique_ptr<rxk::RomFile> openRom(const std::string&) override {
    return std::make_unique<File>(bytes_);
  }
  void createDirectory(const std::string&) override {}
  void writeFile(const std::string&, std::span<const std::uint8_t>,
                 const rxk::WriteOptions&) override {}

 private:
  class File final : public rxk::RomFile {
   public:
    explicit File(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    std::size_t readAt(std::int64_t offset, std::uint8_t* dst, std::size_t count) override {
      const auto at = static_cast<std::size_t>(offset);
      if (at >= bytes_.size()) return 0;
      const std::size_t n = std::min(count, bytes_.size() - at);
      std::memcpy(dst, bytes_.data() + at, n);
      return n;
    }

   private:
    const std::vector<std::uint8_t>& bytes_;
  };
  const std::vector<std::uint8_t>& bytes_;
};

struct Outcome {
  std::optional<rxk::DecodedBlock> block;
  int error = 0;
};

template <typename Decode>
Outcome run(Decode decode, rxk::RomImage& rom, std::int64_t offset, rxk::DecodeBuffer& buffer) {
  Outcome outcome;
  try {
    outcome.block = decode(rom, offset, buffer);
  } catch (const rxk::IoError& error) {
    outcome.error = error.code();
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 17)) return 0;  // a largest block and more
  InputReader in(data, size);
  const std::uint8_t fill = in.byte();
  const std::size_t before = in.byte();  // data starts this far before the window's end
  const int blocks = 1 + in.byte() % 4;
  std::vector<std::uint16_t> offsets;
  for (int i = 0; i < blocks; ++i) offsets.push_back(in.u16());
  const std::span<const std::uint8_t> rest = in.rest();

  const std::size_t dataStart = rxk::RomImage::kReadCacheSize - before;
  static std::vector<std::uint8_t> image;
  image.assign(dataStart, 0);
  image.insert(image.end(), rest.begin(), rest.end());

  for (const rxk::DecoderPath path : {rxk::DecoderPath::kFastest, rxk::DecoderPath::kPortable}) {
    const auto decode = [path](rxk::RomImage& rom, std::int64_t at, rxk::DecodeBuffer& buffer) {
      return rxk::decodeBlock(rom, at, buffer, path);
    };
    MemoryFiles files(image);
    rxk::RomImage windowed(files, "windowed");
    rxk::RomImage whole{std::span<const std::uint8_t>(image)};
    static const auto fast = std::make_unique<rxk::DecodeBuffer>();
    static const auto plain = std::make_unique<rxk::DecodeBuffer>();
    fast->fill(fill);
    plain->fill(fill);

    // The empty block at 0 starts the window there.
    RXK_FUZZ_CHECK(decode(windowed, 0, *fast).size == 0);
    for (const std::uint16_t selector : offsets) {
      const auto offset = static_cast<std::int64_t>(dataStart + selector % (rest.size() + 4));
      const std::optional<std::uint16_t> headerSize =
          offset + 3 <= static_cast<std::int64_t>(image.size())
              ? std::optional<std::uint16_t>(
                    static_cast<std::uint16_t>(image[static_cast<std::size_t>(offset) + 1] |
                                               (image[static_cast<std::size_t>(offset) + 2] << 8)))
              : std::nullopt;
      const rxk::DecodeBuffer fastBefore = *fast;
      const rxk::DecodeBuffer plainBefore = *plain;
      const Outcome f = run(decode, windowed, offset, *fast);
      const Outcome p = run(rxk::test::referenceDecodeBlock, whole, offset, *plain);
      RXK_FUZZ_CHECK(f.error == p.error);
      RXK_FUZZ_CHECK(f.block.has_value() == p.block.has_value());
      if (f.block) {
        RXK_FUZZ_CHECK(f.block->size == p.block->size);
        RXK_FUZZ_CHECK(f.block->packedLength == p.block->packedLength);
        RXK_FUZZ_CHECK(*fast == *plain);
      } else {
        // Abandoned: from N on (or everywhere, without a header) as before.
        const std::size_t keep = headerSize ? *headerSize : 0;
        RXK_FUZZ_CHECK(std::equal(fast->begin() + static_cast<std::ptrdiff_t>(keep), fast->end(),
                                  fastBefore.begin() + static_cast<std::ptrdiff_t>(keep)));
        RXK_FUZZ_CHECK(std::equal(plain->begin() + static_cast<std::ptrdiff_t>(keep), plain->end(),
                                  plainBefore.begin() + static_cast<std::ptrdiff_t>(keep)));
        // The two buffers differ now below N; go on from the same state.
        *fast = *plain;
      }
    }
  }
  return 0;
}
