/*
 * Turns ROM image bytes from any of its sources into a BenchRom. withEntries takes over the bytes,
 * reads the pointer table from them and decodes each offset in it once, keeping the unpacked bytes
 * for the benchmarks to compare and count with. A block that throws IoError is counted instead of
 * ending the load, so entries can be shorter than the table.
 */
#include "bench/rom_source.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "bench/sprite_rom.h"
#include "extract/codec/block_decoder.h"
#include "extract/common/io_error.h"
#include "extract/rom/file_services.h"
#include "extract/rom/pointer_table.h"
#include "extract/rom/rom_image.h"
#include "sample/sample_rom.h"
#include "tests/rom_builder.h"

namespace rxk::bench {

std::size_t BenchRom::decodedBytes() const {
  std::size_t total = 0;
  for (const BenchEntry& entry : entries) total += entry.decoded.size();
  return total;
}

namespace {

BenchRom withEntries(std::string name, Bytes bytes) {
  BenchRom rom;
  rom.name = std::move(name);
  rom.image = std::move(bytes);

  test::MemoryFileServices files(rom.image);  // so that Load ROM reads it as a file
  // A short image keeps the entries read before its end.
  const PointerTable table = readPointerTable(files, rom.name);
  RomImage image(rom.image, rom.name);
  const auto buffer = std::make_unique<DecodeBuffer>();
  for (const std::int32_t offset : table.blockOffsets()) {
    try {
      // All blocks share this buffer, so it is cleared first: bytes that a block leaves unwritten
      // can't then depend on which entry was decoded before it.
      buffer->fill(0);
      const DecodedBlock block = decodeBlock(image, offset, *buffer);
      rom.entries.push_back(
          BenchEntry{offset, Bytes(buffer->begin(), buffer->begin() + block.size)});
    } catch (const IoError&) {
      ++rom.failedEntries;
    }
  }
  return rom;
}

}  // namespace

BenchRom loadBenchRom(const std::string& path) {
  if (path.empty()) return withEntries("sample ROM image", sample::buildSampleRom().image);
  return withEntries(path, *readFileUpTo(systemFileServices(), path, SIZE_MAX));
}

BenchRom loadTestImage() {
  return withEntries("built-in test image", makeTestRom());
}

std::optional<BenchRom> loadSpriteImage(std::string& why) {
  const std::optional<Bytes> tiles = readSpriteTiles(kSpriteArtFolder, why);
  if (!tiles) return std::nullopt;
  return withEntries("sprite image", makeSpriteRom(*tiles));
}

}  // namespace rxk::bench
