/*
 * Makes test input in memory: packed blocks, filler bytes and whole ROM images, with file helpers
 * beside them. BlockWriter turns literals and copy pairs into a block's bytes, which RomBuilder
 * places in its image and points a table slot at; the result goes to disk through writeTo or can
 * be read in place through MemoryFileServices. The noise, code-like and mixed fillers step the
 * same 32-bit generator from their seed, so equal arguments give equal bytes.
 */
#include "tests/rom_builder.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <utility>

#include "extract/rom/pointer_table.h"
#include "extract/rom/table_slot.h"

namespace rxk::test {

RomBuilder::RomBuilder() : bytes_(static_cast<std::size_t>(kTableEnd), 0) {}

RomBuilder& RomBuilder::setSlot(int slot, std::uint32_t pointer, std::uint8_t fourth) {
  writeTableSlot(bytes_, slot, pointer, fourth);
  return *this;
}

// Writes over what is there and never shrinks the image; a gap before `offset` is filled with
// zeros. Three bytes at offset 10 of an 11-byte image make it 13 long. The offset must not be
// negative.
RomBuilder& RomBuilder::put(std::int64_t offset, const Bytes& bytes) {
  const auto at = static_cast<std::size_t>(offset);
  if (bytes_.size() < at + bytes.size()) bytes_.resize(at + bytes.size(), 0);
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
  return *this;
}

RomBuilder& RomBuilder::addBlock(int slot, std::int32_t offset, const Bytes& block) {
  put(offset, block);
  return setSlot(slot, static_cast<std::uint32_t>(offset) + kBankBase);
}

RomBuilder& RomBuilder::resize(std::size_t size) {
  bytes_.resize(size, 0);
  return *this;
}

void RomBuilder::writeTo(const std::filesystem::path& path) const {
  writeFile(path, bytes_);
}

// The header is the length base, then the decoded size, low byte first. Nothing checks that the
// items written later add up to that size.
BlockWriter::BlockWriter(std::uint8_t base, std::uint16_t size)
    : bytes_{base, static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8)} {}

// Must run before the item's own bytes are pushed, because a new control byte, due every eight
// items, has to precede them. It is pushed as 0 and filled in bit by bit from the lowest: literal,
// copy, literal gives 5.
void BlockWriter::addBit(bool bit) {
  if (items_ % 8 == 0) {
    control_ = bytes_.size();
    bytes_.push_back(0);
  }
  if (bit) bytes_[control_] = static_cast<std::uint8_t>(bytes_[control_] | (1u << (items_ % 8)));
  ++items_;
}

BlockWriter& BlockWriter::literal(std::uint8_t byte) {
  addBit(true);
  bytes_.push_back(byte);
  return *this;
}

BlockWriter& BlockWriter::literals(const Bytes& bytes) {
  for (const std::uint8_t b : bytes) literal(b);
  return *this;
}

BlockWriter& BlockWriter::copy(unsigned distance, unsigned code, std::uint8_t extended) {
  addBit(false);
  // The distance is stored less one, so 1 to 4096 fit in 12 bits. Distance 3 with code 5 gives
  // 0x5002, written as 02 50.
  const unsigned word = ((distance - 1) & 0x0FFFu) | (code << 12);
  bytes_.push_back(static_cast<std::uint8_t>(word));
  bytes_.push_back(static_cast<std::uint8_t>(word >> 8));
  if (code == 15) bytes_.push_back(extended);
  return *this;
}

Bytes BlockWriter::bytes() const {
  Bytes block = bytes_;
  // The decoder reads a control byte before it looks at the size, so even an empty block needs
  // one.
  if (items_ == 0) block.push_back(0);
  return block;
}

// The header's size has 16 bits, so `data` may hold at most 65535 bytes.
Bytes literalBlock(const Bytes& data, std::uint8_t base) {
  return BlockWriter(base, static_cast<std::uint16_t>(data.size())).literals(data).bytes();
}

Bytes noiseBytes(std::uint32_t seed, std::size_t size) {
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    // The lowest bits of such a generator repeat in short cycles, so bits 16 to 23 are taken.
    data[i] = static_cast<std::uint8_t>(seed >> 16);
  }
  return data;
}

Bytes tileLikeBytes(std::uint8_t seed, std::size_t size) {
  Bytes data(size);
  // In each 48 bytes, 16 repeat the seed and 32 follow a slow slope. With seed 5, bytes 0 to 15
  // are 5 and byte 16 is 80 >> 3 = 10.
  for (std::size_t i = 0; i < size; ++i)
    data[i] = static_cast<std::uint8_t>((i / 16 % 3 == 0) ? seed : (i * seed) >> 3);
  return data;
}

