// Writing sheets and the whole image's files.
#include "studio/studio_export.h"

#include <memory>
#include <vector>

#include "digest/xxh3_hasher.h"
#include "extract/common/data_error.h"
#include "extract/common/number_text.h"
#include "extract/entries/unpack.h"
#include "extract/entries/unpack_folder.h"
#include "extract/rom/pointer_table.h"
#include "extract/rom/rom_image.h"
#include "png/entry_sheet_codec.h"
#include "png/png_sheet.h"
#include "studio/studio_image.h"

namespace rxk::studio {

// The sheet is encoded in full before the file is touched, so a DataError leaves `path` unwritten.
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

// Reads the table, surveys the folder, then unpacks. The first two steps can refuse the run before
// anything is written.
std::size_t exportAllEntries(FileServices& files, const ImageFile& rom, const std::string& folder,
                             const ExportProgress& progress) {
  const PointerTable table = readPointerTable(files, rom);
  if (table.failure) throw *table.failure;
  const std::vector<std::int32_t> offsets = table.blockOffsets();
  // The survey and the unpacking get the same sheets and offsets. Otherwise the survey would
  // compare the folder with files other than those about to be written.
  const PngEntrySheets sheets;  // 4bpp, 16 tiles a row, the grey ramp: unpack --png's
  // As rxk-cli's unpack: nothing written where the folder holds edits.
  const UnpackFolderSurvey survey = surveyUnpackFolder(files, rom, folder, offsets, &sheets);
  if (!survey.differing.empty())
    throw IoError::output(kFolderHoldsEdits, folder,
                          std::to_string(survey.differing.size()) +
                              (survey.differing.size() == 1 ? " file holds" : " files hold") +
                              " other contents than unpack would write (" +
                              listSome(survey.differing) + "); nothing written");
  std::size_t written = 0;
  const std::size_t total = table.entries.size();
  unpackIntoFolder(
      files, rom, folder, offsets, &sheets, xxh3Hasher(),
      [&](const UnpackEvent& event) {
        if (event.kind == UnpackEvent::Kind::kEntryFailed) {
          // event.number counts from 1 and the vector from 0, so number 1 is entries[0].
          const TableEntry& entry = table.entries[event.number - 1];
          // An error that names no file is reworded with the image's path, the entry's number and
          // its pointer. One that already names a file is left as it is.
          if (!event.error->namesFile())
            throw IoError::output(event.error->code(), rom.path,
                                  "entry " + std::to_string(entry.number) + " (pointer " +
                                      formatDollarHex(entry.pointer) + "): " + event.error->text());
          return;  // unpack() throws it next
        }
        // Counted before the call, so `done` includes the entry just written.
        ++written;
        // ExportCancelled has no base class, so a handler for std::exception does not catch it;
        // callers need one of its own.
        if (!progress(written, total)) throw ExportCancelled{};
      },
      [&] {
        // Repeats the last count while the run waits, so a stop is noticed between entries too.
        if (!progress(written, total)) throw ExportCancelled{};
      });
  return written;
}

}  // namespace rxk::studio
