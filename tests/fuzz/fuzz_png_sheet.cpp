// Any bytes as a PNG file at the codec's default limits, and as a sheet the
// way `tiles` and `repack` read one: its header checked against the bytes
// kept, its rows turned into tiles a row of tiles at a time.
//
// Input: a format byte (low 3 bits 0: the sheet's own; 1 to 7: a tile
// format; bit 3: read with a record's tag of a 4bpp sheet whose palette holds
// black twice, for a sheet without a tag of its own), a limit byte (even: the
// largest sheet; odd: a block's 65,535 bytes), then the file.
//
// Checked: decodePng gives an image whose parts agree or a DataError; the
// sheet reader gives a DataError or at most the limit's bytes (and one last
// row of tiles), the same twice, for indices taken as they are, exactly the
// bytes the whole image's indices give, and, for whole tiles, read again
// with those bytes as the entry's (each pixel's past), the same bytes: an
// unchanged sheet.
#include <algorithm>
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rxk::fuzz::InputReader in(data, size);
  const std::uint8_t formatByte = in.byte();
  const std::optional<rxk::TileFormat> format =
      formatByte % 8 == 0 ? std::nullopt : std::optional(rxk::kTileFormats[formatByte % 8 - 1]);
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

  rxk::SheetReadOptions options;
  options.format = format;
  options.maxBytes = maxBytes;
  if (formatByte & 8) {
    rxk::Palette shared = rxk::makeGreyRamp(16);
    shared[1] = shared[0];
    options.recorded = rxk::SheetTag{"4bpp", 0, shared};
  }
  try {
    const rxk::SheetBytes sheet = rxk::readSheetPng(png, options);
    if (format) RXK_FUZZ_CHECK(sheet.format == *format);
    RXK_FUZZ_CHECK(sheet.bytes.size() <=
                   maxBytes + std::size_t{rxk::kMaxTilesPerRow} * rxk::tileBytes(sheet.format));
    const rxk::SheetBytes again = rxk::readSheetPng(png, options);
    RXK_FUZZ_CHECK(again.bytes == sheet.bytes && again.notes == sheet.notes);
    // Indices taken as they are: what the whole image's indices give.
    const bool asTheyAre =
        std::find(sheet.notes.begin(), sheet.notes.end(),
                  "indices taken as they are: the sheet records no palette") != sheet.notes.end();
    if (image && image->indexed && asTheyAre) {
      const auto whole = rxk::sheetToBytes(image->indices, image->width, image->height,
                                           sheet.format, sheet.bytes.size());
      RXK_FUZZ_CHECK(whole.ok() && whole.value() == sheet.bytes);
    }
    // Read again with those bytes as the entry's: the same (whole tiles: a
    // partial last tile's padding is the entry's 0 only as unpack draws it).
    if (sheet.bytes.size() % rxk::tileBytes(sheet.format) == 0) {
      rxk::SheetReadOptions withPast = options;
      withPast.current = std::span<const std::uint8_t>(sheet.bytes);
      RXK_FUZZ_CHECK(rxk::readSheetPng(png, withPast).bytes == sheet.bytes);
    }
  } catch (const rxk::DataError&) {
  }
  return 0;
}
