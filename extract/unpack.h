// The Unpack command: every entry's block, decoded, into a file of its own.
#pragma once

#include <cstdint>
#include <string>

#include "extract/file_services.h"
#include "extract/pointer_table.h"

namespace rxk {

// Upper-case hexadecimal, at least 6 digits: 0x1A2B0 gives "01A2B0". A
// negative offset shows as its 32-bit two's complement.
std::string formatOffsetHex(std::int32_t offset);

// "12)$01A2B0.bin" for entry 12 at offset 0x1A2B0.
std::string outputFileName(std::size_t number, std::int32_t offset);

// The log line written after entry `number` of `count`: "[12/212] $01A2B0.bin"
// within its quote characters.
std::string entryLogLine(std::size_t number, std::size_t count, std::int32_t offset);

// The folder "GFX" beside the ROM image.
std::string defaultOutputFolder(const std::string& romPath);

// The closing line after "Done!".
inline constexpr const char* kCreditLine = "Unpacked by rxk";

// Unpack: opens the image, creates `outputFolder` (an existing folder is
// fine), and for each entry in order decodes its block, writes the file and
// logs its line; then logs "Done!" and the credit line and releases the image.
// Throws the first IoError, of a read or of the output side; files and lines
// already written stay, the failing entry gets neither.
void unpack(FileServices& files, const std::string& romPath, const std::string& outputFolder,
            EntryTable table, CommandReport& report);

}  // namespace rxk
