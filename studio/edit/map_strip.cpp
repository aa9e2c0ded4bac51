/*
 * Maps byte ranges of a file to pixel columns and back, and paints an image map's items as one
 * horizontal strip. drawImageMap builds a single row of colours, taking each item's look from
 * stripKindOf and stripColour and its place from stripColumns, lays the marked ranges over a copy,
 * and repeats the two rows down the buffer. stripItemsAt goes the other way through
 * stripColumnBytes. Both directions must round alike, or a column would name other items than it
 * shows. Nothing is kept between calls.
 */
#include "studio/edit/map_strip.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace rxk::studio {
namespace {

// Products of a file offset and a column need more than 64 bits.
__extension__ using Wide = unsigned __int128;

// Needs a and b non-negative and c positive: the casts to unsigned would turn a negative value
// into a huge one.
std::int64_t floorMulDiv(std::int64_t a, std::int64_t b, std::int64_t c) {
  return static_cast<std::int64_t>(Wide(static_cast<std::uint64_t>(a)) *
                                   static_cast<std::uint64_t>(b) / static_cast<std::uint64_t>(c));
}
std::int64_t ceilMulDiv(std::int64_t a, std::int64_t b, std::int64_t c) {
  const Wide product = Wide(static_cast<std::uint64_t>(a)) * static_cast<std::uint64_t>(b);
  const auto divisor = static_cast<std::uint64_t>(c);
  return static_cast<std::int64_t>((product + divisor - 1) / divisor);
}

// Indexed by StripKind's value, so the rows must stay in the enumerators' order.
constexpr std::array<Pixel, 8> kColours{
    makePixel(0x30, 0x30, 0x30),  // unused
    makePixel(0x9A, 0x62, 0xD8),  // table: violet
    makePixel(0x3C, 0xB4, 0xAA),  // free range: teal
    makePixel(0x46, 0x82, 0xDC),  // block: blue
    makePixel(0xF0, 0xA0, 0x28),  // shared block: amber
    makePixel(0xB4, 0x32, 0x32),  // freed: red
    makePixel(0xDC, 0x5A, 0xC8),  // moved: magenta
    makePixel(0x64, 0xD2, 0x46),  // new block: green
};

}  // namespace

Pixel stripColour(StripKind kind, bool alternate) {
  const Pixel p = kColours[static_cast<std::size_t>(kind)];
  if (!alternate) return p;
  // Three quarters of each channel.
  return makePixel(static_cast<std::uint8_t>(pixelRed(p) * 3 / 4),
                   static_cast<std::uint8_t>(pixelGreen(p) * 3 / 4),
                   static_cast<std::uint8_t>(pixelBlue(p) * 3 / 4));
}

unsigned stripMarkerRows(unsigned height) {
  if (height < 3) return 0;
  return std::max(1u, height / 6);
}

StripKind stripKindOf(const MapItem& item) {
  switch (item.kind) {
    case MapItemKind::kTable:
      return StripKind::kTable;
    case MapItemKind::kBlock:
      // Tested before the sharing, so a moved block that several entries read still shows as
      // moved.
      if (item.moved) return StripKind::kMoved;
      return item.entries.size() > 1 ? StripKind::kSharedBlock : StripKind::kBlock;
    case MapItemKind::kFreeRange:
      return StripKind::kFreeRange;
    case MapItemKind::kNewBlock:
      return StripKind::kNewBlock;
    case MapItemKind::kFreed:
      return StripKind::kFreed;
  }
  return StripKind::kUnused;
}

std::optional<ByteRange> stripColumnBytes(std::int64_t size, unsigned width, int x) {
  if (size <= 0 || x < 0 || static_cast<unsigned>(x) >= width) return std::nullopt;
  const std::int64_t begin = floorMulDiv(x, size, width);
  const std::int64_t end = floorMulDiv(std::int64_t{x} + 1, size, width);
  // 10 bytes over 4 columns give column 1 the bytes [2, 5). 2 bytes over 5 columns give it [0, 0),
  // which is widened to [0, 1) so that no column is empty.
  return ByteRange{begin, std::max(end, begin + 1)};
}

