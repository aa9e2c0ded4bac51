// The studio's window on the Win32 API (see win32_studio_window.h).
//
// Every window of it (the main window, the view and the palette bar, the
// progress window) finds this object through its GWLP_USERDATA; the entries
// list is subclassed to pass its keys on. The loop is the plain
// GetMessage / TranslateAccelerator / IsDialogMessage / DispatchMessage one,
// so Tab moves between the fields; the view asks for every key itself
// (WM_GETDLGCODE), so that Tab there cycles the tile formats.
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
#include "studio/colour_word.h"

namespace rxk::studio::win32 {
namespace {

using platform::windowTextW;

constexpr wchar_t kMainClass[] = L"RxkStudioWindow";
constexpr wchar_t kPixelsClass[] = L"RxkStudioPixels";
constexpr wchar_t kProgressClass[] = L"RxkStudioProgress";
constexpr wchar_t kDialogClass[] = L"RxkStudioDialog";
constexpr wchar_t kTitle[] = L"RXK Studio";

// Control identifiers, above the dialog codes (IDOK is 1, IDCANCEL 2).
constexpr int kListId = 10;
constexpr int kViewId = 11;
constexpr int kPaletteBarId = 12;
constexpr int kStatusId = 13;
constexpr int kImageMapId = 14;
constexpr int kFieldIdBase = 100;  // a field's control: kFieldIdBase + 2 * field; its spin + 1

[[noreturn]] void throwSystemError(const char* what) {
  throw std::runtime_error(std::string(what) + " failed (error " + std::to_string(GetLastError()) +
                           ")");
}

HINSTANCE instance() {
  return GetModuleHandleW(nullptr);
}

int xOf(LPARAM lParam) {
  return static_cast<short>(LOWORD(lParam));
}
int yOf(LPARAM lParam) {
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

// The system's message font at `dpi`.
HFONT createMessageFont(UINT dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  bool got = false;
  if (dpiFunctions().systemParametersInfoForDpi)
    got = dpiFunctions().systemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics,
                                                    &metrics, 0, dpi) != 0;
  if (!got) {
    got = SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0) != 0;
    if (got)
      metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi),
                                              static_cast<int>(systemDpi()));
  }
  if (!got) {
    metrics.lfMessageFont = LOGFONTW{};
    metrics.lfMessageFont.lfHeight = -MulDiv(9, static_cast<int>(dpi), 72);
    lstrcpyW(metrics.lfMessageFont.lfFaceName, L"Segoe UI");
  }
  return CreateFontIndirectW(&metrics.lfMessageFont);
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

// A menu text: '&' is the mnemonic's mark, so a path's own '&' is doubled.
std::wstring menuEscaped(const std::string& text) {
  std::wstring escaped;
  for (const wchar_t c : toWide(text)) {
    if (c == L'&') escaped += L'&';
    escaped += c;
  }
  return escaped;
}

// The filter string of the common file dialogs: "name (*.a;*.b)\0*.a;*.b\0"
// for each type, then a last "\0".
std::wstring filterString(const std::vector<FileFilter>& filters) {
  std::wstring result;
  for (const FileFilter& filter : filters) {
    std::wstring patterns;
    for (const std::string& pattern : filter.patterns) {
      if (!patterns.empty()) patterns += L';';
      patterns += toWide(pattern);
    }
    if (patterns.empty()) patterns = L"*.*";
    const std::wstring name = toWide(filter.name);
    result += name.find(L'(') == std::wstring::npos ? name + L" (" + patterns + L")" : name;
    result += L'\0';
    result += patterns;
    result += L'\0';
  }
  if (result.empty()) result = std::wstring(L"All files (*.*)\0*.*\0", 20);
  result += L'\0';
  return result;
}

// The extension a saved name gets when the user types none: the first
// filter's first pattern's ("*.png" gives "png").
std::wstring defaultExtension(const std::vector<FileFilter>& filters) {
  if (filters.empty() || filters.front().patterns.empty()) return {};
  const std::string& pattern = filters.front().patterns.front();
  if (!pattern.starts_with("*.") || pattern.find_first_of("*?", 2) != std::string::npos) return {};
  return toWide(pattern.substr(2));
}

template <typename T>
T* objectOf(HWND window) {
  return reinterpret_cast<T*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void keepObject(HWND window, UINT message, LPARAM lParam) {
  if (message == WM_NCCREATE)
    SetWindowLongPtrW(
        window, GWLP_USERDATA,
        reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams));
}

LRESULT CALLBACK mainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  keepObject(window, message, lParam);
  auto* self = objectOf<Win32StudioWindow>(window);
  if (!self || self->handles().main != window)
    return DefWindowProcW(window, message, wParam, lParam);
  return self->onMainMessage(message, wParam, lParam);
}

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

