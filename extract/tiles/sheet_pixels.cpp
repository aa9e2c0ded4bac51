/*
 * Turns the pixels of an edited sheet back into palette indices, and writes and reads the text tag
 * that records how the sheet was made. Pixels given as colours go through PaletteMatcher, and
 * indexed pixels whose palette has changed go through matchIndicesByColour. Both first give a
 * pixel the lowest index of its colour; when the pixels' past indices are supplied,
 * resolveSharedColours then settles the colours that stand at several indices. Image problems are
 * thrown as DataError with the pixel's place, while a tag that cannot be read just gives nothing.
 */
#include "extract/tiles/sheet_pixels.h"

#include <algorithm>
#include <cstring>

#include "extract/common/data_error.h"
#include "extract/common/number_text.h"
#include "extract/tiles/tile_format.h"

namespace rxk {
namespace {

// `i` counts pixels in reading order from the top of the whole sheet: at width 16, pixel 35 is (3,
// 2). `width` must not be 0.
std::string pixelName(std::size_t i, std::uint32_t width) {
  return "pixel (" + std::to_string(i % width) + ", " + std::to_string(i / width) + ")";
}

std::string hexColour(const Rgba& c) {
  return colourHex(c.r, c.g, c.b);
}

// A character's position is its 6-bit value. parseTagPalette searches the same string, so the
// order serves both directions.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The grey ramp of a sheet of `format`'s colours, if the format is known.
std::optional<Palette> greyRampOf(std::string_view format) {
  const std::optional<TileFormat> known = parseTileFormat(format);
  if (!known) return std::nullopt;
  // 4 bits a pixel give 1 << 4 = 16 greys.
  return makeGreyRamp(std::size_t{1} << bitsPerPixel(*known));
}

// The colours as base64 of their R, G, B bytes: short enough that editors
// keep the text uncompressed (ImageMagick compresses a text of some 130
// characters or more into a zTXt chunk).
std::string encodeTagPalette(const Palette& palette) {
  std::vector<std::uint8_t> bytes;
  for (const Rgb& c : palette) bytes.insert(bytes.end(), {c.r, c.g, c.b});
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes of RGB never leave a partial group.
    const std::uint32_t group =
        std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    // Takes six bits at a time from the top. Pure red is 0xFF0000, which splits into 63, 48, 0, 0
    // and is written "/wAA".
    for (int shift = 18; shift >= 0; shift -= 6) text.push_back(kBase64[(group >> shift) & 63]);
  }
  return text;
}

// The colours of encodeTagPalette: 1 to 256 of them, four characters each.
std::optional<Palette> parseTagPalette(std::string_view text) {
  // Refusing empty text also keeps an empty palette free for parseSheetTag, which uses it to mark
  // "grey".
  if (text.empty() || text.size() % 4 != 0 || text.size() / 4 > kMaxPaletteColours)
    return std::nullopt;
  Palette palette;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char* found = std::strchr(kBase64, text[i + j]);
      // strchr also finds the terminating NUL, so a NUL character in the text would otherwise pass
      // as value 64, which does not fit in six bits.
      if (found == nullptr || *found == '\0') return std::nullopt;
      group = group << 6 | static_cast<std::uint32_t>(found - kBase64);
    }
    // Each cast keeps the low 8 bits, which drops the channels above.
    palette.push_back(Rgb{static_cast<std::uint8_t>(group >> 16),
                          static_cast<std::uint8_t>(group >> 8), static_cast<std::uint8_t>(group)});
  }
  return palette;
}

// The key is 0xRRGGBB, the same layout PaletteMatcher builds for its own map, and never exceeds
// 0xFFFFFF.
std::uint32_t colourKey(const Rgb& c) {
  return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
}

// "indices 0 and 3", "indices 0, 1 and 3": the indices of `palette` that
// hold `colour`.
std::string indicesOf(const Palette& palette, const Rgb& colour) {
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < palette.size(); ++i)
    if (palette[i] == colour) found.push_back(i);
  std::string text = "indices";
  // The first index is tested before the last, so a list of one gets a space and not " and ".
  for (std::size_t i = 0; i < found.size(); ++i)
    text += std::string(i == 0                  ? " "
                        : i + 1 == found.size() ? " and "
                                                : ", ") +
            std::to_string(found[i]);
  return text;
}

// Which indices of `palette` share their colour with another index.
std::vector<bool> sharedIndices(const Palette& palette) {
  // Counting everything first lets the first holder of a colour be marked too: red, blue, red
  // gives true, false, true.
  std::unordered_map<std::uint32_t, int> count;
  for (const Rgb& c : palette) ++count[colourKey(c)];
  std::vector<bool> shared(palette.size());
  for (std::size_t i = 0; i < palette.size(); ++i) shared[i] = count[colourKey(palette[i])] > 1;
  return shared;
}

}  // namespace

