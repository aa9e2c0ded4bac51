// The match finder, the encoder's first stage: for every position i of the
// data, the length of the longest match of data[i..] with the bytes 1 to
// format::kMaxDistance before i (never before the first byte), cut at
// format::kMaxCopy and at the end of the data, and a distance that gives it
// (the same one for the same data, whatever the path). Every shorter length
// is then available at the same distance. As a match of l at i - 1 is one of
// l - 1 at i, i + length[i] never decreases with i; the parse relies on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "extract/codec/block_encoder.h"

namespace rxk::encoder {

struct Matches {
  std::vector<std::uint16_t> length;    // 0 where no earlier byte is in reach
  std::vector<std::uint16_t> distance;  // 0 where the length is 0
};

// Holds its tables from one block to the next.
class MatchFinder {
 public:
  explicit MatchFinder(EncoderPath path = EncoderPath::kFastest) : path_(path) {}

  // The matches of `data`, at most kMaxBlockInput bytes, into `out`.
  void findMatches(std::span<const std::uint8_t> data, Matches& out);

 private:
  template <class Compare>
  void findMatchesWith(std::span<const std::uint8_t> data, Matches& out);

  EncoderPath path_;
  std::vector<std::uint16_t> run_;
  std::vector<std::uint16_t> lastRun_;
  std::vector<std::uint16_t> pairLatest_;
  std::vector<std::uint32_t> slotKey_;
  std::vector<std::uint16_t> slotRoot_;
  std::vector<std::uint16_t> singleRoot_;
  std::vector<std::uint16_t> son_;
};

}  // namespace rxk::encoder