void registerClasses() {
  static const bool registered = [] {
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
  return kind == FieldKind::kNumber ? 64 : 96;
}

}  // namespace

bool isRadioCommand(Command command) {
  switch (command) {
    case Command::kToolPencil:
    case Command::kToolLine:
    case Command::kToolFill:
    case Command::kToolPicker:
    case Command::kToolSelect:
    case Command::kBlockMode:
    case Command::kRawMode:
    case Command::kPaletteGrey:
    case Command::kPaletteImage:
    case Command::kPaletteFile:
      return true;
    default:
      return false;
  }
}

// --- the window ---

Win32StudioWindow::Win32StudioWindow() {
  if (dpiFunctions().setProcessDpiAwarenessContext)  // the manifest says so already
    dpiFunctions().setProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  comInitialized_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES |
                                                     ICC_PROGRESS_CLASS | ICC_UPDOWN_CLASS |
                                                     ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  registerClasses();
  commandEnabled_.fill(true);

  // 960 x 680 at the primary monitor's DPI, inside its work area.
  const UINT startDpi = systemDpi();
  RECT work{0, 0, 1024, 768};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int width = std::min(MulDiv(960, static_cast<int>(startDpi), 96),
                             static_cast<int>(work.right - work.left));
  const int height = std::min(MulDiv(680, static_cast<int>(startDpi), 96),
                              static_cast<int>(work.bottom - work.top));
  const HWND window = CreateWindowExW(0, kMainClass, kTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                      work.left + (work.right - work.left - width) / 2,
                                      work.top + (work.bottom - work.top - height) / 2, width,
                                      height, nullptr, nullptr, instance(), this);
  if (!window) throwSystemError("CreateWindowEx");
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
    DestroyWindow(window);
  }
  if (font_) DeleteObject(font_);
  if (accelerators_) DestroyAcceleratorTable(accelerators_);
  if (bigIcon_) DestroyIcon(bigIcon_);
  if (smallIcon_) DestroyIcon(smallIcon_);
  if (comInitialized_) CoUninitialize();
}

void Win32StudioWindow::createMenu() {
  h_.menu = CreateMenu();
  std::vector<std::pair<std::string_view, HMENU>> menus;
  std::vector<ACCEL> accelerators;
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    const auto command = static_cast<Command>(i);
    const std::string_view menuName = commandMenu(command);
    auto menu = std::find_if(menus.begin(), menus.end(),
                             [&](const auto& entry) { return entry.first == menuName; });
    if (menu == menus.end()) {
      menus.emplace_back(menuName, CreatePopupMenu());
      menu = menus.end() - 1;
      AppendMenuW(h_.menu, MF_POPUP, reinterpret_cast<UINT_PTR>(menu->second),
                  toWide(std::string(menuName)).c_str());
    }
    // Groups of the menus, apart.
    if (command == Command::kExportSheet || command == Command::kQuit ||
        command == Command::kNextFormat || command == Command::kZoomIn ||
        command == Command::kToggleGrid || command == Command::kPaletteFile)
      AppendMenuW(menu->second, MF_SEPARATOR, 0, nullptr);
    std::wstring text = toWide(std::string(commandLabel(command)));
    const std::string_view shortcut = commandShortcut(command);
    if (!shortcut.empty()) text += L"\t" + toWide(std::string(shortcut));
    const auto id = static_cast<WORD>(kCommandIdBase + i);
    AppendMenuW(menu->second, MF_STRING, id, text.c_str());
    if (isRadioCommand(command)) {  // one of a group: a bullet, not a tick, when chosen
      MENUITEMINFOW item{};
      item.cbSize = sizeof item;
      item.fMask = MIIM_FTYPE;
      item.fType = MFT_STRING | MFT_RADIOCHECK;
      SetMenuItemInfoW(menu->second, id, FALSE, &item);
    }
    for (const ACCEL& accelerator : acceleratorsOf(shortcut, id))
      accelerators.push_back(accelerator);
    if (command == Command::kRedo)  // the other common shortcut of Redo
      for (const ACCEL& accelerator : acceleratorsOf("Ctrl+Shift+Z", id))
        accelerators.push_back(accelerator);
    if (command == Command::kOpen) {
      h_.recentMenu = CreatePopupMenu();
      AppendMenuW(menu->second, MF_POPUP, reinterpret_cast<UINT_PTR>(h_.recentMenu),
                  L"Open &recent");
    }
  }
  setRecentFiles({});
  SetMenu(h_.main, h_.menu);
  if (!accelerators.empty())
    accelerators_ =
        CreateAcceleratorTableW(accelerators.data(), static_cast<int>(accelerators.size()));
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
    int fieldWidth = scaled(fieldWidthDips(state.kind));
    if (state.kind == FieldKind::kCombo) {
      int widest = 0;
      for (const std::string& choice : state.choices)
        widest = std::max(widest, textWidth(h_.fields[i], font_, toWide(choice)));
      fieldWidth = std::max(scaled(56), widest + scaled(34));
    }
    if (x > margin && x + labelWidth + fieldWidth > width - margin) {
      x = margin;
      y += rowHeight + gap;
    }
    MoveWindow(h_.labels[i], x, y, labelWidth, rowHeight, TRUE);
    x += labelWidth;
    // A drop-down list's height is that of its list when open.
    const int height = state.kind == FieldKind::kCombo ? scaled(300) : rowHeight;
    MoveWindow(h_.fields[i], x, y, fieldWidth, height, TRUE);
    if (h_.spins[i])  // the spin takes its place at the field's right again
      SendMessageW(h_.spins[i], UDM_SETBUDDY, reinterpret_cast<WPARAM>(h_.fields[i]), 0);
    x += fieldWidth + scaled(12);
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
}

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

