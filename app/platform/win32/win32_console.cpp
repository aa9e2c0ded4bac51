// The command line and the terminal on Windows: the wide command line, and
// the console of the program that started the window program.
#include "app/platform/console.h"
// Also windows.h, lean and without the min and max macros.
#include "extract/common/win32_utf16.h"

namespace rxk::platform {

std::vector<std::string> commandLineArguments(int, char**) {
  return utf8CommandLineArguments();
}

void writeConsoleText(const std::string& text, bool toError) {
  const DWORD which = toError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
  HANDLE handle = GetStdHandle(which);
  HANDLE own = INVALID_HANDLE_VALUE;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    // Not redirected: the console of the program that started this one, if
    // it has one (a window program started from Explorer has none).
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    own = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (own == INVALID_HANDLE_VALUE) return;
    handle = own;
  }
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    // A console: wide characters show whatever its code page.
    std::wstring lines;
    for (const wchar_t c : toWide(text)) {
      if (c == L'\n') lines += L'\r';  // the console's line end
      lines += c;
    }
    DWORD written = 0;
    WriteConsoleW(handle, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
  } else {
    DWORD written = 0;
    WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
  if (own != INVALID_HANDLE_VALUE) CloseHandle(own);
}

}  // namespace rxk::platform
