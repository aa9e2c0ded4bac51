#include "bench/rom_source.h"

#include <algorithm>
#include <memory>
#include <span>
#include <utility>

#include "bench/sprite_rom.h"
#include "extract/codec/block_decoder.h"
#include "extract/common/io_error.h"
#include "extract/rom/file_services.h"
#include "extract/rom/pointer_table.h"
#include "extract/rom/rom_image.h"
#include "sample/sample_rom.h"

namespace rxk::bench {
namespace {

// File services over an image in memory, so that Load ROM reads it as a file.
class MemoryRomFile final : public RomFile {
 public:
  explicit MemoryRomFile(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t readAt(std::int64_t offset, std::uint8_t* dst, std::size_t count) override {
    const auto at = static_cast<std::size_t>(offset);
    if (at >= bytes_.size()) return 0;
    const std::size_t n = std::min(count, bytes_.size() - at);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at), n, dst);
    return n;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

class MemoryFileServices final : public FileServices {
 public:
  explicit MemoryFileServices(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::unique_ptr<RomFile> openRom(const std::string&) override {
    return std::make_unique<MemoryRomFile>(bytes_);
  }
  void createDirectory(const std::string&) override {}
  void writeFile(const std::string&, std::span<const std::uint8_t>) override {}

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace

std::size_t BenchRom::decodedBytes() const {
  std::size_t total = 0;
  for (const BenchEntry& entry : entries) total += entry.decoded.size();
  return total;
}

Bytes readWholeFile(const std::string& path) {
  std::unique_ptr<RomFile> file = systemFileServices().openRom(path);
  Bytes bytes;
  constexpr std::size_t kChunk = 1 << 20;
  for (;;) {
    const std::size_t at = bytes.size();
    bytes.resize(at + kChunk);
    const std::size_t got = file->readAt(static_cast<std::int64_t>(at), bytes.data() + at, kChunk);
    bytes.resize(at + got);
    if (got < kChunk) return bytes;
  }
}

namespace {

BenchRom withEntries(std::string name, Bytes bytes) {
  BenchRom rom;
  rom.name = std::move(name);
  rom.image = std::move(bytes);

  MemoryFileServices files(rom.image);
  // A short image keeps the entries read before its end.
  const PointerTable table = readPointerTable(files, rom.name);
  RomImage image(rom.image, rom.name);
  const auto buffer = std::make_unique<DecodeBuffer>();
  for (const std::int32_t offset : table.blockOffsets()) {
    try {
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
  return withEntries(path, readWholeFile(path));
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
