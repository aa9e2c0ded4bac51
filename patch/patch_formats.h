// Patches from one image to another, the two formats hackers of cartridge
// images share: BPS (numbers of variable length, actions that read the
// source, copy from it or from the output written so far, and CRC-32s of
// the source, the target and the patch) and IPS (records of bytes at 24-bit
// offsets, runs of one byte, no checksum). Each has a writer and an
// applier; a patch is written only once applying it to its source gives
// back its target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rxk {

enum class PatchFormat { kBps, kIps };

// By the file name's extension, ".bps" or ".ips" (any case); none else.
std::optional<PatchFormat> patchFormatOf(std::string_view path);
// "BPS", "IPS".
std::string_view patchFormatName(PatchFormat format);

// The most bytes an applier makes (a patch naming a larger target is refused).
inline constexpr std::size_t kMaxPatchTarget = std::size_t{64} << 20;

// The usual CRC-32 (zlib's).
std::uint32_t crc32Of(std::span<const std::uint8_t> bytes);

// A BPS patch from `source` to `target`: bytes the same at the same offset
// as source reads, runs found in the source or in the target before as
// copies, every other byte once. Throws EditError kPatchNotWritable when the
// two are the same.
std::vector<std::uint8_t> makeBpsPatch(std::span<const std::uint8_t> source,
                                       std::span<const std::uint8_t> target);
// An IPS patch: the changed bytes in records (runs of one byte as run
// records), a record never at 0x454F46 (it would read as "EOF"). Throws
// EditError kPatchNotWritable when the two are the same, when the target is
// shorter, or when a change lies at or past 16 MiB, where IPS offsets end.
std::vector<std::uint8_t> makeIpsPatch(std::span<const std::uint8_t> source,
                                       std::span<const std::uint8_t> target);

// Applies a patch to `source`. Throws DataError kPatchInvalid (no file
// named) for bytes that are not such a patch, a patch for other bytes (BPS:
// the source's size or CRC-32), an action that reads outside its source or
// output, a target larger than `limit`, or a result whose CRC-32 is not the
// patch's (BPS).
std::vector<std::uint8_t> applyBpsPatch(std::span<const std::uint8_t> patch,
                                        std::span<const std::uint8_t> source,
                                        std::size_t limit = kMaxPatchTarget);
std::vector<std::uint8_t> applyIpsPatch(std::span<const std::uint8_t> patch,
                                        std::span<const std::uint8_t> source,
                                        std::size_t limit = kMaxPatchTarget);
std::vector<std::uint8_t> applyPatch(PatchFormat format, std::span<const std::uint8_t> patch,
                                     std::span<const std::uint8_t> source,
                                     std::size_t limit = kMaxPatchTarget);

// The patch of `format` from `source` to `target`, applied again to
// `source` and compared with `target` before it is given back. Throws the
// writer's EditErrors, and EditError kPatchNotWritable when the patch does
// not give back the target.
std::vector<std::uint8_t> makeCheckedPatch(PatchFormat format, std::span<const std::uint8_t> source,
                                           std::span<const std::uint8_t> target);

}  // namespace rxk
