// The studio's Win32 window: the clipboard.
#include <algorithm>
#include <cstring>

#include "app/studio/win32/win32_studio_window.h"

namespace rxk::studio::win32 {

// The clipboard's forms: CF_DIB, the bitmap every program takes (Windows
// makes CF_BITMAP and CF_DIBV5 of it), and the registered "PNG" with the
// palette whole. A paste takes "PNG", else CF_DIB, which Windows also makes
// of another program's CF_BITMAP or CF_DIBV5.
namespace {

UINT pngClipboardFormat() {
  static const UINT format = RegisterClipboardFormatW(L"PNG");
  return format;
}

// Another program may hold the clipboard open a moment: a few tries.
bool openClipboard(HWND owner) {
  for (int tries = 0; tries < 10; ++tries, Sleep(20))
    if (OpenClipboard(owner)) return true;
  return false;
}

bool putOnClipboard(UINT format, const std::vector<std::uint8_t>& bytes) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  void* at = memory ? GlobalLock(memory) : nullptr;
  if (at) {
    std::memcpy(at, bytes.data(), bytes.size());
    GlobalUnlock(memory);
    if (SetClipboardData(format, memory)) return true;  // the system's now
  }
  if (memory) GlobalFree(memory);
  return false;
}

// At most kMaxClipboardBytes + 1 bytes of `format`: a larger form is refused
// by its size, and not copied whole.
std::vector<std::uint8_t> clipboardBytes(UINT format) {
  HANDLE memory = GetClipboardData(format);
  const auto* at = memory ? static_cast<const std::uint8_t*>(GlobalLock(memory)) : nullptr;
  if (!at) return {};
  std::vector<std::uint8_t> bytes(
      at, at + std::min<SIZE_T>(GlobalSize(memory), kMaxClipboardBytes + 1));
  GlobalUnlock(memory);
  return bytes;
}

}  // namespace

bool Win32StudioWindow::setClipboardImage(const ClipboardImage& image) {
  if (!openClipboard(h_.main)) return false;
  const bool put = EmptyClipboard() && putOnClipboard(CF_DIB, image.dib) &&
                   putOnClipboard(pngClipboardFormat(), image.png);
  CloseClipboard();
  return put;
}

std::optional<ClipboardImage> Win32StudioWindow::clipboardImage() {
  if (!openClipboard(h_.main)) return std::nullopt;
  ClipboardImage image;
  if (IsClipboardFormatAvailable(pngClipboardFormat()))
    image.png = clipboardBytes(pngClipboardFormat());
  if (image.png.empty() && IsClipboardFormatAvailable(CF_DIB)) image.dib = clipboardBytes(CF_DIB);
  CloseClipboard();
  return image;
}

}  // namespace rxk::studio::win32
