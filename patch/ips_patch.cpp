// IPS: "PATCH", records (a 24-bit big-endian offset, a 16-bit size and that
// many bytes; a size of 0: a 16-bit count and the one byte to repeat),
// "EOF", and optionally a 24-bit size to cut the result to.
#include <algorithm>
#include <array>

#include "extract/common/data_error.h"
#include "extract/common/edit_error.h"
#include "patch/patch_formats.h"

namespace rxk {
namespace {

constexpr std::array<std::uint8_t, 5> kMagic{'P', 'A', 'T', 'C', 'H'};
constexpr std::array<std::uint8_t, 3> kEof{'E', 'O', 'F'};
constexpr std::size_t kEofOffset = 0x454F46;   // "EOF" read as an offset
constexpr std::size_t kOffsetEnd = 0x1000000;  // offsets are 24 bits
constexpr std::size_t kMaxRecord = 0xFFFF;
constexpr std::size_t kRecordHeader = 5;  // offset and size
constexpr std::size_t kRunRecord = 8;     // offset, 0, count and byte
// Unchanged bytes between two changes cost less inside one record than a
// record's header.
constexpr std::size_t kMaxGap = kRecordHeader - 1;

class IpsWriter {
 public:
  explicit IpsWriter(std::span<const std::uint8_t> target) : target_(target) {
    out_.assign(kMagic.begin(), kMagic.end());
  }

  // The bytes [begin, end) of the target: runs as run records where that is
  // shorter, the rest as plain records.
  void span(std::size_t begin, std::size_t end) {
    std::size_t plainFrom = begin;
    std::size_t at = begin;
    while (at < end) {
      std::size_t run = 1;
      while (at + run < end && target_[at + run] == target_[at]) ++run;
      // A run inside a span costs a record more after it.
      const bool edge = at == plainFrom || at + run == end;
      if (run > kRunRecord + (edge ? 0 : kRecordHeader)) {
        plain(plainFrom, at);
        runs(at, run);
        plainFrom = at + run;
      }
      at += run;
    }
    plain(plainFrom, end);
  }

  std::vector<std::uint8_t> finish() {
    out_.insert(out_.end(), kEof.begin(), kEof.end());
    return std::move(out_);
  }

 private:
  void header(std::size_t offset, std::size_t size) {
    if (offset >= kOffsetEnd)
      throw EditError(
          kPatchNotWritable,
          "the image changes at or past 16 MiB, where IPS offsets end: use a .bps patch");
    out_.push_back(static_cast<std::uint8_t>(offset >> 16));
    out_.push_back(static_cast<std::uint8_t>(offset >> 8));
    out_.push_back(static_cast<std::uint8_t>(offset));
    out_.push_back(static_cast<std::uint8_t>(size >> 8));
    out_.push_back(static_cast<std::uint8_t>(size));
  }

  void plain(std::size_t begin, std::size_t end) {
    // No record starts at the offset that reads as "EOF": it takes the byte
    // before it too.
    if (begin == kEofOffset) --begin;
    while (begin < end) {
      std::size_t size = std::min(kMaxRecord, end - begin);
      // A full record whose next would start there ends a byte short.
      if (begin + size < end && begin + size == kEofOffset) --size;
      header(begin, size);
      out_.insert(out_.end(), target_.begin() + static_cast<std::ptrdiff_t>(begin),
                  target_.begin() + static_cast<std::ptrdiff_t>(begin + size));
      begin += size;
    }
  }

  void runs(std::size_t begin, std::size_t count) {
    while (count > 0) {
      if (begin == kEofOffset) {
        plain(begin, begin + 1);  // from the byte before, plain
        ++begin;
        --count;
        continue;
      }
      const std::size_t n = std::min(kMaxRecord, count);
      header(begin, 0);
      out_.push_back(static_cast<std::uint8_t>(n >> 8));
      out_.push_back(static_cast<std::uint8_t>(n));
      out_.push_back(target_[begin]);
      begin += n;
      count -= n;
    }
  }

  std::span<const std::uint8_t> target_;
  std::vector<std::uint8_t> out_;
};

[[noreturn]] void invalid(const std::string& why) {
  throw DataError(kPatchInvalid, "not an IPS patch: " + why);
}

}  // namespace

std::vector<std::uint8_t> makeIpsPatch(std::span<const std::uint8_t> source,
                                       std::span<const std::uint8_t> target) {
  if (std::ranges::equal(source, target))
    throw EditError(kPatchNotWritable, "the image does not change: no patch written");
  if (target.size() < source.size())
    throw EditError(kPatchNotWritable, "the new image is shorter than the old: use a .bps patch");
  const auto changed = [&](std::size_t i) { return i >= source.size() || source[i] != target[i]; };
  IpsWriter writer(target);
  std::size_t i = 0;
  while (i < target.size()) {
    if (!changed(i)) {
      ++i;
      continue;
    }
    // A span of changes, with the short gaps between them.
    const std::size_t begin = i;
    std::size_t end = i + 1;
    for (std::size_t next = end; next < target.size() && next - end <= kMaxGap; ++next)
      if (changed(next)) end = next + 1;
    writer.span(begin, end);
    i = end;
  }
  return writer.finish();
}

std::vector<std::uint8_t> applyIpsPatch(std::span<const std::uint8_t> patch,
                                        std::span<const std::uint8_t> source, std::size_t limit) {
  if (patch.size() < kMagic.size() || !std::equal(kMagic.begin(), kMagic.end(), patch.begin()))
    invalid("it does not start with PATCH");
  if (source.size() > limit) invalid("its source is too large");
  std::vector<std::uint8_t> out(source.begin(), source.end());
  std::size_t at = kMagic.size();
  const auto need = [&](std::size_t n) {
    if (patch.size() - at < n) invalid("it ends inside a record, before its EOF");
  };
  const auto read = [&](std::size_t n) {
    need(n);
    std::size_t value = 0;
    for (std::size_t k = 0; k < n; ++k) value = value << 8 | patch[at++];
    return value;
  };
  for (;;) {
    need(3);
    if (std::equal(kEof.begin(), kEof.end(), patch.begin() + static_cast<std::ptrdiff_t>(at))) {
      at += 3;
      break;
    }
    const std::size_t offset = read(3);
    const std::size_t size = read(2);
    std::size_t count = size;
    std::optional<std::uint8_t> fill;
    if (size == 0) {
      count = read(2);
      fill = static_cast<std::uint8_t>(read(1));
      if (count == 0) invalid("a run record of no bytes");
    }
    if (offset + count > limit) invalid("a record writes past the largest target");
    if (out.size() < offset + count) out.resize(offset + count, 0);
    if (fill) {
      std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(offset), count, *fill);
    } else {
      need(count);
      std::copy_n(patch.begin() + static_cast<std::ptrdiff_t>(at), count,
                  out.begin() + static_cast<std::ptrdiff_t>(offset));
      at += count;
    }
  }
  if (patch.size() - at == 3) {
    const std::size_t size = read(3);
    if (size < out.size()) out.resize(size);
  } else if (at != patch.size()) {
    invalid("bytes follow its EOF");
  }
  return out;
}

}  // namespace rxk
