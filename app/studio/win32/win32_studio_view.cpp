// The studio's Win32 window: the view, the palette bar and the image map,
// windows of this back end's own class that put the studio's pixels on the
// screen 1:1 in device pixels, with their mouse, keys and wheel, and the
// view's scroll bar.
#include <algorithm>

#include "app/studio/win32/win32_studio_keys.h"
#include "app/studio/win32/win32_studio_support.h"
#include "app/studio/win32/win32_studio_window.h"

namespace rxk::studio::win32 {

void Win32StudioWindow::releaseViewButtons(POINT at, unsigned buttons) {
  const unsigned released = viewButtons_ & buttons;
  viewButtons_ &= ~buttons;
  if (viewButtons_ == 0 && h_.view && GetCapture() == h_.view) ReleaseCapture();
  for (int button = 0; button < 3; ++button)
    if (released & (1u << button))
      deliver([&] { events_->onViewMouseUp(at.x, at.y, button, heldModifiers()); });
}

void Win32StudioWindow::sendViewKey(const KeyEvent& key) {
  deliver([&] { events_->onKey(key); });
}

void Win32StudioWindow::sendWheel(int x, int y, int delta, unsigned modifiers) {
  wheelRest_ += delta;
  const int steps = wheelRest_ / WHEEL_DELTA;
  wheelRest_ -= steps * WHEEL_DELTA;
  if (steps != 0) deliver([&] { events_->onViewWheel(x, y, steps, modifiers); });
}

void Win32StudioWindow::paintPixels(HWND window, const PixelBuffer& pixels) {
  PAINTSTRUCT paint{};
  const HDC dc = BeginPaint(window, &paint);
  drawPixels(window, dc, pixels);
  EndPaint(window, &paint);
}

void Win32StudioWindow::drawPixelsNow(HWND window, const PixelBuffer& pixels) {
  // Drawn here and now through the window's own device context, with no
  // round through the paint messages (each a few calls to the system more,
  // which under Wine go to its server); WM_PAINT draws the same when the
  // system asks.
  const HDC dc = GetDC(window);
  if (!dc) return;
  drawPixels(window, dc, pixels);
  ReleaseDC(window, dc);
}

void Win32StudioWindow::drawPixels(HWND window, HDC dc, const PixelBuffer& pixels) {
  RECT client{};
  GetClientRect(window, &client);
  const int width = static_cast<int>(std::min<unsigned>(pixels.width, 32767));
  const int height = static_cast<int>(std::min<unsigned>(pixels.height, 32767));
  if (width > 0 && height > 0 &&
      pixels.pixels.size() >= static_cast<std::size_t>(pixels.width) * pixels.height) {
    // A top-down 32-bit DIB holds exactly the buffer's words: one buffer
    // pixel on one device pixel, never stretched.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = static_cast<LONG>(pixels.width);
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                      static_cast<UINT>(height), pixels.pixels.data(), &info, DIB_RGB_COLORS);
    ExcludeClipRect(dc, 0, 0, width, height);
  }
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
}

std::optional<LRESULT> Win32StudioWindow::onImageMapMessage(UINT message, WPARAM wParam,
                                                            LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT covers every pixel
    case WM_PAINT:
      paintPixels(h_.imageMap, imageMap_);
      return 0;
    case WM_SIZE: {
      const auto width = static_cast<unsigned>(LOWORD(lParam));
      const auto height = static_cast<unsigned>(HIWORD(lParam));
      deliver([&] { events_->onImageMapResized(width, height); });
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (!trackingMap_) {
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, h_.imageMap, 0};
        trackingMap_ = TrackMouseEvent(&track) != 0;
      }
      const int x = xOf(lParam);
      const int y = yOf(lParam);
      deliver([&] { events_->onImageMapMouseMove(x, y); });
      return 0;
    }
    case WM_MOUSELEAVE:
      trackingMap_ = false;
      deliver([&] { events_->onImageMapMouseLeave(); });
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
      const int button = message == WM_LBUTTONDOWN ? 0 : message == WM_RBUTTONDOWN ? 1 : 2;
      const int x = xOf(lParam);
      const int y = yOf(lParam);
      const unsigned modifiers = mouseModifiers(wParam);
      deliver([&] { events_->onImageMapClick(x, y, button, modifiers); });
      return 0;
    }
    default:
      return std::nullopt;
  }
}

