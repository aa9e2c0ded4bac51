// The studio's window on the Win32 API (see win32_studio_window.h).
//
// Every window of it (the main window, the view and the palette bar, the
// progress window) finds this object through its GWLP_USERDATA; the entries
// list is subclassed to pass its keys on. The loop is the plain
// GetMessage / TranslateAccelerator / IsDialogMessage / DispatchMessage one,
// so Tab moves between the fields; the view asks for every key itself
// (WM_GETDLGCODE), so that Tab there cycles the tile formats.
//
// This file holds the main window: its controls, their layout, the message
// loop and the main window's messages. The rest lies beside it: what the
// presenter sets in the list, the fields and the status bar
// (win32_studio_fields.cpp), the view,
// the palette bar and the image map (win32_studio_view.cpp), the menus
// (win32_studio_menus.cpp), the message boxes, file dialogs, colour picker
// and report (win32_studio_dialogs.cpp), the progress window
// (win32_studio_progress.cpp), the clipboard (win32_studio_clipboard.cpp), the
// list of every free range (win32_studio_free_ranges.cpp) and what they share
// (win32_studio_support.h).
#include "app/studio/win32/win32_studio_window.h"

// After windows.h, which they need:
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

#include "app/platform/win32/win32_text.h"
#include "app/studio/win32/win32_studio_keys.h"
#include "app/studio/win32/win32_studio_support.h"
#include "extract/rom/file_services.h"
#include "studio/colour_word.h"

namespace rxk::studio::win32 {
namespace {

using platform::windowTextW;

constexpr wchar_t kMainClass[] = L"RxkStudioWindow";
constexpr wchar_t kPixelsClass[] = L"RxkStudioPixels";

// Control identifiers, above the dialog codes (IDOK is 1, IDCANCEL 2).
constexpr int kListId = 10;
constexpr int kViewId = 11;
constexpr int kPaletteBarId = 12;
constexpr int kStatusId = 13;
constexpr int kImageMapId = 14;
constexpr int kFreeRangesButtonId = 15;
// With two identifiers a field, field 2 has its control at 104 and its spin at 105. onCommandId
// undoes this with (id - kFieldIdBase) / 2, which gives 2 for both.
constexpr int kFieldIdBase = 100;  // a field's control: kFieldIdBase + 2 * field; its spin + 1

// Null before keepObject has stored the pointer and again after WM_NCDESTROY has cleared it; the
// window procedures then fall back to DefWindowProcW. T must be the type that was passed as `this`
// to CreateWindowExW, since nothing checks the cast.
template <typename T>
T* objectOf(HWND window) {
  return reinterpret_cast<T*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// WM_NCCREATE carries the last argument of CreateWindowExW, the studio object. A top-level window
// gets WM_GETMINMAXINFO even before it, so a procedure has to expect a null object for its first
// messages.
void keepObject(HWND window, UINT message, LPARAM lParam) {
  if (message == WM_NCCREATE)
    SetWindowLongPtrW(
        window, GWLP_USERDATA,
        reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams));
}

LRESULT CALLBACK mainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  keepObject(window, message, lParam);
  auto* self = objectOf<Win32StudioWindow>(window);
  // While CreateWindowExW is still running, h_.main is not set and the messages go to the default
  // procedure. Without this test the first WM_SIZE would reach layout() before the controls exist.
  if (!self || self->handles().main != window)
    return DefWindowProcW(window, message, wParam, lParam);
  return self->onMainMessage(message, wParam, lParam);
}

// The handle is passed on because three windows share this procedure. Messages sent during a
// window's creation arrive before its handle is in h_, so onViewMessage then takes it for none of
// the three.
LRESULT CALLBACK pixelsProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  keepObject(window, message, lParam);
  auto* self = objectOf<Win32StudioWindow>(window);
  if (!self) return DefWindowProcW(window, message, wParam, lParam);
  return self->onViewMessage(window, message, wParam, lParam);
}

