// Tile bytes as PNG sheets and back. A sheet's PNG is indexed (colour type 3)
// at the format's bits a pixel where PNG has that depth (1, 2, 4, 8; 3 bits
// are written as 8), with exactly 2^bits palette entries, and carries the
// tile format and the exact byte count in a tEXt chunk (sheet_pixels.h), so
// that it converts back with no options.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "extract/tiles/palette.h"
#include "extract/tiles/tile_format.h"

namespace rxk {

// The PNG bit depth of a sheet of `format`.
unsigned sheetBitDepth(TileFormat format);

// The PNG sheet of `bytes`: tiles of `format`, `tilesPerRow` a row, in
// `colours` completed by the grey ramp (completePalette). Throws DataError,
// for more than kMaxSheetBytes too.
std::vector<std::uint8_t> encodeSheetPng(std::span<const std::uint8_t> bytes, TileFormat format,
                                         unsigned tilesPerRow, const Palette& colours);

struct SheetBytes {
  TileFormat format = kDefaultTileFormat;
  std::vector<std::uint8_t> bytes;
};

// The tile bytes of a PNG sheet. The format is `format` if given, else the
// sheet's tag's, else 4bpp; the byte count is the tag's when the tag names
// that format, else all the sheet's whole tiles. An indexed PNG gives its
// indices as they are; any other is matched through `colours` completed by
// the grey ramp (each pixel its colour's lowest index, transparent pixels
// index 0). Throws DataError naming the first offending pixel where there is
// one; the file is the caller's to add.
SheetBytes decodeSheetPng(std::span<const std::uint8_t> png, std::optional<TileFormat> format,
                          const Palette& colours);
// The same, with the colours asked for only once the format is known (and
// only for a sheet that is not indexed): a palette read from a file takes as
// many colours as the format's bits a pixel hold. A sheet whose tiles hold
// more than `maxBytes` (a last row of tiles partly used aside) is refused by
// its header, before its pixels are decoded; they are decoded a row of tiles
// at a time into the bytes kept, so that memory stays near the byte count.
SheetBytes decodeSheetPngWithLoader(std::span<const std::uint8_t> png,
                                    std::optional<TileFormat> format,
                                    const std::function<Palette(TileFormat)>& loadColours,
                                    std::size_t maxBytes = kMaxSheetBytes);

// The largest PNG file read as a sheet: a sheet of kMaxSheetBytes of tiles
// at 4bpp, stored without compression, takes 16 MiB.
inline constexpr std::size_t kMaxSheetFileBytes = std::size_t{32} << 20;

}  // namespace rxk
