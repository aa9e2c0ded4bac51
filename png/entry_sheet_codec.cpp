/*
 * Writes bytes as a PNG sheet and reads them back, with a one-word tag kept outside the PNG for
 * sheets that have lost their own. recordOf makes that word with commas for spaces, and
 * decodeSheet undoes the swap before parsing it. An empty word stands for the default format and
 * grey ramp, so both methods must agree on that default.
 */
#include "png/entry_sheet_codec.h"

#include <algorithm>
#include <string>
#include <utility>

#include "extract/codec/block_encoder.h"
#include "png/png_sheet.h"

namespace rxk {

std::vector<std::uint8_t> PngEntrySheets::encodeSheet(std::span<const std::uint8_t> bytes) const {
  return encodeSheetPng(bytes, options_.format, options_.tilesPerRow, options_.colours);
}

std::string PngEntrySheets::recordOf(std::span<const std::uint8_t> bytes) const {
  const Palette palette = completePalette(options_.colours, bitsPerPixel(options_.format));
  // The completed palette is compared, so options without colours and options that spell out the
  // whole grey ramp both give the empty word.
  if (options_.format == kDefaultTileFormat &&
      palette == makeGreyRamp(std::size_t{1} << bitsPerPixel(kDefaultTileFormat)))
    return {};
  std::string word =
      formatSheetTag(SheetTag{std::string(tileFormatName(options_.format)), bytes.size(), palette});
  std::ranges::replace(word, ' ', ',');
  return word;
}

SheetFileBytes PngEntrySheets::decodeSheet(std::span<const std::uint8_t> png,
                                           const SheetContext& entry) const {
  SheetReadOptions read;
  read.loadColours = options_.readColours;
  read.coloursName = options_.coloursName;
  read.currentSize = entry.currentSize;
  read.current = entry.current;
  if (!entry.recorded.empty()) {
    std::string tag = entry.recorded;
    std::ranges::replace(tag, ',', ' ');
    read.recorded = parseSheetTag(tag);  // a word of another kind: nothing known
  } else if (entry.inRecord) {
    // The entry is listed without a word, which is how recordOf marks the default; the same format
    // and ramp are rebuilt here. The record gives no byte count in this case, so 0 takes its
    // place.
    const TileFormat format = kDefaultTileFormat;
    read.recorded = SheetTag{std::string(tileFormatName(format)), 0,
                             makeGreyRamp(std::size_t{1} << bitsPerPixel(format))};
  }
  // No more than a block holds: a larger sheet is refused by its size before
  // its pixels are decoded.
  read.maxBytes = kMaxBlockInput;
  SheetBytes sheet = readSheetPng(png, read);
  return {std::move(sheet.bytes), std::move(sheet.notes)};
}

}  // namespace rxk
