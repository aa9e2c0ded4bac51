/*
 * Turns numbers into the text shown to the user, and typed offsets back into numbers. The dollar,
 * offset, range and colour forms build on hexDigits, so digit case and zero padding are settled
 * there. In the other direction parseFileOffset trims blanks and then narrows what parseByteOffset
 * accepts; both answer malformed input with nullopt rather than throwing.
 */
#include "extract/common/number_text.h"

#include <charconv>
#include <system_error>

namespace rxk {

std::string hexDigits(std::uint64_t value, std::size_t minDigits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string digits;
  // Takes the low digit first and puts each one at the front; testing afterwards gives zero its
  // one digit.
  do {
    digits.insert(digits.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  if (digits.size() < minDigits) digits.insert(0, minDigits - digits.size(), '0');
  return digits;
}

std::string formatDigest(std::span<const std::uint8_t> digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : digest) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0xF]);
  }
  return text;
}

std::string formatDollarHex(std::uint64_t value, std::size_t minDigits) {
  return "$" + hexDigits(value, minDigits);
}

std::string hexOffset(std::int64_t offset) {
  const auto magnitude = static_cast<std::uint64_t>(offset);
  // Negating as unsigned also holds for INT64_MIN, whose magnitude no int64_t can hold.
  return (offset < 0 ? "-0x" : "0x") + hexDigits(offset < 0 ? 0 - magnitude : magnitude);
}

std::string byteRangeText(std::uint64_t begin, std::uint64_t end) {
  return formatDollarHex(begin) + "-" + formatDollarHex(end) + " (" +
         std::to_string(end >= begin ? end - begin : 0) + " bytes)";
}

std::string colourHex(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return "#" + hexDigits(red, 2) + hexDigits(green, 2) + hexDigits(blue, 2);
}

std::optional<std::uint64_t> parseByteOffset(std::string_view text) {
  int radix = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    radix = 16;
    text.remove_prefix(2);
  } else if (text.starts_with("$")) {
    radix = 16;
    text.remove_prefix(1);
  }
  // A bare prefix such as "0x" has nothing left here and is refused.
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, radix);
  // Refuses overflow and leftovers: "12k" stops at the k.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> parseFileOffset(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  const std::optional<std::uint64_t> value = parseByteOffset(text);
  if (!value || *value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

}  // namespace rxk