int Win32StudioWindow::run(StudioEvents& events) {
  start(events);
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) handleMessage(message);
  events_ = nullptr;
  return static_cast<int>(message.wParam);
}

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
    const POINT point{xOf(message.lParam), yOf(message.lParam)};
    const HWND under = WindowFromPoint(point);
    if (under && (under == h_.view || under == h_.list || IsChild(h_.list, under)))
      message.hwnd = under;
  }
  if (h_.progressWindow && IsDialogMessageW(h_.progressWindow, &message)) return;
  const HWND root = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
  if (h_.main && root == h_.main) {
    // A field's own editing keys (Ctrl+C, Ctrl+V, Ctrl+Z...) stay the field's.
    const bool fieldKey = (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) &&
                          isTextField(GetFocus()) && editsText(message.wParam, heldModifiers());
    if (accelerators_ && IsWindowEnabled(h_.main) && !fieldKey &&
        TranslateAcceleratorW(h_.main, accelerators_, &message))
      return;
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
        setField(static_cast<Field>(i), FieldState(fieldStates_[i]));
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
      if (code == EN_KILLFOCUS) commitText(i, false);
      break;
    case FieldKind::kNumber:
      if (code == EN_CHANGE) commitNumber(i);
      break;
  }
}

void Win32StudioWindow::commitText(std::size_t i, bool always) {
  const std::string text = toUtf8(windowTextW(h_.fields[i]));
  if (!always && text == fieldStates_[i].text) return;
  fieldStates_[i].text = text;
  FieldEdit edit;
  edit.text = text;
  deliver([&] { events_->onFieldEdited(static_cast<Field>(i), edit); });
  if (GetFocus() == h_.fields[i]) SendMessageW(h_.fields[i], EM_SETSEL, 0, -1);
}

void Win32StudioWindow::commitNumber(std::size_t i) {
  const std::string text = toUtf8(windowTextW(h_.fields[i]));
  FieldState& state = fieldStates_[i];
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
    auto& info = const_cast<NMLVDISPINFOW&>(reinterpret_cast<const NMLVDISPINFOW&>(header));
    LVITEMW& item = info.item;
    if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
      std::wstring text;
      if (item.iItem >= 0 && static_cast<std::size_t>(item.iItem) < rows_.size()) {
        const std::vector<std::string>& row = rows_[static_cast<std::size_t>(item.iItem)];
        if (item.iSubItem >= 0 && static_cast<std::size_t>(item.iSubItem) < row.size())
          text = toWide(row[static_cast<std::size_t>(item.iSubItem)]);
      }
      const std::size_t room = static_cast<std::size_t>(item.cchTextMax) - 1;
      const std::size_t length = std::min(text.size(), room);
      std::wmemcpy(item.pszText, text.data(), length);
      item.pszText[length] = L'\0';
    }
    return 0;
  }
  if (header.code == LVN_ITEMCHANGED && quiet_ == 0) {
    const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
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
  handled = used;
  return 0;
}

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
  EndPaint(window, &paint);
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

// --- what the presenter asks ---

void Win32StudioWindow::setTitle(const std::string& title) {
  if (h_.main) SetWindowTextW(h_.main, toWide(title).c_str());
}

void Win32StudioWindow::setListColumns(const std::vector<ListColumn>& columns) {
  if (!h_.list) return;
  while (SendMessageW(h_.list, LVM_DELETECOLUMN, 0, 0)) {
  }
  columns_ = columns;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    std::wstring title = toWide(columns[i].title);
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.fmt = columns[i].alignRight ? LVCFMT_RIGHT : LVCFMT_LEFT;
    column.pszText = title.data();
    column.cx = textWidth(h_.list, font_, title) + scaled(18);
    column.iSubItem = static_cast<int>(i);
    SendMessageW(h_.list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
  }
}

