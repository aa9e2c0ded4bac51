// The cartridge's internal header, as images of this layout carry it: 64
// bytes at file offset 0xFFC0 (the end of the first 64 KiB bank) holding the
// map mode, the ROM's size and a checksum of the whole image with its
// complement; and the sizes such cartridges come in.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace rxk {

inline constexpr std::int64_t kHeaderStart = 0xFFC0;
inline constexpr std::int64_t kHeaderSize = 64;
inline constexpr std::int64_t kHeaderMapMode = 0xFFD5;
inline constexpr std::int64_t kHeaderRomSize = 0xFFD7;
inline constexpr std::int64_t kHeaderComplement = 0xFFDC;  // 16 bits, little-endian
inline constexpr std::int64_t kHeaderChecksum = 0xFFDE;    // 16 bits, little-endian

struct CartridgeHeader {
  std::uint8_t mapMode = 0;
  std::uint8_t romSize = 0;  // ceil(log2(the size in KiB))
  std::uint16_t complement = 0;
  std::uint16_t checksum = 0;
  friend bool operator==(const CartridgeHeader&, const CartridgeHeader&) = default;
};

// The header of `image` when it holds a valid one: the image reaches past
// it, the complement and the checksum XOR to 0xFFFF and the map mode is
// 0x21 or 0x31. None otherwise.
std::optional<CartridgeHeader> readCartridgeHeader(std::span<const std::uint8_t> image);

// The checksum the console computes for `image`: the low 16 bits of the sum
// of its bytes, the complement and the checksum counted as 0x0000 and 0xFFFF
// (when the image holds them), an image whose size is not a power of two
// summed as the bus mirrors it: its first 2^n bytes (the largest power of two
// in it) once, the rest repeated to fill another 2^n, the rest itself
// mirrored the same way when its size is not a power of two.
std::uint16_t cartridgeChecksum(std::span<const std::uint8_t> image);

// Writes the checksum of `image` and its complement into its header (the
// image must reach past the header).
void writeCartridgeChecksum(std::span<std::uint8_t> image);

// The ROM-size byte for an image of `size` bytes: ceil(log2(size in KiB)).
std::uint8_t romSizeByte(std::int64_t size);

// The size a cartridge image of at least `size` bytes is padded to: the next
// power of two up to 512 KiB, then the next of 512 KiB, 1, 1.5, 2, 3 and
// 4 MiB; none above 4 MiB.
std::optional<std::int64_t> cartridgeSize(std::int64_t size);

// "512 KiB", "1.5 MiB", "3 MiB", "1048676 bytes": a size as the plans say it.
std::string sizeText(std::int64_t size);

}  // namespace rxk
