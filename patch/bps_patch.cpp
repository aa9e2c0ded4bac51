// BPS: "BPS1", the source's, the target's and the metadata's sizes, the
// metadata, the actions, and the CRC-32s of the source, the target and the
// patch before its last four bytes.
#include <algorithm>
#include <array>
#include <bit>

#include "extract/common/data_error.h"
#include "extract/common/edit_error.h"
#include "patch/patch_formats.h"

namespace rxk {
namespace {

// The low two bits of an action's number hold its kind and the bits above hold its length minus
// one: a source copy of 6 bytes is stored as 5 << 2 | 2 = 22. Writer and reader must agree on
// these values.
enum Action : std::uint64_t { kSourceRead = 0, kTargetRead = 1, kSourceCopy = 2, kTargetCopy = 3 };

constexpr std::size_t kFooterSize = 12;
constexpr std::array<std::uint8_t, 4> kMagic{'B', 'P', 'S', '1'};
// The shortest run worth an action of its own.
constexpr std::size_t kMinSourceRead = 4;
// Higher than kMinSourceRead because a copy also spends bytes on an offset, which a source read
// does not need.
constexpr std::size_t kMinCopy = 6;
constexpr int kMaxHashBits = 20;  // a table of 2^20 positions for images of 1 MiB and up

// Seven bits a byte, lowest first, with the top bit marking the last byte. Taking one off before
// each further byte gives every value a single spelling: 127 is FF, and 128 is 00 80 rather than
// 00 81. BpsReader::number() adds that one back.
void putNumber(std::vector<std::uint8_t>& out, std::uint64_t n) {
  for (;;) {
    const auto low = static_cast<std::uint8_t>(n & 0x7F);
    n >>= 7;
    if (n == 0) {
      out.push_back(static_cast<std::uint8_t>(0x80 | low));
      return;
    }
    out.push_back(low);
    --n;
  }
}

void putWord(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
}

// The hash table's bits for images of `size` bytes: about one slot a byte.
int hashBits(std::size_t size) {
  // 1000 bytes give 10 bits, so 1024 slots. The lower bound also keeps the shift by 32 - bits in
  // hashAt() below 32, even for an empty image.
  return std::clamp(static_cast<int>(std::bit_width(size)), 8, kMaxHashBits);
}

// Needs four bytes from `at` on, which callers check first. The product wraps at 32 bits and its
// top `bits` bits pick the slot. Different bytes can share a slot, so a hit is merely a candidate
// until matchLength() compares the bytes.
std::uint32_t hashAt(std::span<const std::uint8_t> bytes, std::size_t at, int bits) {
  const std::uint32_t key = std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
                            std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
  return (key * 2654435761u) >> (32 - bits);
}

// How many bytes from `from` in `a` equal those from `at` in `b` (a copy
// within one buffer may overlap the bytes it writes).
std::size_t matchLength(std::span<const std::uint8_t> a, std::size_t from,
                        std::span<const std::uint8_t> b, std::size_t at) {
  std::size_t n = 0;
  while (from + n < a.size() && at + n < b.size() && a[from + n] == b[at + n]) ++n;
  return n;
}

// Walks the target once, choosing greedily at each position: a source read, else a copy, else one
// more pending literal. The cursors, the pending literals and the target table carry over from
// step to step and are not reset, so one writer makes one patch.
class BpsWriter {
 public:
  BpsWriter(std::span<const std::uint8_t> source, std::span<const std::uint8_t> target)
      : source_(source),
        target_(target),
        bits_(hashBits(std::max(source.size(), target.size()))),
        sourceAt_(std::size_t{1} << bits_, kNone),
        targetAt_(std::size_t{1} << bits_, kNone) {}

