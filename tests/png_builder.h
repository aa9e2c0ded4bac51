// PNG files written byte by byte for the tests, independent of the codec
// under test: chunks with their CRC, image data in stored (uncompressed)
// deflate blocks. So a test can make any kind of PNG, broken ones included.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/rom_builder.h"

namespace rxk::test {

struct PngChunk {
  std::string type;
  Bytes data;
};

// CRC-32 as PNG defines it, computed bit by bit.
std::uint32_t slowCrc32(const Bytes& bytes);

// One chunk: length, type, data, CRC.
Bytes pngChunk(const std::string& type, const Bytes& data);

// A zlib stream of `raw` in stored blocks.
Bytes storedZlib(const Bytes& raw);

// A whole PNG: signature, IHDR, `before` (chunks before the image data), one
// IDAT of `rows` (each row with its filter byte already), `after`, IEND.
Bytes makePng(std::uint32_t width, std::uint32_t height, unsigned bitDepth, unsigned colourType,
              const Bytes& rows, const std::vector<PngChunk>& before = {},
              const std::vector<PngChunk>& after = {});

// A PNG of exactly these chunks after the signature, in this order.
Bytes pngOf(const std::vector<PngChunk>& chunks);

// `rows` of `rowBytes` each, every one preceded by filter byte 0.
Bytes unfilteredRows(const Bytes& packed, std::size_t rowBytes);

// The chunks of a PNG in file order (the signature skipped).
std::vector<PngChunk> readPngChunks(const Bytes& png);

}  // namespace rxk::test
