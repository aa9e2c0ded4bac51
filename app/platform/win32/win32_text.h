// Text between the window programs and the Win32 API: the program's strings
// are UTF-8, the system's wide calls take UTF-16. The conversions are the
// library's (extract/common/win32_utf16.h); a window's own text is read here.
#pragma once

#include <string>

// Also windows.h, lean and without the min and max macros.
#include "extract/common/win32_utf16.h"

namespace rxk::platform {

// A window's text (a control's too), whole.
inline std::wstring windowTextW(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return text;
}

}  // namespace rxk::platform