  std::vector<std::uint8_t> write() {
    out_.assign(kMagic.begin(), kMagic.end());
    putNumber(out_, source_.size());
    putNumber(out_, target_.size());
    putNumber(out_, 0);  // no metadata
    // The first position of each key in the source: a copy from the start
    // of a run that repeats.
    if (source_.size() >= 4)
      for (std::size_t at = source_.size() - 3; at-- > 0;)
        sourceAt_[hashAt(source_, at, bits_)] = at;
    std::size_t i = 0;
    while (i < target_.size()) {
      const std::size_t same = matchLength(source_, i, target_, i);
      // A shorter run is still taken when it reaches the target's end, as no later bytes could
      // make a better action of it.
      if (same >= kMinSourceRead || (same > 0 && i + same == target_.size())) {
        flushLiterals(i);
        action(kSourceRead, same);
        i = advance(i, same);
        continue;
      }
      // The first `i` is passed by value and the second by reference: on success copyAt() has
      // already moved `i` on, and on failure it is unchanged.
      if (copyAt(i, i)) continue;
      ++literals_;
      i = advance(i, 1);
    }
    flushLiterals(i);
    putWord(out_, crc32Of(source_));
    putWord(out_, crc32Of(target_));
    // The sum is taken before putWord() appends to `out_`, so it covers the two sums above but not
    // itself. These three words must stay last and in this order.
    putWord(out_, crc32Of(out_));
    return std::move(out_);
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  void action(std::uint64_t kind, std::size_t length) {
    putNumber(out_, (std::uint64_t{length} - 1) << 2 | kind);
  }

  // The distance from the cursor, with the sign in the lowest bit: from cursor 100 to position 90
  // is 10 << 1 | 1 = 21.
  void offset(std::int64_t& cursor, std::size_t to) {
    const std::int64_t relative = static_cast<std::int64_t>(to) - cursor;
    const std::uint64_t magnitude = relative < 0 ? 0 - static_cast<std::uint64_t>(relative)
                                                 : static_cast<std::uint64_t>(relative);
    putNumber(out_, magnitude << 1 | (relative < 0 ? 1 : 0));
  }

  // The literals gathered before `end`, as one TargetRead.
  void flushLiterals(std::size_t end) {
    // Called before every other action, since the pending bytes come earlier in the target and the
    // reader rebuilds it strictly in order.
    if (literals_ == 0) return;
    action(kTargetRead, literals_);
    out_.insert(out_.end(), target_.begin() + static_cast<std::ptrdiff_t>(end - literals_),
                target_.begin() + static_cast<std::ptrdiff_t>(end));
    literals_ = 0;
  }

  // Past `count` bytes from `at`, each position's key noted in the target.
  std::size_t advance(std::size_t at, std::size_t count) {
    for (std::size_t p = at; p < at + count; ++p)
      if (p + 4 <= target_.size()) targetAt_[hashAt(target_, p, bits_)] = p;
    return at + count;
  }

  // The longest copy for the bytes at `at`, from the source or the target
  // written so far, when it is worth an action; `i` moves past it.
  bool copyAt(std::size_t at, std::size_t& i) {
    std::size_t best = 0;
    std::size_t from = 0;
    bool fromSource = false;
    const auto consider = [&](std::span<const std::uint8_t> in, std::size_t start, bool source) {
      if (start == kNone) return;
      const std::size_t n = matchLength(in, start, target_, at);
      if (n > best) {
        best = n;
        from = start;
        fromSource = source;
      }
    };
    // In a target of eight equal bytes, the first becomes a literal and the second matches the one
    // before it for 7 bytes. The copy overlaps its own output, which the reader allows by copying
    // byte by byte.
    if (at > 0) consider(target_, at - 1, false);  // a run of one byte
    if (at + 4 <= target_.size()) {
      const std::uint32_t key = hashAt(target_, at, bits_);
      consider(source_, sourceAt_[key], true);
      if (targetAt_[key] != kNone && targetAt_[key] < at) consider(target_, targetAt_[key], false);
    }
    if (best < kMinCopy) return false;
    flushLiterals(at);
    action(fromSource ? kSourceCopy : kTargetCopy, best);
    std::int64_t& cursor = fromSource ? sourceCursor_ : targetCursor_;
    offset(cursor, from);
    // The reader leaves its cursor at the end of the copy too; if the two differed, each later
    // offset of that kind would land elsewhere.
    cursor = static_cast<std::int64_t>(from + best);
    i = advance(at, best);
    return true;
  }

  std::span<const std::uint8_t> source_;
  std::span<const std::uint8_t> target_;
  int bits_;
  std::vector<std::size_t> sourceAt_;
  std::vector<std::size_t> targetAt_;
  std::vector<std::uint8_t> out_;
  // Bytes just before the current position that no action covers yet.
  std::size_t literals_ = 0;
  std::int64_t sourceCursor_ = 0;
  std::int64_t targetCursor_ = 0;
};

[[noreturn]] void invalid(const std::string& why) {
  throw DataError(kPatchInvalid, "not a BPS patch for these bytes: " + why);
}

class BpsReader {
 public:
  explicit BpsReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint64_t number() {
    std::uint64_t value = 0;
    std::uint64_t shift = 1;
    for (;;) {
      if (at_ >= bytes_.size()) invalid("it ends inside a number");
      const std::uint8_t x = bytes_[at_++];
      value += (x & 0x7F) * shift;
      if (x & 0x80) return value;
      // Stops at an eighth byte that does not end the number, which keeps values below 2^57, so
      // neither the sum nor the shift can overflow 64 bits.
      if (shift > (std::uint64_t{1} << 48)) invalid("a number is too large");
      shift <<= 7;
      value += shift;
    }
  }
  std::span<const std::uint8_t> take(std::uint64_t count) {
    // Compares with what is left instead of adding to `at_`, so a huge count cannot wrap round.
    // The result is a view into the patch, not a copy.
    if (count > bytes_.size() - at_) invalid("it ends inside its data");
    const auto n = static_cast<std::size_t>(count);
    const std::span<const std::uint8_t> taken = bytes_.subspan(at_, n);
    at_ += n;
    return taken;
  }
  bool done() const { return at_ == bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

std::uint32_t wordAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// The cursor moved by a relative offset, and checked to leave `length`
// bytes below `end` (a target copy may read the bytes it writes).
std::uint64_t moveCursor(std::uint64_t cursor, std::uint64_t code, std::uint64_t length,
                         std::uint64_t end, bool overlapping) {
  const std::uint64_t magnitude = code >> 1;
  if (code & 1) {
    if (magnitude > cursor) invalid("a copy starts before the start");
    cursor -= magnitude;
  } else {
    if (magnitude > end - std::min(end, cursor)) invalid("a copy starts past the end");
    cursor += magnitude;
  }
  // An overlapping copy needs just its first byte to exist, since it produces the rest as it goes;
  // a source copy must fit whole. The std::min keeps the subtraction from wrapping.
  if (overlapping ? cursor >= end : length > end - std::min(end, cursor) || cursor >= end)
    invalid("a copy reads past the end");
  return cursor;
}

}  // namespace

std::vector<std::uint8_t> makeBpsPatch(std::span<const std::uint8_t> source,
                                       std::span<const std::uint8_t> target) {
  if (std::ranges::equal(source, target))
    throw EditError(kPatchNotWritable, "the image does not change: no patch written");
  return BpsWriter(source, target).write();
}

std::vector<std::uint8_t> applyBpsPatch(std::span<const std::uint8_t> patch,
                                        std::span<const std::uint8_t> source, std::size_t limit) {
  if (patch.size() < kMagic.size() + kFooterSize ||
      !std::equal(kMagic.begin(), kMagic.end(), patch.begin()))
    invalid("it does not start with BPS1");
  const std::size_t body = patch.size() - kFooterSize;
  if (crc32Of(patch.first(patch.size() - 4)) != wordAt(patch, patch.size() - 4))
    invalid("its own CRC-32 is not right (a damaged patch)");
  // The reader sees just the part between the magic and the footer, so no action can consume the
  // checksums.
  BpsReader in(patch.subspan(kMagic.size(), body - kMagic.size()));
  const std::uint64_t sourceSize = in.number();
  const std::uint64_t targetSize = in.number();
  const std::uint64_t metadataSize = in.number();
  if (sourceSize != source.size() || crc32Of(source) != wordAt(patch, body))
    invalid("it is for another source (" + std::to_string(sourceSize) + " bytes, CRC-32 " +
            std::to_string(wordAt(patch, body)) + ")");
  // Checked before the reserve below, so that a patch cannot ask for more memory than the caller
  // allows.
  if (targetSize > limit)
    invalid("its target (" + std::to_string(targetSize) + " bytes) is too large");
  in.take(metadataSize);
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(targetSize));
  std::uint64_t sourceCursor = 0;
  std::uint64_t targetCursor = 0;
  while (!in.done()) {
    const std::uint64_t code = in.number();
    const std::uint64_t length = (code >> 2) + 1;
    // Keeps out.size() at or below targetSize, which this subtraction itself relies on in the next
    // round.
    if (length > targetSize - out.size()) invalid("an action writes past the target's end");
    const auto n = static_cast<std::size_t>(length);
    switch (code & 3) {
      case kSourceRead:
        // A source read has no cursor: it takes the source bytes at the position the output has
        // reached.
        if (out.size() + n > source.size()) invalid("a source read reads past the source's end");
        out.insert(out.end(), source.begin() + static_cast<std::ptrdiff_t>(out.size()),
                   source.begin() + static_cast<std::ptrdiff_t>(out.size() + n));
        break;
      case kTargetRead: {
        const std::span<const std::uint8_t> bytes = in.take(length);
        out.insert(out.end(), bytes.begin(), bytes.end());
        break;
      }
      case kSourceCopy: {
        sourceCursor = moveCursor(sourceCursor, in.number(), length, source.size(), false);
        const auto from = source.begin() + static_cast<std::ptrdiff_t>(sourceCursor);
        out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(n));
        sourceCursor += length;
        break;
      }
      default: {
        targetCursor = moveCursor(targetCursor, in.number(), length, out.size(), true);
        // One byte at a time, because the copy may read bytes this loop has just added: from "AB",
        // 4 bytes at position 0 give "ABABAB".
        for (std::size_t k = 0; k < n; ++k)
          out.push_back(out[static_cast<std::size_t>(targetCursor) + k]);
        targetCursor += length;
        break;
      }
    }
  }
  // The loop rules out too many bytes, and this rules out too few.
  if (out.size() != targetSize) invalid("its actions end before the target does");
  if (crc32Of(out) != wordAt(patch, body + 4)) invalid("the result's CRC-32 is not the patch's");
  return out;
}

}  // namespace rxk
