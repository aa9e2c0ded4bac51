#include "extract/find/block_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <memory>

#include "extract/codec/block_decoder.h"
#include "extract/codec/block_format.h"
#include "extract/find/image_areas.h"
#include "extract/rom/pointer_table.h"
#include "extract/rom/rom_image.h"

namespace rxk {
namespace {

// The probe on raw bytes: the block size, or 0.
std::int64_t probe(const std::uint8_t* bytes, std::int64_t size, std::int64_t offset) {
  if (size - offset < format::kHeaderSize) return 0;
  const std::uint8_t* const start = bytes + offset;
  const std::uint8_t* const end = bytes + size;
  const unsigned base = format::headerBase(start[0]);
  const unsigned total = format::headerSize(start[1], start[2]);
  if (total < kMinCandidateSize) return 0;
  const std::uint8_t* in = start + format::kHeaderFieldsSize;
  const std::uint8_t* const check = start + kCompressionCheck;
  bool checked = false;
  unsigned out = 0;
  while (out < total) {
    if (in >= end) return 0;
    unsigned control = *in++;
    for (unsigned item = 0; item < format::kItemsPerControl && out < total; ++item) {
      if (control & format::kLiteralBit) {
        if (in >= end) return 0;
        ++in;
        ++out;
      } else {
        if (end - in < format::kPairSize) return 0;
        const unsigned word = format::pairWord(in[0], in[1]);
        in += format::kPairSize;
        const unsigned code = format::pairLengthCode(word);
        unsigned extension = 0;
        if (format::isExtendedCode(code)) {
          if (in >= end) return 0;
          extension = *in++;
        }
        const unsigned length = format::copyLength(base, code, extension);
        if (length == 0 || format::pairDistance(word) > out || length > total - out) return 0;
        out += length;
      }
      control >>= 1;
    }
    if (!checked && in >= check) {
      if (out <= static_cast<unsigned>(in - start)) return 0;
      checked = true;
    }
  }
  const std::int64_t packed = in - start;
  return total > packed ? packed : 0;
}

// How alike bytes `lag` apart are: the share of pairs that differ in at most
// one bit, rescaled so that random bytes (9 pairs in 256) give 0.
double likenessAt(std::span<const std::uint8_t> bytes, std::size_t lag) {
  if (bytes.size() <= lag) return 0;
  std::size_t alike = 0;
  for (std::size_t i = 0; i + lag < bytes.size(); ++i)
    alike += std::popcount(static_cast<unsigned>(bytes[i] ^ bytes[i + lag])) <= 1 ? 1u : 0u;
  const double share = static_cast<double>(alike) / static_cast<double>(bytes.size() - lag);
  constexpr double kRandom = 9.0 / 256.0;
  return std::max(0.0, (share - kRandom) / (1 - kRandom));
}

// Whether the bytes repeat a pattern of 1, 2 or 4 bytes, all but less than
// 1 / kFlatShare of them.
bool isFlat(std::span<const std::uint8_t> bytes) {
  for (const std::size_t lag : {1u, 2u, 4u}) {
    if (bytes.size() <= lag) return true;
    std::size_t differ = 0;
    for (std::size_t i = lag; i < bytes.size(); ++i) differ += bytes[i] != bytes[i - lag] ? 1u : 0u;
    if (differ * kFlatShare < bytes.size() - lag) return true;
  }
  return false;
}

unsigned tileBytesOf(std::size_t size) {
  for (const unsigned tile : {32u, 16u, 8u})
    if (size % tile == 0) return tile;
  return 0;
}

double scoreOf(const BlockCandidate& candidate) {
  // Bits of evidence: a size read from any two bytes is a multiple of 32
  // once in 32 (and of 16 but not 32 once in 32, of 8 but not 16 once in
  // 16).
  const double tiles = candidate.tileBytes == 32   ? 5
                       : candidate.tileBytes == 16 ? 4
                       : candidate.tileBytes == 8  ? 3
                                                   : 0;
  const double compression = std::min(3.0, std::log2(candidate.ratio));
  // A tiny block is often chance; from 4 KiB up a size tells nothing more,
  // since a size read from any two bytes is most often large.
  const double size = std::min(3.0, std::log2(static_cast<double>(candidate.decodedSize)) / 4);
  const double pointers = candidate.pointers.empty() ? 0 : 4;
  return tiles + compression + size + 4 * candidate.rowLikeness + pointers;
}

// Fills each candidate's pointers: one pass over the image.
void findPointers(std::span<const std::uint8_t> image, std::vector<BlockCandidate>& candidates) {
  // The candidates' offsets, sorted (they were found in file order).
  std::vector<std::int64_t> offsets;
  offsets.reserve(candidates.size());
  for (const BlockCandidate& candidate : candidates) offsets.push_back(candidate.offset);
  if (offsets.empty()) return;
  const std::size_t size = image.size();
  constexpr std::uint32_t kBankByte = kBankBase >> 16;
  for (std::size_t p = 0; p + 3 <= size; ++p) {
    if (image[p + 2] < kBankByte) continue;
    const std::uint32_t value =
        image[p] | (std::uint32_t{image[p + 1]} << 8) | (std::uint32_t{image[p + 2]} << 16);
    const std::int64_t target = std::int64_t{value} - kBankBase;
    const auto it = std::lower_bound(offsets.begin(), offsets.end(), target);
    if (it == offsets.end() || *it != target) continue;
    BlockCandidate& candidate = candidates[static_cast<std::size_t>(it - offsets.begin())];
    const auto where = static_cast<std::int64_t>(p);
    if (where + 3 > candidate.offset && where < candidate.offset + candidate.packedLength) continue;
    candidate.pointers.push_back(where);
  }
}

// The best of overlapping candidates, best first. A candidate that lies
// wholly inside another whose decoded size is whole tiles of at least its
// own is passed over first, whatever its score: read from a point inside a
// block, the block's own items often make another that decodes (a literal
// run where the decode starts, two of its bytes read as a size of whole
// tiles) and compresses better than the block itself does. One that runs
// through a block from before it, its size read from filler, is seldom
// whole tiles.
std::vector<BlockCandidate> collapse(std::vector<BlockCandidate> candidates) {
  // Found in file order, one an offset. `open`: those begun so far that
  // reach past the offset reached, and could hold the next.
  std::vector<BlockCandidate> outside;
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const BlockCandidate& candidate = candidates[i];
    const std::int64_t end = candidate.offset + candidate.packedLength;
    std::erase_if(open, [&](std::size_t o) {
      return candidates[o].offset + candidates[o].packedLength <= candidate.offset;
    });
    const bool inside =
        candidate.tileBytes != 0 && std::any_of(open.begin(), open.end(), [&](std::size_t o) {
          return candidates[o].offset + candidates[o].packedLength >= end &&
                 candidates[o].tileBytes >= candidate.tileBytes;
        });
    open.push_back(i);
    if (!inside) outside.push_back(candidate);
  }
  candidates = std::move(outside);
  std::sort(candidates.begin(), candidates.end(),
            [](const BlockCandidate& a, const BlockCandidate& b) {
              return a.score != b.score ? a.score > b.score : a.offset < b.offset;
            });
  std::map<std::int64_t, std::int64_t> taken;  // begin -> end, disjoint
  std::vector<BlockCandidate> kept;
  for (BlockCandidate& candidate : candidates) {
    const std::int64_t begin = candidate.offset;
    const std::int64_t end = begin + candidate.packedLength;
    auto next = taken.lower_bound(begin);
    if (next != taken.end() && next->first < end) continue;
    if (next != taken.begin() && std::prev(next)->second > begin) continue;
    taken.emplace(begin, end);
    kept.push_back(std::move(candidate));
  }
  return kept;
}

}  // namespace

