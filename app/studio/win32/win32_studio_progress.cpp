// The studio's Win32 window: the progress window (a bar, a line of text and
// Cancel) over the main window, which takes no input while it is shown.
#include "app/platform/win32/win32_text.h"
#include "app/studio/win32/win32_studio_support.h"
#include "app/studio/win32/win32_studio_window.h"

namespace rxk::studio::win32 {

// Shows the progress of long work and collects the user's wish to stop it, all through the
// window's own message handling. The first call builds the window and disables the main one; each
// call then updates text and bar and works off the waiting messages, so repeated calls keep the
// window responsive. Cancel, Escape and the close box just set a flag, which the caller gets back
// as false. hideProgress must follow to enable the main window again.
bool Win32StudioWindow::showProgress(const Progress& progress) {
  if (!h_.progressWindow && h_.main) {
    // A small window over the main one, which takes no input meanwhile.
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    // 380 x 110 is the client area the controls are placed in; AdjustWindowRectEx adds the frame
    // and caption around it.
    RECT rect{0, 0, scaled(380), scaled(110)};
    AdjustWindowRectEx(&rect, style, FALSE, WS_EX_DLGMODALFRAME);
    RECT owner{};
    GetWindowRect(h_.main, &owner);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // Cleared only for a new window, so a cancel keeps later calls returning false until the
    // window is gone.
    progressCancelled_ = false;
    h_.progressWindow = CreateWindowExW(WS_EX_DLGMODALFRAME, kProgressClass, kTitle, style,
                                        owner.left + (owner.right - owner.left - width) / 2,
                                        owner.top + (owner.bottom - owner.top - height) / 2, width,
                                        height, h_.main, nullptr, instance(), this);
    if (h_.progressWindow) {
      const auto child = [&](const wchar_t* windowClass, const wchar_t* text, DWORD childStyle,
                             int id, int x, int y, int w, int ht) {
        const HWND control =
            CreateWindowExW(0, windowClass, text, WS_CHILD | WS_VISIBLE | childStyle, scaled(x),
                            scaled(y), scaled(w), scaled(ht), h_.progressWindow,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance(), nullptr);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        return control;
      };
      h_.progressText = child(L"STATIC", L"", SS_LEFT | SS_NOPREFIX, -1, 12, 10, 356, 20);
      h_.progressBar = child(PROGRESS_CLASSW, L"", PBS_SMOOTH, -1, 12, 36, 356, 18);
      h_.progressCancel =
          child(L"BUTTON", L"Cancel", WS_TABSTOP | BS_DEFPUSHBUTTON, IDCANCEL, 288, 70, 80, 26);
      EnableWindow(h_.main, FALSE);
      ShowWindow(h_.progressWindow, SW_SHOW);
      SetFocus(h_.progressCancel);
    }
  }
  if (h_.progressWindow) {
    setTextIfChanged(h_.progressText, toWide(progress.text));
    // The bar counts in signed 32-bit numbers: a total of 3,000,000,000 becomes 2,147,483,647.
    const auto total = static_cast<LPARAM>(std::min<std::size_t>(progress.total, 0x7FFFFFFF));
    SendMessageW(h_.progressBar, PBM_SETRANGE32, 0, total > 0 ? total : 1);
    SendMessageW(h_.progressBar, PBM_SETPOS,
                 static_cast<WPARAM>(std::min<std::size_t>(progress.done, 0x7FFFFFFF)), 0);
    UpdateWindow(h_.progressWindow);
  }
  // What is waiting: paints, the Cancel button, Escape.
  MSG message{};
  // The null window handle takes the messages of all the thread's windows, the main one's
  // included, so their handlers can run inside this call.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));  // for the main loop
      progressCancelled_ = true;
      break;
    }
    handleMessage(message);
  }
  return !progressCancelled_;
}

LRESULT Win32StudioWindow::onProgressMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND window = h_.progressWindow;
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) {
        progressCancelled_ = true;
        setTextIfChanged(h_.progressText, L"Cancelling...");
      }
      return 0;
    case WM_CLOSE:
      progressCancelled_ = true;
      // Not passed on: DefWindowProcW would destroy the window, which is left to hideProgress.
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      // With the handle null, a later showProgress builds a new window and hideProgress does
      // nothing.
      h_.progressWindow = h_.progressBar = h_.progressText = h_.progressCancel = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void Win32StudioWindow::hideProgress() {
  if (!h_.progressWindow) return;
  // Enabled before the window goes: with its owner still disabled, Windows could activate another
  // program's window instead.
  if (h_.main) EnableWindow(h_.main, TRUE);
  DestroyWindow(h_.progressWindow);
  if (h_.main) {
    SetActiveWindow(h_.main);
    SetFocus(h_.view);
  }
}

}  // namespace rxk::studio::win32
