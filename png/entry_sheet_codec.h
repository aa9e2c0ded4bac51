// The sheets of an unpacked folder: the PNG side of the library's entry
// files (extract/entries/entry_files.h), as rxk-cli's unpack --png, insert
// and repack use it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "extract/entries/entry_files.h"
#include "extract/tiles/palette.h"
#include "extract/tiles/tile_format.h"

namespace rxk {

// How sheets are written and read back.
struct EntrySheetOptions {
  // Writing: the format, tiles a row and colours (completed by the grey ramp).
  TileFormat format = kDefaultTileFormat;
  unsigned tilesPerRow = kDefaultTilesPerRow;
  Palette colours;
  // Reading: the colours a truecolour sheet is matched through, named in
  // errors by `coloursName`; none: the colours the sheet records, else the
  // grey ramp.
  std::function<Palette(TileFormat)> readColours;
  std::string coloursName;
};

class PngEntrySheets final : public EntrySheetCodec {
 public:
  explicit PngEntrySheets(EntrySheetOptions options = {}) : options_(std::move(options)) {}
  std::vector<std::uint8_t> encodeSheet(std::span<const std::uint8_t> bytes) const override;
  // The sheet's tag (its format, byte count and palette), its spaces as
  // commas; nothing for a 4bpp sheet in the grey ramp (the default).
  std::string recordOf(std::span<const std::uint8_t> bytes) const override;
  // A sheet without a tag is read with the format and colours of the tag
  // `entry.recorded` keeps; one the record names without keeping a tag, as
  // a 4bpp sheet in the grey ramp.
  SheetFileBytes decodeSheet(std::span<const std::uint8_t> png,
                             const SheetContext& entry) const override;

 private:
  EntrySheetOptions options_;
};

}  // namespace rxk
