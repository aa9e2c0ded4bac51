// TEMPORARY: the library's ImageEntries until it lands.
#pragma once
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "extract/codec/block_decoder.h"
#include "extract/common/io_error.h"
#include "extract/rom/pointer_table.h"
#include "extract/rom/rom_image.h"

namespace rxk::studio {
// One entry as seen from outside, owning nothing: the pointers and spans lead into the
// ImageEntries that made it and must not outlive it. After a failed decode, failure is set and
// bytes is empty.
struct EntryView {
  const TableEntry* entry = nullptr;
  std::span<const std::uint8_t> bytes;
  std::int64_t packedLength = 0;
  const IoError* failure = nullptr;
  std::span<const int> sharing;
};
class ImageEntries {
 public:
  ImageEntries(FileServices& files, const std::string& path, RomImage& rom)
      : table_(readPointerTable(files, path)) {
    // One buffer serves every decode, so each block's bytes are copied out before the next one
    // overwrites them.
    const auto buffer = std::make_unique<DecodeBuffer>();
    kept_.resize(table_.entries.size());
    for (std::size_t i = 0; i < kept_.size(); ++i) {
      Kept& k = kept_[i];
      // An offset rather than a pointer, since bytes_ may move as it grows. Blocks of 32 and 16
      // bytes begin at 0 and 32.
      k.begin = bytes_.size();
      try {
        const DecodedBlock b = decodeBlock(rom, table_.entries[i].blockOffset, *buffer);
        k.size = b.size;
        k.packedLength = b.packedLength;
        bytes_.insert(bytes_.end(), buffer->begin(), buffer->begin() + b.size);
      } catch (const IoError& e) {
        // The size stays 0 and the loop goes on, so one bad block does not cost the others.
        k.failure = e;
      }
    }
    // Compares every pair: with block offsets 100, 200 and 100, the first and third entries list
    // each other's number.
    for (std::size_t a = 0; a < kept_.size(); ++a)
      for (std::size_t b = 0; b < kept_.size(); ++b)
        if (a != b && table_.entries[a].blockOffset == table_.entries[b].blockOffset)
          kept_[a].sharing.push_back(table_.entries[b].number);
  }
  std::size_t size() const { return table_.entries.size(); }
  const std::vector<TableEntry>& entries() const { return table_.entries; }
  EntryView view(std::size_t index) const {
    // at() throws std::out_of_range for a bad index, which also covers the unchecked table access
    // below, as both vectors have the same length.
    const Kept& k = kept_.at(index);
    return EntryView{&table_.entries[index],
                     std::span<const std::uint8_t>(bytes_).subspan(k.begin, k.size), k.packedLength,
                     k.failure ? &*k.failure : nullptr, k.sharing};
  }
  const std::optional<IoError>& tableFailure() const { return table_.failure; }

 private:
  struct Kept {
    std::size_t begin = 0, size = 0;
    std::int64_t packedLength = 0;
    std::optional<IoError> failure;
    std::vector<int> sharing;
  };
  PointerTable table_;
  std::vector<Kept> kept_;
  std::vector<std::uint8_t> bytes_;
};
}  // namespace rxk::studio