void Win32StudioWindow::setListRows(const std::vector<std::vector<std::string>>& rows) {
  if (!h_.list) return;
  ++quiet_;
  rows_ = rows;
  SendMessageW(h_.list, LVM_SETITEMCOUNT, rows_.size(), 0);
  // Each column as wide as its title and the widest of the first rows.
  const std::size_t sample = std::min<std::size_t>(rows_.size(), 400);
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    int width = textWidth(h_.list, font_, toWide(columns_[c].title));
    for (std::size_t r = 0; r < sample; ++r)
      if (c < rows_[r].size())
        width = std::max(width, textWidth(h_.list, font_, toWide(rows_[r][c])));
    SendMessageW(h_.list, LVM_SETCOLUMNWIDTH, c, MAKELPARAM(width + scaled(18), 0));
  }
  InvalidateRect(h_.list, nullptr, TRUE);
  --quiet_;
}

void Win32StudioWindow::selectListRow(std::optional<std::size_t> row) {
  if (!h_.list) return;
  ++quiet_;
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = 0;
  SendMessageW(h_.list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
  if (row && *row < rows_.size()) {
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(h_.list, LVM_SETITEMSTATE, *row, reinterpret_cast<LPARAM>(&item));
    SendMessageW(h_.list, LVM_ENSUREVISIBLE, *row, FALSE);
  }
  --quiet_;
}

void Win32StudioWindow::showView(const PixelBuffer& pixels) {
  view_.width = pixels.width;
  view_.height = pixels.height;
  view_.pixels.assign(pixels.pixels.begin(), pixels.pixels.end());
  if (!h_.view) return;
  InvalidateRect(h_.view, nullptr, FALSE);
  UpdateWindow(h_.view);  // now: a sweep of offsets or palettes shows every step
}

void Win32StudioWindow::showPaletteBar(const PixelBuffer& pixels) {
  if (pixels.width == paletteBar_.width && pixels.height == paletteBar_.height &&
      pixels.pixels == paletteBar_.pixels)
    return;  // as shown: no paint
  paletteBar_ = pixels;
  if (!h_.paletteBar) return;
  InvalidateRect(h_.paletteBar, nullptr, FALSE);
  UpdateWindow(h_.paletteBar);
}

void Win32StudioWindow::showImageMap(const PixelBuffer& pixels) {
  if (pixels.width == imageMap_.width && pixels.height == imageMap_.height &&
      pixels.pixels == imageMap_.pixels)
    return;  // as shown: no paint
  imageMap_ = pixels;
  if (!h_.imageMap) return;
  InvalidateRect(h_.imageMap, nullptr, FALSE);
  UpdateWindow(h_.imageMap);
}

void Win32StudioWindow::setScroll(int position, int maximum, int page) {
  const int newMaximum = std::max(maximum, 0);
  const int newPage = std::max(page, 1);
  const int newPosition = std::clamp(position, 0, newMaximum);
  if (scrollShown_ && newMaximum == scrollMaximum_ && newPage == scrollPage_ &&
      newPosition == scrollPosition_)
    return;
  scrollMaximum_ = newMaximum;
  scrollPage_ = newPage;
  scrollPosition_ = newPosition;
  scrollShown_ = true;
  if (!h_.view) return;
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
  info.nMin = 0;
  info.nMax = scrollMaximum_ > 0 ? scrollMaximum_ + scrollPage_ - 1 : 0;
  info.nPage = scrollMaximum_ > 0 ? static_cast<UINT>(scrollPage_) : 1;
  info.nPos = scrollPosition_;
  SetScrollInfo(h_.view, SB_VERT, &info, TRUE);
  EnableScrollBar(h_.view, SB_VERT, scrollMaximum_ > 0 ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH);
}

void Win32StudioWindow::setStatusText(const std::string& text) {
  if (text == statusText_) return;
  statusText_ = text;
  if (h_.status)
    SendMessageW(h_.status, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(toWide(text).c_str()));
}

void Win32StudioWindow::setField(Field field, const FieldState& state) {
  const auto i = static_cast<std::size_t>(field);
  if (i >= kFieldCount || !h_.fields[i]) return;
  // The presenter sets every field after each step: only what changed goes
  // to the controls, so that a sweep stays quick.
  ++quiet_;
  FieldState& shown = fieldStates_[i];
  const FieldKind kind = shown.kind;  // made once, with its kind
  bool relayout = state.label != shown.label;
  if (relayout) SetWindowTextW(h_.labels[i], toWide(state.label).c_str());
  if (state.enabled != shown.enabled || !shownOnce_[i]) {
    EnableWindow(h_.labels[i], state.enabled);
    EnableWindow(h_.fields[i], state.enabled);
    if (h_.spins[i]) EnableWindow(h_.spins[i], state.enabled);
  }
  switch (kind) {
    case FieldKind::kCombo: {
      const bool newChoices = state.choices != shown.choices;
      if (newChoices) {
        SendMessageW(h_.fields[i], CB_RESETCONTENT, 0, 0);
        for (const std::string& choice : state.choices)
          SendMessageW(h_.fields[i], CB_ADDSTRING, 0,
                       reinterpret_cast<LPARAM>(toWide(choice).c_str()));
        relayout = true;
      }
      const int chosen =
          state.value >= 0 && static_cast<std::size_t>(state.value) < state.choices.size()
              ? state.value
              : -1;
      if (newChoices || SendMessageW(h_.fields[i], CB_GETCURSEL, 0, 0) != chosen)
        SendMessageW(h_.fields[i], CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
      break;
    }
    case FieldKind::kText:
      setTextIfChanged(h_.fields[i], toWide(state.text));
      break;
    case FieldKind::kNumber:
      if (state.minimum != shown.minimum || state.maximum != shown.maximum || !shownOnce_[i])
        SendMessageW(h_.spins[i], UDM_SETRANGE32, static_cast<WPARAM>(state.minimum),
                     static_cast<LPARAM>(state.maximum));
      setTextIfChanged(h_.fields[i], std::to_wstring(state.value));
      break;
  }
  shown = state;
  shown.kind = kind;
  shownOnce_[i] = true;
  --quiet_;
  if (relayout) layout();
}

void Win32StudioWindow::focusField(Field field) {
  const auto i = static_cast<std::size_t>(field);
  if (i >= kFieldCount || !h_.fields[i]) return;
  SetFocus(h_.fields[i]);
  if (fieldStates_[i].kind != FieldKind::kCombo) SendMessageW(h_.fields[i], EM_SETSEL, 0, -1);
}

void Win32StudioWindow::setCommandEnabled(Command command, bool enabled) {
  const auto i = static_cast<std::size_t>(command);
  if (i >= kCommandCount) return;
  if (commandEnabled_[i] == enabled) return;
  commandEnabled_[i] = enabled;
  if (h_.menu)
    EnableMenuItem(h_.menu, static_cast<UINT>(kCommandIdBase + i),
                   static_cast<UINT>(MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED)));
}

void Win32StudioWindow::setCommandChecked(Command command, bool checked) {
  const auto i = static_cast<std::size_t>(command);
  if (i >= kCommandCount || commandChecked_[i] == checked) return;
  commandChecked_[i] = checked;
  if (h_.menu)
    CheckMenuItem(h_.menu, static_cast<UINT>(kCommandIdBase + i),
                  static_cast<UINT>(MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED)));
}

