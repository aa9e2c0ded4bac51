// readPaletteFile as `image` and `tiles` call it, on real files: a palette
// file of any bytes named as it is, or as NAME@OFFSET, and a file whose whole
// name looks like NAME@OFFSET.
//
// Input: a mode byte (bits 0-2: bits a pixel less one; bit 3: name the file
// NAME@OFFSET; bit 4: also make a file whose whole name is that; bits 5-6:
// how the offset is written: decimal, 0x, $, or past the end), a 16-bit
// offset, then the file's bytes.
//
// Checked: each read gives at most 2^bits colours or fails with an IoError or
// a DataError naming the file it read; NAME@OFFSET gives exactly the 15-bit
// colours from that offset (as many as there are, up to 2^bits), unless a
// file has the whole name, which is then read as a palette file instead.
#include <cstdint>
#include <cstdio>
#include <string>

#include "extract/common/data_error.h"
#include "extract/common/io_error.h"
#include "extract/rom/file_services.h"
#include "extract/tiles/palette.h"
#include "png/palette_file.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/rom_builder.h"

namespace {

using rxk::fuzz::InputReader;
using rxk::fuzz::ScratchDir;

std::string offsetText(std::uint64_t offset, unsigned form) {
  char text[32];
  switch (form) {
    case 0:
      std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(offset));
      break;
    case 1:
      std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(offset));
      break;
    case 2:
      std::snprintf(text, sizeof text, "$%llx", static_cast<unsigned long long>(offset));
      break;
    default:
      return "18446744073709551615";
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader in(data, size);
  const std::uint8_t mode = in.byte();
  const unsigned bits = (mode & 7) + 1;
  const bool atOffset = (mode & 0x08) != 0;
  const bool wholeName = (mode & 0x10) != 0;
  const unsigned form = (mode >> 5) & 3;
  const std::uint64_t offset = in.u16();
  const std::span<const std::uint8_t> contents = in.rest();

  ScratchDir::clear();
  const std::string file = (ScratchDir::path() / "pal").string();
  rxk::test::writeFile(file, rxk::test::Bytes(contents.begin(), contents.end()));
  const std::string name = atOffset ? file + "@" + offsetText(offset, form) : file;
  if (atOffset && wholeName) rxk::test::writeFile(name, {0x1F, 0x00, 0xE0, 0x03});

  try {
    const rxk::Palette colours = rxk::readPaletteFile(rxk::systemFileServices(), name, bits);
    RXK_FUZZ_CHECK(colours.size() <= (std::size_t{1} << bits));
    if (atOffset && wholeName) {
      RXK_FUZZ_CHECK(colours.size() == 2 && colours[0] == (rxk::Rgb{0xFF, 0, 0}));
    } else if (atOffset) {
      RXK_FUZZ_CHECK(form != 3 && offset < contents.size());
      const auto from = contents.subspan(static_cast<std::size_t>(offset));
      RXK_FUZZ_CHECK(colours == rxk::decodeColours15(from.first(std::min<std::size_t>(
                                                         from.size(), std::size_t{2} << bits)),
                                                     rxk::kMaxPaletteColours));
    }
  } catch (const rxk::IoError& error) {
    RXK_FUZZ_CHECK(error.file() == file || error.file() == name);
  } catch (const rxk::DataError& error) {
    RXK_FUZZ_CHECK(error.file() == file || error.file() == name);
  }
  return 0;
}
