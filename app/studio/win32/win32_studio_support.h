// What the files of the studio's Win32 window share: the window classes'
// names and title, the system's DPI functions, and a few helpers of the
// system's calls. For the back end's own files only.
#pragma once

#include <windows.h>

#include <exception>
#include <string>

#include "app/platform/win32/win32_text.h"
#include "app/studio/win32/win32_studio_window.h"

namespace rxk::studio::win32 {

inline constexpr wchar_t kTitle[] = L"RXK Studio";
inline constexpr wchar_t kProgressClass[] = L"RxkStudioProgress";
inline constexpr wchar_t kDialogClass[] = L"RxkStudioDialog";

// Throws std::runtime_error: "WHAT failed (error N)", N being GetLastError().
[[noreturn]] void throwSystemError(const char* what);

// The program's module, which the window classes are registered with.
HINSTANCE instance();

// A mouse message's position.
inline int xOf(LPARAM lParam) {
  return static_cast<short>(LOWORD(lParam));
}
inline int yOf(LPARAM lParam) {
  return static_cast<short>(HIWORD(lParam));
}

// The DPI functions of Windows 10, looked up at run time so that the
// program still starts where they are missing (the window then has the
// system's DPI).
struct DpiFunctions {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  using SystemParametersInfoForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
  using SetProcessDpiAwarenessContextFn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  GetDpiForWindowFn getDpiForWindow = nullptr;
  SystemParametersInfoForDpiFn systemParametersInfoForDpi = nullptr;
  SetProcessDpiAwarenessContextFn setProcessDpiAwarenessContext = nullptr;

  DpiFunctions() {
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (!user32) return;
    load(user32, "GetDpiForWindow", getDpiForWindow);
    load(user32, "SystemParametersInfoForDpi", systemParametersInfoForDpi);
    load(user32, "SetProcessDpiAwarenessContext", setProcessDpiAwarenessContext);
  }

  template <typename Fn>
  static void load(HMODULE module, const char* name, Fn& function) {
    // Through the generic function type, which any function pointer may be
    // cast to and back.
    using Generic = void (*)();
    function = reinterpret_cast<Fn>(reinterpret_cast<Generic>(GetProcAddress(module, name)));
  }
};

const DpiFunctions& dpiFunctions();
UINT systemDpi();
// The DPI of the monitor `window` is on (the system's where Windows cannot say).
UINT windowDpi(HWND window);
// The system's message font at `dpi`.
HFONT createMessageFont(UINT dpi);

// Sets a control's text only when it differs (no flicker, no caret jump).
void setTextIfChanged(HWND window, const std::wstring& text);

// The width in pixels of `text` in `font`, as `window` draws it.
int textWidth(HWND window, HFONT font, const std::wstring& text);

// Runs `f`, an event's delivery to the presenter, when there is one to take
// it; what it throws is shown in a message box, not let through the
// system's window procedure.
template <typename F>
void Win32StudioWindow::deliver(F&& f) {
  if (!events_) return;
  try {
    f();
  } catch (const std::exception& error) {
    MessageBoxW(h_.main, toWide(std::string("Unexpected error: ") + error.what()).c_str(), kTitle,
                MB_ICONERROR | MB_OK);
  } catch (...) {
    MessageBoxW(h_.main, L"Unexpected error.", kTitle, MB_ICONERROR | MB_OK);
  }
}

}  // namespace rxk::studio::win32
