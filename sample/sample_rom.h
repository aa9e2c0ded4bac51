// The sample ROM image: graphics drawn by code (sample_tiles.h), packed into
// blocks and laid out the way rxk expects a cartridge image, with the
// pointer table at 0x2D536, its empty slots and skipped values, and the
// blocks at the offsets the pointers name. Nothing of it comes from a real
// cartridge.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rxk::sample {

struct SampleBlock {
  std::string name;
  int slot;                        // the table slot that points at it
  std::int32_t offset;             // its file offset
  unsigned base;                   // the base length it was packed with
  std::vector<std::uint8_t> data;  // what it decodes to
};

struct SampleRom {
  std::vector<std::uint8_t> image;
  std::vector<SampleBlock> blocks;  // in slot order, as Unpack numbers them
  std::vector<int> skippedSlots;    // slots holding 0xEACBBC or 0xE9E5B8
};

// Where the blocks start, and the size of the whole image (256 KiB).
inline constexpr std::int32_t kSampleBlocksStart = 0x30000;
inline constexpr std::size_t kSampleImageSize = 0x40000;

// Builds the image; the same bytes every time.
SampleRom buildSampleRom();

}  // namespace rxk::sample
