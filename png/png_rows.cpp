/*
 * Checks images before they are written, converts between one index per byte and packed rows, and
 * builds a whole image from decoded rows. An image to write must pass checkIndexedImage before
 * packIndexRows, which packs the indices without masking them. In the other direction a codec's
 * decodePngRows tests the header with checkImageLimits and unpacks indexed rows, and decodePng
 * collects them through two callbacks. No state is kept between calls.
 */
#include "png/png_rows.h"

#include <algorithm>
#include <array>
#include <string>

#include "extract/common/data_error.h"
#include "png/png_chunks.h"

namespace rxk {

std::size_t packedRowBytes(std::uint32_t width, unsigned bitDepth) {
  // The width is widened before the multiplication, and adding 7 rounds up to a whole byte: 5
  // pixels at 2 bits are 10 bits, (10 + 7) / 8 = 2 bytes.
  return (std::size_t{width} * bitDepth + 7) / 8;
}

void checkIndexedImage(const IndexedImageView& image) {
  const unsigned depth = image.bitDepth;
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8)
    throw DataError("indexed PNG of bit depth " + std::to_string(depth) + ": 1, 2, 4 or 8 only");
  if (image.width == 0 || image.height == 0) throw DataError("PNG image with no pixels");
  // At depth 4 this allows 1 to 16 colours. With the index check below it also means that each
  // index fits in `depth` bits.
  if (image.palette.empty() || image.palette.size() > (std::size_t{1} << depth))
    throw DataError("palette of " + std::to_string(image.palette.size()) + " colours for " +
                    std::to_string(depth) + " bits a pixel");
  // Dividing avoids a width * height product that could overflow, and the zero check above keeps
  // the divisor valid. Both tests are needed: 7 indices for 3 x 2 pixels give 7 / 3 = 2, the right
  // height, and only the remainder 1 refuses them.
  if (image.indices.size() / image.width != image.height || image.indices.size() % image.width != 0)
    throw DataError("image of " + std::to_string(image.width) + " x " +
                    std::to_string(image.height) + " pixels given " +
                    std::to_string(image.indices.size()) + " indices");
  for (std::size_t i = 0; i < image.indices.size(); ++i)
    if (image.indices[i] >= image.palette.size())
      throw DataError("pixel (" + std::to_string(i % image.width) + ", " +
                      std::to_string(i / image.width) + "): index " +
                      std::to_string(image.indices[i]) + " beyond the palette of " +
                      std::to_string(image.palette.size()));
}

std::vector<std::uint8_t> packIndexRows(const IndexedImageView& image) {
  const unsigned depth = image.bitDepth;
  const std::size_t stride = packedRowBytes(image.width, depth);
  std::vector<std::uint8_t> packed(stride * image.height);
  // At 8 bits the stride equals the width, so the packed rows are the indices unchanged.
  if (depth == 8) {
    std::copy(image.indices.begin(), image.indices.end(), packed.begin());
    return packed;
  }
  // Whole output bytes first (no shift per pixel to work out), then the
  // row's last, partial byte.
  const unsigned perByte = 8 / depth;
  const std::size_t whole = image.width / perByte;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* in = image.indices.data() + std::size_t{y} * image.width;
    std::uint8_t* out = packed.data() + y * stride;
    for (std::size_t i = 0; i < whole; ++i, in += perByte) {
      unsigned byte = 0;
      // Earlier pixels move up as later ones come in: at depth 2, indices 1, 2, 3, 0 become 0x6C.
      // An index too large for the depth would spill into its neighbour's bits.
      for (unsigned k = 0; k < perByte; ++k) byte = (byte << depth) | in[k];
      out[i] = static_cast<std::uint8_t>(byte);
    }
    const unsigned left = image.width % perByte;
    if (left != 0) {
      unsigned byte = 0;
      for (unsigned k = 0; k < left; ++k) byte = (byte << depth) | in[k];
      // The remaining pixels are moved to the top of the byte and the unused low bits stay zero:
      // one last index 3 at depth 2 is shifted by 2 * 3 to 0xC0.
      out[whole] = static_cast<std::uint8_t>(byte << (depth * (perByte - left)));
    }
  }
  return packed;
}

void unpackIndexRow(const std::uint8_t* packed, std::uint32_t width, unsigned bitDepth,
                    std::uint8_t* out) {
  const unsigned perByte = 8 / bitDepth;
  const unsigned mask = (1u << bitDepth) - 1;
  for (std::uint32_t x = 0; x < width; ++x) {
    // At depth 2, pixels 0 to 3 of a byte use shifts 6, 4, 2 and 0, and pixel 4 starts again at 6
    // in the next byte. At depth 8 the shift is 0.
    const unsigned shift = 8 - bitDepth * (x % perByte + 1);
    out[x] = static_cast<std::uint8_t>((packed[x / perByte] >> shift) & mask);
  }
}

std::vector<std::uint8_t> unpackIndexRows(std::span<const std::uint8_t> packed, std::size_t stride,
                                          std::uint32_t width, std::uint32_t height,
                                          unsigned bitDepth) {
  std::vector<std::uint8_t> indices(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y)
    unpackIndexRow(packed.data() + y * stride, width, bitDepth,
                   indices.data() + std::size_t{y} * width);
  return indices;
}

void checkImageLimits(std::uint32_t width, std::uint32_t height, const PngLimits& limits) {
  if (width == 0 || height == 0) throw DataError("PNG image with no pixels");
  // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass the pixel
  // limit.
  if (width > limits.maxWidth || height > limits.maxHeight ||
      std::uint64_t{width} * height > limits.maxPixels)
    throw DataError("PNG image of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels: larger than rxk reads");
}

bool hasPngSignature(std::span<const std::uint8_t> bytes) {
  static constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P',  'N',  'G',
                                                             '\r', '\n', 0x1A, '\n'};
  // The size is tested first, so a shorter input is never read past its end.
  return bytes.size() >= kSignature.size() &&
         std::equal(kSignature.begin(), kSignature.end(), bytes.begin());
}

// Both codecs decode row by row; the whole image is the rows one after
// another, and the text chunks are found in the file's own chunk list, so
// that both builds read the same ones.
PngImage decodePng(std::span<const std::uint8_t> bytes, const PngLimits& limits) {
  PngImage image;
  decodePngRows(
      bytes, limits,
      [&](const PngHeader& header) {
        image.width = header.width;
        image.height = header.height;
        image.bitDepth = header.bitDepth;
        image.indexed = header.indexed;
        image.palette = header.palette;
        const std::size_t count = std::size_t{header.width} * header.height;
        if (header.indexed)
          image.indices.reserve(count);
        else
          image.pixels.reserve(count);
      },
      [&](const PngRow& row) {
        // One of the row's two spans is empty, so both inserts can run without asking which kind
        // of image it is. The data must be copied here, as the spans end with the call.
        image.indices.insert(image.indices.end(), row.indices.begin(), row.indices.end());
        image.pixels.insert(image.pixels.end(), row.pixels.begin(), row.pixels.end());
      });
  image.texts = findTextChunks(bytes);
  return image;
}

}  // namespace rxk
