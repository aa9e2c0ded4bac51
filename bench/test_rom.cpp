/*
 * Builds an image from seeds alone: for each slot makeTestRom has makeTileData draw tile bytes,
 * encodeBlock pack them and the builder place the block at the current end. Once that end is out
 * of a pointer's reach, slots share earlier blocks. Each block's random draws come from one
 * generator in a fixed order, so adding or moving a draw changes the data that follows and what
 * the benchmarks measure.
 */
#include "bench/test_rom.h"

#include <algorithm>
#include <array>
#include <random>

#include "extract/rom/pointer_table.h"
#include "tests/rom_builder.h"

namespace rxk::bench {
namespace {

using Tile = std::array<std::uint8_t, 32>;

// 8x8 pixels of 4 bits, in the planar layout: planes 0 and 1 of each row in
// the first 16 bytes, planes 2 and 3 in the last 16; bit 7 is the leftmost.
Tile toPlanar(const std::array<std::array<std::uint8_t, 8>, 8>& pixels) {
  Tile tile{};
  for (std::size_t row = 0; row < 8; ++row) {
    for (std::size_t x = 0; x < 8; ++x) {
      const unsigned pixel = pixels[row][x];
      const auto bit = static_cast<std::uint8_t>(0x80u >> x);
      for (std::size_t plane = 0; plane < 4; ++plane) {
        if ((pixel >> plane) & 1u) {
          // Pixel value 5 at row 3, x 2 has planes 0 and 2 set, so bit 0x20 goes into bytes 6 and
          // 22.
          const std::size_t at = (plane / 2) * 16 + row * 2 + (plane % 2);
          tile[at] = static_cast<std::uint8_t>(tile[at] | bit);
        }
      }
    }
  }
  return tile;
}

// Uses two to five palette entries: entry 0 stays colour 0, the others are 1 to 15 and may be
// alike. After the first row, about half the rows copy the one above, a quarter rotate it left by
// a pixel and a quarter are drawn afresh.
Tile newTile(std::mt19937& rng) {
  auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  std::array<std::uint8_t, 8> palette{};
  const unsigned colours = 2 + pick(4);
  for (unsigned i = 1; i < colours; ++i) palette[i] = static_cast<std::uint8_t>(1 + pick(15));
  std::array<std::array<std::uint8_t, 8>, 8> pixels{};
  auto spans = [&](std::array<std::uint8_t, 8>& row) {
    std::size_t x = 0;
    while (x < 8) {
      const std::size_t run = std::min<std::size_t>(8 - x, 1 + pick(5));
      const std::uint8_t colour = palette[pick(colours)];
      std::fill_n(row.begin() + static_cast<std::ptrdiff_t>(x), run, colour);
      x += run;
    }
  };
  spans(pixels[0]);
  for (std::size_t row = 1; row < 8; ++row) {
    const unsigned roll = pick(8);
    if (roll < 4) {
      pixels[row] = pixels[row - 1];
    } else if (roll < 6) {
      std::rotate_copy(pixels[row - 1].begin(), pixels[row - 1].begin() + 1, pixels[row - 1].end(),
                       pixels[row].begin());
    } else {
      spans(pixels[row]);
    }
  }
  return toPlanar(pixels);
}

}  // namespace

Bytes makeTileData(std::uint32_t seed, std::size_t size) {
  std::mt19937 rng(seed);
  std::vector<Tile> tiles;
  Bytes out;
  out.reserve(size + 32);
  while (out.size() < size) {
    const unsigned roll = static_cast<unsigned>(rng() % 100);
    Tile tile{};
    // Of 100 values, 12 give a blank tile, 28 a repeat and 60 a new one; with no earlier tile to
    // repeat, 12 to 39 give a new one too.
    if (roll < 12) {
      // blank
    } else if (roll < 40 && !tiles.empty()) {
      // An earlier tile, within reach of a copy, sometimes with a row changed.
      const std::size_t back = 1 + rng() % std::min<std::size_t>(tiles.size(), 100);
      tile = tiles[tiles.size() - back];
      if (rng() % 2 == 0) {
        const std::size_t row = rng() % 8;
        tile[row * 2] = static_cast<std::uint8_t>(rng());
      }
    } else {
      tile = newTile(rng);
    }
    tiles.push_back(tile);
    out.insert(out.end(), tile.begin(), tile.end());
  }
  // The last tile may be cut: for 65535 bytes, 2048 tiles make 65536 and one byte is dropped.
  out.resize(size);
  return out;
}

// Finds matches through hash chains: `head` has the latest position for a hash of three bytes,
// `prev` links a position to the one before it with the same hash, and -1 ends a chain. Input past
// 65535 bytes is left out, as the size is written in 16 bits.
Bytes encodeBlock(const Bytes& data, unsigned base) {
  const std::size_t size = std::min<std::size_t>(data.size(), 65535);
  test::BlockWriter writer(static_cast<std::uint8_t>(base), static_cast<std::uint16_t>(size));
  constexpr std::size_t kHashSize = 1u << 14;
  constexpr unsigned kDepth = 32;
  std::vector<std::int32_t> head(kHashSize, -1);
  std::vector<std::int32_t> prev(size, -1);
  auto hash = [&](std::size_t at) {
    const unsigned v = data[at] | (unsigned{data[at + 1]} << 8) | (unsigned{data[at + 2]} << 16);
    // The product wraps at 32 bits and the shift keeps its top 14, so this must change together
    // with kHashSize.
    return (v * 2654435761u) >> 18;
  };
  auto insert = [&](std::size_t at) {
    if (at + 3 > size) return;
    const auto h = hash(at);
    prev[at] = head[h];
    head[h] = static_cast<std::int32_t>(at);
  };
  // A match below `base` would make `extra` wrap around, and one below three bytes cannot be
  // looked up by the hash.
  const unsigned shortest = std::max(base, 3u);
  const unsigned longest = base + 15 + 255;
  std::size_t pos = 0;
  while (pos < size) {
    unsigned best = 0;
    std::size_t bestDistance = 0;
    if (pos + 3 <= size) {
      const std::size_t most = std::min<std::size_t>(longest, size - pos);
      std::int32_t candidate = head[hash(pos)];
      for (unsigned depth = 0; candidate >= 0 && depth < kDepth; ++depth) {
        const auto from = static_cast<std::size_t>(candidate);
        if (pos - from > 4096) break;
        // The source may run into the bytes being packed, so a run of equal bytes matches at
        // distance 1. Candidates come nearest first, and only a longer match replaces the best.
        std::size_t length = 0;
        while (length < most && data[from + length] == data[pos + length]) ++length;
        if (length > best) {
          best = static_cast<unsigned>(length);
          bestDistance = pos - from;
          if (length == most) break;
        }
        candidate = prev[from];
      }
    }
    if (best >= shortest) {
      // With base 2, a match of 20 gives extra 18, so code 15 and a further byte of 3; a match of
      // 17 gives code 15 and byte 0.
      const unsigned extra = best - base;
      const unsigned code = std::min(extra, 15u);
      writer.copy(static_cast<unsigned>(bestDistance), code,
                  static_cast<std::uint8_t>(code == 15 ? extra - 15 : 0));
      for (std::size_t i = 0; i < best; ++i) insert(pos + i);
      pos += best;
    } else {
      writer.literal(data[pos]);
      insert(pos);
      ++pos;
    }
  }
  return writer.bytes();
}

Bytes makeTestRom(int entries, std::size_t blockSize) {
  test::RomBuilder rom;
  constexpr std::size_t kReach = 0x3FFFFF;  // the largest offset a pointer gives
  std::vector<std::int32_t> placed;
  for (int k = 0; k < std::min(entries, kSlotCount); ++k) {
    std::size_t end = rom.bytes().size();
    if (end <= kReach) {
      if (isSkippedPointer(static_cast<std::uint32_t>(end + kBankBase))) ++end;
      const auto offset = static_cast<std::int32_t>(end);
      rom.addBlock(k, offset,
                   encodeBlock(makeTileData(static_cast<std::uint32_t>(k + 1), blockSize),
                               static_cast<unsigned>(1 + k % 3)));
      placed.push_back(offset);
    } else {
      // With 5 blocks placed, slot 7 shares the block of slot 2.
      const std::int32_t offset = placed[static_cast<std::size_t>(k) % placed.size()];
      rom.setSlot(k, static_cast<std::uint32_t>(offset) + kBankBase);
    }
  }
  return rom.bytes();
}

}  // namespace rxk::bench
