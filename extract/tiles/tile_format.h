// Tile graphics as bytes, and the sheet of pixel indices they make.
//
// Every tile is 8x8 pixels; a format says how its pixels' indices are stored:
// - planar 1bpp, 2bpp, 3bpp, 4bpp, 8bpp: one bit plane per bit of the index,
//   taken in pairs. A pair is 16 bytes: row r's byte of the pair's lower plane
//   at 2r, of its upper plane at 2r + 1. The pairs follow each other (4bpp:
//   planes 0-1 in bytes 0-15, planes 2-3 in 16-31); an odd last plane (1bpp,
//   3bpp) is 8 bytes, one per row. The most significant bit of a byte is the
//   leftmost pixel. Tiles of 8, 16, 24, 32 and 64 bytes.
// - 4bpp-linear: 4 bytes a row, two pixels a byte, the low nibble the left one.
// - 8bpp-linear: one byte a pixel, row by row.
//
// The sheet: the tiles left to right, `tilesPerRow` a row, as many rows as the
// bytes need. Its width is always tilesPerRow tiles, even when fewer tiles
// exist; a last tile that the bytes fill only in part is padded with zeros,
// and cells past the last tile hold index 0. An empty file still makes one
// row of empty cells, since no image can be 0 pixels high. Indices are stored
// one byte a pixel, row by row (width * height of them).
//
// Going back, a sheet's tiles are read in the same order (width / 8 a row),
// and only the first `byteCount` bytes of them are kept: pixels of padding
// and of empty cells are not stored anywhere, but they must still hold valid
// indices.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace rxk {

enum class TileFormat { Planar1, Planar2, Planar3, Planar4, Planar8, Linear4, Linear8 };
// Every tile format, in the order above (the order the studio lists and
// cycles them).
inline constexpr std::array<TileFormat, 7> kTileFormats = {
    TileFormat::Planar1, TileFormat::Planar2, TileFormat::Planar3, TileFormat::Planar4,
    TileFormat::Planar8, TileFormat::Linear4, TileFormat::Linear8};

inline constexpr unsigned kTileSide = 8;  // pixels, both ways
inline constexpr TileFormat kDefaultTileFormat = TileFormat::Planar4;
inline constexpr unsigned kDefaultTilesPerRow = 16;
inline constexpr unsigned kMaxTilesPerRow = 4096;
// The most bytes of tiles a sheet holds, both ways: `image` makes no sheet
// of a larger file, and `tiles` reads no sheet whose tiles hold more (by its
// size, before any pixel is decoded).
inline constexpr std::size_t kMaxSheetBytes = std::size_t{16} << 20;
// The tallest sheet, in pixels: a whole number of tile rows below 2^31, the
// most an image's height may be.
inline constexpr unsigned kMaxSheetHeight = 0x7FFFFFF8;

// "1bpp", "2bpp", "3bpp", "4bpp", "8bpp", "4bpp-linear", "8bpp-linear"
// (exactly so: lower case, no spaces); nothing for any other text.
std::optional<TileFormat> parseTileFormat(std::string_view name);
// The name parseTileFormat takes.
std::string_view tileFormatName(TileFormat format);
// Bits of a pixel's index: 1 to 8; indices run from 0 to 2^bits - 1.
unsigned bitsPerPixel(TileFormat format);
// Bytes of one tile: 8 * bitsPerPixel.
unsigned tileBytes(TileFormat format);

// Why a conversion was refused.
enum class TileErrorKind {
  kTilesPerRowOutOfRange,  // tilesPerRow is 0 or above kMaxTilesPerRow
  kSheetTooLarge,          // the bytes would need a sheet taller than kMaxSheetHeight
  kSheetNotWholeTiles,     // width or height 0 or not a multiple of 8, or the
                           // index count not width * height
  kByteCountTooLarge,      // more bytes asked for than the sheet's tiles hold
  kIndexOutOfRange,        // a pixel's index is 2^bitsPerPixel or more
};

struct TileError {
  TileErrorKind kind;
  // kIndexOutOfRange: the first offending pixel in reading order (top row
  // first, left to right) and its index; 0 for the other kinds.
  unsigned x = 0;
  unsigned y = 0;
  unsigned index = 0;
};

// The error in a sentence, e.g. "pixel (12, 3) has index 17, above 15, the
// largest 4bpp holds". Callers add the file's name.
std::string tileErrorText(const TileError& error, TileFormat format);

// A value or the error that prevented it.
template <typename T>
class TileResult {
 public:
  TileResult(T value) : v_(std::move(value)) {}
  TileResult(TileError error) : v_(error) {}
  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }
  // Only when ok() (otherwise std::bad_variant_access).
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  // Only when !ok().
  const TileError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, TileError> v_;
};

struct SheetSize {
  unsigned width;   // pixels: 8 * tilesPerRow
  unsigned height;  // pixels: 8 * rows, at least one row
};

// The sheet that `byteCount` bytes of tiles make. Fails with
// kTilesPerRowOutOfRange or kSheetTooLarge; never overflows.
TileResult<SheetSize> sheetSize(std::size_t byteCount, TileFormat format, unsigned tilesPerRow);

// How many bytes the tiles of a sheet of `width` x `height` pixels hold (only
// whole tiles count).
std::size_t sheetCapacity(unsigned width, unsigned height, TileFormat format);

struct Sheet {
  SheetSize size;
  std::vector<std::uint8_t> indices;  // width * height, row by row
};

// The sheet of the tiles in `bytes`. Fails as sheetSize does.
TileResult<Sheet> bytesToSheet(std::span<const std::uint8_t> bytes, TileFormat format,
                               unsigned tilesPerRow);

// The first `byteCount` bytes of the tiles of a sheet of `width` x `height`
// pixels (`indices`, row by row). Fails with kSheetNotWholeTiles,
// kByteCountTooLarge (byteCount > sheetCapacity), or kIndexOutOfRange for the
// first pixel in reading order whose index the format cannot hold, padding
// and empty cells included; checked in that order.
TileResult<std::vector<std::uint8_t>> sheetToBytes(std::span<const std::uint8_t> indices,
                                                   unsigned width, unsigned height,
                                                   TileFormat format, std::size_t byteCount);

}  // namespace rxk
