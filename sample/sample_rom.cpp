#include "sample/sample_rom.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "extract/codec/block_pack.h"
#include "extract/rom/pointer_table.h"
#include "extract/rom/table_slot.h"
#include "sample/sample_tiles.h"

namespace rxk::sample {

SampleRom buildSampleRom() {
  SampleRom rom;
  rom.image.assign(kSampleImageSize, 0xFF);  // unused space as in an erased chip
  std::fill(rom.image.begin(), rom.image.begin() + kTableEnd, std::uint8_t{0});
  const std::string title = "rxk sample image: graphics drawn by code, not from a cartridge";
  std::copy(title.begin(), title.end(), rom.image.begin());

  struct Source {
    const char* name;
    std::vector<std::uint8_t> data;
    std::optional<unsigned> base;
  };
  const Source sources[] = {
      {"font, 4 bits per pixel", drawFont().planarTiles(4), {}},
      {"font, 2 bits per pixel", drawFont().planarTiles(2), {}},
      {"gradients", drawGradients().planarTiles(4), {}},
      {"patterns", drawPatterns().planarTiles(4), 0u},
      {"rings", drawRings().planarTiles(4), {}},
      {"plasma", drawPlasma().planarTiles(4), {}},
      {"empty", {}, {}},
      {"blank tiles", std::vector<std::uint8_t>(4096, 0), 127u},
  };
  // The first slots of the table; the rest stay empty. A slot names a block
  // (source >= 0) or holds a pointer that names none, with some value in its
  // unused fourth byte to show that it is never read.
  struct Slot {
    int source;
    std::uint32_t pointer;
    std::uint8_t fourth;
  };
  const Slot slots[] = {
      {0, 0, 0},         {-1, 0x000000, 0xA5},
      {1, 0, 0},         {-1, 0xEACBBC, 0},
      {2, 0, 0x5A},      {-1, 0xE9E5B8, 0},
      {3, 0, 0},         {4, 0, 0},
      {-1, 0x000000, 0}, {5, 0, 0},
      {6, 0, 0},         {-1, 0xEACBBC, 0x01},
      {7, 0, 0},         {-1, 0xE9E5B8, 0},
  };
  std::int32_t offset = kSampleBlocksStart;
  for (int slot = 0; slot < static_cast<int>(std::size(slots)); ++slot) {
    const Slot& use = slots[slot];
    if (use.source < 0) {
      writeTableSlot(rom.image, slot, use.pointer, use.fourth);
      if (use.pointer != 0) rom.skippedSlots.push_back(slot);
      continue;
    }
    const Source& source = sources[use.source];
    EncodeOptions options;
    options.base = source.base;
    const EncodedBlock block = packBlock(source.data, options);
    if (static_cast<std::size_t>(offset) + block.bytes.size() > rom.image.size())
      throw std::length_error("the sample blocks do not fit");
    std::copy(block.bytes.begin(), block.bytes.end(), rom.image.begin() + offset);
    writeTableSlot(rom.image, slot, static_cast<std::uint32_t>(offset) + kBankBase, use.fourth);
    rom.blocks.push_back({source.name, slot, offset, block.base, source.data});
    // The next block on a 16-byte boundary, at least 4 bytes further on.
    offset = (offset + static_cast<std::int32_t>(block.bytes.size()) + 4 + 15) & ~15;
  }
  return rom;
}

}  // namespace rxk::sample