void Win32StudioWindow::setRecentFiles(const std::vector<std::string>& paths) {
  recentFiles_.assign(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(
                                                         std::min(paths.size(), kMostRecentFiles)));
  if (!h_.recentMenu) return;
  while (GetMenuItemCount(h_.recentMenu) > 0) DeleteMenu(h_.recentMenu, 0, MF_BYPOSITION);
  for (std::size_t i = 0; i < recentFiles_.size(); ++i) {
    const std::wstring number = i < 9 ? L"&" + std::to_wstring(i + 1) : std::to_wstring(i + 1);
    AppendMenuW(h_.recentMenu, MF_STRING, kRecentIdBase + i,
                (number + L"  " + menuEscaped(recentFiles_[i])).c_str());
  }
  if (recentFiles_.empty()) AppendMenuW(h_.recentMenu, MF_STRING | MF_GRAYED, 0, L"(none)");
}

bool Win32StudioWindow::isTextField(HWND window) const {
  if (!window) return false;
  for (std::size_t i = 0; i < kFieldCount; ++i)
    if (window == h_.fields[i]) return fieldStates_[i].kind != FieldKind::kCombo;
  return false;
}

bool Win32StudioWindow::askYesNo(const std::string& question, const std::string& yes) {
  // A message box's buttons have fixed names: the question ends by saying
  // what Yes does.
  return MessageBoxW(h_.main, toWide(question + "\n\nYes: " + yes + ".").c_str(), kTitle,
                     MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2) == IDYES;
}

StudioUi::SaveChoice Win32StudioWindow::askSaveChanges(const std::string& message) {
  switch (MessageBoxW(h_.main, toWide(message).c_str(), kTitle,
                      MB_ICONWARNING | MB_YESNOCANCEL | MB_DEFBUTTON1)) {
    case IDYES:
      return SaveChoice::kSave;
    case IDNO:
      return SaveChoice::kDiscard;
    default:
      return SaveChoice::kCancel;
  }
}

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

void Win32StudioWindow::showError(const std::string& message) {
  MessageBoxW(h_.main, toWide(message).c_str(), kTitle, MB_ICONERROR | MB_OK);
}

