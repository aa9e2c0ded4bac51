// Tiles to pixels and back, a row of 8 pixels at a time as one 64-bit word
// (byte i of the word, in memory order, is pixel i from the left):
// - a planar row is the OR of its plane bytes, each spread to one bit a byte
//   by a table and shifted to its plane's bit;
// - back, a plane's byte gathers bit p of the 8 pixel bytes with one multiply:
//   bit 0 of byte i sits at bit 8i, and 0x8040201008040201 moves it to bit
//   63 - i, the partial products of different bytes landing on different
//   bits, so no carry disturbs the top byte (the leftmost pixel to the MSB);
// - linear rows move nibbles or bytes with shifts and masks.
// Indices are checked before any conversion, so the conversions take every
// pixel as valid.
#include "extract/tiles/tile_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

namespace rxk {
namespace {

constexpr std::uint64_t kEachByte = 0x0101010101010101;

constexpr std::uint64_t byteSwap(std::uint64_t v) {
  std::uint64_t r = 0;
  for (int i = 0; i < 8; ++i) r |= ((v >> (8 * i)) & 0xFF) << (56 - 8 * i);
  return r;
}

// Pixels in memory order as the word's bytes from the lowest up, whatever the
// machine's byte order.
inline std::uint64_t loadRow(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = byteSwap(v);
  return v;
}

inline void storeRow(std::uint8_t* p, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = byteSwap(v);
  std::memcpy(p, &v, sizeof v);
}

// kSpread[b]: byte i of the word is bit 7 - i of b.
constexpr std::array<std::uint64_t, 256> makeSpread() {
  std::array<std::uint64_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned i = 0; i < 8; ++i) table[b] |= std::uint64_t{(b >> (7 - i)) & 1u} << (8 * i);
  return table;
}
constexpr std::array<std::uint64_t, 256> kSpread = makeSpread();

// Bit 0 of each byte of `v`, byte 0 to the most significant bit.
constexpr std::uint8_t gatherPlane(std::uint64_t v) {
  return static_cast<std::uint8_t>(((v & kEachByte) * 0x8040201008040201) >> 56);
}
static_assert(gatherPlane(0x0000000000000001) == 0x80);
static_assert(gatherPlane(0x0100000000000000) == 0x01);
static_assert(gatherPlane(0x0101010101010101) == 0xFF);
static_assert(gatherPlane(0x0001000100010001) == 0xAA);

// Where plane p's byte of row r lies in a tile of `Planes` planes: pairs of 16
// bytes (the lower plane at 2r, the upper at 2r + 1), an odd last plane 8.
template <unsigned Planes>
constexpr unsigned planeStart(unsigned p) {
  const bool single = Planes % 2 == 1 && p == Planes - 1;
  return 16 * (p / 2) + (single ? 0 : p % 2);
}
template <unsigned Planes>
constexpr unsigned planeStep(unsigned p) {
  return Planes % 2 == 1 && p == Planes - 1 ? 1 : 2;
}
static_assert(planeStart<4>(3) == 17 && planeStep<4>(3) == 2);
static_assert(planeStart<3>(2) == 16 && planeStep<3>(2) == 1);
static_assert(planeStart<1>(0) == 0 && planeStep<1>(0) == 1);
static_assert(planeStart<8>(7) == 49);

// The plane and row loops are unrolled at compile time (a fold over index
// sequences), so that every byte's place in the tile is a constant.
template <unsigned Planes>
struct Planar {
  static constexpr unsigned kBytes = 8 * Planes;
  using PlaneSeq = std::make_integer_sequence<unsigned, Planes>;
  using RowSeq = std::make_integer_sequence<unsigned, 8>;

