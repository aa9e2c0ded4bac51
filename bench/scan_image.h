// The image the finders are measured on: 4 MiB of what images hold between
// their blocks (0xFF filler, noise, uncompressed tiles, code), a pointer
// table naming some blocks of tiles, and as many more that it does not name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rxk::bench {

inline constexpr std::size_t kScanImageSize = 4u << 20;

struct ScanImage {
  std::vector<std::uint8_t> bytes;
  std::vector<std::int64_t> hidden;  // the offsets of the blocks the table does not name
};

ScanImage makeScanImage();

}  // namespace rxk::bench
