// The colour picker's stored word as typed, on any text: either nothing or
// a word that prints back as itself, and the picker's channels of it give
// the same word again with its top bit kept.
#include <cstdint>
#include <string_view>

#include "studio/colour_word.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::uint16_t> word = rxk::studio::parseColourWord(text);
  if (!word) return 0;
  RXK_FUZZ_CHECK(rxk::studio::parseColourWord(rxk::studio::formatColourWord(*word)) == word);
  const rxk::studio::ColourChannels channels = rxk::studio::channelsOf(*word);
  RXK_FUZZ_CHECK(channels.red <= rxk::studio::kMaxChannel);
  RXK_FUZZ_CHECK(channels.green <= rxk::studio::kMaxChannel);
  RXK_FUZZ_CHECK(channels.blue <= rxk::studio::kMaxChannel);
  RXK_FUZZ_CHECK(rxk::studio::withChannels(*word, channels) == *word);
  RXK_FUZZ_CHECK((rxk::studio::withChannels(*word, {}) & 0x8000) == (*word & 0x8000));
  return 0;
}