  template <unsigned R, unsigned... P>
  static std::uint64_t rowPixels(const std::uint8_t* tile, std::integer_sequence<unsigned, P...>) {
    return ((kSpread[tile[planeStart<Planes>(P) + R * planeStep<Planes>(P)]] << P) | ...);
  }
  template <unsigned R, unsigned... P>
  static void rowPlanes(std::uint64_t row, std::uint8_t* tile,
                        std::integer_sequence<unsigned, P...>) {
    ((tile[planeStart<Planes>(P) + R * planeStep<Planes>(P)] = gatherPlane(row >> P)), ...);
  }
  template <unsigned... R>
  static void toPixelRows(const std::uint8_t* tile, std::uint8_t* dst, std::size_t stride,
                          std::integer_sequence<unsigned, R...>) {
    (storeRow(dst + R * stride, rowPixels<R>(tile, PlaneSeq{})), ...);
  }
  template <unsigned... R>
  static void toTileRows(const std::uint8_t* src, std::size_t stride, std::uint8_t* tile,
                         std::integer_sequence<unsigned, R...>) {
    (rowPlanes<R>(loadRow(src + R * stride), tile, PlaneSeq{}), ...);
  }

  static void toPixels(const std::uint8_t* tile, std::uint8_t* dst, std::size_t stride) {
    toPixelRows(tile, dst, stride, RowSeq{});
  }
  static void toTile(const std::uint8_t* src, std::size_t stride, std::uint8_t* tile) {
    toTileRows(src, stride, tile, RowSeq{});
  }
};

struct Linear4 {
  static constexpr unsigned kBytes = 32;
  static void toPixels(const std::uint8_t* tile, std::uint8_t* dst, std::size_t stride) {
    for (unsigned r = 0; r < 8; ++r) {
      const std::uint8_t* b = tile + 4 * r;
      std::uint64_t v = b[0] | (std::uint64_t{b[1]} << 16) | (std::uint64_t{b[2]} << 32) |
                        (std::uint64_t{b[3]} << 48);
      // Each byte in a 16-bit lane: its low nibble to the lane's low byte,
      // its high nibble to the high byte.
      v = (v | (v << 4)) & 0x0F0F0F0F0F0F0F0F;
      storeRow(dst + r * stride, v);
    }
  }
  static void toTile(const std::uint8_t* src, std::size_t stride, std::uint8_t* tile) {
    for (unsigned r = 0; r < 8; ++r) {
      std::uint64_t v = loadRow(src + r * stride);
      v = (v | (v >> 4)) & 0x00FF00FF00FF00FF;  // two pixels to one byte a lane
      v = (v | (v >> 8)) & 0x0000FFFF0000FFFF;
      v = (v | (v >> 16)) & 0x00000000FFFFFFFF;
      std::uint8_t* b = tile + 4 * r;
      for (unsigned k = 0; k < 4; ++k) b[k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
  }
};

struct Linear8 {
  static constexpr unsigned kBytes = 64;
  static void toPixels(const std::uint8_t* tile, std::uint8_t* dst, std::size_t stride) {
    for (unsigned r = 0; r < 8; ++r) std::memcpy(dst + r * stride, tile + 8 * r, 8);
  }
  static void toTile(const std::uint8_t* src, std::size_t stride, std::uint8_t* tile) {
    for (unsigned r = 0; r < 8; ++r) std::memcpy(tile + 8 * r, src + r * stride, 8);
  }
};

template <typename Layout>
void fillSheet(std::span<const std::uint8_t> bytes, std::uint8_t* const out, unsigned width,
               unsigned tilesPerRow) {
  const std::size_t fullTiles = bytes.size() / Layout::kBytes;
  const std::size_t rowStride = std::size_t{width} * kTileSide;  // one row of tiles
  std::uint8_t* rowStart = out;
  unsigned column = 0;
  const std::uint8_t* tile = bytes.data();
  for (std::size_t t = 0; t < fullTiles; ++t) {
    Layout::toPixels(tile, rowStart + std::size_t{column} * kTileSide, width);
    tile += Layout::kBytes;
    if (++column == tilesPerRow) {
      column = 0;
      rowStart += rowStride;
    }
  }
  const std::size_t rest = bytes.size() % Layout::kBytes;
  if (rest != 0) {
    std::uint8_t padded[Layout::kBytes] = {};
    std::memcpy(padded, tile, rest);
    Layout::toPixels(padded, rowStart + std::size_t{column} * kTileSide, width);
  }
}

template <typename Layout>
void readSheet(const std::uint8_t* const indices, unsigned width, std::uint8_t* const out,
               std::size_t byteCount) {
  const unsigned tilesPerRow = width / kTileSide;
  const std::size_t rowStride = std::size_t{width} * kTileSide;
  const std::uint8_t* rowStart = indices;
  unsigned column = 0;
  std::uint8_t* tile = out;
  const std::size_t fullTiles = byteCount / Layout::kBytes;
  for (std::size_t t = 0; t < fullTiles; ++t) {
    Layout::toTile(rowStart + std::size_t{column} * kTileSide, width, tile);
    tile += Layout::kBytes;
    if (++column == tilesPerRow) {
      column = 0;
      rowStart += rowStride;
    }
  }
  const std::size_t rest = byteCount % Layout::kBytes;
  if (rest != 0) {
    std::uint8_t whole[Layout::kBytes];
    Layout::toTile(rowStart + std::size_t{column} * kTileSide, width, whole);
    std::memcpy(tile, whole, rest);
  }
}

// The first index of `indices` with a bit of `mask` set, or indices.size().
std::size_t findIndexAbove(std::span<const std::uint8_t> indices, std::uint8_t mask) {
  const std::uint8_t* p = indices.data();
  const std::size_t n = indices.size();
  const std::uint64_t wide = kEachByte * mask;
  std::size_t i = 0;
  // 64 pixels at a time until a block holds an offender; then byte by byte.
  for (; n - i >= 64; i += 64) {
    std::uint64_t any = 0;
    for (unsigned k = 0; k < 8; ++k) any |= loadRow(p + i + 8 * k);
    if ((any & wide) != 0) break;
  }
  for (; i < n; ++i)
    if ((p[i] & mask) != 0) return i;
  return n;
}

struct FormatInfo {
  TileFormat format;
  std::string_view name;
  unsigned bits;
};

constexpr FormatInfo kFormats[] = {
    {TileFormat::Planar1, "1bpp", 1},        {TileFormat::Planar2, "2bpp", 2},
    {TileFormat::Planar3, "3bpp", 3},        {TileFormat::Planar4, "4bpp", 4},
    {TileFormat::Planar8, "8bpp", 8},        {TileFormat::Linear4, "4bpp-linear", 4},
    {TileFormat::Linear8, "8bpp-linear", 8},
};

const FormatInfo& infoOf(TileFormat format) {
  for (const FormatInfo& info : kFormats)
    if (info.format == format) return info;
  return kFormats[3];  // not reached: every enumerator is listed
}

}  // namespace

std::optional<TileFormat> parseTileFormat(std::string_view name) {
  for (const FormatInfo& info : kFormats)
    if (info.name == name) return info.format;
  return std::nullopt;
}

std::string_view tileFormatName(TileFormat format) {
  return infoOf(format).name;
}

unsigned bitsPerPixel(TileFormat format) {
  return infoOf(format).bits;
}

unsigned tileBytes(TileFormat format) {
  return 8 * bitsPerPixel(format);
}

std::string tileErrorText(const TileError& error, TileFormat format) {
  switch (error.kind) {
    case TileErrorKind::kTilesPerRowOutOfRange:
      return "the width must be 1 to " + std::to_string(kMaxTilesPerRow) + " tiles";
    case TileErrorKind::kSheetTooLarge:
      return "too many tiles for one sheet at this width";
    case TileErrorKind::kSheetNotWholeTiles:
      return "the width and height must be multiples of 8";
    case TileErrorKind::kByteCountTooLarge:
      return "the image's tiles hold fewer bytes than its byte count";
    case TileErrorKind::kIndexOutOfRange:
      return "pixel (" + std::to_string(error.x) + ", " + std::to_string(error.y) + ") has index " +
             std::to_string(error.index) + ", above " +
             std::to_string((1u << bitsPerPixel(format)) - 1) + ", the largest " +
             std::string(tileFormatName(format)) + " holds";
  }
  return "tile conversion failed";
}

TileResult<SheetSize> sheetSize(std::size_t byteCount, TileFormat format, unsigned tilesPerRow) {
  if (tilesPerRow == 0 || tilesPerRow > kMaxTilesPerRow)
    return TileError{TileErrorKind::kTilesPerRowOutOfRange};
  const std::size_t bytesPerTile = tileBytes(format);
  const std::size_t tiles = byteCount / bytesPerTile + (byteCount % bytesPerTile != 0);
  const std::size_t rows =
      std::max<std::size_t>(1, tiles / tilesPerRow + (tiles % tilesPerRow != 0));
  if (rows > kMaxSheetHeight / kTileSide) return TileError{TileErrorKind::kSheetTooLarge};
  return SheetSize{tilesPerRow * kTileSide, static_cast<unsigned>(rows) * kTileSide};
}

std::size_t sheetCapacity(unsigned width, unsigned height, TileFormat format) {
  return std::size_t{width / kTileSide} * (height / kTileSide) * tileBytes(format);
}

TileResult<Sheet> bytesToSheet(std::span<const std::uint8_t> bytes, TileFormat format,
                               unsigned tilesPerRow) {
  TileResult<SheetSize> size = sheetSize(bytes.size(), format, tilesPerRow);
  if (!size) return size.error();
  const SheetSize s = size.value();
  const std::uint64_t pixels = std::uint64_t{s.width} * s.height;
  if (pixels > std::numeric_limits<std::size_t>::max() / 2)
    return TileError{TileErrorKind::kSheetTooLarge};
  Sheet sheet{s, std::vector<std::uint8_t>(static_cast<std::size_t>(pixels))};
  std::uint8_t* const out = sheet.indices.data();
  switch (format) {
    case TileFormat::Planar1:
      fillSheet<Planar<1>>(bytes, out, s.width, tilesPerRow);
      break;
    case TileFormat::Planar2:
      fillSheet<Planar<2>>(bytes, out, s.width, tilesPerRow);
      break;
    case TileFormat::Planar3:
      fillSheet<Planar<3>>(bytes, out, s.width, tilesPerRow);
      break;
    case TileFormat::Planar4:
      fillSheet<Planar<4>>(bytes, out, s.width, tilesPerRow);
      break;
    case TileFormat::Planar8:
      fillSheet<Planar<8>>(bytes, out, s.width, tilesPerRow);
      break;
    case TileFormat::Linear4:
      fillSheet<Linear4>(bytes, out, s.width, tilesPerRow);
      break;
    case TileFormat::Linear8:
      fillSheet<Linear8>(bytes, out, s.width, tilesPerRow);
      break;
  }
  return sheet;
}

TileResult<std::vector<std::uint8_t>> sheetToBytes(std::span<const std::uint8_t> indices,
                                                   unsigned width, unsigned height,
                                                   TileFormat format, std::size_t byteCount) {
  if (width == 0 || height == 0 || width % kTileSide != 0 || height % kTileSide != 0 ||
      std::uint64_t{width} * height != indices.size())
    return TileError{TileErrorKind::kSheetNotWholeTiles};
  if (byteCount > sheetCapacity(width, height, format))
    return TileError{TileErrorKind::kByteCountTooLarge};
  const unsigned bits = bitsPerPixel(format);
  if (bits < 8) {
    const auto mask = static_cast<std::uint8_t>(0xFFu << bits);
    const std::size_t at = findIndexAbove(indices, mask);
    if (at != indices.size())
      return TileError{TileErrorKind::kIndexOutOfRange, static_cast<unsigned>(at % width),
                       static_cast<unsigned>(at / width), indices[at]};
  }
  std::vector<std::uint8_t> bytes(byteCount);
  const std::uint8_t* const in = indices.data();
  std::uint8_t* const out = bytes.data();
  switch (format) {
    case TileFormat::Planar1:
      readSheet<Planar<1>>(in, width, out, byteCount);
      break;
    case TileFormat::Planar2:
      readSheet<Planar<2>>(in, width, out, byteCount);
      break;
    case TileFormat::Planar3:
      readSheet<Planar<3>>(in, width, out, byteCount);
      break;
    case TileFormat::Planar4:
      readSheet<Planar<4>>(in, width, out, byteCount);
      break;
    case TileFormat::Planar8:
      readSheet<Planar<8>>(in, width, out, byteCount);
      break;
    case TileFormat::Linear4:
      readSheet<Linear4>(in, width, out, byteCount);
      break;
    case TileFormat::Linear8:
      readSheet<Linear8>(in, width, out, byteCount);
      break;
  }
  return bytes;
}

}  // namespace rxk
