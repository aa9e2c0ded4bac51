// The patch writers on any two images: a BPS and an IPS patch from the first
// to the second, each applied again by the library's appliers, give back the
// second exactly; a writer refuses only what its format cannot say (no
// change; for IPS a shorter image).
//
// Input: a flags byte, a 16-bit size of the source, the source; the rest is
// laid over a copy of the source at a 16-bit offset (flags bit 0), or is the
// target itself; flags bit 1 pads the target with zeros to twice its size.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "extract/common/edit_error.h"
#include "patch/patch_formats.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rxk::fuzz::InputReader in(data, size);
  const std::uint8_t flags = in.byte();
  const std::size_t sourceSize = in.u16();
  const std::uint16_t at = in.u16();
  const std::span<const std::uint8_t> rest = in.rest();
  const std::size_t taken = std::min(sourceSize, rest.size());
  const std::vector<std::uint8_t> source(rest.begin(),
                                         rest.begin() + static_cast<std::ptrdiff_t>(taken));
  const std::span<const std::uint8_t> change = rest.subspan(taken);
  std::vector<std::uint8_t> target;
  if (flags & 1) {
    target = source;
    const std::size_t offset = source.empty() ? 0 : at % (source.size() + 1);
    if (target.size() < offset + change.size()) target.resize(offset + change.size());
    std::copy(change.begin(), change.end(), target.begin() + static_cast<std::ptrdiff_t>(offset));
  } else {
    target.assign(change.begin(), change.end());
  }
  if (flags & 2) target.resize(target.size() * 2, 0);
  for (const rxk::PatchFormat format : {rxk::PatchFormat::kBps, rxk::PatchFormat::kIps}) {
    try {
      const std::vector<std::uint8_t> patch = rxk::makeCheckedPatch(format, source, target);
      RXK_FUZZ_CHECK(rxk::applyPatch(format, patch, source) == target);
    } catch (const rxk::EditError& error) {
      RXK_FUZZ_CHECK(error.code() == rxk::kPatchNotWritable);
      const bool refusable =
          source == target || (format == rxk::PatchFormat::kIps && target.size() < source.size());
      RXK_FUZZ_CHECK(refusable);
    }
  }
  return 0;
}