LRESULT CALLBACK progressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  keepObject(window, message, lParam);
  auto* self = objectOf<Win32StudioWindow>(window);
  if (!self || self->handles().progressWindow != window)
    return DefWindowProcW(window, message, wParam, lParam);
  return self->onProgressMessage(message, wParam, lParam);
}

// Runs ahead of the list's own procedure. A key that onListKey reports as handled ends here; the
// rest goes on to the list, which moves its selection by itself. `data` is the studio object given
// to SetWindowSubclass.
LRESULT CALLBACK listProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                          DWORD_PTR data) {
  if (message == WM_KEYDOWN || message == WM_CHAR) {
    bool handled = false;
    const LRESULT result =
        reinterpret_cast<Win32StudioWindow*>(data)->onListKey(message, wParam, lParam, handled);
    if (handled) return result;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

LRESULT CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  keepObject(window, message, lParam);
  auto* self = objectOf<Win32StudioWindow>(window);
  if (!self || self->handles().dialog != window)
    return DefWindowProcW(window, message, wParam, lParam);
  return self->onDialogMessage(message, wParam, lParam);
}

// The static makes this happen once a process, however many windows are made, and remembers the
// outcome: after a failure, each later call throws as well.
void registerClasses() {
  static const bool registered = [] {
    // One structure is filled and reused for the four classes, so the order counts: what is set
    // for one class holds for the next until it is changed. The double-click style and the missing
    // background come last, so that they apply to the pixel windows alone.
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.hInstance = instance();
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpfnWndProc = mainProc;
    windowClass.lpszClassName = kMainClass;
    windowClass.hIcon = LoadIconW(instance(), L"rxk");
    if (!RegisterClassExW(&windowClass)) return false;
    windowClass.hIcon = nullptr;
    windowClass.lpfnWndProc = progressProc;
    windowClass.lpszClassName = kProgressClass;
    if (!RegisterClassExW(&windowClass)) return false;
    windowClass.lpfnWndProc = dialogProc;
    windowClass.lpszClassName = kDialogClass;
    if (!RegisterClassExW(&windowClass)) return false;
    // With this style the second press of a quick pair arrives as a DBLCLK message in place of a
    // DOWN one, which is why onViewMessage handles both kinds as a press.
    windowClass.style = CS_DBLCLKS;
    windowClass.hbrBackground = nullptr;  // the pixels cover it, WM_PAINT the rest
    windowClass.lpfnWndProc = pixelsProc;
    windowClass.lpszClassName = kPixelsClass;
    return RegisterClassExW(&windowClass) != 0;
  }();
  if (!registered) throwSystemError("RegisterClassEx");
}

// A field's width in device-independent pixels when its choices do not give
// it one.
int fieldWidthDips(FieldKind kind) {
  // A combo's width is measured from its choices in layout(), so this value lasts for number and
  // text fields.
  return kind == FieldKind::kNumber ? 64 : 96;
}

}  // namespace

// --- the window ---

