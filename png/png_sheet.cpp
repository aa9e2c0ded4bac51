#include "png/png_sheet.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "extract/common/data_error.h"
#include "extract/tiles/sheet_pixels.h"
#include "png/png_chunks.h"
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
  const SheetTag tag{std::string(tileFormatName(format)), bytes.size(), palette};
  const PngText text{std::string(kSheetTextKeyword), formatSheetTag(tag)};
  const Sheet& s = sheet.value();
  return encodeIndexedPng(
      IndexedImageView{s.size.width, s.size.height, sheetBitDepth(format), palette, s.indices},
      {&text, 1});
}

namespace {

// The byte count of a sheet whose tag gives none (see readSheetPng).
std::size_t chooseUntaggedSize(std::span<const std::uint8_t> indices, const PngImage& image,
                               TileFormat format, std::optional<std::size_t> currentSize,
                               std::vector<std::string>& notes) {
  const std::size_t capacity = sheetCapacity(image.width, image.height, format);
  if (!currentSize) return capacity;
  if (*currentSize <= capacity) {
    TileResult<std::vector<std::uint8_t>> all =
        sheetToBytes(indices, image.width, image.height, format, capacity);
    // An index the format cannot hold: reported by the caller's own conversion.
    if (!all) return *currentSize;
    const std::vector<std::uint8_t>& bytes = all.value();
    if (std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(*currentSize), bytes.end(),
                    [](std::uint8_t b) { return b == 0; }))
      return *currentSize;
    if (capacity == *currentSize) return capacity;
    notes.push_back("the sheet gives no byte count and has pixels drawn past the entry's " +
                    std::to_string(*currentSize) + " bytes: all " + std::to_string(capacity) +
                    " bytes of its tiles taken");
    return capacity;
  }
  notes.push_back("the sheet gives no byte count and holds only " + std::to_string(capacity) +
                  " of the entry's " + std::to_string(*currentSize) +
                  " bytes: " + std::to_string(capacity) + " taken");
  return capacity;
}

bool samePalette(std::span<const Rgba> file, const Palette& recorded) {
  return std::ranges::equal(file, recorded, [](const Rgba& a, const Rgb& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
  });
}

}  // namespace

SheetBytes readSheetPng(std::span<const std::uint8_t> png, const SheetReadOptions& options) {
  const PngImage image = decodePng(png);
  checkSheetSize(image.width, image.height);
  for (const std::string& keyword : findDamagedTextKeywords(png))
    if (keyword == kSheetTextKeyword)
      throw DataError(
          "the sheet's text chunk \"rxk\" is damaged (its CRC is wrong): its format "
          "and byte count cannot be known");

  std::optional<SheetTag> tag;
  for (const PngText& text : image.texts)
    if (text.keyword == kSheetTextKeyword && (tag = parseSheetTag(text.value))) break;
  std::optional<TileFormat> tagFormat;
  if (tag) {
    tagFormat = parseTileFormat(tag->format);
    if (!tagFormat && !options.format)
      throw DataError("the sheet's text names an unknown tile format \"" + tag->format + "\"");
  }
  SheetBytes result;
  result.format = options.format ? *options.format : tagFormat ? *tagFormat : kDefaultTileFormat;
  const unsigned bits = bitsPerPixel(result.format);
  const Palette recorded = tag ? tag->palette : Palette{};

  std::vector<std::uint8_t> matched;  // the indices, where they are not the file's own
  bool byColour = !image.indexed;
  if (!image.indexed) {
    const Palette given = options.loadColours ? options.loadColours(result.format) : Palette{};
    const Palette& colours = options.loadColours ? given : recorded;
    const std::string used = colours.empty()        ? std::string("the grey ramp")
                             : !options.loadColours ? "the colours the sheet was written with"
                             : options.coloursName.empty()
                                 ? std::string("the colours given")
                                 : "the colours of " + options.coloursName;
    const Palette completed = completePalette(colours, bits);
    try {
      matched = matchPixelsToPalette(image.pixels, image.width, completed);
    } catch (const DataError& error) {
      throw DataError(static_cast<ErrorCode>(error.code()),
                      error.text() + " (a truecolour sheet, matched through " + used +
                          "; name other colours with --palette)");
    }
  } else if (recorded.empty()) {
    result.notes.push_back("indices taken as they are: the sheet records no palette");
  } else if (!samePalette(image.palette, recorded)) {
    Palette filePalette;
    for (const Rgba& c : image.palette) filePalette.push_back(Rgb{c.r, c.g, c.b});
    matched = matchIndicesByColour(image.indices, image.width, filePalette, recorded);
    byColour = true;
  }
  const std::vector<std::uint8_t>& indices = byColour ? matched : image.indices;

  const std::size_t byteCount =
      tag && tagFormat == result.format
          ? static_cast<std::size_t>(std::min<std::uint64_t>(tag->byteCount, SIZE_MAX))
          : chooseUntaggedSize(indices, image, result.format, options.currentSize, result.notes);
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

SheetBytes decodeSheetPng(std::span<const std::uint8_t> png, std::optional<TileFormat> format,
                          const Palette& colours) {
  SheetReadOptions options;
  options.format = format;
  if (!colours.empty()) options.loadColours = [&colours](TileFormat) { return colours; };
  return readSheetPng(png, options);
}

SheetBytes decodeSheetPngWithLoader(std::span<const std::uint8_t> png,
                                    std::optional<TileFormat> format,
                                    const std::function<Palette(TileFormat)>& loadColours) {
  SheetReadOptions options;
  options.format = format;
  options.loadColours = loadColours;
  return readSheetPng(png, options);
}

}  // namespace rxk
