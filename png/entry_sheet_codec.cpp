#include "png/entry_sheet_codec.h"

#include <utility>

#include "extract/codec/block_encoder.h"
#include "png/png_sheet.h"

namespace rxk {

std::vector<std::uint8_t> PngEntrySheets::encodeSheet(std::span<const std::uint8_t> bytes) const {
  return encodeSheetPng(bytes, options_.format, options_.tilesPerRow, options_.colours);
}

SheetFileBytes PngEntrySheets::decodeSheet(std::span<const std::uint8_t> png,
                                           std::optional<std::size_t> currentSize) const {
  SheetReadOptions read;
  read.loadColours = options_.readColours;
  read.coloursName = options_.coloursName;
  read.currentSize = currentSize;
  // No more than a block holds: a larger sheet is refused by its size before
  // its pixels are decoded.
  read.maxBytes = kMaxBlockInput;
  SheetBytes sheet = readSheetPng(png, read);
  return {std::move(sheet.bytes), std::move(sheet.notes)};
}

}  // namespace rxk
