// The graphics pointer table inside the ROM image, the entry table it fills,
// and the Load ROM command.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "extract/file_services.h"

namespace rxk {

// Where the table lies: 248 slots of 4 bytes, a 24-bit little-endian pointer
// and a fourth byte that is never read.
inline constexpr std::int64_t kTableStart = 0x2D536;
inline constexpr std::int64_t kTableEnd = 0x2D916;
inline constexpr std::int64_t kSlotSize = 4;
inline constexpr int kSlotCount = static_cast<int>((kTableEnd - kTableStart) / kSlotSize);
// File offset 0 lies at this address of the cartridge's address space.
inline constexpr std::uint32_t kBankBase = 0xC00000;

// Pointers that name no block: an empty slot and two reserved values.
constexpr bool isSkippedPointer(std::uint32_t pointer) {
  return pointer == 0x000000 || pointer == 0xEACBBC || pointer == 0xE9E5B8;
}

// Entries are numbered from 1; element 0 of BlockOffsets is never used.
inline constexpr std::size_t kEntryCapacity = 4095;
using BlockOffsetArray = std::array<std::int32_t, kEntryCapacity + 1>;

// The entry table, held by the caller: BlockCount is the number the next entry
// gets, so 0 before the first load, 1 for an empty table, and the number of
// entries plus one otherwise.
struct EntryTable {
  BlockOffsetArray& BlockOffsets;
  std::uint16_t& BlockCount;

  std::size_t entryCount() const { return BlockCount > 0 ? BlockCount - 1u : 0u; }
  std::span<const std::int32_t> entries() const {
    return std::span<const std::int32_t>(BlockOffsets).subspan(1, entryCount());
  }
};

// A table slot that named a block.
struct TableEntry {
  int number;                // from 1
  std::int64_t slotOffset;   // where the pointer lies in the image
  std::uint32_t pointer;     // the 24-bit pointer
  std::int32_t blockOffset;  // pointer minus the bank base
};

// How a command reports to whoever runs it: the window or the terminal.
class CommandReport {
 public:
  virtual ~CommandReport() = default;
  // Appends a line to the log; the line includes its enclosing quote characters.
  virtual void appendLog(const std::string& line) = 0;
  // Load ROM got past its open: Unpack may now run.
  virtual void enableUnpack() {}
  // Load ROM stored an entry.
  virtual void entryAdded(const TableEntry&) {}
};

// A log line as the program writes it: enclosed in double-quote characters.
std::string quoteLine(std::string_view text);

// Load ROM after the file has been chosen: opens the image, empties the
// table, logs "ROM Loaded", enables Unpack, reads the 248 slots and keeps the
// offsets of those that name a block, and releases the image. Throws IoError;
// what was done before the failure stays done.
void loadRom(FileServices& files, const std::string& path, EntryTable table, CommandReport& report);

}  // namespace rxk
