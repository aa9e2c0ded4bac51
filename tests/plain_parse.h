// Oracles for the encoder's stages, written as plainly as possible and
// sharing nothing with them but the copy rule's four numbers: the longest
// match at every position by trying every distance, and the cheapest parse
// by trying every item (a literal, or every length at every distance).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "extract/codec/encoder/block_parse.h"

namespace rxk::test {

// The longest match at each position with the bytes up to 4,096 back, at
// most 397 (the longest copy) and up to the end: for every distance, the
// runs of equal bytes at that distance, from the end.
inline std::vector<std::size_t> longestMatchesByEveryDistance(std::span<const std::uint8_t> data) {
  const std::size_t n = data.size();
  std::vector<std::size_t> longest(n, 0);
  for (std::size_t distance = 1; distance <= std::min<std::size_t>(n, 4096); ++distance) {
    std::size_t agree = 0;  // how far data[i..] and data[i - distance..] agree
    for (std::size_t i = n; i-- > distance;) {
      agree = data[i] == data[i - distance] ? agree + 1 : 0;
      longest[i] = std::max(longest[i], std::min<std::size_t>(agree, 397));
    }
  }
  return longest;
}

// The least cost of data[i..n) for every i (n + 1 of them) when a literal
// costs 9, a copy of a length in [pairMin, pairMax] 17 and one in
// [extendedMin, extendedMax] 25 (8 per byte, 1 per control bit), trying
// every distance from 1 to min(i, 4096) and every length that fits there.
// Slow: for inputs of a few hundred bytes.
inline std::vector<std::uint32_t> plainParseCosts(std::span<const std::uint8_t> data,
                                                  const encoder::CopyRule& rule) {
  const std::size_t n = data.size();
  std::vector<std::uint32_t> cost(n + 1, 0);
  for (std::size_t i = n; i-- > 0;) {
    std::uint32_t best = cost[i + 1] + 9;
    for (std::size_t distance = 1; distance <= std::min<std::size_t>(i, 4096); ++distance) {
      for (std::size_t length = 1; i + length <= n && length <= 397 &&
                                   data[i + length - 1] == data[i + length - 1 - distance];
           ++length) {
        if (length >= rule.pairMin && length <= rule.pairMax) {
          best = std::min(best, cost[i + length] + 17);
        }
        if (length >= rule.extendedMin && length <= rule.extendedMax) {
          best = std::min(best, cost[i + length] + 25);
        }
      }
    }
    cost[i] = best;
  }
  return cost;
}

}  // namespace rxk::test
