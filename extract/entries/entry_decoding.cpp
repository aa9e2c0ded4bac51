/*
 * Wraps the block decoder so that a failing block becomes a result instead of an exception, and
 * runs it over a list of offsets with one shared buffer.
 */
#include "extract/entries/entry_decoding.h"

namespace rxk {

DecodedEntry decodeEntry(RomImage& rom, std::int64_t offset, DecodeBuffer& buffer) {
  DecodedEntry entry;
  try {
    const DecodedBlock block = decodeBlock(rom, offset, buffer);
    entry.bytes = std::span<const std::uint8_t>(buffer.data(), block.size);
    entry.packedLength = block.packedLength;
  } catch (const IoError& error) {
    // The throw comes before either assignment, so bytes stays empty and packedLength 0.
    entry.failure = error;
  }
  return entry;
}

std::size_t decodeEntries(RomImage& rom, std::span<const std::int32_t> blockOffsets,
                          DecodeBuffer& buffer, const EntryVisitor& visit) {
  for (std::size_t index = 0; index < blockOffsets.size(); ++index) {
    DecodedEntry entry = decodeEntry(rom, blockOffsets[index], buffer);
    entry.index = index;
    // The entry that stops the pass is counted too.
    if (!visit(entry)) return index + 1;
  }
  return blockOffsets.size();
}

}  // namespace rxk
