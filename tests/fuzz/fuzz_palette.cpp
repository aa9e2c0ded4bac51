// The palette readers on any bytes: each fails with a DataError or gives at
// most 256 colours, the number its input promises; "NAME@OFFSET" splits only
// before an offset.
#include <cstdint>
#include <span>
#include <string_view>

#include "extract/common/data_error.h"
#include "extract/common/number_text.h"
#include "extract/tiles/palette.h"
#include "png/palette_file.h"
#include "tests/fuzz/fuzz_support.h"

// Gives the same bytes to the palette readers in turn and then, as text, to the offset splitter; a
// DataError ends only its own step, so the later ones still run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  try {
    const rxk::Palette colours = rxk::parsePaletteBytes(bytes);
    RXK_FUZZ_CHECK(colours.size() <= rxk::kMaxPaletteColours);
    // Bytes of neither kind count two to a colour: 6 bytes must give 3 colours, and an odd size
    // can only be refused.
    if (!rxk::hasPngSignature(bytes) && !rxk::isJascPalette(bytes))
      RXK_FUZZ_CHECK(colours.size() * 2 == size);
    for (unsigned bpp = 1; bpp <= 8; ++bpp) {
      try {
        const rxk::Palette full = rxk::completePalette(colours, bpp);
        RXK_FUZZ_CHECK(full.size() == (std::size_t{1} << bpp));
        for (std::size_t i = 0; i < colours.size(); ++i) RXK_FUZZ_CHECK(full[i] == colours[i]);
      } catch (const rxk::DataError&) {
        // A refusal is right only when the colours don't fit: 5 colours may fail at 2 bits (4
        // places), but at 3 bits must lead a palette of 8.
        RXK_FUZZ_CHECK(colours.size() > (std::size_t{1} << bpp));
      }
    }
  } catch (const rxk::DataError&) {
  }
  try {
    const rxk::Palette jasc = rxk::parseJascPalette(bytes);
    RXK_FUZZ_CHECK(jasc.size() <= rxk::kMaxPaletteColours);
  } catch (const rxk::DataError&) {
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto at = rxk::splitPaletteOffset(text)) {
    RXK_FUZZ_CHECK(at->path.size() < size && text[at->path.size()] == '@');
    // The check above keeps this start within the text, so substr cannot throw.
    RXK_FUZZ_CHECK(rxk::parseByteOffset(text.substr(at->path.size() + 1)) == at->offset);
  }
  return 0;
}
