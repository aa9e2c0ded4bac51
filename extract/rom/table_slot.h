// Writing a slot of the graphics pointer table (pointer_table.h reads them):
// the one piece of code that lays a pointer into an image, for the sample
// image, the test images and every program that writes a table.
#pragma once

#include <cstdint>
#include <span>

namespace rxk {

// Writes slot `slot` (0 to kSlotCount - 1) of the table in `image`: the
// 24-bit `pointer` in little-endian order (its top byte must be 0), then
// `fourth`, the byte the program never reads. Throws std::out_of_range when
// the slot, the pointer or the image (shorter than kTableEnd) is out of
// range; then `image` is unchanged.
void writeTableSlot(std::span<std::uint8_t> image, int slot, std::uint32_t pointer,
                    std::uint8_t fourth = 0);

}  // namespace rxk
