/*
 * Turns outside bytes or text into palettes and fills short ones up with greys. Raw colours pass
 * through parseRawPalette15, which is strict about length, to decodeColours15, which is lenient
 * and expands each colour to 8 bits a channel. JASC-PAL text is read line by line through
 * LineReader, whose line count goes into the error messages, and each line is consumed from the
 * front by takeNumber and takeSeparator. completePalette lays the colours found over a grey ramp
 * of the full size.
 */
#include "extract/tiles/palette.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "extract/common/data_error.h"
#include "extract/common/number_text.h"

namespace rxk {

Palette makeGreyRamp(std::size_t count) {
  Palette ramp(count);
  // A single entry would make the divisor below zero; it stays black.
  if (count < 2) return ramp;
  // Adding half the divisor rounds to nearest: with 8 entries, last is 7 and entry 2 is (1020 + 7)
  // / 14 = 73, where plain division of 510 by 7 gives 72.
  const std::size_t last = count - 1;
  for (std::size_t i = 0; i < count; ++i) {
    // round(255 * i / last), in integers: no entry depends on a float's rounding.
    const auto grey = static_cast<std::uint8_t>((255 * i * 2 + last) / (2 * last));
    ramp[i] = Rgb{grey, grey, grey};
  }
  return ramp;
}

Rgb expandColour15(std::uint16_t colour) {
  // The top bits are repeated in the low ones so that the range reaches 255: 16 becomes 128 | 4 =
  // 132.
  const auto expand = [](unsigned c) { return static_cast<std::uint8_t>((c << 3) | (c >> 2)); };
  return Rgb{expand(colour & 0x1Fu), expand((colour >> 5) & 0x1Fu), expand((colour >> 10) & 0x1Fu)};
}

Palette decodeColours15(std::span<const std::uint8_t> bytes, std::size_t maxColours) {
  Palette colours;
  const std::size_t count = std::min(bytes.size() / 2, maxColours);
  colours.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    colours.push_back(expandColour15(
        static_cast<std::uint16_t>(bytes[2 * i] | (static_cast<unsigned>(bytes[2 * i + 1]) << 8))));
  return colours;
}

Palette parseRawPalette15(std::span<const std::uint8_t> bytes) {
  // Both checks come before decoding because decodeColours15 would silently drop an odd byte and
  // cut off surplus colours.
  if (bytes.size() % 2 != 0)
    throw DataError("15-bit palette of " + std::to_string(bytes.size()) +
                    " bytes: not two bytes a colour");
  if (bytes.size() / 2 > kMaxPaletteColours)
    throw DataError("15-bit palette of " + std::to_string(bytes.size() / 2) +
                    " colours: at most 256 fit a sheet");
  return decodeColours15(bytes, kMaxPaletteColours);
}

namespace {

constexpr std::string_view kJascMagic = "JASC-PAL";

// The lines of a text file, each without its line end ("\n" or "\r\n") and
// without trailing spaces or tabs.
class LineReader {
 public:
  explicit LineReader(std::span<const std::uint8_t> bytes)
      : text_(reinterpret_cast<const char*>(bytes.data()), bytes.size()) {}

