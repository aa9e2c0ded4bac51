// The Win32 back end's side of the window layer: what each class of forms.h
// holds here. Only the back end and its tests include this header.
#pragma once

#include <windows.h>
// After windows.h, which it needs:
#include <commdlg.h>

#include <utility>
#include <vector>

#include "app/platform/forms.h"

namespace rxk::platform {

struct TApplication::Impl {
  HINSTANCE instance = nullptr;
};

struct TForm::Impl {
  HWND window = nullptr;  // null once the system has destroyed it
  HFONT font = nullptr;   // the designed font, for the controls
  HICON bigIcon = nullptr;
  HICON smallIcon = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND focus = nullptr;  // the control that had the focus when the form was deactivated
  // Focusable controls by tab order; equal orders keep their creation order.
  std::vector<std::pair<int, HWND>> tabOrder;

  void addToTabOrder(int order, HWND control);
  void removeFromTabOrder(HWND control);
};

struct TMemo::Impl {
  HWND edit = nullptr;  // an EDIT child of the form's window
};

struct TButton::Impl {
  HWND button = nullptr;  // a BUTTON child of the form's window
};

}  // namespace rxk::platform
