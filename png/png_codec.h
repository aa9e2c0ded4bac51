// PNG images in memory, both ways, behind one interface with one
// implementation per platform: libspng on Linux (spng_png_codec.cpp), the
// Windows Imaging Component on Windows (wic_png_codec.cpp). Both give the same
// results for the same bytes; the tests run on both.
//
// Every input may be anything: a failure is a DataError with no file attached
// (the caller knows it), never a crash, and nothing beyond the limits below is
// allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "extract/tiles/palette.h"

namespace rxk {

// A tEXt chunk: keyword of 1 to 79 Latin-1 characters, a value of any length.
struct PngText {
  std::string keyword;
  std::string value;
  friend bool operator==(const PngText&, const PngText&) = default;
};

// An image as a PNG file holds it.
struct PngImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Colour type 3: `palette` (its tRNS alpha in `a`, 255 where it has none)
  // and one index a pixel in `indices`, row by row. Otherwise `pixels`, one
  // RGBA colour a pixel, row by row: grey becomes r = g = b, 16-bit channels
  // become their high byte (exact for v = c * 257), and a tRNS colour
  // key gives alpha 0. No gamma or colour profile is applied.
  bool indexed = false;
  // The file's bit depth: 1, 2, 4, 8 or 16.
  unsigned bitDepth = 8;
  std::vector<Rgba> palette;
  std::vector<std::uint8_t> indices;
  std::vector<Rgba> pixels;
  // The file's tEXt chunks, in file order.
  std::vector<PngText> texts;
};

// What a decoder accepts at most; anything larger is refused before memory
// is taken for it.
struct PngLimits {
  std::uint32_t maxWidth = 1u << 16;
  std::uint32_t maxHeight = 1u << 20;
  std::uint64_t maxPixels = std::uint64_t{1} << 26;  // 64 Mi pixels, 256 MiB as RGBA
};

// An indexed image to write.
struct IndexedImageView {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // 1, 2, 4 or 8; every index must be below 2^bitDepth and below the
  // palette's size.
  unsigned bitDepth = 8;
  // 1 to 2^bitDepth colours, written as they are (no tRNS).
  std::span<const Rgb> palette;
  // width * height indices, row by row.
  std::span<const std::uint8_t> indices;
};

// The PNG file of `image`: colour type 3 at its bit depth, its palette, and
// `texts` as tEXt chunks. An image that breaks the rules above is a DataError.
std::vector<std::uint8_t> encodeIndexedPng(const IndexedImageView& image,
                                           std::span<const PngText> texts);

// Whether `bytes` start with the PNG signature.
bool hasPngSignature(std::span<const std::uint8_t> bytes);

// What a PNG file says of its image before any pixel is decoded.
struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool indexed = false;  // colour type 3
  unsigned bitDepth = 8;
  bool interlaced = false;
  std::vector<Rgba> palette;  // colour type 3: as PngImage has it
};

// One decoded row of an image, as PngImage holds its rows: `indices` for an
// indexed image, else `pixels`; the other one empty.
struct PngRow {
  std::uint32_t y = 0;
  std::span<const std::uint8_t> indices;
  std::span<const Rgba> pixels;
};

// Decodes a PNG file row by row, top to bottom: `header` sees the header
// and palette once, before any memory is taken for pixels, and may throw to
// refuse the image; then `row` sees each row, which is valid only during the
// call. Memory stays at a few rows, except for an interlaced image, which
// is decoded whole once `header` has accepted it. Fails as decodePng does.
void decodePngRows(std::span<const std::uint8_t> bytes, const PngLimits& limits,
                   const std::function<void(const PngHeader&)>& header,
                   const std::function<void(const PngRow&)>& row);

// Decodes a whole PNG file. Anything it cannot decode exactly (not a PNG, a
// damaged chunk, a CRC mismatch in any critical chunk, too little image
// data, a file that ends before its IEND chunk, beyond `limits`) is a
// DataError.
PngImage decodePng(std::span<const std::uint8_t> bytes, const PngLimits& limits = {});

}  // namespace rxk
