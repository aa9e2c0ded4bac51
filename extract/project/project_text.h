// A project's text: the file IMAGE.rxkproj beside an image. Small, strict
// and line-based, so that people can read it, diff it and share it:
//
//   rxk project 1
//   image 524288 sha256 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08
//   palette 1 0x02C000 16
//   free 0x033000-0x037000
//
//   entry 1
//   name Title font
//   note Drawn with the second palette row
//   view 2bpp width 16 tiles 8x8 palette found 1 row 1
//
//   candidate 0x038001
//   name Rings
//   view 4bpp width 8 tiles 16x16 palette image 0x02C000
//
// The first line names the format's version; the image line the image's
// size in bytes and its SHA-256 (64 lower-case hexadecimal digits). Then the
// found palettes, numbered 1, 2, ... in order (offset and colours), and the
// free ranges (A-B, end exclusive, as repack --free takes them), before any
// entry or candidate. An entry (by number) or a candidate (by its block's
// offset) is followed by what is said of it, each at most once: its name,
// its note (the rest of the line, UTF-8) and its view (format, tiles a row,
// arrangement, palette: grey, image OFFSET or found N, and for formats
// under 8 bits an optional row). Offsets are written 0x and six or more
// upper-case hexadecimal digits and read as every offset is (decimal, 0x or
// $ hexadecimal). Empty lines and lines starting with '#' are passed over;
// a line may end in CRLF. Anything else is refused, naming its line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "extract/project/project.h"

namespace rxk {

inline constexpr int kProjectVersion = 1;
// The largest project file read, its longest line and the most lines.
inline constexpr std::size_t kMaxProjectBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxProjectLine = 4096;
inline constexpr std::size_t kMaxProjectLines = 65536;

// The text of `project`: parseProject gives back the same project.
std::string formatProject(const Project& project);

// The project `bytes` hold. Throws DataError kProjectInvalid, the file not
// named ("line 7: no found palette 3 (the project has 2)"), for anything the
// format above does not allow or a value past the limits of project.h.
Project parseProject(std::span<const std::uint8_t> bytes);

// "9f86d0...": the 64 digits of the image line.
std::string sha256Text(const ImageSha256& digest);

}  // namespace rxk
