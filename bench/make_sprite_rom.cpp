// rxk-sprite-rom: writes the image of sprite art (bench/sprite_rom.h) to a
// file, so that any build's rxk-bench --rom can measure the same bytes, with
// each sheet's colours at kSpritePaletteOffset (for the studio to find).
//   rxk-sprite-rom OUT
#include <cstdio>
#include <optional>
#include <string>

#include "bench/sprite_rom.h"
#include "extract/common/io_error.h"
#include "extract/rom/file_services.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: rxk-sprite-rom OUT\n");
    return 2;
  }
  std::string why;
  rxk::bench::Bytes palettes;
  const std::optional<rxk::bench::Bytes> tiles =
      rxk::bench::readSpriteTiles(rxk::bench::kSpriteArtFolder, why, &palettes);
  if (!tiles) {
    std::fprintf(stderr, "rxk-sprite-rom: %s\n", why.c_str());
    return 1;
  }
  const rxk::bench::Bytes rom = rxk::bench::makeSpriteRom(*tiles, palettes);
  try {
    rxk::systemFileServices().writeFile(argv[1], rom);  // whole or not at all
  } catch (const rxk::IoError& error) {
    std::fprintf(stderr, "rxk-sprite-rom: %s\n", error.what());
    return 1;
  }
  std::printf("%s: %zu bytes of tiles in %zu bytes of image\n", argv[1], tiles->size(), rom.size());
  return 0;
}
