/*
 * Decodes the blocks of a ROM image one by one and writes each to a numbered file. unpack() opens
 * the image, creates the folder, then for each offset prepares an event, decodes into the shared
 * buffer and writes from it, which must happen before the next block is decoded. The listener gets
 * the event after the write, or just before the IoError is rethrown.
 */
#include "extract/unpack.h"

#include <memory>

#include "extract/block_decoder.h"
#include "extract/rom_image.h"

namespace rxk {

std::string formatOffsetHex(std::int32_t offset) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Unsigned, so that the shift brings in zeros and the loop ends: -1 gives "FFFFFFFF".
  auto value = static_cast<std::uint32_t>(offset);
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return digits;
}

std::string outputFileName(std::size_t number, std::int32_t offset) {
  return std::to_string(number) + ")$" + formatOffsetHex(offset) + ".bin";
}

std::string defaultOutputFolder(const std::string& romPath) {
#ifdef _WIN32
  const auto slash = romPath.find_last_of("/\\");
#else
  const auto slash = romPath.find_last_of('/');
#endif
  if (slash == std::string::npos) return "GFX";
  // The slash is kept: "roms/a.bin" gives "roms/GFX".
  return romPath.substr(0, slash + 1) + "GFX";
}

void unpack(FileServices& files, const std::string& romPath, const std::string& outputFolder,
            std::span<const std::int32_t> blockOffsets, const UnpackListener& listener) {
  RomImage rom(files, romPath);  // released when the command ends, also on failure
  files.createDirectory(outputFolder);
  const auto buffer = std::make_unique<DecodeBuffer>();  // zeroed once, shared by all blocks
  const std::size_t count = blockOffsets.size();
  for (std::size_t k = 1; k <= count; ++k) {
    UnpackEvent event{UnpackEvent::Kind::kFileWritten,
                      k,
                      count,
                      blockOffsets[k - 1],
                      outputFolder + "/" + outputFileName(k, blockOffsets[k - 1]),
                      0,
                      std::nullopt};
    try {
      const DecodedBlock block = decodeBlock(rom, event.blockOffset, *buffer);
      files.writeFile(event.path, std::span<const std::uint8_t>(buffer->data(), block.size));
      event.size = block.size;
    } catch (const IoError& error) {
      event.kind = UnpackEvent::Kind::kEntryFailed;
      event.error = error;
      if (listener) listener(event);
      throw;
    }
    // Outside the try, so that an IoError thrown by the listener is not reported as a failed
    // entry.
    if (listener) listener(event);
  }
}

}  // namespace rxk
