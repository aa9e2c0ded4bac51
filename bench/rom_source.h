// The ROM image a benchmark works on: a file given on the command line, the
// sample ROM image, the built-in tile-like test image or the image of sprite
// art, with its entry table read by Load ROM and every entry that decodes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bench/test_rom.h"

namespace rxk::bench {

struct BenchEntry {
  std::int32_t offset;
  Bytes decoded;  // what the block decodes to, in a fresh buffer
};

struct BenchRom {
  std::string name;
  Bytes image;
  std::vector<BenchEntry> entries;  // the table's entries that decode
  std::size_t failedEntries = 0;    // entries whose blocks do not decode
  std::size_t decodedBytes() const;
};

// Reads the image at `path`, or builds the sample ROM image when `path` is
// empty, and runs Load ROM on it. Throws IoError when the file can't be read.
BenchRom loadBenchRom(const std::string& path);
// The built-in tile-like test image (makeTestRom), with its entries.
BenchRom loadTestImage();
// The image of real sprite art (bench/sprite_rom.h), with its entries; nothing
// and `why` set when the art or ImageMagick is not installed.
std::optional<BenchRom> loadSpriteImage(std::string& why);

}  // namespace rxk::bench