Win32StudioWindow::Win32StudioWindow() {
  // The DPI awareness has to be set before the process makes its first window, so it comes ahead
  // of everything else here.
  if (dpiFunctions().setProcessDpiAwarenessContext)  // the manifest says so already
    dpiFunctions().setProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // The folder dialog is a COM object and needs an apartment on this thread. The result is kept
  // because CoUninitialize may be called only to balance a call that succeeded.
  comInitialized_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES |
                                                     ICC_PROGRESS_CLASS | ICC_UPDOWN_CLASS |
                                                     ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  registerClasses();
  // Menu items are made enabled, and setCommandEnabled does nothing when the value is unchanged;
  // starting from false would make a first request to enable look like a change, and a first
  // request to disable would be lost.
  commandEnabled_.fill(true);

  // 960 x 680 at the primary monitor's DPI, inside its work area.
  const UINT startDpi = systemDpi();
  // These values stand if the system does not give the work area, which excludes the taskbar.
  RECT work{0, 0, 1024, 768};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // At 144 DPI the wanted size is 1440 x 1020 pixels, cut down to the work area where that is
  // smaller and then centred in it.
  const int width = std::min(MulDiv(960, static_cast<int>(startDpi), 96),
                             static_cast<int>(work.right - work.left));
  const int height = std::min(MulDiv(680, static_cast<int>(startDpi), 96),
                              static_cast<int>(work.bottom - work.top));
  const HWND window = CreateWindowExW(0, kMainClass, kTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                      work.left + (work.right - work.left - width) / 2,
                                      work.top + (work.bottom - work.top - height) / 2, width,
                                      height, nullptr, nullptr, instance(), this);
  if (!window) throwSystemError("CreateWindowEx");
  // From here mainProc hands the window's messages to onMainMessage. The menu, the controls, the
  // font and the layout follow in this order, since each needs what the one before has made:
  // layout() measures the texts with font_.
  h_.main = window;
  dpi_ = windowDpi(window);
  DragAcceptFiles(window, TRUE);
  bigIcon_ = static_cast<HICON>(LoadImageW(
      instance(), L"rxk", IMAGE_ICON, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
  smallIcon_ =
      static_cast<HICON>(LoadImageW(instance(), L"rxk", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                    GetSystemMetrics(SM_CYSMICON), 0));
  if (bigIcon_) SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
  if (smallIcon_)
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
  createMenu();
  createControls();
  applyFont();
  layout();
}

Win32StudioWindow::~Win32StudioWindow() {
  events_ = nullptr;   // nothing reaches the presenter from here on
  destroying_ = true;  // and the thread's loop, if any, goes on
  if (h_.progressWindow) DestroyWindow(h_.progressWindow);
  if (h_.dialog) DestroyWindow(h_.dialog);
  if (dialog_.swatch) DeleteObject(dialog_.swatch);
  if (dialog_.fixedFont) DeleteObject(dialog_.fixedFont);
  if (h_.main) {
    const HWND window = h_.main;
    // Destroying the main window destroys its children and its menu too, and WM_NCDESTROY resets
    // h_. The fonts, icons and accelerators are not the window's, so they are freed after it, when
    // no control uses them any more.
    DestroyWindow(window);
  }
  if (font_) DeleteObject(font_);
  if (accelerators_) DestroyAcceleratorTable(accelerators_);
  if (bigIcon_) DestroyIcon(bigIcon_);
  if (smallIcon_) DestroyIcon(smallIcon_);
  if (comInitialized_) CoUninitialize();
}

void Win32StudioWindow::createControls() {
  const auto child = [&](DWORD exStyle, const wchar_t* windowClass, DWORD style, int id) {
    const HWND control = CreateWindowExW(
        exStyle, windowClass, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, h_.main,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance(), this);
    if (!control) throwSystemError("CreateWindowEx");
    return control;
  };
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    const auto field = static_cast<Field>(i);
    const int id = kFieldIdBase + 2 * static_cast<int>(i);
    FieldState& state = fieldStates_[i];
    state.kind = fieldKind(field);
    state.label = std::string(fieldLabel(field));
    h_.labels[i] = child(0, L"STATIC", SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, -1);
    SetWindowTextW(h_.labels[i], toWide(state.label).c_str());
    switch (state.kind) {
      case FieldKind::kCombo:
        h_.fields[i] = child(0, WC_COMBOBOXW, WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, id);
        break;
      case FieldKind::kText:
        h_.fields[i] = child(WS_EX_CLIENTEDGE, L"EDIT", WS_TABSTOP | ES_AUTOHSCROLL, id);
        break;
      case FieldKind::kNumber:
        h_.fields[i] =
            child(WS_EX_CLIENTEDGE, L"EDIT", WS_TABSTOP | ES_AUTOHSCROLL | ES_NUMBER, id);
        h_.spins[i] =
            child(0, UPDOWN_CLASSW,
                  UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS | UDS_HOTTRACK,
                  id + 1);
        SendMessageW(h_.spins[i], UDM_SETBUDDY, reinterpret_cast<WPARAM>(h_.fields[i]), 0);
        break;
    }
    if (field == Field::kFreeRanges) {
      h_.freeRangesButton = child(0, L"BUTTON", BS_PUSHBUTTON, kFreeRangesButtonId);
      SetWindowTextW(h_.freeRangesButton, L"\u25BE");
    }
  }
  h_.paletteBar = child(0, kPixelsClass, 0, kPaletteBarId);
  h_.list =
      child(WS_EX_CLIENTEDGE, WC_LISTVIEWW,
            WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDATA, kListId);
  SendMessageW(h_.list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
               LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  SetWindowSubclass(h_.list, listProc, 1, reinterpret_cast<DWORD_PTR>(this));
  h_.view = child(0, kPixelsClass, WS_TABSTOP | WS_VSCROLL, kViewId);
  h_.imageMap = child(0, kPixelsClass, 0, kImageMapId);
  setScroll(0, 0, 1);
  h_.status = child(0, STATUSCLASSNAMEW, SBARS_SIZEGRIP, kStatusId);
}

void Win32StudioWindow::applyFont() {
  const HFONT font = createMessageFont(dpi_);
  const auto setFont = [font](HWND control) {
    if (control) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  };
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    setFont(h_.labels[i]);
    setFont(h_.fields[i]);
  }
  setFont(h_.freeRangesButton);
  setFont(h_.list);
  setFont(h_.status);
  if (font_) DeleteObject(font_);
  font_ = font;
}

void Win32StudioWindow::layout() {
  if (!h_.main) return;
  RECT client{};
  GetClientRect(h_.main, &client);
  const int width = client.right;
  const int margin = scaled(6);
  const int gap = scaled(4);

  SendMessageW(h_.status, WM_SIZE, 0, 0);  // the status bar places itself at the bottom
  RECT statusRect{};
  GetWindowRect(h_.status, &statusRect);
  const int statusHeight = statusRect.bottom - statusRect.top;

  // The fields, left to right, on as many rows as the width needs.
  RECT comboRect{};
  GetWindowRect(h_.fields[static_cast<std::size_t>(Field::kMode)], &comboRect);
  const int rowHeight = std::max<int>(comboRect.bottom - comboRect.top, scaled(22));
  int x = margin;
  int y = margin;
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    const FieldState& state = fieldStates_[i];
    const int labelWidth = textWidth(h_.labels[i], font_, toWide(state.label)) + scaled(5);
    const bool freeRanges = static_cast<Field>(i) == Field::kFreeRanges;
    int fieldWidth = scaled(freeRanges ? 160 : fieldWidthDips(state.kind));
    if (state.kind == FieldKind::kCombo) {
      int widest = 0;
      for (const std::string& choice : state.choices)
        widest = std::max(widest, textWidth(h_.fields[i], font_, toWide(choice)));
      // A palette file's long name: the field keeps its row inside the
      // window, its list opens as wide as the widest choice.
      SendMessageW(h_.fields[i], CB_SETDROPPEDWIDTH, static_cast<WPARAM>(widest + scaled(12)), 0);
      fieldWidth = std::clamp(widest + scaled(34), scaled(56), scaled(340));
    }
    // The Free ranges field's button, after it.
    const int button = freeRanges ? rowHeight + gap : 0;
    if (x > margin && x + labelWidth + fieldWidth + button > width - margin) {
      x = margin;
      y += rowHeight + gap;
    }
    // The free ranges take the rest of their row.
    if (freeRanges) fieldWidth = std::max(fieldWidth, width - margin - x - labelWidth - button);
    MoveWindow(h_.labels[i], x, y, labelWidth, rowHeight, TRUE);
    x += labelWidth;
    // A drop-down list's height is that of its list when open.
    const int height = state.kind == FieldKind::kCombo ? scaled(300) : rowHeight;
    MoveWindow(h_.fields[i], x, y, fieldWidth, height, TRUE);
    if (h_.spins[i])  // the spin takes its place at the field's right again
      SendMessageW(h_.spins[i], UDM_SETBUDDY, reinterpret_cast<WPARAM>(h_.fields[i]), 0);
    if (freeRanges)
      MoveWindow(h_.freeRangesButton, x + fieldWidth + gap, y, rowHeight, rowHeight, TRUE);
    x += fieldWidth + button + scaled(12);
  }
  y += rowHeight + gap;

  const int paletteHeight = scaled(28);
  MoveWindow(h_.paletteBar, margin, y, std::max(width - 2 * margin, 1), paletteHeight, TRUE);
  y += paletteHeight + gap;

  // The list at the left, the view beside it, the splitter between them;
  // the image map's strip under them.
  const int mapHeight = scaled(24);
  const int bodyHeight = std::max(client.bottom - statusHeight - 2 * gap - mapHeight - y, 1L);
  const int bodyWidth = std::max(width - 2 * margin, 1);
  const int splitter = scaled(6);
  if (listWidth_ <= 0) listWidth_ = std::min(scaled(420), bodyWidth * 45 / 100);
  listWidth_ = std::clamp(listWidth_, std::min(scaled(80), bodyWidth / 2),
                          std::max(bodyWidth - splitter - scaled(80), scaled(80)));
  MoveWindow(h_.list, margin, y, listWidth_, bodyHeight, TRUE);
  splitter_ = RECT{margin + listWidth_, y, margin + listWidth_ + splitter, y + bodyHeight};
  MoveWindow(h_.view, splitter_.right, y,
             std::max(width - margin - static_cast<int>(splitter_.right), 1), bodyHeight, TRUE);
  MoveWindow(h_.imageMap, margin, y + bodyHeight + gap, bodyWidth, mapHeight, TRUE);
  // Controls moved to another row leave what they showed behind in the
  // list's header and in fields that only changed place: all drawn anew.
  RedrawWindow(h_.main, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// Returns the exit code of the WM_QUIT that ended the loop. `events` has to live until then; the
// pointer is cleared so that later messages, such as those from destroying the window, do not
// reach it.
int Win32StudioWindow::run(StudioEvents& events) {
  start(events);
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) handleMessage(message);
  events_ = nullptr;
  return static_cast<int>(message.wParam);
}

// The constructor's layout ran while events_ was null, so the presenter has not heard the sizes.
// They are delivered here, before onStarted, which can then draw into areas of known size.
void Win32StudioWindow::start(StudioEvents& events) {
  events_ = &events;
  ShowWindow(h_.main, SW_SHOWNORMAL);
  UpdateWindow(h_.main);
  RECT rect{};
  GetClientRect(h_.view, &rect);
  deliver([&] {
    events_->onViewResized(static_cast<unsigned>(rect.right), static_cast<unsigned>(rect.bottom));
  });
  GetClientRect(h_.paletteBar, &rect);
  deliver([&] {
    events_->onPaletteBarResized(static_cast<unsigned>(rect.right),
                                 static_cast<unsigned>(rect.bottom));
  });
  GetClientRect(h_.imageMap, &rect);
  deliver([&] {
    events_->onImageMapResized(static_cast<unsigned>(rect.right),
                               static_cast<unsigned>(rect.bottom));
  });
  SetFocus(h_.view);
  deliver([&] { events_->onStarted(); });
}

void Win32StudioWindow::handleMessage(MSG& message) {
  // The wheel turns what is under the mouse, not what has the focus.
  if ((message.message == WM_MOUSEWHEEL || message.message == WM_MOUSEHWHEEL) && h_.main) {
    // A wheel message has its position in screen coordinates, unlike the other mouse messages, so
    // it can go to WindowFromPoint unchanged.
    const POINT point{xOf(message.lParam), yOf(message.lParam)};
    const HWND under = WindowFromPoint(point);
    if (under && (under == h_.view || under == h_.list || IsChild(h_.list, under)))
      message.hwnd = under;
  }
  // The progress window gets its chance first, so that Escape and Enter work its Cancel button
  // while showProgress pumps messages through here.
  if (h_.progressWindow && IsDialogMessageW(h_.progressWindow, &message)) return;
  const HWND root = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
  if (h_.main && root == h_.main) {
    // A field's own editing keys (Ctrl+C, Ctrl+V, Ctrl+Z...) stay the field's.
    const bool fieldKey = (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) &&
                          isTextField(GetFocus()) && editsText(message.wParam, heldModifiers());
    if (accelerators_ && IsWindowEnabled(h_.main) && !fieldKey &&
        TranslateAcceleratorW(h_.main, accelerators_, &message))
      return;
    // IsDialogMessageW asks the focused control which keys it wants. The view answers with
    // everything in WM_GETDLGCODE, so its Tab, arrows and Enter arrive as WM_KEYDOWN; elsewhere
    // Tab moves the focus and Enter and Escape become IDOK and IDCANCEL.
    if (IsDialogMessageW(h_.main, &message)) return;
  }
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

LRESULT Win32StudioWindow::onMainMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND window = h_.main;
  switch (message) {
    case WM_SIZE:
      layout();
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      info->ptMinTrackSize = POINT{scaled(480), scaled(360)};
      return 0;
    }
    case WM_DPICHANGED: {
      dpi_ = HIWORD(wParam);
      applyFont();
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      listWidth_ = 0;
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      layout();
      return 0;
    }
    case WM_COMMAND:
      onCommandId(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
      return 0;
    case WM_NOTIFY:
      return onNotify(*reinterpret_cast<const NMHDR*>(lParam));
    case WM_DROPFILES: {
      const auto drop = reinterpret_cast<HDROP>(wParam);
      std::vector<std::string> paths;
      const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring path(length + 1, L'\0');
        const UINT got = DragQueryFileW(drop, i, path.data(), length + 1);
        path.resize(std::min(got, length));
        if (!path.empty()) paths.push_back(toUtf8(path));
      }
      DragFinish(drop);
      SetForegroundWindow(window);
      if (!paths.empty()) deliver([&] { events_->onFilesDropped(paths); });
      return 0;
    }
    case WM_SETFOCUS:
      SetFocus(lastFocus_ && IsWindow(lastFocus_) && IsChild(window, lastFocus_) &&
                       IsWindowEnabled(lastFocus_)
                   ? lastFocus_
                   : h_.view);
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (focus && IsChild(window, focus)) lastFocus_ = focus;
        return 0;
      }
      break;
    case WM_SETCURSOR:
      if (reinterpret_cast<HWND>(wParam) == window && LOWORD(lParam) == HTCLIENT) {
        POINT point{};
        GetCursorPos(&point);
        ScreenToClient(window, &point);
        if (PtInRect(&splitter_, point)) {
          SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32644)));  // IDC_SIZEWE
          return TRUE;
        }
      }
      break;
    case WM_LBUTTONDOWN: {
      const POINT point{xOf(lParam), yOf(lParam)};
      if (PtInRect(&splitter_, point)) {
        splitting_ = true;
        SetCapture(window);
      }
      return 0;
    }
    case WM_MOUSEMOVE:
      if (splitting_) {
        listWidth_ = xOf(lParam) - scaled(6) - scaled(3);
        layout();
      }
      return 0;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      if (splitting_) {
        splitting_ = false;
        if (message == WM_LBUTTONUP) ReleaseCapture();
      }
      return 0;
    case WM_CLOSE: {
      bool mayClose = true;
      deliver([&] { mayClose = events_->onCloseRequested(); });
      if (mayClose) DestroyWindow(window);
      return 0;
    }
    case WM_ENDSESSION:
      // The session ends, and the process with it once this returns: a file
      // still being written (on a thread other than the window's) leaves no
      // temporary file. A window program has no console, so no control
      // event tells it.
      if (wParam) rxk::removeTemporariesNow();
      return 0;
    case WM_DESTROY:
      if (!destroying_) PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY: {
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      const LRESULT result = DefWindowProcW(window, message, wParam, lParam);
      const HWND progress = h_.progressWindow;
      h_ = StudioHandles{};
      h_.progressWindow = progress && IsWindow(progress) ? progress : nullptr;
      return result;
    }
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void Win32StudioWindow::onCommandId(UINT id, UINT code, HWND control) {
  if (!control) {
    if (id >= kCommandIdBase && id < kCommandIdBase + kCommandCount) {
      const std::size_t i = id - kCommandIdBase;
      if (commandEnabled_[i]) deliver([&] { events_->onCommand(static_cast<Command>(i)); });
      return;
    }
    if (id >= kRecentIdBase && id < kRecentIdBase + recentFiles_.size()) {
      deliver([&] { events_->onRecentFile(id - kRecentIdBase); });
      return;
    }
  }
  if (control && control == h_.freeRangesButton) {
    if (code == BN_CLICKED) showFreeRanges();
    return;
  }
  if (id == IDOK || id == IDCANCEL) {
    // Enter or Escape in a field (IsDialogMessage sends them so): Enter takes
    // a text field's text; Escape puts back what it showed and returns to
    // the view.
    const HWND focus = GetFocus();
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      if (focus != h_.fields[i]) continue;
      if (id == IDOK && fieldStates_[i].kind == FieldKind::kText) {
        commitText(i, true);
        SetFocus(h_.view);  // stepping goes on from the offset just typed
      }
      if (id == IDOK && fieldStates_[i].kind == FieldKind::kNumber) commitNumber(i);
      if (id == IDCANCEL) {
        restoreField(i);
        SetFocus(h_.view);
      }
    }
    return;
  }
  if (quiet_ > 0 || id < kFieldIdBase || id >= kFieldIdBase + 2 * kFieldCount) return;
  const std::size_t i = (id - kFieldIdBase) / 2;
  if (control != h_.fields[i]) return;
  switch (fieldStates_[i].kind) {
    case FieldKind::kCombo:
      if (code == CBN_SELCHANGE) {
        const auto chosen = static_cast<int>(SendMessageW(control, CB_GETCURSEL, 0, 0));
        if (chosen >= 0 && chosen != fieldStates_[i].value) {
          fieldStates_[i].value = chosen;
          FieldEdit edit;
          edit.value = chosen;
          deliver([&] { events_->onFieldEdited(static_cast<Field>(i), edit); });
        }
      }
      break;
    case FieldKind::kText:
      if (code == EN_KILLFOCUS) {
        commitText(i, false);
        // A text longer than the field shows its start again.
        SendMessageW(control, EM_SETSEL, 0, 0);
        SendMessageW(control, EM_SCROLLCARET, 0, 0);
      }
      break;
    case FieldKind::kNumber:
      if (code == EN_CHANGE) commitNumber(i);
      if (code == EN_KILLFOCUS) restoreField(i);  // what it left typed and not taken
      break;
  }
}

