// rxk's own limits on a PNG's chunks (png_chunks.h), on files the input
// describes: an 8 x 8 grey image with runs of ancillary chunks after its
// header and its image data in as many IDAT chunks as asked, so that runs of
// thousands of chunks and chunks that inflate far are easy to reach.
//
// Input: a byte, the IDAT chunks less one (times 512, plus the byte again);
// then records of four bytes: a kind (tEXt, zTXt, compressed iTXt, plain
// iTXt, iCCP, sPLT, an unknown chunk "prVt"), a 16-bit repeat count, and a
// size choice (of the data, or of what a compressed chunk inflates to: a
// few bytes, 1 MiB, 4 MiB and the byte either side). A compressed value is
// deflated zeros, a tiny chunk however far it inflates. Records stop where
// the file would pass 24 MiB.
//
// Checked: checkPngChunks refuses exactly the files that pass a limit,
// counted here on their own, with the message of the first limit passed;
// and a file it lets through is decoded by the codec, whose own limits
// never refuse it.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "extract/common/data_error.h"
#include "png/png_chunks.h"
#include "png/png_codec.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/png_builder.h"

namespace {

using rxk::test::Bytes;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kSizes[] = {1, 7, 300, kMiB - 1, kMiB, kMiB + 1, 4 * kMiB, 4 * kMiB + 1, 0};
constexpr std::size_t kMostFileBytes = 24 * kMiB;

// `size` zero bytes deflated, kept for the next time.
const Bytes& deflatedZeros(std::size_t size) {
  static std::map<std::size_t, Bytes> made;
  Bytes& stream = made[size];
  if (stream.empty()) {
    const Bytes zeros(size, 0);
    uLongf length = compressBound(static_cast<uLong>(size));
    stream.resize(length);
    RXK_FUZZ_CHECK(compress2(stream.data(), &length, zeros.data(), static_cast<uLong>(size), 9) ==
                   Z_OK);
    stream.resize(length);
  }
  return stream;
}

// One chunk, its CRC by zlib (the builder's own, bit by bit, is slow for
// files of millions of chunks).
void appendChunk(Bytes& png, const std::string& type, const Bytes& data) {
  const auto put32 = [&png](std::size_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
      png.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  put32(data.size());
  const std::size_t typeAt = png.size();
  png.insert(png.end(), type.begin(), type.end());
  png.insert(png.end(), data.begin(), data.end());
  put32(crc32(0, png.data() + typeAt, static_cast<uInt>(png.size() - typeAt)));
}

// What checkPngChunks must say of the first limit a file passes.
struct Count {
  std::size_t chunks = 1;  // IHDR
  std::size_t ancillary = 0;
  std::size_t texts = 0;
  std::size_t palettes = 0;
  std::size_t ancillaryBytes = 0;
  std::size_t inflated = 0;
  std::optional<std::string> passed;

  void limit(bool over, const char* message) {
    if (over && !passed) passed = message;
  }
  void chunk() { limit(++chunks > rxk::kMaxPngChunks, "chunks, the most rxk reads"); }
  // `inflates`: what a compressed chunk inflates to; 0 for any other.
  void ancillaryChunk(bool text, bool palette, std::size_t bytes, std::size_t inflates) {
    chunk();
    if (text) limit(++texts > rxk::kMaxPngTextChunks, "text chunks, the most rxk reads");
    if (palette) limit(++palettes > rxk::kMaxPngPaletteChunks, "sPLT chunks, the most rxk reads");
    limit(++ancillary > rxk::kMaxPngAncillaryChunks, "ancillary chunks, the most rxk reads");
    limit(bytes > rxk::kMaxPngAncillaryChunkBytes, "rxk reads of an ancillary chunk");
    ancillaryBytes += bytes;
    limit(ancillaryBytes > rxk::kMaxPngAncillaryBytes, "in all, the most rxk reads");
    limit(inflates > rxk::kMaxPngInflatedChunkBytes, "the most rxk inflates of a chunk");
    inflated += inflates;
    limit(inflated > rxk::kMaxPngInflatedBytes, "in all, the most rxk inflates");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rxk::fuzz::InputReader in(data, size);
  const std::uint8_t split = in.byte();
  const std::size_t idatChunks = std::size_t{split} * 512 + split + 1;

  const Bytes picture = rxk::test::makePng(8, 8, 8, 0, Bytes(8 * 9, 0));
  const std::vector<rxk::test::PngChunk> plain = rxk::test::readPngChunks(picture);
  Bytes png(picture.begin(), picture.begin() + 8);  // the signature
  appendChunk(png, plain[0].type, plain[0].data);
  Count count;
  std::size_t palettes = 0;
  bool profile = false;
  for (std::size_t records = 0; in.rest().size() >= 4 && records < 64; ++records) {
    const unsigned kind = in.byte() % 7;
    const std::size_t repeat = in.u16() % 9000 + 1;
    const std::size_t chosen = kSizes[in.byte() % std::size(kSizes)];
    const bool compressed = kind == 1 || kind == 2 || kind == 4;
    for (std::size_t i = 0; i < repeat; ++i) {
      rxk::test::PngChunk chunk;
      std::string keyword = "k";
      Bytes value;
      if (kind == 4) {
        if (profile) break;  // one colour profile a file
        profile = true;
        keyword = "icc";
      }
      if (compressed)
        value = chosen == 0 ? Bytes{} : deflatedZeros(chosen);
      else if (kind == 5)
        value = Bytes(chosen / 6 * 6 + 6, 9);  // 8-bit entries of 6 bytes
      else
        value = Bytes(chosen, 'v');
      if (kind == 5) keyword = "p" + std::to_string(palettes++);  // each of its own name
      chunk.type = kind == 0   ? "tEXt"
                   : kind == 1 ? "zTXt"
                   : kind <= 3 ? "iTXt"
                   : kind == 4 ? "iCCP"
                   : kind == 5 ? "sPLT"
                               : "prVt";
      if (kind != 6) chunk.data = rxk::test::text(keyword);
      if (kind != 6) chunk.data.push_back(0);
      if (kind == 1 || kind == 4) chunk.data.push_back(0);  // method 0
      if (kind == 2) chunk.data.insert(chunk.data.end(), {1, 0, 0, 0});
      if (kind == 3) chunk.data.insert(chunk.data.end(), {0, 0, 0, 0});
      if (kind == 5) chunk.data.push_back(8);
      chunk.data.insert(chunk.data.end(), value.begin(), value.end());
      if (png.size() + 12 + chunk.data.size() > kMostFileBytes) break;
      count.ancillaryChunk(kind <= 3, kind == 5, chunk.data.size(), compressed ? chosen : 0);
      appendChunk(png, chunk.type, chunk.data);
    }
  }
  // The image data, split as asked (an IDAT of no bytes is one too).
  const Bytes& stream = plain[1].data;
  for (std::size_t i = 0; i < idatChunks; ++i) {
    const std::size_t from = std::min(i, stream.size());
    const std::size_t to = i + 1 == idatChunks ? stream.size() : std::min(i + 1, stream.size());
    appendChunk(png, "IDAT",
                Bytes(stream.begin() + static_cast<std::ptrdiff_t>(from),
                      stream.begin() + static_cast<std::ptrdiff_t>(to)));
    count.chunk();
  }
  appendChunk(png, plain[2].type, plain[2].data);
  count.chunk();

  try {
    rxk::checkPngChunks(png);
    RXK_FUZZ_CHECK(!count.passed);
  } catch (const rxk::DataError& error) {
    RXK_FUZZ_CHECK(count.passed &&
                   std::string(error.what()).find(*count.passed) != std::string::npos);
    return 0;
  }
  // Within rxk's limits, the codec reads it all (empty texts and empty IDAT
  // chunks aside, which a codec may refuse for what they are).
  try {
    const rxk::PngImage image = rxk::decodePng(png);
    RXK_FUZZ_CHECK(image.width == 8 && image.pixels.size() == 64);
  } catch (const rxk::DataError& error) {
    const std::string text = error.what();
    RXK_FUZZ_CHECK(text.find("limit") == std::string::npos);
  }
  return 0;
}
