// The graphics pointer table inside the ROM image: where it lies, which
// pointers name a block, and reading it. This is the one reader of the table
// and TableEntry its one entry type: every program and every part of the
// library that numbers entries numbers them through it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "extract/common/io_error.h"
#include "extract/rom/file_services.h"
#include "extract/rom/rom_image.h"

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

// A table slot that named a block.
struct TableEntry {
  int number;                // from 1, in slot order, without gaps
  std::int64_t slotOffset;   // where the pointer lies in the image
  std::uint32_t pointer;     // the 24-bit pointer
  std::int32_t blockOffset;  // pointer minus the bank base; negative below it
  friend bool operator==(const TableEntry&, const TableEntry&) = default;
};

// The file offset a pointer names: pointer minus the bank base, negative
// below it.
constexpr std::int32_t blockOffsetOf(std::uint32_t pointer) {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(pointer & 0xFFFFFF) - kBankBase);
}

// What reading the table gave.
struct PointerTable {
  // The slots that name a block, in slot order (entry k at index k - 1), up
  // to the first slot that could not be read.
  std::vector<TableEntry> entries;
  // The read of a slot failed (the image ends before its third byte):
  // "Read beyond end of file" naming the image. `entries` holds the slots
  // before it, possibly none.
  std::optional<IoError> failure;

  // The entries' block offsets, in order: what unpack() takes.
  std::vector<std::int32_t> blockOffsets() const;
};

// Reads the 248 slots of `rom` in order and keeps those whose pointer names a
// block. Nothing checks that an offset lies inside the image. A slot read
// that fails ends the reading and is returned as `failure`, not thrown.
PointerTable readPointerTable(RomImage& rom);

// Opens the image (a path: the file as it is), reads its table as above,
// and releases the image. Throws the IoError of the open (see
// FileServices::openRom).
PointerTable readPointerTable(FileServices& files, const ImageFile& image);

}  // namespace rxk
