// Writes the ROM images of the end-to-end tests into a folder, each with the
// files Unpack must produce from it beside it:
//   NAME.bin           the image
//   NAME.expected/     the decoded files, named as Unpack names them
// The images come from the tests' own builder; the expected bytes are the
// plain data each block was built from, not the decoder's output.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <string>

#include "extract/rom/pointer_table.h"
#include "tests/rom_builder.h"

namespace {

using rxk::test::Bytes;
using rxk::test::RomBuilder;
using rxk::test::text;
namespace fs = std::filesystem;

void writeCase(const fs::path& folder, const std::string& name, const RomBuilder& rom,
               const std::map<std::string, Bytes>& expected) {
  rom.writeTo(folder / (name + ".bin"));
  const fs::path out = folder / (name + ".expected");
  fs::create_directories(out);
  for (const auto& [file, bytes] : expected) rxk::test::writeFile(out / file, bytes);
}

void writeAll(const fs::path& folder) {
  fs::create_directories(folder);

  // Every kind of entry: a block at offset 0, back-references (plain and with
  // an extended length), a repeated offset, an empty block, a skipped slot
  // and the last slot.
  {
    // Base 2, N = 8: "A", "B", then a copy of distance 2 and length 2 + 4.
    const Bytes copies = {2, 8, 0, 0x03, 'A', 'B', 0x01, 0x40};
    // Base 0, N = 40: "x", "y", then distance 1, length 0 + 15 + 23.
    const Bytes extended = {0, 40, 0, 0x03, 'x', 'y', 0x00, 0xF0, 23};
    Bytes noise(300);
    for (std::size_t i = 0; i < noise.size(); ++i)
      noise[i] = static_cast<std::uint8_t>((i * 151 + 7) % 256);
    RomBuilder rom;
    rom.addBlock(0, 0, rxk::test::literalBlock(text("HEAD")))
        .addBlock(1, 0x2E000, copies)
        .setSlot(2, 0xEACBBC)
        .addBlock(3, 0x2E100, extended)
        .setSlot(4, rxk::kBankBase + 0x2E000)
        .addBlock(5, 0x2E200, rxk::test::literalBlock({}))
        .addBlock(247, 0x2F000, rxk::test::literalBlock(noise, 3));
    writeCase(folder, "full", rom,
              {{"1)$000000.bin", text("HEAD")},
               {"2)$02E000.bin", text("ABABABAB")},
               {"3)$02E100.bin", text("xy" + std::string(38, 'y'))},
               {"4)$02E000.bin", text("ABABABAB")},
               {"5)$02E200.bin", {}},
               {"6)$02F000.bin", noise}});
  }
  // No slot names a block.
  writeCase(folder, "empty", RomBuilder(), {});
  // The second block runs past the end of the image: the first file stays.
  {
    RomBuilder rom;
    rom.addBlock(0, 0x2E000, rxk::test::literalBlock(text("ok")))
        .addBlock(1, 0x2E100, rxk::test::literalBlock(Bytes(100, 9)))
        .resize(0x2E100 + 20);
    writeCase(folder, "truncated", rom, {{"1)$02E000.bin", text("ok")}});
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  try {
    writeAll(argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 1;
  }
  return 0;
}
