// The chunk layer of PNG files, for a codec that cannot write or read tEXt
// chunks itself (the Windows Imaging Component under Wine does neither): a
// chunk is a 4-byte big-endian length, a 4-byte type, the data and the CRC-32
// of type and data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "png/png_codec.h"

namespace rxk {

// The CRC-32 of PNG (and zlib): polynomial 0xEDB88320, reflected; zlib's.
std::uint32_t computePngCrc(std::span<const std::uint8_t> bytes);

// `png` with one tEXt chunk per text added before its IEND chunk. A file
// without a well-formed chunk list ending in IEND is a DataError.
std::vector<std::uint8_t> insertTextChunks(std::span<const std::uint8_t> png,
                                           std::span<const PngText> texts);

// rxk's own limits on the chunks of a PNG it reads, whatever codec decodes
// it: far beyond any sheet's or palette's, small enough that no file costs
// much memory or time before it is refused.
//
// Chunks in all, IDAT included: a 64 MiB file split into IDAT chunks of 1 KiB.
inline constexpr std::size_t kMaxPngChunks = std::size_t{1} << 16;
// Ancillary chunks (the first letter of the type lower case), text included.
inline constexpr std::size_t kMaxPngAncillaryChunks = 8192;
// Text chunks (tEXt, zTXt, iTXt) and suggested palettes (sPLT): a decoder
// reads and keeps each one (libspng 0.7 keeps 1,000 at most, both kinds
// together, and cannot be told otherwise).
inline constexpr std::size_t kMaxPngTextChunks = 512;
inline constexpr std::size_t kMaxPngPaletteChunks = 256;
// The data of one ancillary chunk, and of all of them together.
inline constexpr std::size_t kMaxPngAncillaryChunkBytes = std::size_t{4} << 20;
inline constexpr std::size_t kMaxPngAncillaryBytes = std::size_t{8} << 20;
// What one compressed ancillary chunk (iCCP, zTXt, an iTXt with its
// compression flag set) inflates to, and all of them together.
inline constexpr std::size_t kMaxPngInflatedChunkBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxPngInflatedBytes = std::size_t{4} << 20;

// Walks the chunk list of `png` to IEND, each chunk once, and throws
// DataError for the first chunk that breaks one of the limits above (the
// message names the limit and the chunk: its type, its keyword where it is
// a text, and where it starts), for the first critical chunk (its type's
// first letter upper case) whose CRC is wrong, and for a chunk list that
// stops making sense (a chunk cut short, a length beyond PNG's) before a
// whole IEND chunk. Both codecs call it before they look at the file, so
// that the codec's own limits are never what refuses it (neither codec
// checks all of it either: libspng stops reading at the end of the image
// data, the component does not check CRCs).
void checkPngChunks(std::span<const std::uint8_t> png);

// The well-formed text chunks of `png`, in file order, read up to IEND or to
// where the chunk list stops making sense: tEXt, zTXt (which editors such as
// ImageMagick write for a long text) and iTXt, each with a keyword of 1 to 79
// bytes, a value without NUL (inflated when compressed, up to 1 MiB) and its
// CRC right.
std::vector<PngText> findTextChunks(std::span<const std::uint8_t> png);

// A text chunk whose keyword can be read but not its value: its CRC is
// wrong (the keyword as far as the data shows one: the bytes before the
// first NUL, at most 79), or its compressed value does not inflate.
struct DamagedText {
  std::string keyword;
  std::string why;  // "its CRC is wrong", "its compressed text cannot be inflated"
};

// The damaged text chunks of `png`, in file order, read as findTextChunks reads.
std::vector<DamagedText> findDamagedTexts(std::span<const std::uint8_t> png);

}  // namespace rxk