Bytes codeLikeBytes(std::uint32_t seed, std::size_t size) {
  // Opcodes and the operand bytes each takes.
  static constexpr std::pair<std::uint8_t, int> kOpcodes[] = {
      {0xA9, 1}, {0xA5, 1}, {0x85, 1}, {0xAD, 2}, {0x8D, 2}, {0x20, 2}, {0x4C, 2}, {0xD0, 1},
      {0xF0, 1}, {0xC9, 1}, {0x69, 1}, {0x18, 0}, {0xE8, 0}, {0xC8, 0}, {0x60, 0}, {0xBD, 2}};
  Bytes data;
  data.reserve(size + 3);
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  while (data.size() < size) {
    const auto& [opcode, operands] = kOpcodes[next() % std::size(kOpcodes)];
    data.push_back(opcode);
    if (operands == 1) data.push_back(static_cast<std::uint8_t>(next() % 64));
    if (operands == 2) {
      data.push_back(static_cast<std::uint8_t>(next()));
      data.push_back(static_cast<std::uint8_t>(0x80 + next() % 0x40));
    }
  }
  // The last instruction may run up to two bytes past `size`; its tail is cut here.
  data.resize(size);
  return data;
}

Bytes mixedFillerBytes(std::uint32_t seed, std::size_t size, std::span<const std::uint8_t> tiles) {
  Bytes data;
  data.reserve(size);
  std::size_t nextTile = 0;
  for (unsigned kind = 0; data.size() < size; kind = (kind + 1) % 4) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t length =
        std::min<std::size_t>(size - data.size(), 1024 + (seed >> 16) % 7168);
    Bytes part;
    if (kind == 0) part.assign(length, 0xFF);
    if (kind == 1) part = noiseBytes(seed, length);
    if (kind == 2 && !tiles.empty()) {
      // `nextTile` lives across stretches, so each tile stretch goes on where the last one
      // stopped.
      for (std::size_t i = 0; i < length; ++i) part.push_back(tiles[nextTile++ % tiles.size()]);
    } else if (kind == 2) {
      // Planar rows of a picture: each byte close to the one two before.
      part.resize(length);
      for (std::size_t i = 0; i < length; ++i)
        part[i] =
            static_cast<std::uint8_t>(((i / 2) * (seed % 7 + 1)) ^ (i % 32 < 16 ? 0x0F : 0xF0));
    }
    if (kind == 3) part = codeLikeBytes(seed, length);
    data.insert(data.end(), part.begin(), part.end());
  }
  return data;
}

Bytes runBlock(std::uint8_t value, std::size_t size) {
  BlockWriter writer(0, static_cast<std::uint16_t>(size));
  if (size == 0) return writer.bytes();
  writer.literal(value);
  for (std::size_t left = size - 1; left > 0;) {
    // With base 0 a copy's length is its code plus the extended byte, at most 270. A size of 300
    // becomes one literal, a copy of 270 and one of 29 (code 15, extended 14). A length of exactly
    // 15 still needs code 15, with an extended byte of 0.
    const std::size_t length = std::min<std::size_t>(left, 15 + 255);
    if (length < 15)
      writer.copy(1, static_cast<unsigned>(length));
    else
      writer.copy(1, 15, static_cast<std::uint8_t>(length - 15));
    left -= length;
  }
  return writer.bytes();
}

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  // The counter keeps folders of one process apart even if the random numbers repeat.
  path_ = std::filesystem::temp_directory_path() /
          ("rxk-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may take write or search rights away; give them back first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // An entry gets its rights back before the iterator steps into it, so a locked subfolder can
    // be entered. Errors go to `ignored`, as a destructor must not throw.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Also catches a failed open, since writing to a failed stream leaves it failed.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> folderNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

class MemoryRomFile final : public RomFile {
 public:
  explicit MemoryRomFile(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t readAt(std::int64_t offset, std::uint8_t* dst, std::size_t count) override {
    const auto at = static_cast<std::size_t>(offset);
    // A negative offset turns into a huge one and also reads nothing. Checking first keeps the
    // subtraction below from wrapping; near the end the read is short: 4 bytes at offset 8 of 10
    // give 2.
    if (at >= bytes_.size()) return 0;
    const std::size_t n = std::min(count, bytes_.size() - at);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at), n, dst);
    return n;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace

std::unique_ptr<RomFile> MemoryFileServices::openRom(const std::string&) {
  return std::make_unique<MemoryRomFile>(bytes_);
}

}  // namespace rxk::test
