// Unpack: every entry's block, decoded, into a file of its own, and the rules
// that name those files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "extract/file_services.h"
#include "extract/io_error.h"

namespace rxk {

// Upper-case hexadecimal, at least 6 digits: 0x1A2B0 gives "01A2B0". A
// negative offset shows as its 32-bit two's complement.
std::string formatOffsetHex(std::int32_t offset);

// "12)$01A2B0.bin" for entry 12 at offset 0x1A2B0.
std::string outputFileName(std::size_t number, std::int32_t offset);

// The folder "GFX" beside the ROM image.
std::string defaultOutputFolder(const std::string& romPath);

// What unpack() reports about one entry.
struct UnpackEvent {
  enum class Kind {
    kFileWritten,  // the entry's file is complete under `path`
    kEntryFailed,  // the entry failed with `error`; it has no file, and the run ends
  };
  Kind kind;
  std::size_t number;        // the entry, from 1
  std::size_t count;         // the number of entries in the run
  std::int32_t blockOffset;  // the entry's block offset
  // The entry's output file: the output folder, "/", outputFileName().
  std::string path;
  std::size_t size = 0;          // kFileWritten: the decoded bytes the file holds
  std::optional<IoError> error;  // kEntryFailed: the error unpack() throws next
};

using UnpackListener = std::function<void(const UnpackEvent&)>;

// Opens the image at `romPath`, creates `outputFolder` (an existing folder is
// fine), then for each block offset in order (entry k is blockOffsets[k - 1])
// decodes its block and writes it to the entry's output file, and releases
// the image. All blocks are decoded into one DecodeBuffer, as decodeBlock()
// describes.
//
// `listener` hears of each entry on the thread that called unpack(), in entry
// order: kFileWritten once the entry's file is complete, for every entry of a
// run that succeeds. The first failure, at entry k (its block does not
// decode, or its file cannot be written), ends the run there: the listener
// hears kEntryFailed for k, then unpack() throws that IoError. The files of
// the entries before k are written; entry k has no file (an earlier file of
// that name stays as it was, and no partial file is left) and no later entry
// gets one.
//
// A failed open or folder throws its IoError before any event; a failed open
// creates no folder. An exception thrown by the listener ends the run at once
// and leaves unpack() as it is.
void unpack(FileServices& files, const std::string& romPath, const std::string& outputFolder,
            std::span<const std::int32_t> blockOffsets, const UnpackListener& listener);

}  // namespace rxk
