/*
 * Decodes every block of an image in one pass into a single byte vector, noting each entry's range
 * as an offset and a size, since the vector may move while it grows; spans are made from them only
 * when an entry is viewed. Sharing is worked out last, because it needs the packed lengths of both
 * blocks in a pair.
 */
#include "extract/entries/entry_view.h"

#include <memory>
#include <stdexcept>

#include "extract/entries/entry_decoding.h"

namespace rxk {

ImageEntries::ImageEntries(RomImage& rom) : table_(readPointerTable(rom)) {
  const std::vector<std::int32_t> offsets = table_.blockOffsets();
  kept_.resize(offsets.size());
  const auto buffer = std::make_unique<DecodeBuffer>();  // zeroed once, as in Unpack
  decodeEntries(rom, offsets, *buffer, [&](const DecodedEntry& entry) {
    Kept& kept = kept_[entry.index];
    kept.begin = bytes_.size();
    kept.size = entry.bytes.size();
    kept.packedLength = entry.packedLength;
    kept.failure = entry.failure;
    bytes_.insert(bytes_.end(), entry.bytes.begin(), entry.bytes.end());
    // Going on after a failed block lets the later entries still decode.
    return true;
  });
  // Entries share a block when they start at the same offset, or when the
  // bytes of two blocks that decode overlap.
  const auto share = [&](std::size_t a, std::size_t b) {
    const std::int64_t startA = offsets[a], startB = offsets[b];
    if (startA == startB) return true;
    if (kept_[a].failure || kept_[b].failure) return false;
    // Blocks that only touch don't share: from 100 with length 10 and from 110, 110 < 110 fails;
    // with length 11, 110 < 111 holds.
    return startA < startB + kept_[b].packedLength && startB < startA + kept_[a].packedLength;
  };
  for (std::size_t a = 0; a < kept_.size(); ++a)
    for (std::size_t b = 0; b < kept_.size(); ++b)
      if (a != b && share(a, b)) kept_[a].sharing.push_back(table_.entries[b].number);
}

EntryView ImageEntries::view(std::size_t index) const {
  const Kept& kept = kept_.at(index);
  return EntryView{&table_.entries[index],
                   std::span<const std::uint8_t>(bytes_).subspan(kept.begin, kept.size),
                   kept.packedLength, kept.failure ? &*kept.failure : nullptr, kept.sharing};
}

}  // namespace rxk
