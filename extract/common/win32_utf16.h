// UTF-8 and UTF-16 on Windows, in one place. The program's strings (paths,
// messages, typed text) are UTF-8; the system's wide calls take UTF-16. The
// library's file services, rxk-cli's command line and the window programs
// convert through these and nowhere else.
//
// For Windows only (it includes windows.h). The one header of the library
// that the window layer (app/platform/win32/) may include.
#pragma once

#ifndef _WIN32
#error "extract/common/win32_utf16.h is for Windows only"
#endif

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs:
#include <shellapi.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rxk {

namespace utf16 {

// The system's calls count in int: a longer text is not converted.
inline bool fitsSystemLength(std::size_t size) {
  return size <= static_cast<std::size_t>(std::numeric_limits<int>::max());
}

inline std::wstring fromUtf8(std::string_view text, DWORD flags, bool& valid) {
  valid = true;
  if (text.empty()) return {};
  valid = false;
  if (!fitsSystemLength(text.size())) return {};
  const int length = static_cast<int>(text.size());
  const int size = ::MultiByteToWideChar(CP_UTF8, flags, text.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  valid = ::MultiByteToWideChar(CP_UTF8, flags, text.data(), length, wide.data(), size) == size;
  return valid ? wide : std::wstring();
}

}  // namespace utf16

// `text` in UTF-16, or nothing when it is not UTF-8: for names, where a
// character guessed at would name another file.
inline std::optional<std::wstring> strictUtf16(std::string_view text) {
  bool valid = false;
  std::wstring wide = utf16::fromUtf8(text, MB_ERR_INVALID_CHARS, valid);
  if (!valid) return std::nullopt;
  return wide;
}

// `text` in UTF-16, each byte that is not UTF-8 shown as U+FFFD: for text
// that is only shown.
inline std::wstring toWide(std::string_view text) {
  bool valid = false;
  return utf16::fromUtf8(text, 0, valid);
}

// UTF-16 `wide` in UTF-8, an unpaired surrogate as U+FFFD.
inline std::string toUtf8(std::wstring_view wide) {
  if (wide.empty() || !utf16::fitsSystemLength(wide.size())) return {};
  const int length = static_cast<int>(wide.size());
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  if (::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, text.data(), size, nullptr, nullptr) !=
      size)
    return {};
  return text;
}

// The program's arguments from the wide command line, in UTF-8: main's own
// would be in the ANSI code page, which cannot hold every name. (Needs
// shell32.)
inline std::vector<std::string> utf8CommandLineArguments() {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!wide) return args;
  for (int i = 0; i < count; ++i) args.push_back(toUtf8(wide[i]));
  ::LocalFree(wide);
  return args;
}

}  // namespace rxk