std::string formatSheetTag(const SheetTag& tag) {
  std::string text = "format=" + tag.format + " bytes=" + std::to_string(tag.byteCount);
  if (tag.palette.empty()) return text;
  // For an unknown format greyRampOf gives nothing, which equals no palette, so the colours are
  // written out in full.
  return text + " palette=" +
         (tag.palette == greyRampOf(tag.format) ? "grey" : encodeTagPalette(tag.palette));
}

std::optional<SheetTag> parseSheetTag(std::string_view value) {
  std::optional<std::string> format;
  std::optional<std::uint64_t> bytes;
  std::optional<Palette> palette;
  while (!value.empty()) {
    const std::size_t space = value.find(' ');
    const std::string_view field = value.substr(0, space);
    // One space ends a field. A trailing space is accepted, but two in a row leave an empty field,
    // which the check for '=' refuses.
    value = space == std::string_view::npos ? std::string_view() : value.substr(space + 1);
    const std::size_t eq = field.find('=');
    if (eq == std::string_view::npos || eq == 0) return std::nullopt;
    const std::string_view key = field.substr(0, eq);
    const std::string_view text = field.substr(eq + 1);
    if (key == "format") {
      if (format || text.empty()) return std::nullopt;
      format = std::string(text);
    } else if (key == "bytes") {
      if (bytes || text.empty()) return std::nullopt;
      std::uint64_t count = 0;
      for (const char c : text) {
        // Tested before multiplying, so the count cannot wrap: it may be at most
        // 1844674407370955160 when another digit is added. The largest value accepted is therefore
        // 18446744073709551609.
        if (c < '0' || c > '9' || count > (UINT64_MAX - 9) / 10) return std::nullopt;
        count = count * 10 + static_cast<std::uint64_t>(c - '0');
      }
      bytes = count;
    } else if (key == "palette") {
      if (palette) return std::nullopt;
      // "grey": the format's grey ramp, resolved once the format is known.
      palette = text == "grey" ? Palette{} : parseTagPalette(text);
      if (!palette) return std::nullopt;
    }
  }
  if (!format || !bytes) return std::nullopt;
  // Resolved after the loop because the fields may come in any order, "palette" before "format"
  // included.
  if (palette && palette->empty()) {
    const std::optional<Palette> grey = greyRampOf(*format);
    if (!grey) return std::nullopt;
    palette = grey;
  }
  return SheetTag{*format, *bytes, palette ? std::move(*palette) : Palette{}};
}

void checkSheetSize(std::uint32_t width, std::uint32_t height) {
  if (width % kTileSide != 0 || height % kTileSide != 0)
    throw DataError("image of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels: width and height must be multiples of 8");
}

std::vector<std::uint8_t> matchPixelsToPalette(std::span<const Rgba> pixels, std::uint32_t width,
                                               const Palette& palette) {
  std::vector<std::uint8_t> indices(pixels.size());
  // The whole image in one call from row 0, with no past, so a colour held at several indices gets
  // the lowest.
  PaletteMatcher(palette).match(pixels, width, 0, indices.data());
  return indices;
}

PaletteMatcher::PaletteMatcher(const Palette& palette) : palette_(palette) {
  // Colour (as 0xRRGGBB) to its lowest index: entries later in the palette
  // never replace an earlier one.
  for (std::size_t i = palette.size(); i-- > 0;)
    lowest_[(std::uint32_t{palette[i].r} << 16) | (std::uint32_t{palette[i].g} << 8) |
            palette[i].b] = static_cast<std::uint8_t>(i);
  // Worked out once here, so that match can skip the second pass for palettes without repeated
  // colours.
  const std::vector<bool> shared = sharedIndices(palette);
  shared_ = std::find(shared.begin(), shared.end(), true) != shared.end();
}

