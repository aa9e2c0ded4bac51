// An image's entries as a window shows them: each entry's decoded bytes,
// exactly those of Unpack's file for it (entry_decoding.h), and the other
// entries that share its block, at hand for every click without decoding
// the image again.
//
// Cost: the image is decoded once, when the ImageEntries is made; it then
// keeps every decoded entry's bytes, one copy each (the size of Unpack's GFX
// folder: at most 248 x 65,535 bytes, under 16 MiB), and a few words per
// entry. It keeps no reference to the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "extract/common/io_error.h"
#include "extract/rom/pointer_table.h"
#include "extract/rom/rom_image.h"

namespace rxk {

// One entry, as ImageEntries holds it; valid as long as the ImageEntries.
struct EntryView {
  const TableEntry* entry = nullptr;    // number, slot, pointer, block offset
  std::span<const std::uint8_t> bytes;  // what Unpack writes for it; empty when it failed
  std::int64_t packedLength = 0;        // the block bytes it reads; 0 when it failed
  const IoError* failure = nullptr;     // why its block failed to decode, or none
  // The numbers of the other entries that share its block, in entry order:
  // those whose block starts at the same offset, and, when both decode,
  // those whose block bytes overlap its own. Changing the entry moves it
  // rather than rewriting bytes they read (block_placement.h).
  std::span<const int> sharing;
};

class ImageEntries {
 public:
  // Reads the table of `rom` (readPointerTable) and decodes every entry as
  // Unpack does. Throws nothing of its own: a table cut short is kept as
  // tableFailure(), a block that fails as its entry's failure; only an
  // allocation failure escapes.
  explicit ImageEntries(RomImage& rom);

  // The entries, in order: entry k at index k - 1.
  std::size_t size() const { return table_.entries.size(); }
  const std::vector<TableEntry>& entries() const { return table_.entries; }
  // Entry `index` (from 0, below size(); std::out_of_range otherwise).
  EntryView view(std::size_t index) const;
  // The read of a slot failed (the image ends inside the table): the entries
  // are those before it.
  const std::optional<IoError>& tableFailure() const { return table_.failure; }

 private:
  struct Kept {
    std::size_t begin = 0;  // its bytes: bytes_[begin, begin + size)
    std::size_t size = 0;
    std::int64_t packedLength = 0;
    std::optional<IoError> failure;
    std::vector<int> sharing;
  };
  PointerTable table_;
  std::vector<Kept> kept_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace rxk