std::optional<std::pair<unsigned, unsigned>> stripColumns(std::int64_t size, unsigned width,
                                                          const ByteRange& range) {
  const std::int64_t begin = std::max<std::int64_t>(range.begin, 0);
  const std::int64_t end = std::min(range.end, size);
  // A size of 0 or less also ends here, because end is then at most 0; the divisions by size below
  // rely on it.
  if (width == 0 || begin >= end) return std::nullopt;
  // Column c shows a byte of [begin, end) when its first byte lies before
  // `end` and its last one at or after `begin` (stripColumnBytes).
  const std::int64_t last = std::min<std::int64_t>(ceilMulDiv(end, width, size) - 1, width - 1);
  // The second term finds the column whose last byte reaches begin; the first one matters on a
  // strip wider than the file, where several columns show the same byte. Byte 1 of 2 over 5
  // columns gives min(3, 4) = 3, so columns 3 and 4 show it.
  const std::int64_t first =
      std::min(ceilMulDiv(begin, width, size), ceilMulDiv(begin + 1, width, size) - 1);
  return std::pair{static_cast<unsigned>(std::min(first, last)), static_cast<unsigned>(last)};
}

// The pointers lead into map.items and hold only while that stays unchanged.
std::vector<const MapItem*> stripItemsAt(const ImageMap& map, unsigned width, int x) {
  std::vector<const MapItem*> found;
  const std::optional<ByteRange> bytes = stripColumnBytes(map.imageSize, width, x);
  if (!bytes) return found;
  for (const MapItem& item : map.items)
    if (item.range.begin < bytes->end && bytes->begin < item.range.end) found.push_back(&item);
  return found;
}

std::vector<ByteRange> entryRanges(const ImageMap& map, int entry) {
  std::vector<ByteRange> ranges;
  for (const MapItem& item : map.items)
    if (std::ranges::find(item.entries, entry) != item.entries.end()) ranges.push_back(item.range);
  return ranges;
}

void drawImageMap(const ImageMap& map, std::span<const ByteRange> marked, PixelBuffer& out) {
  const unsigned width = out.width;
  if (width == 0 || out.height == 0) return;
  // Each column's kind and shade first (the strongest kind wins), then the
  // rows: the cost is the strip's pixels plus the items' columns.
  std::vector<Pixel> row(width, stripColour(StripKind::kUnused));
  std::vector<StripKind> kinds(width, StripKind::kUnused);
  std::array<unsigned, 8> seen{};  // items of each kind so far, for the shades
  for (const MapItem& item : map.items) {
    const StripKind kind = stripKindOf(item);
    // Counted before the clipping below, so an item outside the file still takes its turn in the
    // shades.
    const bool alternate = seen[static_cast<std::size_t>(kind)]++ % 2 == 1;
    const auto columns = stripColumns(map.imageSize, width, item.range);
    if (!columns) continue;
    const Pixel colour = stripColour(kind, alternate);
    for (unsigned x = columns->first; x <= columns->second; ++x) {
      // Only a weaker kind is skipped: of two items of the same kind in one column, the later one
      // shows.
      if (kind < kinds[x]) continue;
      kinds[x] = kind;
      row[x] = colour;
    }
  }
  std::vector<Pixel> edge = row;
  for (const ByteRange& range : marked)
    if (const auto columns = stripColumns(map.imageSize, width, range))
      std::fill(edge.begin() + columns->first, edge.begin() + columns->second + 1, kStripMarker);

  const unsigned markerRows = stripMarkerRows(out.height);
  for (unsigned y = 0; y < out.height; ++y) {
    // At height 12 the marker takes 2 rows, so rows 0, 1, 10 and 11 come from edge.
    const bool atEdge = y < markerRows || y >= out.height - markerRows;
    std::memcpy(out.pixels.data() + std::size_t{y} * width, (atEdge ? edge : row).data(),
                width * sizeof(Pixel));
  }
}

}  // namespace rxk::studio
