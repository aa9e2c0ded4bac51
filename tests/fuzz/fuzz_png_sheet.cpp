// Any bytes as a PNG file at the codec's default limits, and as a sheet the
// way `tiles` and `repack` read one: its header checked against the bytes
// kept, its rows turned into tiles a row of tiles at a time.
//
// Input: a format byte (0: the sheet's own; 1 to 7: a tile format), a limit
// byte (even: the largest sheet; odd: a block's 65,535 bytes), then the file.
//
// Checked: decodePng gives an image whose parts agree or a DataError; the
// sheet reader gives a DataError or at most the limit's bytes (and one last
// row of tiles), and where the whole image decodes too, exactly the bytes the
// whole sheet's indices give.
#include <cstdint>
#include <optional>
#include <span>

#include "extract/common/data_error.h"
#include "extract/tiles/palette.h"
#include "extract/tiles/sheet_pixels.h"
#include "extract/tiles/tile_format.h"
#include "png/png_codec.h"
#include "png/png_sheet.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr rxk::TileFormat kFormats[] = {rxk::TileFormat::Planar1, rxk::TileFormat::Planar2,
                                        rxk::TileFormat::Planar3, rxk::TileFormat::Planar4,
                                        rxk::TileFormat::Planar8, rxk::TileFormat::Linear4,
                                        rxk::TileFormat::Linear8};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rxk::fuzz::InputReader in(data, size);
  const std::uint8_t formatByte = in.byte();
  const std::optional<rxk::TileFormat> format =
      formatByte % 8 == 0 ? std::nullopt : std::optional(kFormats[formatByte % 8 - 1]);
  const std::size_t maxBytes = in.byte() % 2 == 0 ? rxk::kMaxSheetBytes : 65535;
  const std::span<const std::uint8_t> png = in.rest();

  std::optional<rxk::PngImage> image;
  try {
    image = rxk::decodePng(png);
    const std::size_t pixels = std::size_t{image->width} * image->height;
    RXK_FUZZ_CHECK(pixels > 0);
    RXK_FUZZ_CHECK(image->indexed ? image->indices.size() == pixels && image->pixels.empty()
                                  : image->pixels.size() == pixels && image->indices.empty());
  } catch (const rxk::DataError&) {
  }

  const auto grey = [](rxk::TileFormat) { return rxk::Palette{}; };
  try {
    const rxk::SheetBytes sheet = rxk::decodeSheetPngWithLoader(png, format, grey, maxBytes);
    if (format) RXK_FUZZ_CHECK(sheet.format == *format);
    RXK_FUZZ_CHECK(sheet.bytes.size() <=
                   maxBytes + std::size_t{rxk::kMaxTilesPerRow} * rxk::tileBytes(sheet.format));
    if (image) {
      std::vector<std::uint8_t> indices = image->indices;
      if (!image->indexed)
        indices = rxk::matchPixelsToPalette(
            image->pixels, image->width, rxk::completePalette({}, rxk::bitsPerPixel(sheet.format)));
      const auto whole =
          rxk::sheetToBytes(indices, image->width, image->height, sheet.format, sheet.bytes.size());
      RXK_FUZZ_CHECK(whole.ok() && whole.value() == sheet.bytes);
    }
  } catch (const rxk::DataError&) {
  }
  return 0;
}
