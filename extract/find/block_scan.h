// Finding compressed blocks that the pointer table does not name.
//
// Every byte offset outside the areas given is tried as a block's start with
// a probe: a decode that writes nothing and stops at the first sign that the
// bytes are no block an encoder wrote. A candidate is dropped when
// - its decoded size is below kMinCandidateSize;
// - a copy reaches before its own output's first byte (it would read what
//   another block left), has length 0, or runs past the decoded size;
// - it reads past the image's end;
// - it has not begun to compress: after kCompressionCheck block bytes it has
//   decoded no more bytes than it read, or at its end its decoded size is not
//   above its block size;
// - its decoded bytes repeat a pattern of 1, 2 or 4 bytes but for less
//   than a share of 1 / kFlatShare: no graphic does, and the decodes that
//   filler and data give when read as long copies do.
// Runs of one byte value are passed over, bar the offsets whose header
// reaches past the run. The rest are scored by what real blocks show, and
// overlapping candidates collapse into the best.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "extract/edit/block_placement.h"

namespace rxk {

inline constexpr std::size_t kMinCandidateSize = 16;
inline constexpr std::int64_t kCompressionCheck = 256;
inline constexpr std::size_t kFlatShare = 16;
// A run of one byte value at least this long is passed over.
inline constexpr std::int64_t kSkippedRun = 16;

struct BlockCandidate {
  std::int64_t offset = 0;
  std::int64_t packedLength = 0;  // the block's bytes, header included
  std::size_t decodedSize = 0;
  double score = 0;
  // Why it scored so:
  // the largest of 32, 16 and 8 that divides the decoded size (whole tiles
  // of 4bpp, 2bpp, 1bpp), else 0;
  unsigned tileBytes = 0;
  double ratio = 0;  // decoded size / block size
  // 0 to 1: how much alike the decoded bytes are to the bytes of the next
  // tile row (1, 2 or 4 bytes on, whichever is most alike), 0 being what
  // random bytes give;
  double rowLikeness = 0;
  // where the image holds a 24-bit little-endian pointer to it (its offset
  // plus kBankBase), outside its own bytes.
  std::vector<std::int64_t> pointers;
};

// The blocks of `image` that start outside `inUse` (areasInUse(image), say)
// and reach into none of it, best first (score, then offset).
std::vector<BlockCandidate> scanBlocks(std::span<const std::uint8_t> image,
                                       std::span<const ByteRange> inUse);

// The areas `inUse` and the candidates' blocks beyond them: what the
// palette and free-space finders leave alone.
std::vector<ByteRange> areasAndCandidates(std::span<const ByteRange> inUse,
                                          std::span<const BlockCandidate> candidates);

// The probe alone: the block size of a candidate at `offset`, or 0 when it
// is dropped by the rules above (runs aside).
std::int64_t probeBlock(std::span<const std::uint8_t> image, std::int64_t offset);

}  // namespace rxk
