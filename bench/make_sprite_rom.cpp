// rxk-sprite-rom: writes the image of sprite art (bench/sprite_rom.h) to a
// file, so that any build's rxk-bench --rom can measure the same bytes, with
// each sheet's colours at kSpritePaletteOffset (for the studio to find).
//   rxk-sprite-rom OUT
#include <cstdio>
#include <optional>
#include <string>

#include "bench/sprite_rom.h"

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
  const std::string temporary = std::string(argv[1]) + ".part";
  FILE* out = std::fopen(temporary.c_str(), "wb");
  const bool written = out != nullptr && std::fwrite(rom.data(), 1, rom.size(), out) == rom.size();
  if (out != nullptr && std::fclose(out) != 0) return 1;
  if (!written || std::rename(temporary.c_str(), argv[1]) != 0) {
    std::remove(temporary.c_str());
    std::fprintf(stderr, "rxk-sprite-rom: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%s: %zu bytes of tiles in %zu bytes of image\n", argv[1], tiles->size(), rom.size());
  return 0;
}