void Win32StudioWindow::showInformation(const std::string& title, const std::string& message) {
  MessageBoxW(h_.main, toWide(message).c_str(), toWide(title).c_str(), MB_ICONINFORMATION | MB_OK);
}

// --- the colour picker and the report: windows of this back end's own,
// laid out at the window's DPI, run modally like the progress window ---

void Win32StudioWindow::createDialog(const std::string& title, int width, int height) {
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  RECT rect{0, 0, scaled(width), scaled(height)};
  AdjustWindowRectEx(&rect, style, FALSE, WS_EX_DLGMODALFRAME);
  RECT owner{};
  GetWindowRect(h_.main, &owner);
  const int outerWidth = rect.right - rect.left;
  const int outerHeight = rect.bottom - rect.top;
  dialog_ = Dialog{false, false, 0, dialog_.swatch, dialog_.fixedFont, 0};
  h_.dialog = CreateWindowExW(WS_EX_DLGMODALFRAME, kDialogClass, toWide(title).c_str(), style,
                              owner.left + (owner.right - owner.left - outerWidth) / 2,
                              owner.top + (owner.bottom - owner.top - outerHeight) / 2, outerWidth,
                              outerHeight, h_.main, nullptr, instance(), this);
  if (!h_.dialog) throwSystemError("CreateWindowEx");
}

HWND Win32StudioWindow::dialogChild(const wchar_t* windowClass, const std::wstring& text,
                                    DWORD style, int id, int x, int y, int width, int height,
                                    DWORD exStyle) {
  const HWND control =
      CreateWindowExW(exStyle, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | style, scaled(x),
                      scaled(y), scaled(width), scaled(height), h_.dialog,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance(), nullptr);
  if (!control) throwSystemError("CreateWindowEx");
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  return control;
}