void Win32StudioWindow::commitText(std::size_t i, bool always) {
  const std::string text = toUtf8(windowTextW(h_.fields[i]));
  if (!always && text == fieldStates_[i].text) return;
  fieldStates_[i].text = text;
  SendMessageW(h_.fields[i], EM_SETMODIFY, FALSE, 0);  // taken: no longer being typed
  FieldEdit edit;
  edit.text = text;
  deliver([&] { events_->onFieldEdited(static_cast<Field>(i), edit); });
  if (GetFocus() == h_.fields[i]) SendMessageW(h_.fields[i], EM_SETSEL, 0, -1);
}

// Runs at each change of the text, so a number takes effect while it is typed. With a range of 1
// to 64, typing "128" sends 1 and then 12; the last digit makes 128, which is out of range, so the
// value stays 12 while the field shows what was typed.
void Win32StudioWindow::commitNumber(std::size_t i) {
  const std::string text = toUtf8(windowTextW(h_.fields[i]));
  FieldState& state = fieldStates_[i];
  // Nine digits are at most 999999999, which fits an int, so std::stoi cannot throw for overflow.
  // The check for other characters is needed despite ES_NUMBER, which limits typing but not
  // pasting.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return;  // nothing yet, or not a number the field takes
  const int value = std::stoi(text);
  if (value < state.minimum || value > state.maximum || value == state.value) return;
  state.value = value;
  FieldEdit edit;
  edit.value = value;
  edit.text = text;
  deliver([&] { events_->onFieldEdited(static_cast<Field>(i), edit); });
}

