#include "png/png_sheet.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "extract/common/data_error.h"
#include "extract/tiles/sheet_pixels.h"
#include "png/png_codec.h"

namespace rxk {

namespace {

// A tile conversion's refusal as the DataError it is here, with its code:
// the codes 410 on follow TileErrorKind's order.
DataError sheetError(const TileError& error, TileFormat format) {
  static_assert(static_cast<int>(TileErrorKind::kIndexOutOfRange) ==
                kIndexOutOfRange - kTilesPerRowOutOfRange);
  const auto code = static_cast<ErrorCode>(kTilesPerRowOutOfRange + static_cast<int>(error.kind));
  return DataError(code, tileErrorText(error, format));
}

}  // namespace

unsigned sheetBitDepth(TileFormat format) {
  const unsigned bits = bitsPerPixel(format);
  return bits == 3 ? 8 : bits;
}

std::vector<std::uint8_t> encodeSheetPng(std::span<const std::uint8_t> bytes, TileFormat format,
                                         unsigned tilesPerRow, const Palette& colours) {
  const Palette palette = completePalette(colours, bitsPerPixel(format));
  TileResult<Sheet> sheet = bytesToSheet(bytes, format, tilesPerRow);
  if (!sheet) throw sheetError(sheet.error(), format);
  const SheetTag tag{std::string(tileFormatName(format)), bytes.size()};
  const PngText text{std::string(kSheetTextKeyword), formatSheetTag(tag)};
  const Sheet& s = sheet.value();
  return encodeIndexedPng(
      IndexedImageView{s.size.width, s.size.height, sheetBitDepth(format), palette, s.indices},
      {&text, 1});
}

SheetBytes decodeSheetPng(std::span<const std::uint8_t> png, std::optional<TileFormat> format,
                          const Palette& colours) {
  return decodeSheetPngWithLoader(png, format, [&colours](TileFormat) { return colours; });
}

SheetBytes decodeSheetPngWithLoader(std::span<const std::uint8_t> png,
                                    std::optional<TileFormat> format,
                                    const std::function<Palette(TileFormat)>& loadColours) {
  const PngImage image = decodePng(png);
  checkSheetSize(image.width, image.height);

  std::optional<SheetTag> tag;
  for (const PngText& text : image.texts)
    if (text.keyword == kSheetTextKeyword && (tag = parseSheetTag(text.value))) break;
  std::optional<TileFormat> tagFormat;
  if (tag) {
    tagFormat = parseTileFormat(tag->format);
    if (!tagFormat && !format)
      throw DataError("the sheet's text names an unknown tile format \"" + tag->format + "\"");
  }
  SheetBytes result;
  result.format = format ? *format : tagFormat ? *tagFormat : kDefaultTileFormat;
  const std::size_t byteCount =
      tag && tagFormat == result.format
          ? static_cast<std::size_t>(std::min<std::uint64_t>(tag->byteCount, SIZE_MAX))
          : sheetCapacity(image.width, image.height, result.format);

  std::vector<std::uint8_t> matched;
  if (!image.indexed)
    matched = matchPixelsToPalette(
        image.pixels, image.width,
        completePalette(loadColours(result.format), bitsPerPixel(result.format)));
  const std::vector<std::uint8_t>& indices = image.indexed ? image.indices : matched;
  TileResult<std::vector<std::uint8_t>> bytes =
      sheetToBytes(indices, image.width, image.height, result.format, byteCount);
  if (!bytes) {
    const TileError& error = bytes.error();
    if (error.kind == TileErrorKind::kByteCountTooLarge)
      throw DataError(kByteCountTooLarge,
                      "the sheet's text says " + std::to_string(byteCount) +
                          " bytes, but its tiles hold " +
                          std::to_string(sheetCapacity(image.width, image.height, result.format)));
    throw sheetError(error, result.format);
  }
  result.bytes = std::move(bytes).value();
  return result;
}

}  // namespace rxk