bool Win32StudioWindow::runDialog(HWND focus) {
  EnableWindow(h_.main, FALSE);
  ShowWindow(h_.dialog, SW_SHOW);
  SetFocus(focus);
  MSG message{};
  bool quit = false;
  while (!dialog_.done && h_.dialog) {
    if (GetMessageW(&message, nullptr, 0, 0) <= 0) {
      quit = true;  // for the main loop, after the dialog
      break;
    }
    if (!IsDialogMessageW(h_.dialog, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  EnableWindow(h_.main, TRUE);
  if (h_.dialog) DestroyWindow(h_.dialog);
  SetActiveWindow(h_.main);
  SetFocus(h_.view);
  if (quit) PostQuitMessage(static_cast<int>(message.wParam));
  return dialog_.accepted && !quit;
}

void Win32StudioWindow::showReport(const std::string& title, const std::string& text) {
  if (!h_.main) return;
  // A fixed-width face (the mapper finds one where Consolas is missing).
  if (dialog_.fixedFont) DeleteObject(dialog_.fixedFont);
  dialog_.fixedFont =
      CreateFontW(-MulDiv(9, static_cast<int>(dpi_), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                  DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                  FIXED_PITCH | FF_MODERN, L"Consolas");
  std::wstring shown;  // the edit control's lines end in CR LF
  std::size_t lines = 1;
  int widest = 0;
  std::wstring line;
  for (const wchar_t c : toWide(text) + L"\n") {
    if (c != L'\n') {
      line += c;
      continue;
    }
    widest = std::max(widest, textWidth(h_.main, dialog_.fixedFont, line));
    shown += line + L"\r\n";
    line.clear();
    ++lines;
  }
  shown.resize(shown.size() - 2);
  // As wide as the longest line and as tall as the lines, up to a size a
  // screen holds; beyond that it scrolls.
  const int lineHeight = MulDiv(14, static_cast<int>(dpi_), 96);
  const int width = std::clamp(MulDiv(widest, 96, static_cast<int>(dpi_)) + 44, 320, 960);
  const int height = std::clamp(
      MulDiv(static_cast<int>(lines) * lineHeight, 96, static_cast<int>(dpi_)) + 30, 120, 520);
  createDialog(title, width + 24, height + 56);
  const HWND body = dialogChild(L"EDIT", shown,
                                WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY |
                                    ES_AUTOHSCROLL | ES_AUTOVSCROLL,
                                kReportTextId, 12, 12, width, height, WS_EX_CLIENTEDGE);
  SendMessageW(body, WM_SETFONT, reinterpret_cast<WPARAM>(dialog_.fixedFont), FALSE);
  const HWND ok = dialogChild(L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK,
                              width + 12 - 84, height + 22, 84, 26);
  runDialog(ok);
}

std::optional<std::uint16_t> Win32StudioWindow::askColour(const std::string& prompt,
                                                          std::uint16_t colour) {
  if (!h_.main) return std::nullopt;
  createDialog("Edit colour", 440, 234);
  dialog_.word = colour;
  dialogChild(L"STATIC", toWide(prompt), SS_LEFT | SS_NOPREFIX, -1, 12, 10, 416, 36);
  const wchar_t* const labels[] = {L"&Red (0-31)", L"&Green (0-31)", L"&Blue (0-31)"};
  for (int i = 0; i < 3; ++i) {
    const int y = 54 + 28 * i;
    const int id = kColourRedId + 2 * i;
    dialogChild(L"STATIC", labels[i], SS_LEFT | SS_CENTERIMAGE, -1, 12, y, 112, 22);
    const HWND edit = dialogChild(L"EDIT", L"", WS_TABSTOP | ES_NUMBER | ES_AUTOHSCROLL, id, 130, y,
                                  80, 22, WS_EX_CLIENTEDGE);
    const HWND spin = dialogChild(
        UPDOWN_CLASSW, L"", UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS,
        id + 1, 0, 0, 0, 0);
    SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
    SendMessageW(spin, UDM_SETRANGE32, 0, static_cast<LPARAM>(kMaxChannel));
  }
  dialogChild(L"STATIC", L"Stored &word (hex)", SS_LEFT | SS_CENTERIMAGE, -1, 12, 138, 112, 22);
  dialogChild(L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, kColourWordId, 130, 138, 80, 22,
              WS_EX_CLIENTEDGE);
  SendDlgItemMessageW(h_.dialog, kColourWordId, EM_LIMITTEXT, 8, 0);
  dialogChild(L"STATIC", L"Bytes in the image", SS_LEFT | SS_CENTERIMAGE, -1, 12, 166, 112, 22);
  dialogChild(L"STATIC", L"", SS_LEFT | SS_CENTERIMAGE, kColourBytesId, 130, 166, 80, 22);
  dialogChild(L"STATIC", L"", SS_LEFT, kColourSwatchId, 240, 54, 188, 134, WS_EX_CLIENTEDGE);
  dialogChild(L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, 250, 198, 84, 26);
  dialogChild(L"BUTTON", L"Cancel", WS_TABSTOP, IDCANCEL, 344, 198, 84, 26);
  showColour(true, true);
  const HWND red = GetDlgItem(h_.dialog, kColourRedId);
  SendMessageW(red, EM_SETSEL, 0, -1);
  if (!runDialog(red)) return std::nullopt;
  return dialog_.word;
}

// Shows the picker's word in the channels (when `channels`), the word's
// field (when `word`), the bytes and the swatch.
void Win32StudioWindow::showColour(bool channels, bool word) {
  ++dialog_.quiet;
  const ColourChannels c = channelsOf(dialog_.word);
  if (channels) {
    SetDlgItemInt(h_.dialog, kColourRedId, c.red, FALSE);
    SetDlgItemInt(h_.dialog, kColourGreenId, c.green, FALSE);
    SetDlgItemInt(h_.dialog, kColourBlueId, c.blue, FALSE);
  }
  if (word)
    SetDlgItemTextW(h_.dialog, kColourWordId, toWide(formatColourWord(dialog_.word)).c_str());
  SetDlgItemTextW(h_.dialog, kColourBytesId, toWide(colourBytesText(dialog_.word)).c_str());
  const Rgb rgb = swatchColour(dialog_.word);
  if (dialog_.swatch) DeleteObject(dialog_.swatch);
  dialog_.swatch = CreateSolidBrush(RGB(rgb.r, rgb.g, rgb.b));
  InvalidateRect(GetDlgItem(h_.dialog, kColourSwatchId), nullptr, TRUE);
  EnableWindow(GetDlgItem(h_.dialog, IDOK), TRUE);
  --dialog_.quiet;
}

LRESULT Win32StudioWindow::onDialogMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND window = h_.dialog;
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id == IDOK || id == IDCANCEL) {
        if (id == IDOK && !IsWindowEnabled(GetDlgItem(window, IDOK))) return 0;
        dialog_.accepted = id == IDOK;
        dialog_.done = true;
        return 0;
      }
      if (HIWORD(wParam) != EN_CHANGE || dialog_.quiet > 0) return 0;
      if (id == kColourRedId || id == kColourGreenId || id == kColourBlueId) {
        const auto channel = [&](int channelId) {
          BOOL ok = FALSE;
          const UINT value = GetDlgItemInt(window, channelId, &ok, FALSE);
          return ok ? std::min<unsigned>(value, kMaxChannel) : 0u;
        };
        dialog_.word = withChannels(
            dialog_.word, {channel(kColourRedId), channel(kColourGreenId), channel(kColourBlueId)});
        showColour(false, true);
      } else if (id == kColourWordId) {
        const std::optional<std::uint16_t> typed =
            parseColourWord(toUtf8(windowTextW(GetDlgItem(window, kColourWordId))));
        if (!typed) {
          EnableWindow(GetDlgItem(window, IDOK), FALSE);  // not a word yet
          return 0;
        }
        dialog_.word = *typed;
        showColour(true, false);
      }
      return 0;
    }
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) == GetDlgItem(window, kColourSwatchId) && dialog_.swatch)
        return reinterpret_cast<LRESULT>(dialog_.swatch);
      break;
    case WM_CLOSE:
      dialog_.done = true;
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      h_.dialog = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

