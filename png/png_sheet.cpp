#include "png/png_sheet.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "extract/common/data_error.h"
#include "extract/tiles/sheet_pixels.h"
#include "png/png_chunks.h"
#include "png/png_codec.h"

namespace rxk {

namespace {

// A tile conversion's refusal as the DataError it is here, with its code:
// the codes 410 on follow TileErrorKind's order.
DataError sheetError(const TileError& error, TileFormat format) {
  // The cast below maps kinds to codes by offset alone, so this stops the build if the distance to
  // kIndexOutOfRange differs between the two enumerations.
  static_assert(static_cast<int>(TileErrorKind::kIndexOutOfRange) ==
                kIndexOutOfRange - kTilesPerRowOutOfRange);
  const auto code = static_cast<ErrorCode>(kTilesPerRowOutOfRange + static_cast<int>(error.kind));
  return DataError(code, tileErrorText(error, format));
}

}  // namespace

unsigned sheetBitDepth(TileFormat format) {
  const unsigned bits = bitsPerPixel(format);
  // PNG has no depth of 3 bits, so those indices take a byte each.
  return bits == 3 ? 8 : bits;
}

std::vector<std::uint8_t> encodeSheetPng(std::span<const std::uint8_t> bytes, TileFormat format,
                                         unsigned tilesPerRow, const Palette& colours) {
  if (bytes.size() > kMaxSheetBytes)
    throw DataError(std::to_string(bytes.size()) + " bytes: more than a sheet holds (" +
                    std::to_string(kMaxSheetBytes) + ")");
  const Palette palette = completePalette(colours, bitsPerPixel(format));
  TileResult<Sheet> sheet = bytesToSheet(bytes, format, tilesPerRow);
  if (!sheet) throw sheetError(sheet.error(), format);
  // The exact size is recorded because a sheet's tiles can hold more bytes than were given. The
  // palette in the tag is the same completed one the PNG gets, so an unedited sheet passes
  // samePalette when it is read back.
  const SheetTag tag{std::string(tileFormatName(format)), bytes.size(), palette};
  const PngText text{std::string(kSheetTextKeyword), formatSheetTag(tag)};
  const Sheet& s = sheet.value();
  return encodeIndexedPng(
      IndexedImageView{s.size.width, s.size.height, sheetBitDepth(format), palette, s.indices},
      {&text, 1});
}

namespace {

// The byte count of a sheet whose tag gives none (see readSheetPng), from
// all the bytes of its tiles.
std::size_t chooseUntaggedSize(std::span<const std::uint8_t> all,
                               std::optional<std::size_t> currentSize,
                               std::vector<std::string>& notes) {
  const std::size_t capacity = all.size();
  if (!currentSize) return capacity;
  if (*currentSize <= capacity) {
    // Only zeros after the current size count as empty cells: with a current size of 100 and 128
    // bytes of tiles, bytes 100 to 127 must all be 0 for 100 to be returned. Otherwise something
    // was drawn there, and cutting it off would lose it.
    if (std::all_of(all.begin() + static_cast<std::ptrdiff_t>(*currentSize), all.end(),
                    [](std::uint8_t b) { return b == 0; }))
      return *currentSize;
    if (capacity == *currentSize) return capacity;
    notes.push_back("the sheet gives no byte count and has pixels drawn past the entry's " +
                    std::to_string(*currentSize) + " bytes: all " + std::to_string(capacity) +
                    " bytes of its tiles taken");
    return capacity;
  }
  notes.push_back("the sheet gives no byte count and holds only " + std::to_string(capacity) +
                  " of the entry's " + std::to_string(*currentSize) +
                  " bytes: " + std::to_string(capacity) + " taken");
  return capacity;
}

bool samePalette(std::span<const Rgba> file, const Palette& recorded) {
  // Alpha is ignored, since the recorded colours have none. Order and length both count, so a
  // palette that an editor sorted or shortened is a different one, and its indices cannot be taken
  // as they are.
  return std::ranges::equal(file, recorded, [](const Rgba& a, const Rgb& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
  });
}

// The indices `current` has at each pixel of a sheet of `header`'s size,
// its tiles laid out as the sheet's (a partial last tile's padding 0, as
// unpack draws it); kNoPast in the cells past its tiles. None when the sheet
// is too wide to lay the entry out in.
std::vector<PastIndex> pastIndices(std::span<const std::uint8_t> current, TileFormat format,
                                   const PngHeader& header) {
  const unsigned tilesPerRow = header.width / kTileSide;
  const TileResult<Sheet> sheet = bytesToSheet(current, format, tilesPerRow);
  if (!sheet) return {};
  std::vector<PastIndex> past(std::size_t{header.width} * header.height, kNoPast);
  const Sheet& s = sheet.value();
  const std::size_t tiles = (current.size() + tileBytes(format) - 1) / tileBytes(format);
  for (std::size_t tile = 0; tile < tiles; ++tile) {
    const std::size_t left = tile % tilesPerRow * kTileSide;
    const std::size_t top = tile / tilesPerRow * kTileSide;
    if (top >= header.height || left >= s.size.width) break;
    for (std::size_t y = top; y < top + kTileSide && y < header.height; ++y)
      for (std::size_t x = left; x < left + kTileSide; ++x)
        past[y * header.width + x] = s.indices[y * s.size.width + x];
  }
  return past;
}

}  // namespace

SheetBytes readSheetPng(std::span<const std::uint8_t> png, const SheetReadOptions& options) {
  // The tag from the file's chunk list, before any pixel is decoded, once
  // the list is within rxk's limits.
  if (!hasPngSignature(png)) throw DataError("not a PNG file");
  checkPngChunks(png);
  for (const DamagedText& damaged : findDamagedTexts(png))
    if (damaged.keyword == kSheetTextKeyword)
      throw DataError("the sheet's text chunk \"rxk\" is damaged (" + damaged.why +
                      "): its format and byte count cannot be known");
  std::optional<SheetTag> tag;
  for (const PngText& text : findTextChunks(png))
    if (text.keyword == kSheetTextKeyword && (tag = parseSheetTag(text.value))) break;
  std::optional<TileFormat> tagFormat;
  if (tag) {
    tagFormat = parseTileFormat(tag->format);
    if (!tagFormat && !options.format)
      throw DataError("the sheet's text names an unknown tile format \"" + tag->format + "\"");
  }
  // The record's word on a sheet whose tag is gone: its format and colours.
  const SheetTag* const kept = !tag && options.recorded ? &*options.recorded : nullptr;
  const TileFormat keptFormat =
      kept ? parseTileFormat(kept->format).value_or(kDefaultTileFormat) : kDefaultTileFormat;
  const bool keptKnown = kept && parseTileFormat(kept->format).has_value();
  SheetBytes result;
  result.format = options.format ? *options.format
                  : tagFormat    ? *tagFormat
                  : keptKnown    ? keptFormat
                                 : kDefaultTileFormat;
  const unsigned bits = bitsPerPixel(result.format);
  const Palette recorded = tag && !tag->palette.empty()               ? tag->palette
                           : keptKnown && keptFormat == result.format ? kept->palette
                                                                      : Palette{};
  const bool tagged = tag && tagFormat == result.format;
  const std::size_t maxBytes = options.maxBytes;

  // The header is checked against what is kept before any memory is taken
  // for the pixels, which then go into tile bytes a row of tiles at a time:
  // the tag's byte count, or all the tiles' bytes (bounded by the check) for
  // a sheet without one.
  std::uint32_t width = 0;
  std::size_t want = 0;
  std::size_t rowCapacity = 0;
  std::vector<std::uint8_t> band;  // a row of tiles' indices
  std::optional<PaletteMatcher> matcher;
  std::string matchedThrough;
  bool byColour = false;  // an indexed sheet's colours looked up among `byColourIn`
  Palette byColourIn = recorded;
  Palette filePalette;
  std::vector<PastIndex> past;  // the entry's indices now, as this sheet lays them out
  PngLimits limits;
  limits.maxHeight = kMaxSheetHeight;
  limits.maxPixels = std::uint64_t{maxBytes} * 8 + std::uint64_t{kMaxTilesPerRow} * 64;
  decodePngRows(
      png, limits,
      [&](const PngHeader& header) {
        checkSheetSize(header.width, header.height);
        width = header.width;
        const std::size_t capacity = sheetCapacity(header.width, header.height, result.format);
        rowCapacity = sheetCapacity(header.width, kTileSide, result.format);
        // A last row of tiles only partly used is fine; a row more is not.
        if (capacity > maxBytes && capacity - rowCapacity >= maxBytes)
          throw DataError("a sheet of " + std::to_string(header.width) + " x " +
                          std::to_string(header.height) + " pixels holds " +
                          std::to_string(capacity) + " bytes of " +
                          std::string(tileFormatName(result.format)) + " tiles, more than the " +
                          std::to_string(maxBytes) + " rxk reads");
        // Decoded whole: only as much as the rows would take in all.
        if (header.interlaced && std::uint64_t{header.width} * header.height > (1u << 22))
          throw DataError("an interlaced PNG of " + std::to_string(header.width) + " x " +
                          std::to_string(header.height) +
                          " pixels is too large to read as a sheet; save it without "
                          "interlacing");
        want = tagged ? static_cast<std::size_t>(std::min<std::uint64_t>(
                            tag->byteCount, std::numeric_limits<std::size_t>::max()))
                      : capacity;
        if (want > capacity)
          throw DataError(kByteCountTooLarge, "the sheet's text says " + std::to_string(want) +
                                                  " bytes, but its tiles hold " +
                                                  std::to_string(capacity));
        if (options.current) past = pastIndices(*options.current, result.format, header);
        const Palette given = options.loadColours && (!header.indexed || recorded.empty())
                                  ? options.loadColours(result.format)
                                  : Palette{};
        const std::string givenName = !options.loadColours ? std::string("the grey ramp")
                                      : options.coloursName.empty()
                                          ? std::string("the colours given")
                                          : "the colours of " + options.coloursName;
        if (!header.indexed) {
          const Palette& colours = options.loadColours ? given : recorded;
          matchedThrough = colours.empty()        ? std::string("the grey ramp")
                           : !options.loadColours ? "the colours the sheet was written with"
                                                  : givenName;
          matcher.emplace(completePalette(colours, bits));
        } else if (recorded.empty()) {
          // The colours rxk would have written the sheet in, if they are the
          // sheet's.
          byColourIn = completePalette(given, bits);
          if (!samePalette(header.palette, byColourIn)) {
            if (std::ranges::all_of(header.palette, [&](const Rgba& c) {
                  return std::ranges::find(byColourIn, Rgb{c.r, c.g, c.b}) != byColourIn.end();
                })) {
              result.notes.push_back("the sheet records no palette: read by colour through " +
                                     givenName);
              byColour = true;
            } else {
              result.notes.push_back("indices taken as they are: the sheet records no palette");
            }
          }
        } else if (!samePalette(header.palette, recorded)) {
          byColour = true;
        }
        if (byColour)
          for (const Rgba& c : header.palette) filePalette.push_back(Rgb{c.r, c.g, c.b});
        result.bytes.reserve(want);
        band.resize(std::size_t{header.width} * kTileSide);
      },
      [&](const PngRow& row) {
        std::uint8_t* const into = band.data() + std::size_t{row.y % kTileSide} * width;
        // No past where the entry cannot be laid out in the sheet.
        const std::optional<std::span<const PastIndex>> rowPast =
            past.empty() ? std::nullopt
                         : std::optional(std::span<const PastIndex>(past).subspan(
                               std::size_t{row.y} * width, width));
        if (matcher) {
          try {
            matcher->match(row.pixels, width, row.y, into, rowPast);
          } catch (const DataError& error) {
            throw DataError(static_cast<ErrorCode>(error.code()),
                            error.text() + " (a truecolour sheet, matched through " +
                                matchedThrough + "; name other colours with --palette)");
          }
        } else if (byColour) {
          const std::vector<std::uint8_t> looked =
              matchIndicesByColour(row.indices, width, filePalette, byColourIn, row.y, rowPast);
          std::copy(looked.begin(), looked.end(), into);
        } else {
          std::copy(row.indices.begin(), row.indices.end(), into);
        }
        if (row.y % kTileSide != kTileSide - 1) return;
        const std::size_t now = std::min(rowCapacity, want - result.bytes.size());
        TileResult<std::vector<std::uint8_t>> bytes =
            sheetToBytes(band, width, kTileSide, result.format, now);
        if (!bytes) {
          TileError error = bytes.error();
          error.y += row.y - (kTileSide - 1);
          throw sheetError(error, result.format);
        }
        result.bytes.insert(result.bytes.end(), bytes.value().begin(), bytes.value().end());
      });
  if (!tagged)
    result.bytes.resize(chooseUntaggedSize(result.bytes, options.currentSize, result.notes));
  return result;
}

SheetBytes decodeSheetPng(std::span<const std::uint8_t> png, std::optional<TileFormat> format,
                          const Palette& colours) {
  SheetReadOptions options;
  options.format = format;
  // Capturing by reference is enough, as the function is used only within this call. With no
  // colours given the loader stays unset, and a truecolour sheet falls back to its recorded
  // palette, then to the grey ramp.
  if (!colours.empty()) options.loadColours = [&colours](TileFormat) { return colours; };
  return readSheetPng(png, options);
}

SheetBytes decodeSheetPngWithLoader(std::span<const std::uint8_t> png,
                                    std::optional<TileFormat> format,
                                    const std::function<Palette(TileFormat)>& loadColours) {
  SheetReadOptions options;
  options.format = format;
  // An empty function here counts as no loader, just as in decodeSheetPng without colours.
  options.loadColours = loadColours;
  return readSheetPng(png, options);
}

}  // namespace rxk
