// Tiles from a sheet of indices, of any size and content, as a decoded image
// gives them: the conversion stays inside its buffers, fails exactly when a
// size, the byte count or an index is wrong (naming the first bad pixel in
// reading order), and when it succeeds the bytes make a sheet that agrees
// with the input on every pixel they hold and gives the same bytes again.
//
// Bytes 0: the format (mod 7) and bit 7: byte count as the sheet's capacity
// plus the next byte's low bits (a too-large count now and then); 1-2 the
// width, 3-4 the height in pixels (each mod 257), 5-6 the byte count
// otherwise; then the indices, as many as given (a count that does not match
// the size is refused) or, when the input has more, the first width * height.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "extract/tiles/tile_format.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rxk::fuzz::InputReader input(data, size);
  const std::uint8_t mode = input.byte();
  const rxk::TileFormat format = rxk::kTileFormats[(mode & 0x7Fu) % 7];
  const unsigned width = input.u16() % 257u;
  const unsigned height = input.u16() % 257u;
  const std::uint16_t count = input.u16();
  std::span<const std::uint8_t> indices = input.rest();
  const std::size_t pixels = std::size_t{width} * height;
  if (indices.size() > pixels) indices = indices.first(pixels);
  const std::size_t capacity = rxk::sheetCapacity(width, height, format);
  const std::size_t byteCount = (mode & 0x80u) != 0 ? capacity + (count & 3u) : count;

  const auto bytes = rxk::sheetToBytes(indices, width, height, format, byteCount);

  const bool wholeTiles =
      width != 0 && height != 0 && width % 8 == 0 && height % 8 == 0 && indices.size() == pixels;
  const unsigned limit = 1u << rxk::bitsPerPixel(format);
  const auto firstBad = std::find_if(indices.begin(), indices.end(),
                                     [limit](std::uint8_t index) { return index >= limit; });
  if (!wholeTiles) {
    RXK_FUZZ_CHECK(!bytes.ok() && bytes.error().kind == rxk::TileErrorKind::kSheetNotWholeTiles);
    return 0;
  }
  if (byteCount > capacity) {
    RXK_FUZZ_CHECK(!bytes.ok() && bytes.error().kind == rxk::TileErrorKind::kByteCountTooLarge);
    return 0;
  }
  if (firstBad != indices.end()) {
    RXK_FUZZ_CHECK(!bytes.ok() && bytes.error().kind == rxk::TileErrorKind::kIndexOutOfRange);
    const auto at = static_cast<std::size_t>(firstBad - indices.begin());
    RXK_FUZZ_CHECK(bytes.error().x == at % width && bytes.error().y == at / width);
    RXK_FUZZ_CHECK(bytes.error().index == *firstBad);
    return 0;
  }
  RXK_FUZZ_CHECK(bytes.ok());
  RXK_FUZZ_CHECK(bytes.value().size() == byteCount);

  // Back to a sheet of the same width: every pixel of a tile the bytes hold
  // whole is the input's.
  const unsigned tilesPerRow = width / 8;
  if (tilesPerRow > rxk::kMaxTilesPerRow) return 0;
  const auto sheet = rxk::bytesToSheet(bytes.value(), format, tilesPerRow);
  RXK_FUZZ_CHECK(sheet.ok());
  const rxk::Sheet& s = sheet.value();
  RXK_FUZZ_CHECK(s.size.width == width && s.size.height <= height);
  RXK_FUZZ_CHECK(s.indices.size() == std::size_t{s.size.width} * s.size.height);
  const std::size_t wholeTilesHeld = byteCount / rxk::tileBytes(format);
  for (std::size_t t = 0; t < wholeTilesHeld; ++t) {
    const std::size_t x0 = (t % tilesPerRow) * 8, y0 = (t / tilesPerRow) * 8;
    for (std::size_t y = y0; y < y0 + 8; ++y)
      RXK_FUZZ_CHECK(std::equal(indices.begin() + static_cast<std::ptrdiff_t>(y * width + x0),
                                indices.begin() + static_cast<std::ptrdiff_t>(y * width + x0 + 8),
                                s.indices.begin() + static_cast<std::ptrdiff_t>(y * width + x0)));
  }
  const auto again = rxk::sheetToBytes(s.indices, s.size.width, s.size.height, format, byteCount);
  RXK_FUZZ_CHECK(again.ok() && again.value() == bytes.value());
  return 0;
}
