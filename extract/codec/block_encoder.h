// The block encoder: any byte string of up to 65,535 bytes into one
// well-formed block of the format block_format.h describes, with an optimal
// parse.
//
// Well formed means: no copy reaches before the block's first byte, every
// copy is at least 1 byte long (so with base 0 never code 0), the last item
// ends exactly at N, and the unused bits of the last control byte are 0.
//
// The encoder runs in stages, each in a file of its own in extract/encoder/:
// the match finder, the parse, the emitter and the base search that drives
// the parse over the bases. Their terms, used the same way in all of them:
// - item: a literal byte or a copy (a pair, 2 bytes, or an extended pair, 3).
// - match at i: the longest run of bytes from i on that equals the bytes a
//   distance of 1 to 4,096 earlier (match_finder.h); a copy at i may take any
//   length up to it, at its distance.
// - run: the bytes from i on that equal data[i]; a run of 1 is a single byte.
// - cost of a parse: 8 per byte of its items plus 1 per item (the item's
//   control bit), so that the cheapest parse gives the smallest block.
// - copy rule: the lengths a pair and an extended pair may carry; one base
//   has one, a range of bases a joint rule that allows every copy of each of
//   them (so its cheapest parse is a lower bound for all of them).
// - choice: a parse written down as the first item of the rest at each
//   position, 0 for a literal or the copy's length.
// - ascent: a position whose cost is lower than the next one's (parse).
// - lanes: four parses computed side by side in one vector (low_base_parse.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "extract/codec/block_format.h"
#include "extract/common/encode_error.h"

namespace rxk {

// The most bytes one block can hold.
inline constexpr std::size_t kMaxBlockInput = format::kMaxUnpackedSize;
// The base lengths a block can have, and the ones the search tries. Base 0 is
// never smaller than base 1 (the one length it adds, 1, never pays for its
// pair), so the search leaves it out.
inline constexpr unsigned kMaxBaseLength = format::kMaxBase;
inline constexpr unsigned kMinSearchedBase = 1;

struct EncodeOptions {
  // Forces the base length (0 to 127). Without it the encoder picks the base
  // of 1 to 127 with the smallest block, the lowest such base among equals.
  std::optional<unsigned> base;
  // Trades size for speed: only the bases 1 to 3 are tried (a forced base is
  // still honoured), so the block is the smallest of those bases.
  bool fast = false;
};

struct EncodedBlock {
  std::vector<std::uint8_t> bytes;  // the whole block, header included
  unsigned base = 0;                // the base length it was written with
};

// The code the encoder runs where it has two ways to the same result. Both
// give the same blocks, byte for byte; the portable one is there to be
// tested on every machine, and for processors without the fast one's
// instructions.
enum class EncoderPath {
  kFastest,   // SSE4.1 where the processor has it, 8 bytes a compare
  kPortable,  // the plain code: vector operations of the baseline, byte compares
};

// An encoder with its workspace (about 4.5 MiB at the largest input), which
// it keeps between blocks: encoding many blocks with one encoder allocates
// nothing after the largest. Not for two threads at once; one encoder each.
class BlockEncoder {
 public:
  explicit BlockEncoder(EncoderPath path = EncoderPath::kFastest);
  ~BlockEncoder();
  BlockEncoder(BlockEncoder&&) noexcept;
  BlockEncoder& operator=(BlockEncoder&&) noexcept;

  // Encodes `data` into one block. Without `fast`, the block is the smallest
  // this format can express for the base (or bases) asked for. Throws
  // EncodeError kInputTooLarge or kBaseOutOfRange. The result is not checked
  // here: use packBlock (block_pack.h), which decodes it again.
  EncodedBlock encode(std::span<const std::uint8_t> data, const EncodeOptions& options = {});

  EncoderPath path() const noexcept { return path_; }

 private:
  struct Workspace;
  EncoderPath path_;
  std::unique_ptr<Workspace> workspace_;
};

// BlockEncoder().encode(data, options), for one block now and then.
EncodedBlock encodeBlock(std::span<const std::uint8_t> data, const EncodeOptions& options = {});

}  // namespace rxk
