#include "extract/rom/pointer_table.h"

#include "extract/rom/rom_image.h"

namespace rxk {

std::vector<std::int32_t> PointerTable::blockOffsets() const {
  std::vector<std::int32_t> offsets;
  offsets.reserve(entries.size());
  for (const TableEntry& entry : entries) offsets.push_back(entry.blockOffset);
  return offsets;
}

PointerTable readPointerTable(RomImage& rom) {
  PointerTable table;
  for (std::int64_t slot = kTableStart; slot < kTableEnd; slot += kSlotSize) {
    std::uint8_t bytes[3];
    try {
      rom.readAt(slot, bytes, sizeof bytes);
    } catch (const IoError& error) {
      table.failure = error;
      break;
    }
    const std::uint32_t pointer =
        bytes[0] | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16);
    if (isSkippedPointer(pointer)) continue;
    // A pointer below the bank base gives a negative offset; Unpack fails on it.
    const int number = static_cast<int>(table.entries.size()) + 1;
    table.entries.push_back(TableEntry{number, slot, pointer, blockOffsetOf(pointer)});
  }
  return table;
}

PointerTable readPointerTable(FileServices& files, const ImageFile& image) {
  RomImage rom(files, image);  // released at the end, also on failure
  return readPointerTable(rom);
}

}  // namespace rxk
