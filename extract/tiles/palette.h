// Palettes of tile sheets: the default grey ramp, raw 15-bit colours, JASC-PAL
// text files, and the `FILE@OFFSET` form that takes 15-bit colours from any
// file. Every parser here takes bytes from outside and throws DataError (with
// no file attached: the caller knows it) for anything it does not accept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rxk {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A colour with its opacity (255 opaque, 0 transparent), as images carry it.
struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Colours in index order.
using Palette = std::vector<Rgb>;

// The most colours a palette holds: 2^8, for 8 bits a pixel.
inline constexpr std::size_t kMaxPaletteColours = 256;

// `count` greys from black to white: entry i = round(255 * i / (count - 1));
// a single entry is black. `count` is at most kMaxPaletteColours.
Palette makeGreyRamp(std::size_t count);

// A 15-bit colour: bits 0-4 red, 5-9 green, 10-14 blue, bit 15 ignored; each
// 5-bit channel c becomes (c << 3) | (c >> 2), so 0 stays 0 and 31 becomes 255.
Rgb expandColour15(std::uint16_t colour);

// The colours of `bytes`, two bytes each, little-endian, at most `maxColours`
// of them; an odd last byte is not a colour and is left out.
Palette decodeColours15(std::span<const std::uint8_t> bytes, std::size_t maxColours);

// A raw 15-bit palette file: all of it, two bytes a colour. An odd length or
// more than kMaxPaletteColours colours is an error.
Palette parseRawPalette15(std::span<const std::uint8_t> bytes);

// Whether `bytes` begin like a JASC-PAL file (its first line).
bool isJascPalette(std::span<const std::uint8_t> bytes);

// A JASC-PAL file: the lines "JASC-PAL", "0100", the colour count (0 to 256),
// then one "R G B" line per colour (decimal, 0 to 255, separated by spaces or
// tabs). Lines may end in CRLF and carry trailing spaces or tabs; blank lines
// may follow the colours; anything else is an error naming its line number.
Palette parseJascPalette(std::span<const std::uint8_t> bytes);

// The palette of a sheet of `bitsPerPixel` (1 to 8): `colours`, then as much
// of the grey ramp of 2^bitsPerPixel entries as is missing (entry i of the
// result is ramp entry i there). More colours than 2^bitsPerPixel is an error.
Palette completePalette(const Palette& colours, unsigned bitsPerPixel);

// "FILE@OFFSET": 15-bit colours from byte OFFSET of FILE. OFFSET is decimal,
// 0x hexadecimal or $ hexadecimal.
struct PaletteAtOffset {
  std::string path;
  std::uint64_t offset = 0;
};

// Splits `name` at its last '@' when what follows is an offset; nothing
// otherwise ("a@b.pal" stays a name). A name that does end in "@NUMBER" is
// taken as a whole when that file exists: the caller tries it first.
std::optional<PaletteAtOffset> splitPaletteOffset(std::string_view name);

}  // namespace rxk