std::optional<std::string> Win32StudioWindow::askFile(bool save, const std::string& title,
                                                      const std::string& suggestedPath,
                                                      const std::vector<FileFilter>& filters) {
  // The wide form, so that any file name comes back whole. An opened name
  // need not exist (opening says why it cannot be read).
  std::vector<wchar_t> file(32768, L'\0');
  const std::wstring start = toWide(suggestedPath);
  start.copy(file.data(), std::min(start.size(), file.size() - 1));
  const std::wstring wideTitle = toWide(title);
  const std::wstring filter = filterString(filters);
  const std::wstring extension = defaultExtension(filters);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = h_.main;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrTitle = wideTitle.empty() ? nullptr : wideTitle.c_str();
  dialog.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR | OFN_EXPLORER;
  if (save) {
    dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    dialog.Flags |= OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
  }
  if (!(save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog))) {
    const DWORD error = CommDlgExtendedError();
    if (error != 0)
      showError(std::string(save ? "The file-save" : "The file-open") + " dialog failed (error " +
                std::to_string(error) + ").");
    return std::nullopt;
  }
  return toUtf8(std::wstring(file.data()));
}

std::optional<std::string> Win32StudioWindow::askOpenFile(const std::string& title,
                                                          const std::vector<FileFilter>& filters) {
  return askFile(false, title, {}, filters);
}

std::optional<std::string> Win32StudioWindow::askSaveFile(const std::string& title,
                                                          const std::string& suggestedPath,
                                                          const std::vector<FileFilter>& filters) {
  return askFile(true, title, suggestedPath, filters);
}

std::optional<std::string> Win32StudioWindow::askFolder(const std::string& title,
                                                        const std::string& suggestedPath) {
  IFileOpenDialog* dialog = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&dialog)))) {
    showError("The folder dialog is not available.");
    return std::nullopt;
  }
  std::optional<std::string> chosen;
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR);
  if (!title.empty()) dialog->SetTitle(toWide(title).c_str());
  if (!suggestedPath.empty()) {
    IShellItem* folder = nullptr;
    if (SUCCEEDED(SHCreateItemFromParsingName(toWide(suggestedPath).c_str(), nullptr,
                                              IID_PPV_ARGS(&folder)))) {
      dialog->SetFolder(folder);
      folder->Release();
    }
  }
  if (SUCCEEDED(dialog->Show(h_.main))) {
    IShellItem* result = nullptr;
    if (SUCCEEDED(dialog->GetResult(&result))) {
      PWSTR path = nullptr;
      if (SUCCEEDED(result->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path) {
        chosen = toUtf8(path);
        CoTaskMemFree(path);
      }
      result->Release();
    }
  }
  dialog->Release();
  return chosen;
}

bool Win32StudioWindow::showProgress(const Progress& progress) {
  if (!h_.progressWindow && h_.main) {
    // A small window over the main one, which takes no input meanwhile.
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    RECT rect{0, 0, scaled(380), scaled(110)};
    AdjustWindowRectEx(&rect, style, FALSE, WS_EX_DLGMODALFRAME);
    RECT owner{};
    GetWindowRect(h_.main, &owner);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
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
    const auto total = static_cast<LPARAM>(std::min<std::size_t>(progress.total, 0x7FFFFFFF));
    SendMessageW(h_.progressBar, PBM_SETRANGE32, 0, total > 0 ? total : 1);
    SendMessageW(h_.progressBar, PBM_SETPOS,
                 static_cast<WPARAM>(std::min<std::size_t>(progress.done, 0x7FFFFFFF)), 0);
    UpdateWindow(h_.progressWindow);
  }
  // What is waiting: paints, the Cancel button, Escape.
  MSG message{};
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
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      h_.progressWindow = h_.progressBar = h_.progressText = h_.progressCancel = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void Win32StudioWindow::hideProgress() {
  if (!h_.progressWindow) return;
  if (h_.main) EnableWindow(h_.main, TRUE);
  DestroyWindow(h_.progressWindow);
  if (h_.main) {
    SetActiveWindow(h_.main);
    SetFocus(h_.view);
  }
}

void Win32StudioWindow::close() {
  if (h_.main) DestroyWindow(h_.main);
}

}  // namespace rxk::studio::win32

namespace rxk::studio {

std::unique_ptr<StudioWindow> createStudioWindow(int&, char**) {
  return std::make_unique<win32::Win32StudioWindow>();
}

}  // namespace rxk::studio
