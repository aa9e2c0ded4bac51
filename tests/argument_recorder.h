// The program that records its arguments (argument_recorder.cpp), for the
// tests of starting programs: where it is, and what it recorded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "tests/rom_builder.h"

namespace rxk::test {

// On Windows the one built beside the running test program (under Wine
// too, where the build's own path is no Windows path).
inline std::string argumentRecorderPath() {
#ifdef _WIN32
  std::wstring path(MAX_PATH, L'\0');
  const DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(size);
  return (std::filesystem::path(path).parent_path() / "rxk_argument_recorder.exe").string();
#else
  return RXK_ARGUMENT_RECORDER_PATH;
#endif
}

// What the recorder wrote into `file`: every argument it was given, its own
// name first.
inline std::vector<std::string> recordedArguments(const std::string& file) {
  std::vector<std::string> arguments;
  std::string current;
  for (const std::uint8_t b : readFile(file)) {
    if (b == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(b);
    }
  }
  if (!current.empty()) arguments.push_back(current + " (no NUL after it)");
  return arguments;
}

}  // namespace rxk::test
