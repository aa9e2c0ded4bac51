/*
 * Picks the BPS or IPS code by a format value and holds the CRC-32 helper. makeCheckedPatch runs a
 * writer, then sends the bytes it made back through applyPatch with the same source, and returns
 * them only if the target comes out again. Nothing is kept between calls.
 */
#include "patch/patch_formats.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include "extract/common/data_error.h"
#include "extract/common/edit_error.h"

namespace rxk {

std::optional<PatchFormat> patchFormatOf(std::string_view path) {
  if (path.size() < 4) return std::nullopt;
  std::string extension(path.substr(path.size() - 4));
  // Without the cast, a byte from 0x80 up could reach tolower as a negative number, which it does
  // not define.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".bps") return PatchFormat::kBps;
  if (extension == ".ips") return PatchFormat::kIps;
  return std::nullopt;
}

std::string_view patchFormatName(PatchFormat format) {
  return format == PatchFormat::kBps ? "BPS" : "IPS";
}

std::uint32_t crc32Of(std::span<const std::uint8_t> bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes at most a uInt of bytes at a time.
  constexpr std::size_t kStep = std::size_t{1} << 30;
  // An empty span skips the loop and gives zlib's starting value, 0. 2.5 GiB takes three steps, of
  // 1, 1 and 0.5 GiB, each continuing from the last CRC.
  for (std::size_t at = 0; at < bytes.size(); at += kStep) {
    const std::size_t n = std::min(kStep, bytes.size() - at);
    crc = crc32(crc, bytes.data() + at, static_cast<uInt>(n));
  }
  return static_cast<std::uint32_t>(crc);
}

std::vector<std::uint8_t> applyPatch(PatchFormat format, std::span<const std::uint8_t> patch,
                                     std::span<const std::uint8_t> source, std::size_t limit) {
  return format == PatchFormat::kBps ? applyBpsPatch(patch, source, limit)
                                     : applyIpsPatch(patch, source, limit);
}

std::vector<std::uint8_t> makeCheckedPatch(PatchFormat format, std::span<const std::uint8_t> source,
                                           std::span<const std::uint8_t> target) {
  std::vector<std::uint8_t> patch =
      format == PatchFormat::kBps ? makeBpsPatch(source, target) : makeIpsPatch(source, target);
  std::optional<std::vector<std::uint8_t>> again;
  try {
    // The limit grows with the target: at the plain 64 MiB limit, a good patch to a larger image
    // would be refused here. A DataError leaves `again` empty, so it ends in the same EditError as
    // a wrong result.
    again = applyPatch(format, patch, source, std::max(kMaxPatchTarget, target.size()));
  } catch (const DataError&) {
  }
  if (!again || !std::ranges::equal(*again, target))
    throw EditError(kPatchNotWritable, std::string(patchFormatName(format)) +
                                           " patch does not give back the new image; not written");
  return patch;
}

}  // namespace rxk
