// The chunk layer of PNG files, for a codec that cannot write or read tEXt
// chunks itself (the Windows Imaging Component under Wine does neither): a
// chunk is a 4-byte big-endian length, a 4-byte type, the data and the CRC-32
// of type and data.
#pragma once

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

// Throws DataError for the first critical chunk (its type's first letter
// upper case) whose CRC is wrong, and for a chunk list that stops making
// sense (a chunk cut short, a length beyond PNG's) before a whole IEND
// chunk: neither codec checks all of it (libspng stops reading at the end of
// the image data, the component does not check CRCs).
void checkCriticalChunks(std::span<const std::uint8_t> png);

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
