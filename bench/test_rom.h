// A tile-like ROM image for the benchmarks, made here so that they need no
// image from elsewhere: blocks of 4-bit-per-pixel 8x8 tiles in planar layout
// (blank tiles, repeated and slightly changed tiles, runs of equal rows, few
// colours per tile), packed by a simple greedy encoder and pointed to by the
// graphics pointer table.
#pragma once

#include <cstdint>
#include <vector>

namespace rxk::bench {

using Bytes = std::vector<std::uint8_t>;

// `size` bytes of tile graphics; the same seed gives the same bytes.
Bytes makeTileData(std::uint32_t seed, std::size_t size);

// Packs `data` (at most 65,535 bytes) into a block with base length `base`
// (0 to 127; copies are at least max(base, 1) bytes long): greedy longest
// matches within the 4,096 bytes before each position.
Bytes encodeBlock(const Bytes& data, unsigned base);

// An image with `entries` (at most 248) table slots pointing at blocks of
// `blockSize` bytes each. Blocks whose start would lie beyond what a pointer
// can reach repeat earlier blocks.
Bytes makeTestRom(int entries = 248, std::size_t blockSize = 65535);

}  // namespace rxk::bench
