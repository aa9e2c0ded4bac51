// The PNG reader on any bytes: it fails with a DataError or gives an image
// whose parts agree with each other (a pixel or an index for every pixel,
// indices inside the bit depth). An image that makes a tile sheet gives bytes
// that make the same sheet again and come back unchanged.
#include <cstdint>
#include <span>
#include <vector>

#include "extract/common/data_error.h"
#include "extract/tiles/tile_format.h"
#include "png/png_codec.h"
#include "png/png_sheet.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  rxk::PngLimits limits;  // small, so that every input runs fast
  limits.maxWidth = 1024;
  limits.maxHeight = 1024;
  limits.maxPixels = 1u << 16;
  rxk::PngImage image;
  try {
    image = rxk::decodePng(bytes, limits);
  } catch (const rxk::DataError&) {
    return 0;
  }
  const std::size_t pixels = std::size_t{image.width} * image.height;
  RXK_FUZZ_CHECK(pixels > 0 && pixels <= limits.maxPixels);
  if (image.indexed) {
    RXK_FUZZ_CHECK(image.indices.size() == pixels && image.pixels.empty());
    RXK_FUZZ_CHECK(image.palette.size() <= 256);
    for (const std::uint8_t index : image.indices) RXK_FUZZ_CHECK(index < (1u << image.bitDepth));
  } else {
    RXK_FUZZ_CHECK(image.pixels.size() == pixels && image.indices.empty());
  }

  // Tiles from the image, with the palette the image has (or the grey ramp).
  rxk::SheetBytes sheet;
  try {
    sheet = rxk::decodeSheetPng(bytes, std::nullopt, {});
  } catch (const rxk::DataError&) {
    return 0;
  }
  const std::vector<std::uint8_t> again =
      rxk::encodeSheetPng(sheet.bytes, sheet.format, image.width / rxk::kTileSide, {});
  const rxk::SheetBytes back = rxk::decodeSheetPng(again, std::nullopt, {});
  RXK_FUZZ_CHECK(back.format == sheet.format);
  RXK_FUZZ_CHECK(back.bytes == sheet.bytes);
  return 0;
}
