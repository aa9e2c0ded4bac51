// A 15-bit colour as the colour picker edits it: five bits a channel (0 to
// 31 each), and the 16-bit word the image stores, little-endian (bits 0-4
// red, 5-9 green, 10-14 blue). The word's top bit is not a colour's: a change
// of the channels keeps it as the image has it, and only the word typed
// whole sets it, so that a colour edit never changes a bit the user did not
// touch. Both window back ends' pickers work through these functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "extract/tiles/palette.h"

namespace rxk::studio {

struct ColourChannels {
  unsigned red = 0;  // 0 to 31 each
  unsigned green = 0;
  unsigned blue = 0;
  friend bool operator==(const ColourChannels&, const ColourChannels&) = default;
};

// The most a channel holds.
inline constexpr unsigned kMaxChannel = 31;

ColourChannels channelsOf(std::uint16_t word);
// `word` with its colour bits set to `channels` (each taken modulo 32: a
// channel has five bits) and its top bit kept.
std::uint16_t withChannels(std::uint16_t word, const ColourChannels& channels);

// The swatch's colour: the word's channels widened to 8 bits as the view
// shows them (expandColour15).
Rgb swatchColour(std::uint16_t word);

// "$03E0": the word as the picker shows it (four hexadecimal digits).
std::string formatColourWord(std::uint16_t word);
// "E0 03": the two bytes in the image's order.
std::string colourBytesText(std::uint16_t word);
// The word as typed: hexadecimal, with or without "$" or "0x", one to four
// digits, spaces around it allowed; nothing for anything else.
std::optional<std::uint16_t> parseColourWord(std::string_view text);

}  // namespace rxk::studio
