/*
 * Checks slot, pointer and image size before the first store, so a refused call can't leave a
 * half-written slot.
 */
#include "extract/rom/table_slot.h"

#include <stdexcept>

#include "extract/rom/pointer_table.h"

namespace rxk {

void writeTableSlot(std::span<std::uint8_t> image, int slot, std::uint32_t pointer,
                    std::uint8_t fourth) {
  if (slot < 0 || slot >= kSlotCount) throw std::out_of_range("no such table slot");
  if (pointer > 0xFFFFFFu) throw std::out_of_range("a table pointer has 24 bits");
  // The whole table must fit, even if this one slot would lie inside a shorter image.
  if (image.size() < static_cast<std::size_t>(kTableEnd))
    throw std::out_of_range("the image is too short to hold the table");
  const auto at = static_cast<std::size_t>(kTableStart + slot * kSlotSize);
  // Pointer 0x123456 is stored as 56 34 12.
  image[at] = static_cast<std::uint8_t>(pointer);
  image[at + 1] = static_cast<std::uint8_t>(pointer >> 8);
  image[at + 2] = static_cast<std::uint8_t>(pointer >> 16);
  image[at + 3] = fourth;
}

}  // namespace rxk
