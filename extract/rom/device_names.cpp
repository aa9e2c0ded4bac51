#include "extract/rom/device_names.h"

#include <array>
#include <cstddef>

namespace rxk {
namespace {

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether `text` starts with `prefix`, letters in any case.
bool startsWithFolded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (upper(text[i]) != upper(prefix[i])) return false;
  return true;
}

bool isDriveLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The name's last part: after the last separator, or after "C:" in a name
// such as "C:COM1" that is relative to a drive's current folder.
std::string_view lastPart(std::string_view path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i)
    if (isSeparator(path[i])) start = i + 1;
  if (start == 0 && path.size() >= 2 && path[1] == ':' && isDriveLetter(path[0])) start = 2;
  return path.substr(start);
}

}  // namespace

std::optional<std::string> windowsDeviceName(std::string_view path) {
  std::string_view name = lastPart(path);
  const std::size_t end = name.find_first_of(".:");
  if (end != std::string_view::npos) name = name.substr(0, end);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  static constexpr std::array<std::string_view, 6> kWhole = {"CON", "PRN",    "AUX",
                                                             "NUL", "CONIN$", "CONOUT$"};
  for (const std::string_view device : kWhole)
    if (name.size() == device.size() && startsWithFolded(name, device)) return std::string(device);
  for (const std::string_view family : {std::string_view("COM"), std::string_view("LPT")}) {
    if (!startsWithFolded(name, family)) continue;
    const std::string_view digit = name.substr(family.size());
    if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9')
      return std::string(family) + digit[0];
    // The superscripts ¹ ² ³ in UTF-8: C2 B9, C2 B2, C2 B3.
    if (digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3")
      return std::string(family) + std::string(digit);
  }
  return std::nullopt;
}

std::string deviceNameRefusal(std::string_view device, std::string_view what) {
  return "names the device " + std::string(device) +
         " (Windows keeps the name for it in every folder, whatever the extension), not a " +
         std::string(what) + "; not written";
}

bool inWindowsDeviceNamespace(std::string_view path) {
  if (startsWithFolded(path, "\\\\?\\GLOBALROOT\\")) return true;
  if (path.size() < 4 || !isSeparator(path[0]) || !isSeparator(path[1]) || path[2] != '.' ||
      !isSeparator(path[3]))
    return false;
  const std::string_view rest = path.substr(4);
  if (rest.size() >= 3 && isDriveLetter(rest[0]) && rest[1] == ':' && isSeparator(rest[2]))
    return false;
  return !startsWithFolded(rest, "UNC\\") && !startsWithFolded(rest, "UNC/");
}

}  // namespace rxk
