#include "extract/rom/cartridge_header.h"

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>

namespace rxk {
namespace {

std::uint16_t word(std::span<const std::uint8_t> image, std::int64_t at) {
  const auto i = static_cast<std::size_t>(at);
  return static_cast<std::uint16_t>(image[i] | image[i + 1] << 8);
}

// The sum of the bytes, modulo 2^16 (any wider sum reduces the same).
std::uint64_t plainSum(std::span<const std::uint8_t> bytes) {
  return std::accumulate(bytes.begin(), bytes.end(), std::uint64_t{0}) & 0xFFFF;
}

// The sum of `bytes` mirrored to the next power of two of their size.
std::uint64_t mirroredSum(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || std::has_single_bit(bytes.size())) return plainSum(bytes);
  const std::size_t half = std::bit_floor(bytes.size());
  const std::span<const std::uint8_t> rest = bytes.subspan(half);
  // The rest fills `half` bytes: mirrored to its own power of two, repeated.
  const std::uint64_t repeats = half / std::bit_ceil(rest.size());
  return (plainSum(bytes.first(half)) + mirroredSum(rest) * repeats) & 0xFFFF;
}

}  // namespace

std::optional<CartridgeHeader> readCartridgeHeader(std::span<const std::uint8_t> image) {
  if (static_cast<std::int64_t>(image.size()) < kHeaderStart + kHeaderSize) return std::nullopt;
  CartridgeHeader header;
  header.mapMode = image[static_cast<std::size_t>(kHeaderMapMode)];
  header.romSize = image[static_cast<std::size_t>(kHeaderRomSize)];
  header.complement = word(image, kHeaderComplement);
  header.checksum = word(image, kHeaderChecksum);
  if ((header.complement ^ header.checksum) != 0xFFFF) return std::nullopt;
  if (header.mapMode != 0x21 && header.mapMode != 0x31) return std::nullopt;
  return header;
}

std::uint16_t cartridgeChecksum(std::span<const std::uint8_t> image) {
  std::uint64_t sum = mirroredSum(image);
  if (static_cast<std::int64_t>(image.size()) >= kHeaderChecksum + 2) {
    // The four bytes as counted (0x0000, 0xFFFF) instead of as they are; they
    // lie in the first power of two's part, counted once.
    const auto at = static_cast<std::size_t>(kHeaderComplement);
    const std::uint64_t held =
        std::uint64_t{image[at]} + image[at + 1] + image[at + 2] + image[at + 3];
    sum = (sum + 0x10000 * 4 - held + 0xFF + 0xFF) & 0xFFFF;
  }
  return static_cast<std::uint16_t>(sum);
}

void writeCartridgeChecksum(std::span<std::uint8_t> image) {
  const std::uint16_t checksum = cartridgeChecksum(image);
  const auto complement = static_cast<std::uint16_t>(checksum ^ 0xFFFF);
  const auto at = static_cast<std::size_t>(kHeaderComplement);
  image[at] = static_cast<std::uint8_t>(complement);
  image[at + 1] = static_cast<std::uint8_t>(complement >> 8);
  image[at + 2] = static_cast<std::uint8_t>(checksum);
  image[at + 3] = static_cast<std::uint8_t>(checksum >> 8);
}

std::uint8_t romSizeByte(std::int64_t size) {
  const auto kib = static_cast<std::uint64_t>(std::max<std::int64_t>(1, (size + 1023) / 1024));
  return static_cast<std::uint8_t>(std::bit_width(kib - 1));
}

std::optional<std::int64_t> cartridgeSize(std::int64_t size) {
  constexpr std::int64_t kKiB = 1024;
  constexpr std::int64_t kMiB = 1024 * kKiB;
  if (size <= 512 * kKiB)
    return static_cast<std::int64_t>(
        std::bit_ceil(static_cast<std::uint64_t>(std::max<std::int64_t>(size, 1))));
  constexpr std::array<std::int64_t, 5> kSizes{kMiB, 3 * kMiB / 2, 2 * kMiB, 3 * kMiB, 4 * kMiB};
  for (const std::int64_t s : kSizes)
    if (size <= s) return s;
  return std::nullopt;
}

std::string sizeText(std::int64_t size) {
  constexpr std::int64_t kKiB = 1024;
  constexpr std::int64_t kMiB = 1024 * kKiB;
  if (size >= kMiB && size % (kMiB / 2) == 0)
    return std::to_string(size / kMiB) + (size % kMiB ? ".5" : "") + " MiB";
  if (size >= kKiB && size % kKiB == 0) return std::to_string(size / kKiB) + " KiB";
  return std::to_string(size) + (size == 1 ? " byte" : " bytes");
}

}  // namespace rxk
