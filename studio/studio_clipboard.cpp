// Clips of indices to and from the system clipboard's image forms. The packed
// bitmap is Windows' CF_DIB: a BITMAPINFOHEADER (40 bytes, or a later header
// of 52 to 124 bytes that begins the same way), then for BI_BITFIELDS after
// a 40-byte header three 32-bit colour masks, then the colour table (4 bytes
// a colour: blue, green, red, 0), then the rows, bottom up unless the height
// is negative, each padded to a multiple of 4 bytes. Every number in it is
// little-endian.
#include "studio/studio_clipboard.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <string>

#include "extract/common/data_error.h"
#include "extract/tiles/sheet_pixels.h"
#include "png/png_codec.h"
#include "png/png_rows.h"

namespace rxk::studio {
namespace {

constexpr std::uint32_t kBitmapInfoHeaderSize = 40;
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;

std::uint32_t readU32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
         (std::uint32_t{b[at + 3]} << 24);
}
std::uint16_t readU16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void putU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The clip's colours: `colours` (at most 256), and where they stop short of
// the clip's largest index, the grey ramp of the PNG depth that holds it.
Palette clipColours(const IndexClip& clip, const Palette& colours, unsigned& bitDepth) {
  Palette out(colours.begin(), colours.begin() + static_cast<std::ptrdiff_t>(
                                                     std::min(colours.size(), kMaxPaletteColours)));
  const std::size_t count = std::max<std::size_t>({out.size(), largestIndex(clip) + 1u, 1u});
  bitDepth = count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8;
  const Palette grey = makeGreyRamp(std::size_t{1} << bitDepth);
  for (std::size_t i = out.size(); i < count; ++i) out.push_back(grey[i]);
  return out;
}

void checkClipSize(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) throw DataError("the clipboard's image has no pixels");
  if (width * height > kMaxClipboardPixels)
    throw DataError("the clipboard's image of " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels is larger than a paste takes (" +
                    std::to_string(kMaxClipboardPixels) + " pixels)");
}

void checkFormSize(std::size_t bytes) {
  if (bytes > kMaxClipboardBytes)
    throw DataError("the clipboard's image takes more than " +
                    std::to_string(kMaxClipboardBytes >> 20) + " MiB");
}

IndexClip clipOfSize(std::uint32_t width, std::uint32_t height) {
  static_assert(kMaxClipboardPixels <= INT_MAX, "a side of a clip fits its int");
  checkClipSize(width, height);
  return {static_cast<int>(width), static_cast<int>(height),
          std::vector<std::uint8_t>(std::size_t{width} * height)};
}

IndexClip clipFromPng(std::span<const std::uint8_t> png, const Palette& colours) {
  IndexClip clip;
  PaletteMatcher matcher(colours);
  // The decoders refuse a larger image by its header, before they decode.
  PngLimits limits;
  limits.maxPixels = kMaxClipboardPixels;
  decodePngRows(
      png, limits, [&](const PngHeader& header) { clip = clipOfSize(header.width, header.height); },
      [&](const PngRow& row) {
        std::uint8_t* out = clip.indices.data() + std::size_t{row.y} * std::size_t(clip.width);
        if (!row.indices.empty())
          std::copy(row.indices.begin(), row.indices.end(), out);
        else
          matcher.match(row.pixels, static_cast<std::uint32_t>(clip.width), row.y, out);
      });
  return clip;
}

// One channel of a bitmap's pixel through its mask, widened to 8 bits by
// repeating its bits (5 bits c become (c << 3) | (c >> 2), as 15-bit colours
// do) or narrowed to its top 8.
struct Channel {
  unsigned shift = 0;
  int bits = 0;  // 0: no mask
  explicit Channel(std::uint32_t mask) {
    if (mask == 0) return;
    shift = static_cast<unsigned>(std::countr_zero(mask));
    bits = std::popcount(mask);
    if (std::countl_zero(mask) + bits + static_cast<int>(shift) != 32)
      throw DataError("the clipboard's bitmap has a colour mask that is not one run of bits");
  }
  std::uint8_t of(std::uint32_t pixel, std::uint8_t none) const {
    if (bits == 0) return none;
    const unsigned v = (pixel >> shift) & ((bits == 32 ? 0u : (1u << bits)) - 1u);
    if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
    unsigned out = 0;
    for (int s = 8 - bits; s > -bits; s -= bits) out |= s >= 0 ? v << s : v >> -s;
    return static_cast<std::uint8_t>(out);
  }
};

IndexClip clipFromBitmap(std::span<const std::uint8_t> dib, const Palette& colours) {
  if (dib.size() < kBitmapInfoHeaderSize)
    throw DataError("the clipboard's bitmap is shorter than its header");
  const std::uint32_t headerSize = readU32(dib, 0);
  // BITMAPINFOHEADER and the later headers (the V2 and V3 ones of 52 and 56
  // bytes, V4, V5), each the one before with fields added at its end.
  constexpr std::uint32_t kHeaderSizes[] = {40, 52, 56, 108, 124};
  if (std::find(std::begin(kHeaderSizes), std::end(kHeaderSizes), headerSize) ==
          std::end(kHeaderSizes) ||
      headerSize > dib.size())
    throw DataError("the clipboard's bitmap has a header of " + std::to_string(headerSize) +
                    " bytes, not one the studio reads");
  const auto width = static_cast<std::int32_t>(readU32(dib, 4));
  const auto height = static_cast<std::int32_t>(readU32(dib, 8));
  const unsigned bitCount = readU16(dib, 14);
  const std::uint32_t compression = readU32(dib, 16);
  const std::uint32_t coloursUsed = readU32(dib, 32);
  if (width <= 0 || height == 0 || height == INT32_MIN)
    throw DataError("the clipboard's bitmap of " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels has no pixels");
  const bool topDown = height < 0;
  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(topDown ? -static_cast<std::int64_t>(height) : height);
  checkClipSize(w, h);
  const bool indexed = bitCount == 1 || bitCount == 4 || bitCount == 8;
  if (!indexed && bitCount != 16 && bitCount != 24 && bitCount != 32)
    throw DataError("the clipboard's bitmap has " + std::to_string(bitCount) +
                    " bits a pixel, not one the studio reads");
  const bool bitfields = compression == kBiBitfields && (bitCount == 16 || bitCount == 32);
  if (compression != kBiRgb && !bitfields)
    throw DataError("the clipboard's bitmap is compressed (compression " +
                    std::to_string(compression) + "), which the studio does not read");
  std::size_t at = headerSize;
  std::uint32_t masks[4] = {bitCount == 16 ? 0x7C00u : 0xFF0000u, bitCount == 16 ? 0x3E0u : 0xFF00u,
                            bitCount == 16 ? 0x1Fu : 0xFFu, 0};
  if (bitfields) {
    if (headerSize == kBitmapInfoHeaderSize) {
      if (dib.size() - at < 12) throw DataError("the clipboard's bitmap ends in its colour masks");
      at += 12;
    }
    for (std::size_t i = 0; i < 3; ++i) masks[i] = readU32(dib, kBitmapInfoHeaderSize + 4 * i);
  }
  // Alpha, where the header has room for its mask; without bit fields the
  // fourth byte of a 32-bit pixel means nothing (programs leave it 0).
  if (bitfields && headerSize >= 56) masks[3] = readU32(dib, 52);
  if (coloursUsed > kMaxPaletteColours || (indexed && coloursUsed > (1u << bitCount)))
    throw DataError("the clipboard's bitmap has a colour table of " + std::to_string(coloursUsed) +
                    " colours");
  const std::size_t tableColours = coloursUsed != 0 ? coloursUsed : indexed ? 1u << bitCount : 0u;
  const std::uint64_t stride = (std::uint64_t{w} * bitCount + 31) / 32 * 4;
  if (dib.size() - at < tableColours * 4 || (dib.size() - at - tableColours * 4) / stride < h)
    throw DataError("the clipboard's bitmap ends before its last row");
  at += tableColours * 4;

  IndexClip clip = clipOfSize(w, h);
  const Channel channels[4] = {Channel(masks[0]), Channel(masks[1]), Channel(masks[2]),
                               Channel(masks[3])};
  PaletteMatcher matcher(colours);
  std::vector<Rgba> pixels(indexed ? 0 : w);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = dib.data() + at + stride * (topDown ? y : h - 1 - y);
    std::uint8_t* out = clip.indices.data() + std::size_t{y} * w;
    if (indexed) {
      unpackIndexRow(row, w, bitCount, out);
      continue;
    }
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* p = row + std::size_t{x} * (bitCount / 8);
      const std::uint32_t v = bitCount == 16   ? std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8)
                              : bitCount == 24 ? std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                                                     (std::uint32_t{p[2]} << 16)
                                               : readU32(std::span(p, 4), 0);
      pixels[x] = {channels[0].of(v, 0), channels[1].of(v, 0), channels[2].of(v, 0),
                   channels[3].of(v, 255)};
    }
    matcher.match(pixels, w, y, out);
  }
  return clip;
}

}  // namespace

