/*
 * Finds a palette's colours from a user's file name. readPaletteFile first opens the name as it
 * stands, and splits off an "@" offset only if that fails. A whole file goes to parsePaletteBytes,
 * which chooses a reader by the contents; an offset skips that choice and decodes 15-bit colours
 * directly. Both ways end in the same colour count check, and errors leave with a file name
 * attached.
 */
#include "png/palette_file.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "extract/common/data_error.h"
#include "extract/common/io_error.h"

namespace rxk {
namespace {

// Up to `max` bytes (a palette's few) of `file` from `offset` on: fewer
// only where it ends.
std::vector<std::uint8_t> readSome(RomFile& file, std::uint64_t offset, std::size_t max) {
  // The buffer starts at the full size and is then cut to the count readAt returns, so a short
  // read leaves no zero bytes that would pass for black.
  std::vector<std::uint8_t> bytes(max);
  bytes.resize(file.readAt(static_cast<std::int64_t>(offset), bytes.data(), max));
  return bytes;
}

std::vector<std::uint8_t> readWholePaletteFile(RomFile& file) {
  std::optional<std::vector<std::uint8_t>> bytes = readFileUpTo(file, kMaxPaletteFileBytes);
  if (!bytes) throw DataError("larger than a palette file may be (64 MiB)");
  return *std::move(bytes);
}

void checkColourCount(const Palette& colours, unsigned bitsPerPixel) {
  completePalette(colours, bitsPerPixel);  // throws when there are too many
}

}  // namespace

Palette paletteFromPng(const PngImage& image) {
  Palette colours;
  if (image.indexed) {
    for (const Rgba& c : image.palette) colours.push_back(Rgb{c.r, c.g, c.b});
    return colours;
  }
  // Checked before copying: a 16x16 image just fits with 256 pixels, while 16x17 is refused.
  if (image.pixels.size() > kMaxPaletteColours)
    throw DataError("image of " + std::to_string(image.pixels.size()) +
                    " pixels: as a palette it may have at most 256");
  for (const Rgba& c : image.pixels) colours.push_back(Rgb{c.r, c.g, c.b});
  return colours;
}

Palette parsePaletteBytes(std::span<const std::uint8_t> bytes) {
  if (hasPngSignature(bytes)) {
    // Only the palette is wanted, or at most 256 pixels: a large image is
    // refused before it takes much memory.
    PngLimits limits;
    limits.maxPixels = kMaxPalettePngPixels;
    return paletteFromPng(decodePng(bytes, limits));
  }
  // Raw colours have no header to know them by, so they come last, after both kinds that can be
  // recognised.
  if (isJascPalette(bytes)) return parseJascPalette(bytes);
  return parseRawPalette15(bytes);
}

Palette readPaletteFile(FileServices& files, const std::string& name, unsigned bitsPerPixel) {
  std::unique_ptr<RomFile> file;
  std::string path = name;
  std::optional<std::uint64_t> offset;
  try {
    file = files.openRom(name);
  } catch (const IoError& error) {
    const std::optional<PaletteAtOffset> at = splitPaletteOffset(name);
    // Only a missing file or an invalid name leads to the split. Other failures are reported for
    // the full name, rather than hidden by trying a shorter one.
    if (!at || (error.code() != kFileNotFound && error.code() != kInvalidFilename))
      throw error.file().empty() ? error.withFile(name) : error;
    path = at->path;
    offset = at->offset;
  }
  try {
    // Still null only when the name was split. Opening inside this try makes a failure name the
    // split path.
    if (!file) file = files.openRom(path);
    Palette colours;
    if (offset) {
      // readAt takes a signed 64-bit offset. The margin of 512 bytes, the most read below (256
      // colours of 2 bytes), keeps the end of the read in that range too.
      if (*offset > static_cast<std::uint64_t>(INT64_MAX) - 2 * kMaxPaletteColours)
        throw DataError("offset " + std::to_string(*offset) + " is past the end of the file");
      // Two bytes a colour: at 4 bits a pixel, 2 << 4 = 32 bytes for 16 colours.
      const std::size_t wanted = std::size_t{2} << bitsPerPixel;
      const std::vector<std::uint8_t> bytes = readSome(*file, *offset, wanted);
      if (bytes.size() < 2)
        throw DataError("no 15-bit colour at offset " + std::to_string(*offset) +
                        ": the file ends there");
      colours = decodeColours15(bytes, kMaxPaletteColours);
    } else {
      colours = parsePaletteBytes(readWholePaletteFile(*file));
    }
    // Matters for whole files, since a read at an offset is already cut to size: a 256-colour
    // palette is refused for a sheet of 4 bits a pixel.
    checkColourCount(colours, bitsPerPixel);
    return colours;
  } catch (const IoError& error) {
    // A file name already in the error is kept, as it was set closer to the failure.
    throw error.file().empty() ? error.withFile(path) : error;
  } catch (const DataError& error) {
    throw error.withFile(path);
  }
}

}  // namespace rxk
