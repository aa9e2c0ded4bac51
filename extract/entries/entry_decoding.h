// The table's entries decoded as Unpack decodes them: in entry order, every
// block into one DecodeBuffer that is never cleared between blocks, so that a
// block whose copies reach before its own start reads what the entries before
// it left there (block_decoder.h). An entry's bytes depend on the entries
// before it; whatever shows or writes an entry's bytes (Unpack, list,
// `decode --entry`, the insertion's survey and check, a window) decodes it
// through this file, and so sees exactly the bytes of Unpack's file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "extract/codec/block_decoder.h"
#include "extract/common/io_error.h"
#include "extract/rom/rom_image.h"

namespace rxk {

// What one entry's block gave.
struct DecodedEntry {
  std::size_t index = 0;  // its place in the offsets decoded: entry index + 1
  // The decoded bytes (the buffer's first N), valid until the buffer is
  // written again; empty when the block failed.
  std::span<const std::uint8_t> bytes;
  std::int64_t packedLength = 0;   // the block bytes the decoder read; 0 when it failed
  std::optional<IoError> failure;  // the IoError decodeBlock() threw, or none
};

// Decodes the block at `offset` into `buffer`, as the next entry of a pass
// over the table: a failure is returned, not thrown (positions of `buffer`
// below the failed block's N then hold no particular bytes, the rest are as
// they were).
DecodedEntry decodeEntry(RomImage& rom, std::int64_t offset, DecodeBuffer& buffer);

// Sees each entry as it is decoded, during which the entry's bytes are
// valid; returns whether to go on with the next entry.
using EntryVisitor = std::function<bool(const DecodedEntry&)>;

// Decodes the blocks at `blockOffsets` in order (entry k at index k - 1) into
// `buffer`, a fresh one (zeroed) for a pass as Unpack makes it, and hands each
// result to `visit`: a block that fails is reported and the pass goes on with
// the next one, as list does (Unpack's visitor stops there). Returns the
// number of entries visited. What `visit` throws ends the pass and is passed
// on; any other exception is the decoder's (an IoError is always reported).
std::size_t decodeEntries(RomImage& rom, std::span<const std::int32_t> blockOffsets,
                          DecodeBuffer& buffer, const EntryVisitor& visit);

}  // namespace rxk
