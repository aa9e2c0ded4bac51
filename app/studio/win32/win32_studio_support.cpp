// What the files of the studio's Win32 window share (win32_studio_support.h).
#include "app/studio/win32/win32_studio_support.h"

#include <stdexcept>

namespace rxk::studio::win32 {

using platform::windowTextW;

// Wraps system calls for errors, control text, DPI and the message font. The DPI helpers build on
// each other: the Windows 10 functions, looked up once, are asked first, and where one is missing
// or fails, the system's DPI stands in. createMessageFont goes one step further and ends with a
// font description of its own.
[[noreturn]] void throwSystemError(const char* what) {
  throw std::runtime_error(std::string(what) + " failed (error " + std::to_string(GetLastError()) +
                           ")");
}

HINSTANCE instance() {
  return GetModuleHandleW(nullptr);
}

void setTextIfChanged(HWND window, const std::wstring& text) {
  if (windowTextW(window) != text) SetWindowTextW(window, text.c_str());
}

int textWidth(HWND window, HFONT font, const std::wstring& text) {
  const HDC dc = GetDC(window);
  const HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return size.cx;
}

const DpiFunctions& dpiFunctions() {
  static const DpiFunctions functions;
  return functions;
}

UINT systemDpi() {
  const HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

UINT windowDpi(HWND window) {
  if (dpiFunctions().getDpiForWindow) {
    const UINT dpi = dpiFunctions().getDpiForWindow(window);
    if (dpi > 0) return dpi;
  }
  return systemDpi();
}

HFONT createMessageFont(UINT dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  bool got = false;
  if (dpiFunctions().systemParametersInfoForDpi)
    got = dpiFunctions().systemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics,
                                                    &metrics, 0, dpi) != 0;
  if (!got) {
    got = SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0) != 0;
    // These metrics are for the system's DPI, so the height is scaled: -12 at 96 DPI becomes -18
    // at 144.
    if (got)
      metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi),
                                              static_cast<int>(systemDpi()));
  }
  if (!got) {
    metrics.lfMessageFont = LOGFONTW{};
    // 9 points at 72 to the inch: 96 DPI gives -12, where the minus sign asks for character
    // height, not cell height.
    metrics.lfMessageFont.lfHeight = -MulDiv(9, static_cast<int>(dpi), 72);
    lstrcpyW(metrics.lfMessageFont.lfFaceName, L"Segoe UI");
  }
  // The caller owns the font; applyFont deletes the old one once the controls have the new.
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

}  // namespace rxk::studio::win32
