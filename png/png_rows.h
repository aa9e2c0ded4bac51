// What both PNG codecs share: the checks on an image to write and the packing
// of palette indices into rows of 1, 2, 4 or 8 bits a pixel, leftmost pixel
// in the most significant bits (as PNG and the Windows Imaging Component keep
// them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "png/png_codec.h"

namespace rxk {

// The bytes of one packed row of `width` pixels.
std::size_t packedRowBytes(std::uint32_t width, unsigned bitDepth);

// Throws DataError unless `image` can be written as it is (see
// IndexedImageView).
void checkIndexedImage(const IndexedImageView& image);

// The indices packed into rows of packedRowBytes() each, without gaps.
std::vector<std::uint8_t> packIndexRows(const IndexedImageView& image);

// The `width` indices of one packed row into `out`.
void unpackIndexRow(const std::uint8_t* packed, std::uint32_t width, unsigned bitDepth,
                    std::uint8_t* out);

// The indices of rows `stride` bytes apart in `packed`, row by row.
std::vector<std::uint8_t> unpackIndexRows(std::span<const std::uint8_t> packed, std::size_t stride,
                                          std::uint32_t width, std::uint32_t height,
                                          unsigned bitDepth);

// A 16-bit channel as 8 bits: its high byte, as the Windows Imaging
// Component narrows it (exact for v = c * 257, the widening of c).
inline std::uint8_t narrowChannel16(std::uint16_t v) {
  return static_cast<std::uint8_t>(v >> 8);
}

// Throws DataError when a `width` x `height` image is beyond `limits`.
void checkImageLimits(std::uint32_t width, std::uint32_t height, const PngLimits& limits);

}  // namespace rxk
