// Palettes from files, whatever kind the user names: a PNG (its palette, or
// the pixels of one that has none), a JASC-PAL text file, raw 15-bit colours,
// or "FILE@OFFSET", 15-bit colours from a byte offset of any file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "extract/rom/file_services.h"
#include "extract/tiles/palette.h"
#include "png/png_codec.h"

namespace rxk {

// The largest palette file read whole (a PNG, a JASC-PAL or a raw file).
inline constexpr std::uint64_t kMaxPaletteFileBytes = std::uint64_t{64} << 20;

// The most pixels a PNG read for its palette may have (4 Mi).
inline constexpr std::uint64_t kMaxPalettePngPixels = std::uint64_t{1} << 22;

// The colours of a PNG: its palette (alpha dropped) when it is indexed, else
// its pixels in reading order. More than kMaxPaletteColours is an error.
Palette paletteFromPng(const PngImage& image);

// The colours of a palette file's bytes, by what they hold: a PNG signature,
// the JASC-PAL header, else raw 15-bit colours. Throws DataError.
Palette parsePaletteBytes(std::span<const std::uint8_t> bytes);

// The colours `name` names, for a sheet of `bitsPerPixel` bits a pixel (1 to
// 8). "NAME@OFFSET" (the last '@', OFFSET decimal, 0x or $ hexadecimal) takes
// 2^bitsPerPixel colours from OFFSET of NAME, or as many as the file has from
// there; but a file whose whole name is `name` is read as a palette file
// instead. More colours than 2^bitsPerPixel is an error. Failures are
// IoErrors (reading) or DataErrors (contents), both naming the file.
Palette readPaletteFile(FileServices& files, const std::string& name, unsigned bitsPerPixel);

}  // namespace rxk
