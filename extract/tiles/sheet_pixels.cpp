#include "extract/tiles/sheet_pixels.h"

#include <array>
#include <cstdio>

#include "extract/common/data_error.h"
#include "extract/tiles/tile_format.h"

namespace rxk {
namespace {

std::string pixelName(std::size_t i, std::uint32_t width) {
  return "pixel (" + std::to_string(i % width) + ", " + std::to_string(i / width) + ")";
}

std::string hexColour(const Rgba& c) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "#%02X%02X%02X", c.r, c.g, c.b);
  return text.data();
}

}  // namespace

std::string formatSheetTag(const SheetTag& tag) {
  return "format=" + tag.format + " bytes=" + std::to_string(tag.byteCount);
}

std::optional<SheetTag> parseSheetTag(std::string_view value) {
  std::optional<std::string> format;
  std::optional<std::uint64_t> bytes;
  while (!value.empty()) {
    const std::size_t space = value.find(' ');
    const std::string_view field = value.substr(0, space);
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
        if (c < '0' || c > '9' || count > (UINT64_MAX - 9) / 10) return std::nullopt;
        count = count * 10 + static_cast<std::uint64_t>(c - '0');
      }
      bytes = count;
    }
  }
  if (!format || !bytes) return std::nullopt;
  return SheetTag{*format, *bytes};
}

void checkSheetSize(std::uint32_t width, std::uint32_t height) {
  if (width % kTileSide != 0 || height % kTileSide != 0)
    throw DataError("image of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels: width and height must be multiples of 8");
}

std::vector<std::uint8_t> matchPixelsToPalette(std::span<const Rgba> pixels, std::uint32_t width,
                                               const Palette& palette) {
  std::vector<std::uint8_t> indices(pixels.size());
  PaletteMatcher(palette).match(pixels, width, 0, indices.data());
  return indices;
}

PaletteMatcher::PaletteMatcher(const Palette& palette) {
  // Colour (as 0xRRGGBB) to its lowest index: entries later in the palette
  // never replace an earlier one.
  for (std::size_t i = palette.size(); i-- > 0;)
    lowest_[(std::uint32_t{palette[i].r} << 16) | (std::uint32_t{palette[i].g} << 8) |
            palette[i].b] = static_cast<std::uint8_t>(i);
}

void PaletteMatcher::match(std::span<const Rgba> pixels, std::uint32_t width,
                           std::uint32_t firstRow, std::uint8_t* out) {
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
}

}  // namespace rxk