LRESULT Win32StudioWindow::onNotify(const NMHDR& header) {
  if (header.hwndFrom != h_.list) return 0;
  if (header.code == LVN_GETDISPINFOW) {
    // The list expects the answer in the structure it sent, so the const of the reference has to
    // go. The message code says that the header starts an NMLVDISPINFOW.
    auto& info = const_cast<NMLVDISPINFOW&>(reinterpret_cast<const NMLVDISPINFOW&>(header));
    LVITEMW& item = info.item;
    if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
      std::wstring text;
      // A row or column beyond the data gives an empty text: the list may ask while rows_ and its
      // own count differ, and a row may have fewer cells than there are columns.
      if (item.iItem >= 0 && static_cast<std::size_t>(item.iItem) < rows_.size()) {
        const std::vector<std::string>& row = rows_[static_cast<std::size_t>(item.iItem)];
        if (item.iSubItem >= 0 && static_cast<std::size_t>(item.iSubItem) < row.size())
          text = toWide(row[static_cast<std::size_t>(item.iSubItem)]);
      }
      // One place is kept for the NUL: a buffer of 260 takes at most 259 characters, and a longer
      // text is cut.
      const std::size_t room = static_cast<std::size_t>(item.cchTextMax) - 1;
      const std::size_t length = std::min(text.size(), room);
      std::wmemcpy(item.pszText, text.data(), length);
      item.pszText[length] = L'\0';
    }
    return 0;
  }
  if (header.code == LVN_ITEMCHANGED && quiet_ == 0) {
    const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
    // Reports a row when it goes from unselected to selected. Changes of the focus mark, the row
    // that loses the selection and changes for the whole list at once (index -1) are left out.
    // quiet_ holds back the selections that selectListRow makes.
    if (change.iItem >= 0 && (change.uChanged & LVIF_STATE) && (change.uNewState & LVIS_SELECTED) &&
        !(change.uOldState & LVIS_SELECTED)) {
      const auto row = static_cast<std::size_t>(change.iItem);
      deliver([&] { events_->onEntrySelected(row); });
    }
  }
  return 0;
}

