#include "png/png_sheet.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "extract/common/data_error.h"
#include "extract/tiles/sheet_pixels.h"
#include "png/png_chunks.h"
#include "png/png_codec.h"

namespace rxk {

unsigned sheetBitDepth(TileFormat format) {
  const unsigned bits = bitsPerPixel(format);
  return bits == 3 ? 8 : bits;
}

std::vector<std::uint8_t> encodeSheetPng(std::span<const std::uint8_t> bytes, TileFormat format,
                                         unsigned tilesPerRow, const Palette& colours) {
  if (bytes.size() > kMaxSheetBytes)
    throw DataError(std::to_string(bytes.size()) + " bytes: more than a sheet holds (" +
                    std::to_string(kMaxSheetBytes) + ")");
  const Palette palette = completePalette(colours, bitsPerPixel(format));
  TileResult<Sheet> sheet = bytesToSheet(bytes, format, tilesPerRow);
  if (!sheet) throw DataError(tileErrorText(sheet.error(), format));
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
                                    const std::function<Palette(TileFormat)>& loadColours,
                                    std::size_t maxBytes) {
  // The tag from the chunk list, before any pixel is decoded.
  if (!hasPngSignature(png)) throw DataError("not a PNG file");
  std::optional<SheetTag> tag;
  for (const PngText& text : findTextChunks(png))
    if (text.keyword == kSheetTextKeyword && (tag = parseSheetTag(text.value))) break;
  std::optional<TileFormat> tagFormat;
  if (tag) {
    tagFormat = parseTileFormat(tag->format);
    if (!tagFormat && !format)
      throw DataError("the sheet's text names an unknown tile format \"" + tag->format + "\"");
  }
  SheetBytes result;
  result.format = format ? *format : tagFormat ? *tagFormat : kDefaultTileFormat;
  const bool tagged = tag && tagFormat == result.format;

  // The sheet's size is checked against what is kept before any memory is
  // taken for it, and the pixels go into tile bytes a row of tiles at a time.
  std::uint32_t width = 0;
  std::size_t byteCount = 0;
  std::size_t rowCapacity = 0;
  std::vector<std::uint8_t> band;
  std::optional<PaletteMatcher> matcher;
  PngLimits limits;
  limits.maxHeight = kMaxSheetHeight;
  limits.maxPixels = std::uint64_t{maxBytes} * 8 + std::uint64_t{kMaxTilesPerRow} * 64;
  decodePngRows(
      png, limits,
      [&](const PngHeader& header) {
        checkSheetSize(header.width, header.height);
        width = header.width;
        const std::size_t capacity = sheetCapacity(header.width, header.height, result.format);
        rowCapacity = sheetCapacity(header.width, kTileSide, result.format);
        // A last row of tiles only partly used is fine; a row more is not.
        if (capacity > maxBytes && capacity - rowCapacity >= maxBytes)
          throw DataError("a sheet of " + std::to_string(header.width) + " x " +
                          std::to_string(header.height) + " pixels holds " +
                          std::to_string(capacity) + " bytes of " +
                          std::string(tileFormatName(result.format)) + " tiles, more than the " +
                          std::to_string(maxBytes) + " rxk reads");
        // Decoded whole: only as much as the rows would take in all.
        if (header.interlaced && std::uint64_t{header.width} * header.height > (1u << 22))
          throw DataError("an interlaced PNG of " + std::to_string(header.width) + " x " +
                          std::to_string(header.height) +
                          " pixels is too large to read as a sheet; save it without "
                          "interlacing");
        byteCount = tagged ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                 tag->byteCount, std::numeric_limits<std::size_t>::max()))
                           : capacity;
        if (byteCount > capacity)
          throw DataError("the sheet's text says " + std::to_string(byteCount) +
                          " bytes, but its tiles hold " + std::to_string(capacity));
        if (!header.indexed)
          matcher.emplace(completePalette(loadColours(result.format), bitsPerPixel(result.format)));
        result.bytes.reserve(byteCount);
        band.resize(std::size_t{header.width} * kTileSide);
      },
      [&](const PngRow& row) {
        std::uint8_t* const into = band.data() + std::size_t{row.y % kTileSide} * width;
        if (matcher)
          matcher->match(row.pixels, width, row.y, into);
        else
          std::copy(row.indices.begin(), row.indices.end(), into);
        if (row.y % kTileSide != kTileSide - 1) return;
        const std::size_t want = std::min(rowCapacity, byteCount - result.bytes.size());
        TileResult<std::vector<std::uint8_t>> bytes =
            sheetToBytes(band, width, kTileSide, result.format, want);
        if (!bytes) {
          TileError error = bytes.error();
          error.y += row.y - (kTileSide - 1);
          throw DataError(tileErrorText(error, result.format));
        }
        result.bytes.insert(result.bytes.end(), bytes.value().begin(), bytes.value().end());
      });
  return result;
}

}  // namespace rxk
