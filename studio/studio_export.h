// Export: the view's bytes as one PNG sheet, exactly as `rxk-cli image`
// writes it (indexed, the format's colours, the tag with the format and the
// byte count), and the whole image as `rxk-cli unpack --png` writes it (each
// entry's K)$OOOOOO.bin and its sheet beside it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "extract/rom/copier_header.h"
#include "extract/rom/file_services.h"
#include "extract/tiles/palette.h"
#include "extract/tiles/tile_format.h"

namespace rxk::studio {

// Writes the sheet of `bytes` (tiles of `format`, `tilesPerRow` a row, in
// `colours` completed by the grey ramp) to `path`, whole or not at all.
// Throws DataError (naming `path`) or the IoError of the write.
void exportSheet(FileServices& files, const std::string& path, std::span<const std::uint8_t> bytes,
                 TileFormat format, unsigned tilesPerRow, const Palette& colours);

// Hears of the run's progress: `done` entries of `total` written. Returns
// false to stop the run (it then ends with ExportCancelled).
using ExportProgress = std::function<bool(std::size_t done, std::size_t total)>;

struct ExportCancelled {};

// Writes every entry of the image `rom` (a path: the file as it is; after
// its copier header when it has one) into `folder` as `rxk-cli
// unpack ROM -o FOLDER --png` does, through the library's Unpack: each
// entry's file and its sheet, then the folder's record (rxk-unpack.txt); the
// files of the entries before a failure stay. A folder whose files hold
// other contents than this run would write (edits) is refused before
// anything is written (kFolderHoldsEdits). Returns the number of entries
// written. Throws the IoError rxk-cli reports (an entry that does not decode:
// "ROM: entry K (pointer $P): REASON"), a DataError of a sheet, or
// ExportCancelled. `progress` is called after each entry and while waiting.
std::size_t exportAllEntries(FileServices& files, const ImageFile& rom, const std::string& folder,
                             const ExportProgress& progress);

}  // namespace rxk::studio
