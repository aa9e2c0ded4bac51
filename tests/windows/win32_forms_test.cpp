// The Win32 back end of the window layer, in process: what the system's
// windows of TForm1 are made of. Needs a display (under Wine, an X server).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Unit1.h"
#include "app/platform/win32/win32_forms_impl.h"

namespace {

using rxk::platform::TButton;

LONG_PTR styleOf(HWND window) {
  return GetWindowLongPtrA(window, GWL_STYLE);
}

bool has(LONG_PTR style, LONG_PTR bits) {
  return (style & bits) == bits;
}

RECT boundsInClient(HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

TEST(Win32Form, IsPlacedAndSizedAsDesignedWithItsIcon) {
  TForm1 form;
  const HWND window = form.impl().window;
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(form.Caption(), "RXK");
  EXPECT_EQ(form.ClientWidth(), 257);
  EXPECT_EQ(form.ClientHeight(), 201);
  RECT outer{};
  GetWindowRect(window, &outer);
  EXPECT_EQ(outer.left, 277);
  EXPECT_EQ(outer.top, 215);
  EXPECT_TRUE(has(styleOf(window), WS_OVERLAPPEDWINDOW)) << "a sizable frame";
  // The icon from the program's resources, large and small.
  EXPECT_NE(SendMessageA(window, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(SendMessageA(window, WM_GETICON, ICON_SMALL, 0), 0);
}

TEST(Win32Form, ControlsAreTheSystemsWithTheDesignedSettings) {
  TForm1 form;
  const HWND memo = form.Memo1.impl().edit;
  const HWND load = form.Button1.impl().button;
  const HWND unpack = form.Button2.impl().button;
  char name[32] = {};
  GetClassNameA(memo, name, sizeof name);
  EXPECT_STREQ(name, "Edit");
  GetClassNameA(load, name, sizeof name);
  EXPECT_STREQ(name, "Button");

  const LONG_PTR memoStyle = styleOf(memo);
  EXPECT_TRUE(has(memoStyle, ES_MULTILINE | WS_VSCROLL | WS_TABSTOP));
  // Word wrap: no horizontal scrolling of any kind.
  EXPECT_FALSE(memoStyle & WS_HSCROLL);
  EXPECT_FALSE(memoStyle & ES_AUTOHSCROLL);
  EXPECT_FALSE(memoStyle & ES_READONLY);

  const struct {
    HWND control;
    RECT bounds;
    const char* caption;
    bool enabled;
  } controls[] = {
      {memo, {0, 0, 153, 201}, "", true},
      {load, {160, 8, 257, 33}, "Load ROM", true},
      {unpack, {160, 48, 257, 73}, "Unpack", false},
  };
  for (const auto& c : controls) {
    const RECT got = boundsInClient(c.control);
    EXPECT_EQ(got.left, c.bounds.left) << c.caption;
    EXPECT_EQ(got.top, c.bounds.top) << c.caption;
    EXPECT_EQ(got.right, c.bounds.right) << c.caption;
    EXPECT_EQ(got.bottom, c.bounds.bottom) << c.caption;
    EXPECT_EQ(IsWindowEnabled(c.control) != 0, c.enabled) << c.caption;
    char text[64] = {};
    GetWindowTextA(c.control, text, sizeof text);
    EXPECT_STREQ(text, c.caption);
    // The designed font: 11 pixels high (8 points at 96 dpi).
    const auto font = reinterpret_cast<HFONT>(SendMessageA(c.control, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr) << c.caption;
    LOGFONTA logFont{};
    ASSERT_NE(GetObjectA(font, sizeof logFont, &logFont), 0);
    EXPECT_EQ(logFont.lfHeight, -11);
    EXPECT_STREQ(logFont.lfFaceName, "MS Sans Serif");
  }
  EXPECT_EQ(form.Button1.Caption(), "Load ROM");
  EXPECT_FALSE(form.Button2.Enabled());
}

TEST(Win32Form, TabOrderIsTheChildrensOrder) {
  TForm1 form;
  const HWND window = form.impl().window;
  form.Button2.SetEnabled(true);
  // The order IsDialogMessage tabs in: memo, Load ROM, Unpack, and round.
  const HWND memo = form.Memo1.impl().edit;
  EXPECT_EQ(GetNextDlgTabItem(window, nullptr, FALSE), memo);
  EXPECT_EQ(GetNextDlgTabItem(window, memo, FALSE), form.Button1.impl().button);
  EXPECT_EQ(GetNextDlgTabItem(window, form.Button1.impl().button, FALSE),
            form.Button2.impl().button);
  EXPECT_EQ(GetNextDlgTabItem(window, form.Button2.impl().button, FALSE), memo);
  // A disabled button is passed over.
  form.Button2.SetEnabled(false);
  EXPECT_EQ(GetNextDlgTabItem(window, form.Button1.impl().button, FALSE), memo);
}

TEST(Win32Form, TheLogAppendsLinesAndKeepsTypedText) {
  TForm1 form;
  EXPECT_TRUE(form.Memo1.Lines().empty());
  const std::string long_line(300, 'x');  // wraps on screen, stays one line
  form.Memo1.AppendLine("\"ROM Loaded\"");
  form.Memo1.AppendLine(long_line);
  form.Memo1.AppendLine("");
  form.Memo1.AppendLine("\"Done!\"");
  EXPECT_EQ(form.Memo1.Lines(),
            (std::vector<std::string>{"\"ROM Loaded\"", long_line, "", "\"Done!\""}));
  // What the user types stays; the next line goes after it.
  const HWND memo = form.Memo1.impl().edit;
  SendMessageA(memo, EM_SETSEL, 0, 0);
  SendMessageA(memo, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("typed "));
  form.Memo1.AppendLine("last");
  const std::vector<std::string> lines = form.Memo1.Lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines.front(), "typed \"ROM Loaded\"");
  EXPECT_EQ(lines.back(), "last");
  // Much more than an EDIT's default limit of text.
  for (int i = 0; i < 2000; ++i) form.Memo1.AppendLine(std::string(40, 'a'));
  EXPECT_EQ(form.Memo1.Lines().size(), 2005u);
}

TEST(Win32Form, ClickRunsTheHandlerOnlyWhenEnabled) {
  TForm1 form;
  int clicks = 0;
  form.Button2.OnClick = [&] { ++clicks; };
  form.Button2.Click();
  EXPECT_EQ(clicks, 0) << "disabled";
  form.Button2.SetEnabled(true);
  form.Button2.Click();
  EXPECT_EQ(clicks, 1);
  // The system's click message reaches the same handler.
  SendMessageA(form.Button2.impl().button, BM_CLICK, 0, 0);
  EXPECT_EQ(clicks, 2);
}

TEST(Win32Form, WhileAHandlerRunsMessagesAreHandledClicksStartNothingAndACloseWaits) {
  TForm1 form;
  form.Show();
  form.Button2.SetEnabled(true);
  int inner = 0;
  bool painted = false;
  bool visibleAfterClose = false;
  form.Button2.OnClick = [&] { ++inner; };
  form.Button1.OnClick = [&] {
    // Messages posted now reach their windows only through ProcessMessages.
    PostMessageA(form.Button2.impl().button, BM_CLICK, 0, 0);
    PostMessageA(form.impl().window, WM_CLOSE, 0, 0);
    InvalidateRect(form.Memo1.impl().edit, nullptr, TRUE);
    rxk::platform::Application->ProcessMessages();
    RECT update{};
    painted = GetUpdateRect(form.Memo1.impl().edit, &update, FALSE) == 0;
    visibleAfterClose = form.Visible();
  };
  form.Button1.Click();
  EXPECT_EQ(inner, 0) << "a click while a handler ran";
  EXPECT_TRUE(painted);
  EXPECT_TRUE(visibleAfterClose);
  EXPECT_FALSE(form.Visible()) << "the close is carried out after the handler";
  EXPECT_EQ(form.impl().window, nullptr);
}

TEST(Win32Form, TitleIsTheProgramsFileName) {
  // This program is rxk_win32_forms_tests.exe.
  EXPECT_EQ(rxk::platform::Application->Title(), "rxk_win32_forms_tests");
}

}  // namespace
