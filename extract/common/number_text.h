// Numbers as rxk's programs write and read them: hexadecimal in file names
// ("12)$01A2B0.bin"), messages ("0x2D536") and tables, upper-case digits, at
// least a given number of them (the callers add their own prefix, "$" or
// "0x"); digests, in lower case; and byte offsets as the user types them.
// The one home of each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rxk {

// "01A2B0" for 0x1A2B0: upper-case, at least `minDigits` digits.
std::string hexDigits(std::uint64_t value, std::size_t minDigits = 6);

// Two lower-case hexadecimal digits a byte, in order: a digest as rxk's
// files keep it (64 digits for SHA-256, 32 for a record's fast digest).
std::string formatDigest(std::span<const std::uint8_t> digest);

// "$01A2B0" for 0x1A2B0: the studio's offsets, the free ranges ("$8000",
// with one digit at least).
std::string formatDollarHex(std::uint64_t value, std::size_t minDigits = 6);

// "0x01A2B0", "-0x000010": an offset in a plan's or a message's text.
std::string hexOffset(std::int64_t offset);

// "$01A2B0-$01A2C0 (16 bytes)": the bytes from `begin` to `end` (exclusive).
std::string byteRangeText(std::uint64_t begin, std::uint64_t end);

// "#FF8000": a colour of 8-bit channels, as the status bar shows it.
std::string colourHex(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// A byte offset: decimal, "0x" or "$" hexadecimal, no sign.
std::optional<std::uint64_t> parseByteOffset(std::string_view text);

// A file offset as the user types it anywhere (an option's value, a field,
// a range's end): parseByteOffset's forms, blanks around it passed over,
// at most INT64_MAX.
std::optional<std::int64_t> parseFileOffset(std::string_view text);

}  // namespace rxk
