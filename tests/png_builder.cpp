/*
 * Assembles PNG files in memory from plain byte vectors, taking dimensions, bit depths, types and
 * row bytes as given, which lets a caller make invalid files. Fields are appended big-endian to a
 * growing vector; a chunk is its length, then type and data with a checksum over those two. Image
 * data goes through a zlib wrapper that copies instead of compressing, so file sizes and offsets
 * can be worked out by hand. A reader does the reverse, splitting a file into types and data
 * without verifying checksums. No state is shared between calls.
 */
#include "tests/png_builder.h"

#include <algorithm>
#include <stdexcept>

namespace rxk::test {
namespace {

void put32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Reads through at(), so an offset too near the end throws std::out_of_range.
std::uint32_t get32(const Bytes& in, std::size_t at) {
  return (std::uint32_t{in.at(at)} << 24) | (std::uint32_t{in.at(at + 1)} << 16) |
         (std::uint32_t{in.at(at + 2)} << 8) | std::uint32_t{in.at(at + 3)};
}

}  // namespace

std::uint32_t slowCrc32(const Bytes& bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (const std::uint8_t byte : bytes) {
    c ^= byte;
    // The reflected form of the polynomial: the low bit leaves first, and the register starts as
    // all ones and is complemented at the end.
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

Bytes pngChunk(const std::string& type, const Bytes& data) {
  Bytes out;
  put32(out, static_cast<std::uint32_t>(data.size()));
  // The CRC covers the type and the data but not the length, so these two are joined first.
  Bytes typed(type.begin(), type.end());
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  put32(out, slowCrc32(typed));
  return out;
}

Bytes storedZlib(const Bytes& raw) {
  Bytes out = {0x78, 0x01};
  std::size_t at = 0;
  // Runs at least once, so empty input still gets a final block, of length 0.
  do {
    // A stored block's length has 16 bits: 65,792 bytes become blocks of 65,535 and 257.
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    const bool last = at + n == raw.size();
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<std::uint8_t>(n));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    // The length again, complemented, as deflate requires of stored blocks.
    out.push_back(static_cast<std::uint8_t>(~n));
    out.push_back(static_cast<std::uint8_t>(~n >> 8));
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
               raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < raw.size());
  // Adler-32 of the uncompressed bytes, which ends a zlib stream.
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const std::uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put32(out, (b << 16) | a);
  return out;
}

Bytes makePng(std::uint32_t width, std::uint32_t height, unsigned bitDepth, unsigned colourType,
              const Bytes& rows, const std::vector<PngChunk>& before,
              const std::vector<PngChunk>& after) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  put32(ihdr, width);
  put32(ihdr, height);
  ihdr.push_back(static_cast<std::uint8_t>(bitDepth));
  ihdr.push_back(static_cast<std::uint8_t>(colourType));
  ihdr.push_back(0);
  ihdr.push_back(0);
  ihdr.push_back(0);
  const auto append = [&png](const Bytes& chunk) {
    png.insert(png.end(), chunk.begin(), chunk.end());
  };
  append(pngChunk("IHDR", ihdr));
  for (const PngChunk& chunk : before) append(pngChunk(chunk.type, chunk.data));
  append(pngChunk("IDAT", storedZlib(rows)));
  for (const PngChunk& chunk : after) append(pngChunk(chunk.type, chunk.data));
  append(pngChunk("IEND", {}));
  return png;
}

Bytes pngOf(const std::vector<PngChunk>& chunks) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const PngChunk& chunk : chunks) {
    const Bytes bytes = pngChunk(chunk.type, chunk.data);
    png.insert(png.end(), bytes.begin(), bytes.end());
  }
  return png;
}

Bytes unfilteredRows(const Bytes& packed, std::size_t rowBytes) {
  Bytes rows;
  // rowBytes must be non-zero and divide packed.size(), since each step copies a full row.
  for (std::size_t at = 0; at < packed.size(); at += rowBytes) {
    rows.push_back(0);
    rows.insert(rows.end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
                packed.begin() + static_cast<std::ptrdiff_t>(at + rowBytes));
  }
  return rows;
}

std::vector<PngChunk> readPngChunks(const Bytes& png) {
  std::vector<PngChunk> chunks;
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::uint32_t length = get32(png, at);
    // Cannot wrap: the loop condition has already left 12 bytes for length, type and CRC.
    if (png.size() - at - 12 < length) throw std::runtime_error("chunk past the end");
    PngChunk chunk;
    chunk.type.assign(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                      png.begin() + static_cast<std::ptrdiff_t>(at + 8));
    chunk.data.assign(png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                      png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    chunks.push_back(chunk);
    at += 12 + length;
  }
  return chunks;
}

}  // namespace rxk::test