std::vector<ByteRange> areasAndCandidates(std::span<const ByteRange> inUse,
                                          std::span<const BlockCandidate> candidates) {
  std::vector<ByteRange> areas(inUse.begin(), inUse.end());
  for (const BlockCandidate& candidate : candidates)
    areas.push_back({candidate.offset, candidate.offset + candidate.packedLength});
  return areas;
}

std::int64_t probeBlock(std::span<const std::uint8_t> image, std::int64_t offset) {
  if (offset < 0 || offset >= static_cast<std::int64_t>(image.size())) return 0;
  return probe(image.data(), static_cast<std::int64_t>(image.size()), offset);
}

std::vector<BlockCandidate> scanBlocks(std::span<const std::uint8_t> image,
                                       std::span<const ByteRange> inUse) {
  const auto size = static_cast<std::int64_t>(image.size());
  const std::vector<ByteRange> areas = mergeRanges({inUse.begin(), inUse.end()});
  const ByteMask used(image.size(), areas);
  std::vector<BlockCandidate> candidates;
  const std::uint8_t* const bytes = image.data();
  for (std::int64_t offset = 0; offset < size; ++offset) {
    if (used[static_cast<std::size_t>(offset)]) continue;
    // A run of one value: only its last offsets, whose header reaches past it.
    std::int64_t run = 1;
    while (run < kSkippedRun && offset + run < size && bytes[offset + run] == bytes[offset]) ++run;
    if (run == kSkippedRun) {
      std::int64_t last = offset + run;
      while (last < size && bytes[last] == bytes[offset]) ++last;
      offset = std::max(offset, last - static_cast<std::int64_t>(format::kHeaderSize)) - 1;
      continue;
    }
    const std::int64_t packed = probe(bytes, size, offset);
    if (packed == 0 || used.any(offset, offset + packed)) continue;
    BlockCandidate candidate;
    candidate.offset = offset;
    candidate.packedLength = packed;
    candidate.decodedSize = format::headerSize(bytes[offset + 1], bytes[offset + 2]);
    candidates.push_back(std::move(candidate));
  }

  // The survivors decoded: none reads before its own start, so a fresh
  // buffer gives what any would.
  RomImage rom(image, "<scan>");
  const auto buffer = std::make_unique<DecodeBuffer>();
  std::erase_if(candidates, [&](BlockCandidate& candidate) {
    const DecodedBlock decoded = decodeBlock(rom, candidate.offset, *buffer);
    const std::span<const std::uint8_t> out(buffer->data(), decoded.size);
    if (isFlat(out)) return true;
    candidate.tileBytes = tileBytesOf(candidate.decodedSize);
    candidate.ratio =
        static_cast<double>(candidate.decodedSize) / static_cast<double>(candidate.packedLength);
    candidate.rowLikeness = std::max({likenessAt(out, 1), likenessAt(out, 2), likenessAt(out, 4)});
    return false;
  });
  findPointers(image, candidates);
  for (BlockCandidate& candidate : candidates) candidate.score = scoreOf(candidate);
  return collapse(std::move(candidates));
}

}  // namespace rxk
