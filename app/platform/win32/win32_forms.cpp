// The window layer on the Win32 API: the Windows back end of forms.h.
//
// The form is a top-level window of a class of its own; its controls are the
// system's EDIT and BUTTON windows. One window procedure serves every form and
// finds its TForm through GWLP_USERDATA (a button's TButton likewise). The
// message loop runs IsDialogMessage for the form, so Tab and Shift+Tab move
// between the controls in tab order and Space clicks the focused button.
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/platform/form_rules.h"
#include "app/platform/forms.h"
#include "app/platform/win32/win32_forms_impl.h"
#include "app/platform/win32/win32_text.h"

namespace rxk::platform {
namespace {

constexpr const char* kFormClass = "RxkForm";

std::string windowTextA(HWND window) {
  const int length = GetWindowTextLengthA(window);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const int got = GetWindowTextA(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return text;
}

[[noreturn]] void throwSystemError(const char* what) {
  throw std::runtime_error(std::string(what) + " failed (error " + std::to_string(GetLastError()) +
                           ")");
}

HINSTANCE instance() {
  return GetModuleHandleA(nullptr);
}

// The outer size of a window whose client area is width x height.
SIZE outerSize(DWORD style, DWORD exStyle, int width, int height) {
  RECT rect{0, 0, width, height};
  AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// Control identifiers start above the dialog codes (IDOK is 1), so that Enter
// on a control that doesn't want it clicks nothing.
int nextControlId() {
  static int id = 100;
  return id++;
}

HWND createControl(TForm& owner, const char* windowClass, const std::string& text, DWORD style,
                   DWORD exStyle, const TBounds& b) {
  const HWND control = CreateWindowExA(
      exStyle, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | style, b.left, b.top, b.width,
      b.height, owner.impl().window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(nextControlId())),
      instance(), nullptr);
  if (!control) throwSystemError("CreateWindowEx");
  SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(owner.impl().font), FALSE);
  return control;
}

bool classIs(HWND window, const char* name) {
  char actual[32] = {};
  GetClassNameA(window, actual, sizeof actual);
  return lstrcmpiA(actual, name) == 0;
}

// Runs a button's click handler. Nothing may leave a window procedure: an
// error that is not a std::exception still gets its box.
void runClick(const TButton& button) {
  const TNotifyEvent handler = button.OnClick;  // the handler may set OnClick anew
  try {
    Application->RunHandler(handler);
  } catch (...) {
    MessageBoxA(nullptr, "Unexpected error.", Application->Title().c_str(), MB_ICONERROR | MB_OK);
  }
}

// The control that takes the focus when the form gets it: the one that had it
// last, or the first in tab order.
void focusControl(HWND form, TForm::Impl& impl) {
  HWND target =
      impl.focus && IsWindow(impl.focus) && IsChild(form, impl.focus) && IsWindowEnabled(impl.focus)
          ? impl.focus
          : GetNextDlgTabItem(form, nullptr, FALSE);
  if (target) SetFocus(target);
}

LRESULT CALLBACK formProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (!form) return DefWindowProcA(window, message, wParam, lParam);
  TForm::Impl& impl = form->impl();
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) {
        const HWND control =
            lParam != 0 ? reinterpret_cast<HWND>(lParam) : GetDlgItem(window, LOWORD(wParam));
        const auto* button =
            control ? reinterpret_cast<const TButton*>(GetWindowLongPtrA(control, GWLP_USERDATA))
                    : nullptr;
        if (button && IsChild(window, control)) {
          runClick(*button);
          return 0;
        }
      }
      break;
    case DM_GETDEFID: {
      // Asked by IsDialogMessage for Enter: the focused button, so that Enter
      // clicks it as Space does.
      const HWND focus = GetFocus();
      if (focus && IsChild(window, focus) && IsWindowEnabled(focus) &&
          GetWindowLongPtrA(focus, GWLP_USERDATA) != 0 && classIs(focus, "Button"))
        return MAKELRESULT(GetDlgCtrlID(focus), DC_HASDEFID);
      return 0;
    }
    case WM_NEXTDLGCTL: {
      // Sent by IsDialogMessage and by a multi-line EDIT for Tab and
      // Shift+Tab: the form does what a dialog does.
      HWND target = nullptr;
      if (LOWORD(lParam) != 0) {
        target = reinterpret_cast<HWND>(wParam);
      } else {
        HWND focus = GetFocus();
        if (!focus || !IsChild(window, focus)) focus = nullptr;
        target = GetNextDlgTabItem(window, focus, wParam != 0);
      }
      if (target) SetFocus(target);
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (focus && IsChild(window, focus)) impl.focus = focus;
      } else {
        focusControl(window, impl);
      }
      return 0;
    case WM_SETFOCUS:
      focusControl(window, impl);
      return 0;
    case WM_CLOSE:
      if (!form->closeWaitsForHandler()) DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      if (form == Application->MainForm()) PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      impl.window = nullptr;
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void registerFormClass() {
  static const ATOM atom = [] {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = formProc;
    windowClass.hInstance = instance();
    windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = kFormClass;
    return RegisterClassExA(&windowClass);
  }();
  if (atom == 0) throwSystemError("RegisterClassEx");
}

HICON loadIcon(const std::string& name, int sizeMetric) {
  const int size = GetSystemMetrics(sizeMetric);
  return static_cast<HICON>(LoadImageA(instance(), name.c_str(), IMAGE_ICON, size, size, 0));
}

}  // namespace