LRESULT Win32StudioWindow::onListKey(UINT message, WPARAM wParam, LPARAM, bool& handled) {
  // The list moves its selection with the arrows up and down, the page keys,
  // Home and End; every other key of the view's goes to the presenter, and
  // characters never start the list's own search.
  if (message == WM_CHAR) {
    handled = true;
    const auto c = static_cast<char32_t>(wParam);
    if (c >= 0x20 && c != 0x7F) sendViewKey(KeyEvent{Key::kCharacter, c, heldModifiers()});
    return 0;
  }
  const std::optional<Key> key = keyOfVirtualKey(wParam);
  if (!key || *key == Key::kUp || *key == Key::kDown || *key == Key::kPageUp ||
      *key == Key::kPageDown || *key == Key::kHome || *key == Key::kEnd || *key == Key::kTab)
    return 0;
  bool used = false;
  deliver([&] { used = events_->onKey(KeyEvent{*key, 0, heldModifiers()}); });
  // A key the presenter does not use goes on to the list.
  handled = used;
  return 0;
}

// Destroys the window without asking onCloseRequested, unlike WM_CLOSE. The WM_DESTROY that
// follows ends run()'s loop.
void Win32StudioWindow::close() {
  if (h_.main) DestroyWindow(h_.main);
}

}  // namespace rxk::studio::win32

namespace rxk::studio {

// The arguments of the command line are not used by this back end, so they have no names here.
std::unique_ptr<StudioWindow> createStudioWindow(int&, char**) {
  return std::make_unique<win32::Win32StudioWindow>();
}

}  // namespace rxk::studio
