// The patch appliers on any bytes: a result no larger than the limit, or a
// DataError kPatchInvalid; never a crash, a hang or a larger allocation.
//
// Input: a flags byte (bit 0: IPS, else BPS), a 16-bit size of the source,
// the source, and the patch.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "extract/common/data_error.h"
#include "patch/patch_formats.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rxk::fuzz::InputReader in(data, size);
  const rxk::PatchFormat format = in.byte() & 1 ? rxk::PatchFormat::kIps : rxk::PatchFormat::kBps;
  const std::size_t sourceSize = in.u16();
  const std::span<const std::uint8_t> rest = in.rest();
  const std::size_t taken = std::min(sourceSize, rest.size());
  const std::span<const std::uint8_t> source = rest.first(taken);
  const std::span<const std::uint8_t> patch = rest.subspan(taken);
  constexpr std::size_t kLimit = std::size_t{1} << 20;
  try {
    const std::vector<std::uint8_t> out = rxk::applyPatch(format, patch, source, kLimit);
    RXK_FUZZ_CHECK(out.size() <= kLimit);
  } catch (const rxk::DataError& error) {
    RXK_FUZZ_CHECK(error.code() == rxk::kPatchInvalid);
  }
  return 0;
}
