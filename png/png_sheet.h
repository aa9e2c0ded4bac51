// Tile bytes as PNG sheets and back. A sheet's PNG is indexed (colour type 3)
// at the format's bits a pixel where PNG has that depth (1, 2, 4, 8; 3 bits
// are written as 8), with exactly 2^bits palette entries, and carries the
// tile format, the exact byte count and its palette in a tEXt chunk
// (sheet_pixels.h), so that it converts back with no options.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "extract/tiles/palette.h"
#include "extract/tiles/sheet_pixels.h"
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
  // What the reading decided on its own, each a short clause for the user
  // ("indices taken as they are: the sheet records no palette").
  std::vector<std::string> notes;
};

// How readSheetPng reads a sheet.
struct SheetReadOptions {
  // The tile format; none: the tag's, else 4bpp.
  std::optional<TileFormat> format;
  // The colours a truecolour or grey sheet is matched through, asked for
  // once the format is known; none: the colours the sheet's tag records,
  // else the grey ramp. `coloursName` names them in errors (the file).
  std::function<Palette(TileFormat)> loadColours;
  std::string coloursName;
  // The size the entry the sheet stands for decodes to now, for a sheet
  // without a byte count (no tag, or a tag of another format).
  std::optional<std::size_t> currentSize;
  // What the folder's record keeps of the sheet (the tag unpack wrote into
  // it): for a sheet without a tag (an editor dropped it), its format and its
  // palette stand in for the sheet's own. Its byte count does not: the sheet
  // may have been drawn past it, and `currentSize` is the entry's size.
  std::optional<SheetTag> recorded;
  // The bytes the entry holds now: where the colours read by hold one colour
  // at several indices, an unchanged pixel of that colour keeps the index the
  // entry has there (resolveSharedColours).
  std::optional<std::span<const std::uint8_t>> current;
  // The most bytes kept: a sheet whose tiles hold more (a last row of tiles
  // partly used aside) is refused by its header, before its pixels are
  // decoded; they are decoded a row of tiles at a time into the bytes kept,
  // so that memory stays near this.
  std::size_t maxBytes = kMaxSheetBytes;
};

// The largest PNG file read as a sheet: a sheet of kMaxSheetBytes of tiles
// at 4bpp, stored without compression, takes 16 MiB.
inline constexpr std::size_t kMaxSheetFileBytes = std::size_t{32} << 20;

// The tile bytes of a PNG sheet:
// - The format as `options` says; the byte count the tag's when the tag names
//   that format. Without one: `currentSize` when the sheet's bytes past it
//   are all zero (its extra cells empty), else all the sheet's whole tiles,
//   with a note saying so; without `currentSize`, all whole tiles.
// - The colours the sheet was written with: those its tag records, else
//   those of `recorded`.
// - An indexed sheet: its indices as they are when its palette is those
//   colours; else each pixel's colour looked up among them
//   (matchIndicesByColour). Without them, the colours rxk writes a sheet in
//   (those `loadColours` gives, else the grey ramp, completed by the grey
//   ramp) are taken when the sheet's palette holds no other colour; only a
//   sheet with other colours keeps its indices as they are, with a note.
// - Any other: matched through the colours `loadColours` gives, else those
//   the sheet was written with, else the grey ramp, completed by the grey
//   ramp (each pixel its colour's lowest index, transparent pixels index 0);
//   an unmatched colour's error says which colours were used.
// - With `current`, a colour that stands for several indices is resolved by
//   each pixel's past (resolveSharedColours).
// A tEXt chunk "rxk" whose CRC is wrong is a DataError: what it held cannot
// be known. Other DataErrors name the first offending pixel where there is
// one; the file is the caller's to add.
SheetBytes readSheetPng(std::span<const std::uint8_t> png, const SheetReadOptions& options);

// readSheetPng with `format`, a truecolour sheet matched through `colours`
// (empty: the grey ramp).
SheetBytes decodeSheetPng(std::span<const std::uint8_t> png, std::optional<TileFormat> format,
                          const Palette& colours);
// readSheetPng with `format`, a truecolour sheet matched through the colours
// `loadColours` gives once the format is known (a palette read from a file
// takes as many colours as the format's bits a pixel hold).
SheetBytes decodeSheetPngWithLoader(std::span<const std::uint8_t> png,
                                    std::optional<TileFormat> format,
                                    const std::function<Palette(TileFormat)>& loadColours);

}  // namespace rxk