std::vector<std::uint8_t> encodeClipBitmap(const IndexClip& clip, const Palette& colours) {
  unsigned depth = 8;
  const Palette palette = clipColours(clip, colours, depth);
  const auto w = static_cast<std::uint32_t>(clip.width);
  const auto h = static_cast<std::uint32_t>(clip.height);
  const std::uint32_t stride = (w + 3) / 4 * 4;
  std::vector<std::uint8_t> out;
  out.reserve(kBitmapInfoHeaderSize + palette.size() * 4 + std::size_t{stride} * h);
  putU32(out, kBitmapInfoHeaderSize);
  putU32(out, w);
  putU32(out, h);  // positive: bottom up, as every reader takes
  putU16(out, 1);  // planes
  putU16(out, 8);  // bits a pixel
  putU32(out, kBiRgb);
  putU32(out, stride * h);
  putU32(out, 2835);  // 72 dots an inch, as pixels a metre
  putU32(out, 2835);
  putU32(out, static_cast<std::uint32_t>(palette.size()));
  putU32(out, 0);  // every colour counts
  for (const Rgb& c : palette) out.insert(out.end(), {c.b, c.g, c.r, 0});
  for (std::uint32_t y = h; y-- > 0;) {
    const auto row = clip.indices.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * w);
    out.insert(out.end(), row, row + w);
    out.resize(out.size() + (stride - w), 0);
  }
  return out;
}

