#include "extract/pointer_table.h"

#include <cassert>

#include "extract/rom_image.h"

namespace rxk {

std::string quoteLine(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  line += '"';
  line += text;
  line += '"';
  return line;
}

void loadRom(FileServices& files, const std::string& path, EntryTable table,
             CommandReport& report) {
  RomImage rom(files, path);  // released when the command ends, also on failure
  table.BlockCount = 1;
  report.appendLog(quoteLine("ROM Loaded"));
  report.enableUnpack();
  for (std::int64_t slot = kTableStart; slot < kTableEnd; slot += kSlotSize) {
    std::uint8_t bytes[3];
    rom.readAt(slot, bytes, sizeof bytes);
    const std::uint32_t pointer =
        bytes[0] | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16);
    if (isSkippedPointer(pointer)) continue;
    // A pointer below the bank base gives a negative offset; Unpack fails on it.
    const auto offset = static_cast<std::int32_t>(static_cast<std::int64_t>(pointer) - kBankBase);
    assert(table.BlockCount <= kEntryCapacity);  // one load adds at most 248 entries
    const int number = table.BlockCount;
    table.BlockOffsets[table.BlockCount] = offset;
    ++table.BlockCount;
    report.entryAdded(TableEntry{number, slot, pointer, offset});
  }
}

}  // namespace rxk
