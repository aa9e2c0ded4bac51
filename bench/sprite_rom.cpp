/*
 * Builds a ROM image out of a folder of PNG sprite sheets. readSpriteTiles takes the sheets in
 * path order, has convert reduce each to 16 colours, turns the pixels into indices and appends
 * their planar tiles; makeSpriteRom cuts those tiles into blocks, packs them and fills in the
 * pointer table. A sheet that fails ends the reading with nothing returned and the reason in why.
 * Palettes, when asked for, grow by 32 bytes a sheet, in the order of the tiles.
 */
#include "bench/sprite_rom.h"

#include <stdio.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include "extract/codec/block_pack.h"
#include "extract/rom/pointer_table.h"
#include "extract/tiles/tile_format.h"

namespace rxk::bench {
namespace {

struct RgbImage {
  unsigned width = 0;
  unsigned height = 0;
  Bytes rgb;  // 3 bytes a pixel, row by row
};

// `path` in single quotes for the shell.
std::string quoted(const std::string& path) {
  std::string out = "'";
  // A single quote can't be escaped inside single quotes, so the string is closed, an escaped
  // quote added and the string opened again: it's becomes 'it'\''s'.
  for (const char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The next number of a PPM header, after white space and comments.
bool readNumber(FILE* in, unsigned& value) {
  int c = fgetc(in);
  while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '#') {
    if (c == '#')
      while (c != '\n' && c != EOF) c = fgetc(in);
    c = fgetc(in);
  }
  if (c < '0' || c > '9') return false;
  value = 0;
  while (c >= '0' && c <= '9') {
    // Tested before the multiplication: value is at most 100,000 here, so the result is at most
    // 1,000,009 and can't overflow.
    if (value > 100000) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    c = fgetc(in);
  }
  return true;  // the one white-space byte after the number is consumed
}

// The sheet at `path` in at most 16 colours, flat (no dithering, as pixel art
// is), read back from convert as a binary PPM.
std::optional<RgbImage> readQuantized(const std::string& path) {
  const std::string command =
      "convert " + quoted(path) + " -alpha off -dither None -colors 16 -depth 8 ppm:- 2>/dev/null";
  FILE* in = popen(command.c_str(), "r");
  if (in == nullptr) return std::nullopt;
  RgbImage image;
  unsigned maxValue = 0;
  // The && chain reads the header fields in file order and stops at the first bad one. A maximum
  // of 255 means one byte a channel, which the 3 bytes a pixel below rely on.
  bool ok = fgetc(in) == 'P' && fgetc(in) == '6' && readNumber(in, image.width) &&
            readNumber(in, image.height) && readNumber(in, maxValue) && maxValue == 255;
  if (ok) {
    image.rgb.resize(std::size_t{image.width} * image.height * 3);
    ok = fread(image.rgb.data(), 1, image.rgb.size(), in) == image.rgb.size();
  }
  // pclose stands first so that it runs even when ok is already false; otherwise the stream would
  // stay open. A failing exit status rejects the image even if all its bytes arrived.
  ok = pclose(in) == 0 && ok;
  if (!ok) return std::nullopt;
  return image;
}

// The sheet's pixels as indices, the most frequent colour 0 (as the
// background is in sprite art), padded with index 0 to whole tiles.
std::vector<std::uint8_t> indexColours(const RgbImage& image, unsigned& width, unsigned& height,
                                       Bytes* palette) {
  std::map<std::uint32_t, std::size_t> counts;
  const std::size_t pixels = std::size_t{image.width} * image.height;
  auto colourAt = [&](std::size_t i) {
    return std::uint32_t{image.rgb[3 * i]} << 16 | std::uint32_t{image.rgb[3 * i + 1]} << 8 |
           image.rgb[3 * i + 2];
  };
  for (std::size_t i = 0; i < pixels; ++i) ++counts[colourAt(i)];
  std::vector<std::pair<std::size_t, std::uint32_t>> byCount;
  for (const auto& [colour, count] : counts) byCount.emplace_back(count, colour);
  // The map lists colours in ascending order and the sort is stable, so equally frequent colours
  // keep that order and the indices are the same on each run.
  std::stable_sort(byCount.begin(), byCount.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::map<std::uint32_t, std::uint8_t> index;
  for (std::size_t i = 0; i < byCount.size(); ++i)
    index[byCount[i].second] = static_cast<std::uint8_t>(std::min<std::size_t>(i, 15));
  if (palette) {
    for (std::size_t i = 0; i < 16; ++i) {
      // Missing colours are filled with 0, so a palette takes 32 bytes however few colours the
      // sheet has.
      const std::uint32_t rgb = i < byCount.size() ? byCount[i].second : 0;
      // Keeps the top 5 bits of each channel, red lowest. For 0xFF8000 that is red 31, green 16
      // and blue 0: 31 + 16 * 32 = 543, or 0x021F, stored as 1F 02.
      const auto colour = static_cast<std::uint16_t>(
          ((rgb >> 19) & 31) | (((rgb >> 11) & 31) << 5) | (((rgb >> 3) & 31) << 10));
      palette->push_back(static_cast<std::uint8_t>(colour));
      palette->push_back(static_cast<std::uint8_t>(colour >> 8));
    }
  }

  // Rounds up to a multiple of 8: 33 pixels become 40, while 32 stay 32.
  width = (image.width + 7) / 8 * 8;
  height = (image.height + 7) / 8 * 8;
  std::vector<std::uint8_t> out(std::size_t{width} * height, 0);
  for (unsigned y = 0; y < image.height; ++y)
    for (unsigned x = 0; x < image.width; ++x)
      out[std::size_t{y} * width + x] = index[colourAt(std::size_t{y} * image.width + x)];
  return out;
}

}  // namespace

std::optional<Bytes> readSpriteTiles(const std::string& folder, std::string& why, Bytes* palettes) {
  std::vector<std::filesystem::path> sheets;
  std::error_code error;
  // With the error code a missing folder gives an empty listing instead of an exception, and so
  // ends in the message below.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.path().extension() == ".png") sheets.push_back(entry.path());
  if (sheets.empty()) {
    why = folder + " holds no sprite sheet (install tecnoballz-data)";
    return std::nullopt;
  }
  // Directory order is unspecified; sorting gives the same tiles, and so the same image, each
  // time.
  std::sort(sheets.begin(), sheets.end());
  Bytes tiles;
  for (const auto& sheet : sheets) {
    const std::optional<RgbImage> image = readQuantized(sheet.string());
    if (!image) {
      why = "ImageMagick's convert cannot read " + sheet.string() + " (install imagemagick)";
      return std::nullopt;
    }
    unsigned width = 0, height = 0;
    const std::vector<std::uint8_t> indices = indexColours(*image, width, height, palettes);
    const auto bytes = sheetToBytes(indices, width, height, TileFormat::Planar4,
                                    sheetCapacity(width, height, TileFormat::Planar4));
    if (!bytes.ok()) {
      why = sheet.string() + ": " + tileErrorText(bytes.error(), TileFormat::Planar4);
      return std::nullopt;
    }
    tiles.insert(tiles.end(), bytes.value().begin(), bytes.value().end());
  }
  return tiles;
}

Bytes makeSpriteRom(const Bytes& tiles, const Bytes& palettes) {
  // Zeros up to the end of the table; the blocks are appended after it, and slots without a block
  // stay zero.
  Bytes rom(static_cast<std::size_t>(kTableEnd), 0);
  const std::size_t room = static_cast<std::size_t>(kTableStart - kSpritePaletteOffset);
  // Palette bytes beyond the room before the table are dropped, so they can't overwrite its slots.
  std::copy_n(palettes.begin(), std::min(palettes.size(), room),
              rom.begin() + kSpritePaletteOffset);
  // The division rounds up, so a partial last block counts too. Tiles that would need more than
  // kSlotCount blocks are left out.
  const std::size_t blocks =
      std::min<std::size_t>(kSlotCount, (tiles.size() + kSpriteBlockSize - 1) / kSpriteBlockSize);
  for (std::size_t k = 0; k < blocks; ++k) {
    const std::size_t start = k * kSpriteBlockSize;
    const std::size_t size = std::min(kSpriteBlockSize, tiles.size() - start);
    // One byte of padding moves the block off an address whose pointer isSkippedPointer picks out.
    // This has to come before offset is taken, or the slot would point at the padding.
    if (isSkippedPointer(static_cast<std::uint32_t>(rom.size() + kBankBase))) rom.push_back(0);
    const std::size_t offset = rom.size();
    const EncodedBlock block = packBlock(std::span<const std::uint8_t>(tiles).subspan(start, size));
    rom.insert(rom.end(), block.bytes.begin(), block.bytes.end());
    const auto pointer = static_cast<std::uint32_t>(offset + kBankBase);
    const auto slot = static_cast<std::size_t>(kTableStart) + k * kSlotSize;
    // The pointer is stored lowest byte first: 0xC12345 becomes 45 23 C1.
    rom[slot] = static_cast<std::uint8_t>(pointer);
    rom[slot + 1] = static_cast<std::uint8_t>(pointer >> 8);
    rom[slot + 2] = static_cast<std::uint8_t>(pointer >> 16);
  }
  return rom;
}

}  // namespace rxk::bench
