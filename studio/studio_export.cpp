// Writing sheets and the whole image's files.
#include "studio/studio_export.h"

#include <memory>
#include <vector>

#include "extract/common/data_error.h"
#include "extract/entries/unpack.h"
#include "extract/rom/pointer_table.h"
#include "extract/rom/rom_image.h"
#include "png/png_sheet.h"
#include "studio/studio_image.h"

namespace rxk::studio {
namespace {

std::vector<std::uint8_t> readWhole(FileServices& files, const std::string& path) {
  RomImage file(files, path);
  std::vector<std::uint8_t> bytes;
  for (std::int64_t at = 0;;) {
    const std::span<const std::uint8_t> got = file.view(at, RomImage::kWindowSize);
    if (got.empty()) break;
    bytes.insert(bytes.end(), got.begin(), got.end());
    at += static_cast<std::int64_t>(got.size());
  }
  return bytes;
}

// The sheet file name beside a .bin: "K)$OOOOOO.png".
std::string sheetBeside(const std::string& binPath) {
  std::string path = binPath;
  if (path.ends_with(".bin")) path.resize(path.size() - 4);
  return path + ".png";
}

}  // namespace

void exportSheet(FileServices& files, const std::string& path, std::span<const std::uint8_t> bytes,
                 TileFormat format, unsigned tilesPerRow, const Palette& colours) {
  std::vector<std::uint8_t> png;
  try {
    png = encodeSheetPng(bytes, format, tilesPerRow, colours);
  } catch (const DataError& error) {
    throw error.withFile(path);
  }
  files.writeFile(path, png);
}

std::size_t exportAllEntries(FileServices& files, const std::string& romPath,
                             const std::string& folder, const ExportProgress& progress) {
  const PointerTable table = readPointerTable(files, romPath);
  if (table.failure) throw *table.failure;
  std::size_t written = 0;
  const std::size_t total = table.entries.size();
  unpack(
      files, romPath, folder, table.blockOffsets(),
      [&](const UnpackEvent& event) {
        if (event.kind == UnpackEvent::Kind::kEntryFailed) {
          const TableEntry& entry = table.entries[event.number - 1];
          if (!event.error->namesFile())
            throw IoError::output(event.error->code(), romPath,
                                  "entry " + std::to_string(entry.number) + " (pointer " +
                                      formatDollarHex(entry.pointer) + "): " + event.error->text());
          return;  // unpack() throws it next
        }
        const std::vector<std::uint8_t> bytes = readWhole(files, event.path);
        std::vector<std::uint8_t> png;
        try {
          png = encodeSheetPng(bytes, kDefaultTileFormat, kDefaultTilesPerRow, {});
        } catch (const DataError& error) {
          throw error.withFile(event.path);
        }
        files.writeFile(sheetBeside(event.path), png);
        ++written;
        if (!progress(written, total)) throw ExportCancelled{};
      },
      [&] {
        if (!progress(written, total)) throw ExportCancelled{};
      });
  return written;
}

}  // namespace rxk::studio