// `out` needs room for pixels.size() indices. The last colour looked up is kept from one call to
// the next, which is sound because the palette never changes after construction.
void PaletteMatcher::match(std::span<const Rgba> pixels, std::uint32_t width,
                           std::uint32_t firstRow, std::uint8_t* out,
                           std::optional<std::span<const PastIndex>> past) {
  // Pixels in the rows before this batch, so that errors name places in the whole sheet.
  const std::size_t before = std::size_t{firstRow} * width;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const Rgba& p = pixels[i];
    if (p.a == 0) {
      out[i] = 0;
      continue;
    }
    if (p.a != 255)
      throw DataError(pixelName(before + i, width) + ": partly transparent (alpha " +
                      std::to_string(p.a) +
                      "); only opaque or fully transparent pixels map to "
                      "indices");
    const std::uint32_t key = (std::uint32_t{p.r} << 16) | (std::uint32_t{p.g} << 8) | p.b;
    // A run of one colour costs a single map lookup. The starting key is above any 24-bit colour,
    // so the first opaque pixel is looked up.
    if (key != lastKey_) {
      const auto found = lowest_.find(key);
      if (found == lowest_.end())
        throw DataError(pixelName(before + i, width) + ": colour " + hexColour(p) +
                        " is not in the palette");
      lastKey_ = key;
      lastIndex_ = found->second;
    }
    out[i] = lastIndex_;
  }
  // Runs after the whole batch has matched, so a colour missing from the palette is reported
  // before an ambiguous one, even one that comes earlier.
  if (past && shared_) resolveSharedColours({out, pixels.size()}, *past, palette_, width, firstRow);
}

void resolveSharedColours(std::span<std::uint8_t> indices, std::span<const PastIndex> past,
                          const Palette& palette, std::uint32_t width, std::uint32_t firstRow) {
  const std::vector<bool> shared = sharedIndices(palette);
  // Without a repeated colour the lowest index is the only one, and `indices` stay as they are.
  if (std::find(shared.begin(), shared.end(), true) == shared.end()) return;
  const std::size_t before = std::size_t{firstRow} * width;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const std::uint8_t now = indices[i];
    if (now >= shared.size() || !shared[now]) continue;
    const Rgb& colour = palette[now];
    // A `past` shorter than `indices` counts as no past for the pixels beyond it.
    const PastIndex was = i < past.size() ? past[i] : kNoPast;
    if (was == kNoPast) continue;  // no tile of the entry: the lowest
    // With red at 2 and 5 and blue at 3, a red pixel now at 2 becomes 5 if it was 5, but throws if
    // it was 3. A negative past other than kNoPast turns into a huge size here and fails the range
    // test.
    if (static_cast<std::size_t>(was) < palette.size() &&
        palette[static_cast<std::size_t>(was)] == colour) {
      indices[i] = static_cast<std::uint8_t>(was);
      continue;
    }
    throw DataError(pixelName(before + i, width) + ": colour " +
                    hexColour(Rgba{colour.r, colour.g, colour.b}) + " stands for " +
                    indicesOf(palette, colour) + ", and the pixel was index " +
                    std::to_string(was) +
                    " before this edit: which one is meant cannot be known (give each index a "
                    "colour of its own to draw it)");
  }
}

std::vector<std::uint8_t> matchIndicesByColour(std::span<const std::uint8_t> indices,
                                               std::uint32_t width,
                                               std::span<const Rgb> filePalette,
                                               const Palette& recorded, std::uint32_t firstRow,
                                               std::optional<std::span<const PastIndex>> past) {
  const std::size_t before = std::size_t{firstRow} * width;
  // Colour to its lowest recorded index.
  std::unordered_map<std::uint32_t, int> byColour;
  // emplace leaves an existing key alone, so going upwards keeps the lowest index; PaletteMatcher
  // gets the same by overwriting while going downwards.
  for (std::size_t i = 0; i < recorded.size(); ++i)
    byColour.emplace(colourKey(recorded[i]), static_cast<int>(i));
  const std::vector<bool> shared = sharedIndices(recorded);
  std::vector<std::uint8_t> out(indices.size());
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (indices[i] >= filePalette.size())
      throw DataError(pixelName(before + i, width) + ": index " + std::to_string(indices[i]) +
                      " is past the sheet's palette of " + std::to_string(filePalette.size()) +
                      " colours");
    const Rgb& colour = filePalette[indices[i]];
    const Rgba shown{colour.r, colour.g, colour.b};
    const auto found = byColour.find(colourKey(colour));
    if (found == byColour.end())
      throw DataError(pixelName(before + i, width) + ": colour " + hexColour(shown) +
                      " is not among the colours the sheet was written with (its palette was "
                      "changed)");
    // Only a pixel that uses a repeated colour is refused; repeats among the recorded colours that
    // no pixel shows do no harm.
    if (!past && shared[static_cast<std::size_t>(found->second)])
      throw DataError(pixelName(before + i, width) + ": colour " + hexColour(shown) +
                      " stands for " + indicesOf(recorded, colour) +
                      " of the colours the sheet was written with, and its palette was changed");
    out[i] = static_cast<std::uint8_t>(found->second);
  }
  // `out` holds the lowest indices by now, which is the input resolveSharedColours expects.
  if (past) resolveSharedColours(out, *past, recorded, width, firstRow);
  return out;
}

}  // namespace rxk
