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

// libspng's own limits, set beyond rxk's (png_chunks.h), which checkPngChunks
// applies first: they are never what refuses a file. libspng keeps what it
// reads of the ancillary chunks, up to its cache limit: each one's data,
// what it makes of it (sPLT entries take at most twice their bytes), what
// the compressed ones inflate to (into a buffer that doubles: twice that
// for one), and some for each chunk. Its chunk size limit, which may not
// pass the cache's, bounds the ancillary chunks only (IDAT is streamed).
constexpr std::size_t kSpngChunkCache = 2 * kMaxPngAncillaryBytes + 2 * kMaxPngInflatedBytes +
                                        kMaxPngAncillaryChunks * 1024 + (std::size_t{8} << 20);
constexpr std::size_t kSpngChunkBytes = kSpngChunkCache;
static_assert(kSpngChunkBytes >= kMaxPngAncillaryChunkBytes &&
              kSpngChunkBytes >= 2 * kMaxPngInflatedChunkBytes);
// The chunks libspng 0.7 keeps, at most (its text chunks, sPLT and eXIf
// together), a number it does not let be changed.
constexpr std::size_t kSpngKeptChunks = 1000;
static_assert(kMaxPngTextChunks + kMaxPngPaletteChunks + 1 < kSpngKeptChunks);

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

void decodePngRows(std::span<const std::uint8_t> bytes, const PngLimits& limits,
                   const std::function<void(const PngHeader&)>& header,
                   const std::function<void(const PngRow&)>& row) {
  if (!hasPngSignature(bytes)) throw DataError("not a PNG file");
  // rxk's own limits, before libspng's; and libspng stops reading at the end
  // of the image data: the rest of the file, its last CRCs and IEND, are
  // checked here, as on Windows.
  checkPngChunks(bytes);
  Context ctx = makeContext(0);
  check(spng_set_image_limits(ctx.get(), limits.maxWidth, limits.maxHeight), "PNG decoder");
  check(spng_set_chunk_limits(ctx.get(), kSpngChunkBytes, kSpngChunkCache), "PNG decoder");
  check(spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()), "PNG decoder");

  spng_ihdr ihdr{};
  check(spng_get_ihdr(ctx.get(), &ihdr), "PNG header");
  checkImageLimits(ihdr.width, ihdr.height, limits);

  PngHeader info;
  info.width = ihdr.width;
  info.height = ihdr.height;
  info.bitDepth = ihdr.bit_depth;
  info.indexed = ihdr.color_type == SPNG_COLOR_TYPE_INDEXED;
  info.interlaced = ihdr.interlace_method != 0;
  if (info.indexed) {
    spng_plte plte{};
    check(spng_get_plte(ctx.get(), &plte), "PNG palette");
    info.palette.resize(plte.n_entries);
    for (std::uint32_t i = 0; i < plte.n_entries; ++i)
      info.palette[i] = Rgba{plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue, 255};
    spng_trns trns{};
    if (spng_get_trns(ctx.get(), &trns) == 0)
      for (std::uint32_t i = 0; i < trns.n_type3_entries && i < plte.n_entries; ++i)
        info.palette[i].a = trns.type3_alpha[i];
  }
  header(info);

  // Indexed rows as the file packs them; any other as RGBA, 16-bit channels
  // when the file has them.
  const bool wide = !info.indexed && ihdr.bit_depth == 16;
  const int format = info.indexed ? SPNG_FMT_PNG : wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
  const int flags = info.indexed ? 0 : SPNG_DECODE_TRNS;
  std::size_t size = 0;
  check(spng_decoded_image_size(ctx.get(), format, &size), "PNG image");
  const std::size_t stride = info.indexed ? packedRowBytes(ihdr.width, ihdr.bit_depth)
                                          : std::size_t{ihdr.width} * (wide ? 8 : 4);
  if (stride * ihdr.height != size) throw DataError("PNG image: unexpected row size");

  std::vector<std::uint8_t> indices;
  std::vector<Rgba> pixels;
  if (info.indexed)
    indices.resize(ihdr.width);
  else
    pixels.resize(ihdr.width);
  // One row of the file's own bytes to the row handed on.
  auto deliver = [&](std::uint32_t y, const std::uint8_t* raw) {
    if (info.indexed) {
      unpackIndexRow(raw, ihdr.width, ihdr.bit_depth, indices.data());
    } else if (wide) {
      for (std::size_t x = 0; x < pixels.size(); ++x) {
        const std::uint8_t* p = raw + 8 * x;  // host byte order, as libspng gives it
        std::uint16_t c[4];
        std::memcpy(c, p, sizeof c);
        pixels[x] = Rgba{narrowChannel16(c[0]), narrowChannel16(c[1]), narrowChannel16(c[2]),
                         narrowChannel16(c[3])};
      }
    } else {
      for (std::size_t x = 0; x < pixels.size(); ++x)
        pixels[x] = Rgba{raw[4 * x], raw[4 * x + 1], raw[4 * x + 2], raw[4 * x + 3]};
    }
    row(PngRow{y, indices, pixels});
  };

  if (info.interlaced) {
    // The passes fill the whole image: decoded whole, then handed on.
    std::vector<std::uint8_t> image(size);
    check(spng_decode_image(ctx.get(), image.data(), image.size(), format, flags), "PNG image");
    for (std::uint32_t y = 0; y < ihdr.height; ++y) deliver(y, image.data() + y * stride);
    return;
  }
  check(spng_decode_image(ctx.get(), nullptr, 0, format, flags | SPNG_DECODE_PROGRESSIVE),
        "PNG image");
  std::vector<std::uint8_t> raw(stride);
  for (std::uint32_t y = 0; y < ihdr.height; ++y) {
    const int rc = spng_decode_row(ctx.get(), raw.data(), raw.size());
    // The last row comes with the end of the image.
    if (rc != 0 && !(rc == SPNG_EOI && y + 1 == ihdr.height)) throwSpngError("PNG image", rc);
    deliver(y, raw.data());
  }
}

}  // namespace rxk
