// What the finders leave alone: the bytes of an image that the pointer table
// and the blocks it names take, as sorted ranges, and a map of them by byte.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "extract/edit/block_placement.h"

namespace rxk {

// The pointer table (as much of it as the image holds) and every block the
// table names that decodes (its bytes from its offset on, as many as the
// decoder read), sorted by start and merged where they touch.
std::vector<ByteRange> areasInUse(std::span<const std::uint8_t> image);

// Sorts `ranges` by start and merges those that overlap or touch; empty ones
// are dropped.
std::vector<ByteRange> mergeRanges(std::vector<ByteRange> ranges);

// Whether a byte of the image lies in one of some ranges: one bit a byte,
// and the ranges merged for any().
class ByteMask {
 public:
  ByteMask(std::size_t size, std::span<const ByteRange> ranges);
  bool operator[](std::size_t offset) const { return flags_[offset]; }
  // Whether any byte of [begin, end) is set.
  bool any(std::int64_t begin, std::int64_t end) const;
  std::size_t size() const { return flags_.size(); }

 private:
  std::vector<bool> flags_;
  std::vector<ByteRange> ranges_;  // merged, sorted
};

}  // namespace rxk
