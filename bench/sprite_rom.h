// A ROM image of real sprite art for the benchmarks: the sprite sheets of a
// free game that Debian packages (TecnoballZ's low-resolution graphics, in
// tecnoballz-data), each brought down to 16 colours by ImageMagick, cut into
// 8x8 tiles in reading order and stored as 4bpp planar tiles
// (extract/tile_format.h), then packed by rxk's encoder (packBlock) in blocks
// of up to kSpriteBlockSize bytes, pointed to by the graphics pointer table as
// in the built-in test image. Nothing of the art is kept in the repository:
// the image is made from the installed package every time.
#pragma once

#include <optional>
#include <string>

#include "bench/test_rom.h"

namespace rxk::bench {

// Where tecnoballz-data installs the sprite sheets.
inline constexpr const char* kSpriteArtFolder = "/usr/share/games/tecnoballz/lores";
// A bank of 512 tiles, as games keep sprite sets in blocks of a few KiB.
inline constexpr std::size_t kSpriteBlockSize = 16384;

// Where the image keeps each sheet's colours: 16 15-bit colours (32 bytes,
// little-endian, bits 0-4 red, 5-9 green, 10-14 blue) a sheet, in sheet
// order, index i the colour of the tiles' index i. It lies in the zeros
// before the pointer table, as a game keeps its palettes beside its code.
inline constexpr std::int64_t kSpritePaletteOffset = 0x2C000;

// Every sheet's tiles, sheet after sheet (sorted by file name), and, when
// `palettes` is given, each sheet's 16 colours there (32 bytes a sheet, as
// above). Fails (an empty result and `why` set) when the folder holds no PNG
// or ImageMagick's convert cannot read one.
std::optional<Bytes> readSpriteTiles(const std::string& folder, std::string& why,
                                     Bytes* palettes = nullptr);

// The image of those tiles: blocks of kSpriteBlockSize bytes (the last one
// shorter), at most as many as the table has slots; `palettes` at
// kSpritePaletteOffset (none when empty).
Bytes makeSpriteRom(const Bytes& tiles, const Bytes& palettes = {});

}  // namespace rxk::bench
