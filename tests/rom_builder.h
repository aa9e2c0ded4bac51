// Lays out small ROM images for the tests: a pointer table and blocks at
// chosen offsets, in a temporary folder that disappears with the test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "extract/rom/file_services.h"

namespace rxk::test {

using Bytes = std::vector<std::uint8_t>;

class RomBuilder {
 public:
  // A zero-filled image just long enough to hold the whole pointer table.
  RomBuilder();

  // Sets table slot `slot` (0 to 247) to `pointer`, with `fourth` as the
  // slot's unused fourth byte.
  RomBuilder& setSlot(int slot, std::uint32_t pointer, std::uint8_t fourth = 0);
  // Places `bytes` at `offset`, growing the image as needed.
  RomBuilder& put(std::int64_t offset, const Bytes& bytes);
  // Places a block at `offset` and points slot `slot` at it.
  RomBuilder& addBlock(int slot, std::int32_t offset, const Bytes& block);
  // Cuts the image to `size` bytes.
  RomBuilder& resize(std::size_t size);

  const Bytes& bytes() const { return bytes_; }
  void writeTo(const std::filesystem::path& path) const;

 private:
  Bytes bytes_;
};

// Writes a block item by item, control bytes included.
class BlockWriter {
 public:
  BlockWriter(std::uint8_t base, std::uint16_t size);
  BlockWriter& literal(std::uint8_t byte);
  BlockWriter& literals(const Bytes& bytes);
  // A copy pair with `distance` (1 to 4096) and length code `code` (0 to 15);
  // `extended` is the extra length byte that follows code 15.
  BlockWriter& copy(unsigned distance, unsigned code, std::uint8_t extended = 0);
  // The block; a block without items still has its first control byte.
  Bytes bytes() const;

 private:
  void addBit(bool bit);
  Bytes bytes_;
  std::size_t control_ = 0;
  unsigned items_ = 0;
};

// A block holding `data` as literals only.
Bytes literalBlock(const Bytes& data, std::uint8_t base = 0);

// A well-formed block of `size` bytes, all `value`: one literal, then copies
// of distance 1 (B = 0).
Bytes runBlock(std::uint8_t value, std::size_t size);

// Bytes that barely pack, the same for the same seed (a linear congruential
// generator's high bytes).
Bytes noiseBytes(std::uint32_t seed, std::size_t size);

// Tile-like bytes, the same for the same seed: runs and patterns that pack
// well and use every index of 4bpp.
Bytes tileLikeBytes(std::uint8_t seed, std::size_t size);

// Bytes that look like machine code, the same for the same seed: opcodes
// with one- and two-byte operands, addresses of 0x8000 and up, returns.
Bytes codeLikeBytes(std::uint32_t seed, std::size_t size);

// What an image holds between its blocks, the same for the same seed:
// stretches of 1 to 8 KiB of 0xFF filler, noise, uncompressed tiles
// (sample-like planar rows, or `tiles` from the start on, each byte once
// until all are used) and code-like bytes, in turn.
Bytes mixedFillerBytes(std::uint32_t seed, std::size_t size,
                       std::span<const std::uint8_t> tiles = {});

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

Bytes readFile(const std::filesystem::path& path);
Bytes text(const std::string& s);
void writeFile(const std::filesystem::path& path, const Bytes& bytes);
// The names in `folder`, sorted; hidden ones too.
std::vector<std::string> folderNames(const std::filesystem::path& folder);

// File services over bytes in memory: every name opens them (they must
// outlive the services and the files opened), and nothing is written.
class MemoryFileServices final : public FileServices {
 public:
  explicit MemoryFileServices(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::unique_ptr<RomFile> openRom(const std::string& path) override;
  void createDirectory(const std::string&) override {}
  void writeFile(const std::string&, std::span<const std::uint8_t>, const WriteOptions&) override {}

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace rxk::test