LRESULT Win32StudioWindow::onViewMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window == h_.imageMap && message != WM_NCDESTROY) {
    if (const std::optional<LRESULT> done = onImageMapMessage(message, wParam, lParam))
      return *done;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  const bool isView = window == h_.view;
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT covers every pixel
    case WM_PAINT:
      paintPixels(window, isView ? view_ : paletteBar_);
      return 0;
    case WM_SIZE:
      if (events_) {
        const auto width = static_cast<unsigned>(LOWORD(lParam));
        const auto height = static_cast<unsigned>(HIWORD(lParam));
        if (isView) deliver([&] { events_->onViewResized(width, height); });
        if (window == h_.paletteBar) deliver([&] { events_->onPaletteBarResized(width, height); });
      }
      return 0;
    case WM_GETDLGCODE:
      if (isView) return DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTTAB;
      break;
    case WM_KEYDOWN:
      if (isView) {
        const std::optional<Key> key = keyOfVirtualKey(wParam);
        if (key) {
          sendViewKey(KeyEvent{*key, 0, heldModifiers()});
          return 0;
        }
      }
      break;
    case WM_CHAR:
      if (isView) {
        // A character beyond the first plane comes as two halves.
        const auto unit = static_cast<char32_t>(wParam);
        if (unit >= 0xD800 && unit < 0xDC00) {
          highSurrogate_ = unit;
          return 0;
        }
        char32_t c = unit;
        if (unit >= 0xDC00 && unit < 0xE000) {
          if (!highSurrogate_) return 0;
          c = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00);
        }
        highSurrogate_ = 0;
        if (c >= 0x20 && c != 0x7F) sendViewKey(KeyEvent{Key::kCharacter, c, heldModifiers()});
        return 0;
      }
      break;
    case WM_MOUSEMOVE:
      if (isView) {
        if (!trackingMouse_) {
          TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
          trackingMouse_ = TrackMouseEvent(&track) != 0;
        }
        const int x = xOf(lParam);
        const int y = yOf(lParam);
        lastMouse_ = POINT{x, y};
        // A button let go where the view did not hear it (as a dialog was
        // up): its drag ends here, not on the next press.
        const unsigned held = (wParam & MK_LBUTTON ? 1u : 0u) | (wParam & MK_RBUTTON ? 2u : 0u) |
                              (wParam & MK_MBUTTON ? 4u : 0u);
        if (viewButtons_ & ~held) releaseViewButtons(lastMouse_, ~held);
        const unsigned modifiers = mouseModifiers(wParam);
        deliver([&] { events_->onViewMouseMove(x, y, modifiers); });
        return 0;
      }
      break;
    case WM_MOUSELEAVE:
      trackingMouse_ = false;
      if (isView) deliver([&] { events_->onViewMouseLeave(); });
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK: {
      const int button = message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK   ? 0
                         : message == WM_RBUTTONDOWN || message == WM_RBUTTONDBLCLK ? 1
                                                                                    : 2;
      const int x = xOf(lParam);
      const int y = yOf(lParam);
      const unsigned modifiers = mouseModifiers(wParam);
      if (isView) {
        SetFocus(window);
        // The view keeps the mouse until every button pressed in it is up,
        // so that a drag ends where it is released, inside or not.
        viewButtons_ |= 1u << button;
        if (GetCapture() != window) SetCapture(window);
        deliver([&] { events_->onViewMouseDown(x, y, button, modifiers); });
      } else {
        deliver([&] { events_->onPaletteBarClick(x, y, button, modifiers); });
        if (message == WM_LBUTTONDBLCLK) deliver([&] { events_->onPaletteBarDoubleClick(x, y); });
      }
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      if (isView) {
        const int button = message == WM_LBUTTONUP ? 0 : message == WM_RBUTTONUP ? 1 : 2;
        const bool pressedHere = (viewButtons_ & (1u << button)) != 0;
        viewButtons_ &= ~(1u << button);
        if (viewButtons_ == 0 && GetCapture() == window) ReleaseCapture();
        const int x = xOf(lParam);
        const int y = yOf(lParam);
        const unsigned modifiers = mouseModifiers(wParam);
        if (pressedHere) deliver([&] { events_->onViewMouseUp(x, y, button, modifiers); });
        return 0;
      }
      break;
    case WM_CAPTURECHANGED:
      // The mouse taken away (another window's capture, a menu, a dialog):
      // every button still down ends where the mouse was last.
      if (isView && reinterpret_cast<HWND>(lParam) != window) releaseViewButtons(lastMouse_);
      return 0;
    case WM_MOUSEWHEEL:
      if (isView) {
        POINT point{xOf(lParam), yOf(lParam)};
        ScreenToClient(window, &point);
        sendWheel(point.x, point.y, GET_WHEEL_DELTA_WPARAM(wParam),
                  mouseModifiers(GET_KEYSTATE_WPARAM(wParam)));
        return 0;
      }
      break;
    case WM_VSCROLL:
      if (isView) {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_ALL | SIF_TRACKPOS;
        GetScrollInfo(window, SB_VERT, &info);
        int position = info.nPos;
        switch (LOWORD(wParam)) {
          case SB_LINEUP:
            --position;
            break;
          case SB_LINEDOWN:
            ++position;
            break;
          case SB_PAGEUP:
            position -= scrollPage_;
            break;
          case SB_PAGEDOWN:
            position += scrollPage_;
            break;
          case SB_THUMBTRACK:
          case SB_THUMBPOSITION:
            position = info.nTrackPos;
            break;
          case SB_TOP:
            position = 0;
            break;
          case SB_BOTTOM:
            position = scrollMaximum_;
            break;
          default:
            return 0;
        }
        position = std::clamp(position, 0, scrollMaximum_);
        if (position != info.nPos) {
          SetScrollPos(window, SB_VERT, position, TRUE);
          scrollPosition_ = position;
          deliver([&] { events_->onScrolled(position); });
        }
        return 0;
      }
      break;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void Win32StudioWindow::showView(const PixelBuffer& pixels) {
  view_.width = pixels.width;
  view_.height = pixels.height;
  view_.pixels.assign(pixels.pixels.begin(), pixels.pixels.end());
  if (h_.view)
    drawPixelsNow(h_.view, view_);  // now: a sweep of offsets or palettes shows every step
}

void Win32StudioWindow::showPaletteBar(const PixelBuffer& pixels) {
  if (pixels.width == paletteBar_.width && pixels.height == paletteBar_.height &&
      pixels.pixels == paletteBar_.pixels)
    return;  // as shown: no paint
  paletteBar_ = pixels;
  if (h_.paletteBar) drawPixelsNow(h_.paletteBar, paletteBar_);
}

void Win32StudioWindow::showImageMap(const PixelBuffer& pixels) {
  if (pixels.width == imageMap_.width && pixels.height == imageMap_.height &&
      pixels.pixels == imageMap_.pixels)
    return;  // as shown: no paint
  imageMap_ = pixels;
  if (h_.imageMap) drawPixelsNow(h_.imageMap, imageMap_);
}

void Win32StudioWindow::setScroll(int position, int maximum, int page) {
  const int newMaximum = std::max(maximum, 0);
  const int newPage = std::max(page, 1);
  const int newPosition = std::clamp(position, 0, newMaximum);
  if (scrollShown_ && newMaximum == scrollMaximum_ && newPage == scrollPage_ &&
      newPosition == scrollPosition_)
    return;
  const bool firstTime = !scrollShown_;
  const bool wasEnabled = scrollShown_ && scrollMaximum_ > 0;
  scrollMaximum_ = newMaximum;
  scrollPage_ = newPage;
  scrollPosition_ = newPosition;
  scrollShown_ = true;
  ++controlUpdates_;
  if (!h_.view) return;
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  // Disabled when there is nothing to scroll (not hidden, so the view keeps
  // its width); while it stays enabled, only its range and thumb change.
  const bool staysEnabled = !firstTime && wasEnabled && scrollMaximum_ > 0;
  info.fMask = staysEnabled ? SIF_ALL : SIF_ALL | SIF_DISABLENOSCROLL;
  info.nMin = 0;
  info.nMax = scrollMaximum_ > 0 ? scrollMaximum_ + scrollPage_ - 1 : 0;
  info.nPage = scrollMaximum_ > 0 ? static_cast<UINT>(scrollPage_) : 1;
  info.nPos = scrollPosition_;
  SetScrollInfo(h_.view, SB_VERT, &info, TRUE);
  if (firstTime || wasEnabled != (scrollMaximum_ > 0))  // its arrows: only when that changes
    EnableScrollBar(h_.view, SB_VERT, scrollMaximum_ > 0 ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH);
}

}  // namespace rxk::studio::win32