ClipboardImage clipboardImageOf(const IndexClip& clip, const Palette& colours) {
  if (clip.width <= 0 || clip.height <= 0 ||
      clip.indices.size() != std::size_t(clip.width) * std::size_t(clip.height))
    throw DataError("nothing to copy: the selection has no pixels");
  unsigned depth = 8;
  const Palette palette = clipColours(clip, colours, depth);
  ClipboardImage image;
  image.png =
      encodeIndexedPng({static_cast<std::uint32_t>(clip.width),
                        static_cast<std::uint32_t>(clip.height), depth, palette, clip.indices},
                       {});
  image.dib = encodeClipBitmap(clip, colours);
  return image;
}

IndexClip clipFromClipboardImage(const ClipboardImage& image, const Palette& colours,
                                 unsigned maxIndex) {
  IndexClip clip;
  if (!image.png.empty()) {
    checkFormSize(image.png.size());
    clip = clipFromPng(image.png, colours);
  } else if (!image.dib.empty()) {
    checkFormSize(image.dib.size());
    clip = clipFromBitmap(image.dib, colours);
  } else {
    checkClipSize(image.width, image.height);
    if (image.pixels.size() != std::size_t{image.width} * image.height)
      throw DataError("the clipboard's image does not hold its pixels");
    clip = clipFromImage(image.pixels, static_cast<int>(image.width),
                         static_cast<int>(image.height), colours);
  }
  checkClipFits(clip, maxIndex);
  return clip;
}

}  // namespace rxk::studio
