// The PNG codec on Linux: libspng, as the system has it.
#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "extract/common/data_error.h"
#include "png/png_chunks.h"
#include "png/png_codec.h"
#include "png/png_rows.h"

namespace rxk {
namespace {

// The largest chunk and the most chunk data kept in memory that a PNG may
// have: far beyond any sheet's, small enough to be harmless.
constexpr std::size_t kMaxChunkBytes = std::size_t{64} << 20;
constexpr std::size_t kMaxChunkCache = std::size_t{64} << 20;

struct ContextDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

Context makeContext(int flags) {
  Context ctx(spng_ctx_new(flags));
  if (!ctx) throw DataError("out of memory for a PNG codec");
  return ctx;
}

[[noreturn]] void throwSpngError(const char* doing, int rc) {
  throw DataError(std::string(doing) + ": " + spng_strerror(rc));
}

void check(int rc, const char* doing) {
  if (rc != 0) throwSpngError(doing, rc);
}

}  // namespace

std::vector<std::uint8_t> encodeIndexedPng(const IndexedImageView& image,
                                           std::span<const PngText> texts) {
  checkIndexedImage(image);
  const std::vector<std::uint8_t> rows = packIndexRows(image);

  Context ctx = makeContext(SPNG_CTX_ENCODER);
  check(spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1), "PNG encoder");
  // Filters seldom help palette images (PNG's own advice), and cost time.
  check(spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING), "PNG encoder");
  // libspng's default strategy is zlib's for filtered rows, slower on these.
  check(spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_STRATEGY, 0 /* Z_DEFAULT_STRATEGY */),
        "PNG encoder");

  spng_ihdr ihdr{};
  ihdr.width = image.width;
  ihdr.height = image.height;
  ihdr.bit_depth = static_cast<std::uint8_t>(image.bitDepth);
  ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
  check(spng_set_ihdr(ctx.get(), &ihdr), "PNG header");

  spng_plte plte{};
  plte.n_entries = static_cast<std::uint32_t>(image.palette.size());
  for (std::size_t i = 0; i < image.palette.size(); ++i) {
    plte.entries[i].red = image.palette[i].r;
    plte.entries[i].green = image.palette[i].g;
    plte.entries[i].blue = image.palette[i].b;
  }
  check(spng_set_plte(ctx.get(), &plte), "PNG palette");

  std::vector<spng_text> chunks(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const PngText& text = texts[i];
    if (text.keyword.empty() || text.keyword.size() > 79 ||
        text.keyword.find('\0') != std::string::npos)
      throw DataError("PNG text keyword must have 1 to 79 characters");
    std::memcpy(chunks[i].keyword, text.keyword.data(), text.keyword.size());
    chunks[i].type = SPNG_TEXT;
    chunks[i].length = text.value.size();
    // libspng only reads the text; its interface is not const.
    chunks[i].text = const_cast<char*>(text.value.c_str());
  }
  if (!chunks.empty())
    check(spng_set_text(ctx.get(), chunks.data(), static_cast<std::uint32_t>(chunks.size())),
          "PNG text");

  check(spng_encode_image(ctx.get(), rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE),
        "PNG encoder");
  std::size_t size = 0;
  int rc = 0;
  void* buffer = spng_get_png_buffer(ctx.get(), &size, &rc);
  if (buffer == nullptr) throwSpngError("PNG encoder", rc);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::vector<std::uint8_t> png(bytes, bytes + size);
  std::free(buffer);  // the buffer is the caller's, from the C library's malloc
  return png;
}

PngImage decodePng(std::span<const std::uint8_t> bytes, const PngLimits& limits) {
  if (!hasPngSignature(bytes)) throw DataError("not a PNG file");
  Context ctx = makeContext(0);
  check(spng_set_image_limits(ctx.get(), limits.maxWidth, limits.maxHeight), "PNG decoder");
  check(spng_set_chunk_limits(ctx.get(), kMaxChunkBytes, kMaxChunkCache), "PNG decoder");
  check(spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()), "PNG decoder");

  spng_ihdr ihdr{};
  check(spng_get_ihdr(ctx.get(), &ihdr), "PNG header");
  checkImageLimits(ihdr.width, ihdr.height, limits);

  PngImage image;
  image.width = ihdr.width;
  image.height = ihdr.height;
  image.bitDepth = ihdr.bit_depth;
  image.indexed = ihdr.color_type == SPNG_COLOR_TYPE_INDEXED;
  if (image.indexed) {
    spng_plte plte{};
    check(spng_get_plte(ctx.get(), &plte), "PNG palette");
    image.palette.resize(plte.n_entries);
    for (std::uint32_t i = 0; i < plte.n_entries; ++i)
      image.palette[i] =
          Rgba{plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue, 255};
    spng_trns trns{};
    if (spng_get_trns(ctx.get(), &trns) == 0)
      for (std::uint32_t i = 0; i < trns.n_type3_entries && i < plte.n_entries; ++i)
        image.palette[i].a = trns.type3_alpha[i];

    std::size_t size = 0;
    check(spng_decoded_image_size(ctx.get(), SPNG_FMT_PNG, &size), "PNG image");
    std::vector<std::uint8_t> rows(size);
    check(spng_decode_image(ctx.get(), rows.data(), rows.size(), SPNG_FMT_PNG, 0), "PNG image");
    const std::size_t stride = packedRowBytes(ihdr.width, ihdr.bit_depth);
    if (stride * ihdr.height != size) throw DataError("PNG image: unexpected row size");
    image.indices = unpackIndexRows(rows, stride, ihdr.width, ihdr.height, ihdr.bit_depth);
  } else {
    const std::size_t count = std::size_t{ihdr.width} * ihdr.height;
    image.pixels.resize(count);
    if (ihdr.bit_depth == 16) {
      std::vector<std::uint16_t> wide(count * 4);
      check(spng_decode_image(ctx.get(), wide.data(), wide.size() * 2, SPNG_FMT_RGBA16,
                              SPNG_DECODE_TRNS),
            "PNG image");
      for (std::size_t i = 0; i < count; ++i)
        image.pixels[i] = Rgba{narrowChannel16(wide[4 * i]), narrowChannel16(wide[4 * i + 1]),
                               narrowChannel16(wide[4 * i + 2]), narrowChannel16(wide[4 * i + 3])};
    } else {
      std::vector<std::uint8_t> rgba(count * 4);
      check(
          spng_decode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS),
          "PNG image");
      for (std::size_t i = 0; i < count; ++i)
        image.pixels[i] = Rgba{rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], rgba[4 * i + 3]};
    }
  }

  // The text chunks as the Windows build finds them, so that both read the
  // same ones.
  image.texts = findTextChunks(bytes);
  return image;
}

}  // namespace rxk
