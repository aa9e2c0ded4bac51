// Paths are UTF-8 strings in rxk; std::filesystem takes them as UTF-8
// through these on every system (a narrow string would be the ANSI code page
// on Windows).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace rxk {

inline std::filesystem::path utf8Path(std::string_view path) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
}

inline std::string utf8String(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace rxk
