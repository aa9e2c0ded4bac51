/*
 * Turns a colour's 16-bit word into channels, a swatch colour and text, and back from channels or
 * typed text, with functions that share no state.
 */
#include "studio/colour_word.h"

#include "extract/common/number_text.h"

namespace rxk::studio {
namespace {

constexpr unsigned kTopBit = 0x8000;  // not a colour's

std::string hexByte(unsigned v) {
  return hexDigits(v & 0xFFu, 2);
}

}  // namespace

ColourChannels channelsOf(std::uint16_t word) {
  return {word & 31u, (word >> 5) & 31u, (word >> 10) & 31u};
}

std::uint16_t withChannels(std::uint16_t word, const ColourChannels& c) {
  // Red 31, green 0 and blue 1 give 0x001F | 0x0400 = 0x041F.
  const unsigned colour = (c.red & 31u) | (c.green & 31u) << 5 | (c.blue & 31u) << 10;
  return static_cast<std::uint16_t>((word & kTopBit) | colour);
}

Rgb swatchColour(std::uint16_t word) {
  return expandColour15(word);
}

std::string formatColourWord(std::uint16_t word) {
  return formatDollarHex(word, 4);
}

std::string colourBytesText(std::uint16_t word) {
  return hexByte(word) + " " + hexByte(word >> 8);
}

std::optional<std::uint16_t> parseColourWord(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.starts_with('$'))
    text.remove_prefix(1);
  else if (text.starts_with("0x") || text.starts_with("0X"))
    text.remove_prefix(2);
  // Four digits fill 16 bits, so the cast at the end loses nothing. A lone "$" or "0x" is empty by
  // now and is refused here too.
  if (text.empty() || text.size() > 4) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
    // Each digit moves the earlier ones up four bits: "3E0" goes 0x3, 0x3E, 0x3E0.
    value = value << 4 | digit;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace rxk::studio