  // The next line, or nothing at the end of the text.
  std::optional<std::string_view> next() {
    // After a last line without a line end, at_ is one past the size, hence the >=. A final line
    // end starts no further empty line.
    if (at_ >= text_.size()) return std::nullopt;
    ++number_;
    std::size_t end = text_.find('\n', at_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view line = text_.substr(at_, end - at_);
    at_ = end + 1;
    // The carriage return goes first, since it would hide the blanks before it: "0100 \r" becomes
    // "0100".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return line;
  }
  // The number of the line next() returned last, from 1.
  std::size_t number() const { return number_; }

 private:
  // A view of the caller's bytes, which must outlive the reader and the lines it returns.
  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t number_ = 0;
};

[[noreturn]] void throwJascError(std::size_t line, const std::string& what) {
  throw DataError("JASC-PAL line " + std::to_string(line) + ": " + what);
}

// A decimal number of at most `max` at the start of `text`, which it consumes.
std::optional<unsigned> takeNumber(std::string_view& text, unsigned max) {
  unsigned value = 0;
  // from_chars accepts no leading blank or sign here and reports overflow as an error. On failure
  // the text is left unconsumed.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || value > max) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

// False when no blank was there, so that numbers must be set apart by at least one.
bool takeSeparator(std::string_view& text) {
  std::size_t n = 0;
  while (n < text.size() && (text[n] == ' ' || text[n] == '\t')) ++n;
  text.remove_prefix(n);
  return n > 0;
}

}  // namespace

bool isJascPalette(std::span<const std::uint8_t> bytes) {
  LineReader lines(bytes);
  const std::optional<std::string_view> first = lines.next();
  return first && *first == kJascMagic;
}

Palette parseJascPalette(std::span<const std::uint8_t> bytes) {
  LineReader lines(bytes);
  const auto expectLine = [&](const char* what) {
    const std::optional<std::string_view> line = lines.next();
    if (!line) throwJascError(lines.number() + 1, std::string("missing ") + what);
    return *line;
  };
  if (expectLine("the header \"JASC-PAL\"") != kJascMagic)
    throwJascError(lines.number(), "expected the header \"JASC-PAL\"");
  if (expectLine("the version \"0100\"") != "0100")
    throwJascError(lines.number(), "expected the version \"0100\"");
  std::string_view countLine = expectLine("the colour count");
  const std::optional<unsigned> count =
      takeNumber(countLine, static_cast<unsigned>(kMaxPaletteColours));
  // Text left after the number is refused too: "16 x" leaves " x".
  if (!count || !countLine.empty())
    throwJascError(lines.number(), "expected a colour count of 0 to 256");

  Palette palette;
  palette.reserve(*count);
  for (unsigned i = 0; i < *count; ++i) {
    std::string_view line = expectLine("a colour");
    // Each step runs only if the one before succeeded, so a value in b means r and g hold one too.
    // "300 0 0" fails at r, and "1 2" at the second separator.
    const std::optional<unsigned> r = takeNumber(line, 255);
    const bool sep1 = r && takeSeparator(line);
    const std::optional<unsigned> g = sep1 ? takeNumber(line, 255) : std::nullopt;
    const bool sep2 = g && takeSeparator(line);
    const std::optional<unsigned> b = sep2 ? takeNumber(line, 255) : std::nullopt;
    if (!b || !line.empty())
      throwJascError(lines.number(), "expected a colour \"R G B\", each 0 to 255");
    palette.push_back(Rgb{static_cast<std::uint8_t>(*r), static_cast<std::uint8_t>(*g),
                          static_cast<std::uint8_t>(*b)});
  }
  // Too few colours already failed in the loop above; here only surplus lines that aren't blank
  // are left to refuse.
  while (const std::optional<std::string_view> line = lines.next())
    if (!line->empty())
      throwJascError(lines.number(),
                     "more than the " + std::to_string(*count) + " colours the count says");
  return palette;
}

Palette completePalette(const Palette& colours, unsigned bitsPerPixel) {
  const std::size_t size = std::size_t{1} << bitsPerPixel;
  if (colours.size() > size)
    throw DataError("the palette has " + std::to_string(colours.size()) + " colours; " +
                    std::to_string(bitsPerPixel) + " bits a pixel take at most " +
                    std::to_string(size));
  // With 3 colours at 4 bits a pixel, entries 3 to 15 stay grey, and entry 3 is 51, not black.
  Palette full = makeGreyRamp(size);
  for (std::size_t i = 0; i < colours.size(); ++i) full[i] = colours[i];
  return full;
}

std::optional<PaletteAtOffset> splitPaletteOffset(std::string_view name) {
  // The last '@' counts, so "a@b@16" gives the path "a@b" and offset 16. A leading '@' would leave
  // an empty path and is refused.
  const std::size_t at = name.rfind('@');
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  const std::optional<std::uint64_t> offset = parseByteOffset(name.substr(at + 1));
  if (!offset) return std::nullopt;
  return PaletteAtOffset{std::string(name.substr(0, at)), *offset};
}

}  // namespace rxk
