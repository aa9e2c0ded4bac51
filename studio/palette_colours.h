// The colours the view is drawn in: where they come from (the grey ramp, the
// image's 15-bit colours at an offset, or a palette file), the palette
// files read and the image's colours last read, kept until the image or its
// edits change, and the colours of the last redraw. It reads the document.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "extract/tiles/palette.h"
#include "studio/studio_document.h"
#include "studio/view_palette.h"

namespace rxk::studio {

class PaletteColours {
 public:
  explicit PaletteColours(const StudioDocument& document) : document_(document) {}

  // The colours `choice` names: none for the grey ramp (the view draws its
  // own), the image's as edited (a colour just changed shows at once), or a
  // palette file's once read.
  Palette source(const PaletteChoice& choice);
  // The colours at `offset` of the image as edited.
  const Palette& fromImage(std::uint64_t offset);
  // The colours the view draws with at `bits` a pixel, from `choice`; kept
  // as inUse() until the next call.
  const Palette& choose(const PaletteChoice& choice, unsigned bits);
  const Palette& inUse() const { return inUse_; }

  // Reads the palette file at `path` once (throws IoError or DataError);
  // forget() has it read anew the next time.
  void loadFile(const std::string& path);
  void forget(const std::string& path) { files_.erase(path); }
  // The image's colours are read again (another image, or the one saved).
  void imageChanged() { imageColoursAt_.reset(); }

 private:
  const StudioDocument& document_;
  std::map<std::string, Palette> files_;         // read, by path
  std::optional<std::uint64_t> imageColoursAt_;  // the colours last read from the image
  std::uint64_t imageColoursRevision_ = 0;       // the edits' revision they were read at
  Palette imageColours_;
  Palette inUse_;
};

}  // namespace rxk::studio