// --- TForm ---

void TForm::Impl::addToTabOrder(int order, HWND control) {
  auto at = tabOrder.begin();
  while (at != tabOrder.end() && at->first <= order) ++at;
  tabOrder.insert(at, {order, control});
  // IsDialogMessage tabs through the children in their z-order.
  HWND after = HWND_TOP;
  for (const auto& entry : tabOrder) {
    SetWindowPos(entry.second, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    after = entry.second;
  }
}

void TForm::Impl::removeFromTabOrder(HWND control) {
  std::erase_if(tabOrder, [control](const auto& entry) { return entry.second == control; });
  if (focus == control) focus = nullptr;
}

TForm::TForm(const TFormSettings& settings)
    : name_(settings.name), autoSize_(settings.autoSize), impl_(std::make_unique<Impl>()) {
  registerFormClass();
  Impl& impl = *impl_;
  switch (settings.borderStyle) {
    case TFormBorderStyle::Sizeable:
      impl.style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
      break;
  }
  switch (settings.color) {
    case TFormColor::ButtonFace:
      break;  // the window class's background
  }
  impl.font = CreateFontA(settings.font.height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                          DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                          DEFAULT_PITCH | FF_SWISS, settings.font.name.c_str());
  const SIZE outer =
      outerSize(impl.style, impl.exStyle, settings.clientWidth, settings.clientHeight);
  impl.window =
      CreateWindowExA(impl.exStyle, kFormClass, settings.caption.c_str(), impl.style, settings.left,
                      settings.top, outer.cx, outer.cy, nullptr, nullptr, instance(), this);
  if (!impl.window) throwSystemError("CreateWindowEx");
  if (!settings.icon.empty()) {
    impl.bigIcon = loadIcon(settings.icon, SM_CXICON);
    impl.smallIcon = loadIcon(settings.icon, SM_CXSMICON);
    if (impl.bigIcon)
      SendMessageA(impl.window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(impl.bigIcon));
    if (impl.smallIcon)
      SendMessageA(impl.window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(impl.smallIcon));
  }
}

TForm::~TForm() {
  forgetWaitingClose();
  if (impl_->window) {
    SetWindowLongPtrA(impl_->window, GWLP_USERDATA, 0);  // no messages reach this form now
    DestroyWindow(impl_->window);
  }
  if (impl_->font) DeleteObject(impl_->font);
  if (impl_->bigIcon) DestroyIcon(impl_->bigIcon);
  if (impl_->smallIcon) DestroyIcon(impl_->smallIcon);
}

std::string TForm::Caption() const {
  return impl_->window ? windowTextA(impl_->window) : std::string();
}

int TForm::ClientWidth() const {
  RECT rect{};
  if (impl_->window) GetClientRect(impl_->window, &rect);
  return rect.right - rect.left;
}

int TForm::ClientHeight() const {
  RECT rect{};
  if (impl_->window) GetClientRect(impl_->window, &rect);
  return rect.bottom - rect.top;
}

void TForm::Show() {
  if (!impl_->window) return;
  ShowWindow(impl_->window, SW_SHOWNORMAL);
  UpdateWindow(impl_->window);
}

bool TForm::Visible() const {
  return impl_->window && IsWindowVisible(impl_->window);
}

void TForm::Close() {
  if (impl_->window) SendMessageA(impl_->window, WM_CLOSE, 0, 0);
}

void TForm::setClientSize(int width, int height) {
  if (!impl_->window) return;
  const SIZE outer = outerSize(impl_->style, impl_->exStyle, width, height);
  SetWindowPos(impl_->window, nullptr, 0, 0, outer.cx, outer.cy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// --- TMemo ---

TMemo::TMemo(TForm& owner, const TMemoSettings& settings)
    : TControl(owner, settings.name, settings.bounds, settings.tabOrder),
      impl_(std::make_unique<Impl>()) {
  DWORD style = WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
  if (settings.scrollBars == TScrollStyle::Vertical || settings.scrollBars == TScrollStyle::Both)
    style |= WS_VSCROLL;
  if (settings.scrollBars == TScrollStyle::Horizontal || settings.scrollBars == TScrollStyle::Both)
    style |= WS_HSCROLL;
  // Without ES_AUTOHSCROLL (and a horizontal scroll bar) long lines wrap.
  if (!settings.wordWrap) style |= ES_AUTOHSCROLL;
  if (settings.readOnly) style |= ES_READONLY;
  impl_->edit = createControl(owner, "EDIT", "", style, WS_EX_CLIENTEDGE, settings.bounds);
  SendMessageA(impl_->edit, EM_SETLIMITTEXT, 0, 0);  // the log grows for the whole run
  owner.impl().addToTabOrder(settings.tabOrder, impl_->edit);
}

TMemo::~TMemo() {
  Owner().impl().removeFromTabOrder(impl_->edit);
  if (Owner().impl().window) DestroyWindow(impl_->edit);
}

void TMemo::AppendLine(const std::string& line) {
  const int length = GetWindowTextLengthW(impl_->edit);
  const std::wstring text = (length > 0 ? L"\r\n" : L"") + toWide(line);
  SendMessageW(impl_->edit, EM_SETSEL, static_cast<WPARAM>(length), length);
  SendMessageW(impl_->edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

std::vector<std::string> TMemo::Lines() const {
  const std::string text = toUtf8(windowTextW(impl_->edit));
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::size_t stop = end;
    if (stop > start && text[stop - 1] == '\r') --stop;
    lines.push_back(text.substr(start, stop - start));
    start = end + 1;  // a last line break starts no line
  }
  return lines;
}

// --- TButton ---

TButton::TButton(TForm& owner, const TButtonSettings& settings)
    : TControl(owner, settings.name, settings.bounds, settings.tabOrder),
      impl_(std::make_unique<Impl>()) {
  const DWORD style = WS_TABSTOP | BS_PUSHBUTTON | (settings.enabled ? 0 : WS_DISABLED);
  impl_->button = createControl(owner, "BUTTON", settings.caption, style, 0, settings.bounds);
  SetWindowLongPtrA(impl_->button, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  owner.impl().addToTabOrder(settings.tabOrder, impl_->button);
}

TButton::~TButton() {
  Owner().impl().removeFromTabOrder(impl_->button);
  if (Owner().impl().window) {
    SetWindowLongPtrA(impl_->button, GWLP_USERDATA, 0);
    DestroyWindow(impl_->button);
  }
}

std::string TButton::Caption() const {
  return windowTextA(impl_->button);
}

bool TButton::Enabled() const {
  return IsWindowEnabled(impl_->button) != 0;
}

void TButton::SetEnabled(bool enabled) {
  EnableWindow(impl_->button, enabled ? TRUE : FALSE);
}

void TButton::Click() {
  if (Enabled()) runClick(*this);
}

// --- TOpenDialog ---

TOpenDialog::TOpenDialog(TForm& owner, const TOpenDialogSettings& settings)
    : owner_(owner), settings_(settings) {}

TOpenDialog::~TOpenDialog() = default;

bool TOpenDialog::Execute() {
  // The system's dialog with its defaults: no filter, title, default
  // extension or initial folder; the read-only box hidden; resizable. The
  // chosen file and its folder need not exist, and choosing one makes its
  // folder the process's current one. Its wide form, so that any file name
  // comes back whole.
  std::vector<wchar_t> file(32768, L'\0');
  const std::wstring start = toWide(fileName_);
  start.copy(file.data(), std::min(start.size(), file.size() - 1));
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner_.impl().window;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING;
  if (!GetOpenFileNameW(&dialog)) {
    const DWORD error = CommDlgExtendedError();
    if (error == 0) return false;  // cancelled
    throw std::runtime_error("The file-open dialog failed (error " + std::to_string(error) + ")");
  }
  fileName_ = toUtf8(std::wstring(file.data()));
  return true;
}

// --- TApplication ---

TApplication::TApplication() : impl_(std::make_unique<Impl>()) {}

TApplication::~TApplication() = default;

void TApplication::Initialize() {
  impl_->instance = instance();
}

namespace {

// One message of the loop, with keyboard navigation for the form it is for.
void dispatchMessage(MSG& message, const std::vector<std::unique_ptr<TForm>>& forms) {
  const HWND root = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
  for (const auto& form : forms) {
    if (root && form->impl().window == root) {
      if (IsDialogMessageA(root, &message)) return;
      break;
    }
  }
  TranslateMessage(&message);
  DispatchMessageA(&message);
}

}  // namespace

void TApplication::Run() {
  if (mainForm_ && mainForm_->impl().window) {
    mainForm_->Show();
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) dispatchMessage(message, forms_);
  }
  mainForm_ = nullptr;
  forms_.clear();
}

void TApplication::ProcessMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));  // for Run's loop
      return;
    }
    dispatchMessage(message, forms_);
  }
}

std::string TApplication::Title() const {
  std::vector<wchar_t> path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  return applicationTitle(toUtf8(std::wstring(path.data(), length < path.size() ? length : 0)));
}

void TApplication::ShowException(const std::exception& error) {
  HWND owner = GetActiveWindow();
  if (!owner && mainForm_) owner = mainForm_->impl().window;
  MessageBoxW(owner, toWide(errorBoxText(error.what())).c_str(), toWide(Title()).c_str(),
              MB_ICONERROR | MB_OK);
}

namespace {
TApplication theApplication;
}  // namespace

TApplication* const Application = &theApplication;

}  // namespace rxk::platform
