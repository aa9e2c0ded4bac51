/*
 * Turns a palette choice into the colours to draw with: decoded from the image, looked up among
 * the files already read, or none for grey. A palette file must go through loadFile() first, as
 * source() gives no colours for a path not yet read.
 */
#include "studio/palette_colours.h"

#include "png/palette_file.h"

namespace rxk::studio {

const Palette& PaletteColours::fromImage(std::uint64_t offset) {
  const std::uint64_t revision = document_.revision();
  if (imageColoursAt_ != offset || imageColoursRevision_ != revision) {
    imageColours_ =
        decodeColours15(document_.bytesAt(offset, 2 * kMaxPaletteColours), kMaxPaletteColours);
    imageColoursAt_ = offset;
    imageColoursRevision_ = revision;
  }
  return imageColours_;
}

Palette PaletteColours::source(const PaletteChoice& choice) {
  switch (choice.source) {
    case PaletteSource::kGrey:
      return {};
    case PaletteSource::kImage:
      return fromImage(choice.imageOffset);
    case PaletteSource::kFile: {
      const auto found = files_.find(choice.file);
      if (found != files_.end()) return found->second;
      return {};
    }
  }
  return {};
}

const Palette& PaletteColours::choose(const PaletteChoice& choice, unsigned bits) {
  // At 8 bits a pixel the row plays no part, so 0 is passed.
  inUse_ = coloursInUse(source(choice), bits, bits == 8 ? 0 : choice.row);
  return inUse_;
}

void PaletteColours::loadFile(const std::string& path) {
  if (!files_.contains(path)) files_[path] = readPaletteFile(document_.files(), path, 8);
}

}  // namespace rxk::studio
