// Editing in the studio's Win32 window, in process, with the real presenter
// on an image built here: the tools' menu entries, the shortcuts, the mouse
// held by the view while a button is down, and the question before unsaved
// edits go. Needs a display (under Wine, an X server).
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/studio/win32/win32_studio_window.h"
#include "studio/studio_presenter.h"
#include "tests/rom_builder.h"

namespace {

using namespace rxk::studio;
using rxk::studio::win32::kCommandIdBase;
using rxk::studio::win32::Win32StudioWindow;
using rxk::test::Bytes;
using rxk::test::literalBlock;
using rxk::test::RomBuilder;
using rxk::test::TempDir;

void pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

std::wstring titleOf(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}

// The answer the next question box gets, pressed by a timer of the modal
// loop; the box's text is kept.
int gAnswer = IDCANCEL;
std::wstring gAsked;
std::vector<std::string> gBoxes;  // every box's text, in order
BOOL CALLBACK answerBox(HWND window, LPARAM) {
  wchar_t name[16] = {};
  GetClassNameW(window, name, 16);
  if (std::wstring(name) != L"#32770" || !IsWindowVisible(window)) return TRUE;
  wchar_t text[512] = {};
  GetDlgItemTextW(window, 0xFFFF, text, 512);  // the box's message
  gAsked = text;
  std::string narrow;
  for (const wchar_t c : gAsked) narrow += c < 128 ? static_cast<char>(c) : '?';
  gBoxes.push_back(narrow);
  PostMessageW(window, WM_COMMAND, static_cast<WPARAM>(gAnswer), 0);
  return FALSE;
}
void CALLBACK answerTimer(HWND, UINT, UINT_PTR, DWORD) {
  EnumThreadWindows(GetCurrentThreadId(), answerBox, 0);
}

struct Editing : ::testing::Test {
  TempDir dir;
  std::string rom = dir.file("game.rom");
  std::string other = dir.file("other.rom");
  Bytes before;
  Win32StudioWindow window;
  std::unique_ptr<StudioPresenter> presenter;
  const rxk::studio::win32::StudioHandles& h = window.handles();
  UINT_PTR timer = 0;

  void SetUp() override {
    // Two entries, the first 16 rows of tiles all index 0: every stroke shows.
    RomBuilder builder;
    builder.addBlock(0, 0x30000, literalBlock(Bytes(8192, 0)));
    builder.addBlock(1, 0x31000, literalBlock(Bytes(512, 0x5A)));
    builder.resize(0x32000).writeTo(rom);
    builder.writeTo(other);
    before = rxk::test::readFile(rom);
    StudioOptions options;
    options.settingsFolder = dir.file("config");
    options.openAtStart = rom;
    presenter = std::make_unique<StudioPresenter>(window, std::move(options));
    window.start(*presenter);
    pump();
    timer = SetTimer(nullptr, 0, 30, answerTimer);
  }
  void TearDown() override { KillTimer(nullptr, timer); }

  // A key with modifiers held, through the window's loop (accelerators).
  void press(HWND target, WPARAM key, unsigned modifiers) {
    BYTE state[256] = {};
    GetKeyboardState(state);
    state[VK_CONTROL] = static_cast<BYTE>(modifiers & kCtrl ? 0x80 : 0);
    state[VK_SHIFT] = static_cast<BYTE>(modifiers & kShift ? 0x80 : 0);
    SetKeyboardState(state);
    for (const bool up : {false, true}) {
      MSG m{};
      m.hwnd = target;
      m.message = up ? WM_KEYUP : WM_KEYDOWN;
      m.wParam = key;
      m.lParam = up ? static_cast<LPARAM>(0xC0000001u) : 1;
      window.handleMessage(m);
    }
    state[VK_CONTROL] = state[VK_SHIFT] = 0;
    SetKeyboardState(state);
    pump();
  }
  void ctrl(WPARAM key, unsigned more = kNoModifier) { press(h.view, key, kCtrl | more); }
  void mouse(UINT message, int x, int y, WPARAM buttons) {
    SendMessageW(h.view, message, buttons, MAKELPARAM(x, y));
  }
  // The view's pixel at a point of it.
  std::uint32_t shown(int x, int y) const {
    return window.viewPixels().at(static_cast<unsigned>(x), static_cast<unsigned>(y));
  }
  bool unsaved() const { return titleOf(h.main) == L"game.rom * - RXK Studio"; }
  UINT menuState(Command command) const {
    return GetMenuState(h.menu, kCommandIdBase + static_cast<UINT>(command), MF_BYCOMMAND);
  }
  void chooseTool(Command tool) {
    SendMessageW(h.main, WM_COMMAND, kCommandIdBase + static_cast<UINT>(tool), 0);
    pump();
  }
};

TEST_F(Editing, TheToolsAreRadioEntriesCheckedAsThePresenterChooses) {
  for (const Command tool : {Command::kToolPencil, Command::kToolLine, Command::kToolFill,
                             Command::kToolPicker, Command::kToolSelect}) {
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_FTYPE;
    ASSERT_TRUE(GetMenuItemInfoW(h.menu, kCommandIdBase + static_cast<UINT>(tool), FALSE, &item));
    EXPECT_TRUE(item.fType & MFT_RADIOCHECK) << static_cast<int>(tool);
    // The pencil is chosen from the start.
    EXPECT_EQ((menuState(tool) & MF_CHECKED) != 0, tool == Command::kToolPencil);
    EXPECT_FALSE(menuState(tool) & MF_GRAYED) << "an entry is open";
  }
  ctrl('1');
  EXPECT_TRUE(menuState(Command::kToolPencil) & MF_CHECKED);
  chooseTool(Command::kToolLine);
  EXPECT_FALSE(menuState(Command::kToolPencil) & MF_CHECKED);
  EXPECT_TRUE(menuState(Command::kToolLine) & MF_CHECKED);
  ctrl('5');
  EXPECT_TRUE(menuState(Command::kToolSelect) & MF_CHECKED);
  EXPECT_FALSE(menuState(Command::kToolLine) & MF_CHECKED);
  ctrl('5');  // chosen again: still chosen, never turned off
  EXPECT_TRUE(menuState(Command::kToolSelect) & MF_CHECKED);
}

TEST_F(Editing, AStrokeMarksTheTitleAndTheShortcutsUndoAndRedoIt) {
  const std::uint32_t blank = shown(5, 5);
  ctrl('1');
  mouse(WM_LBUTTONDOWN, 5, 5, MK_LBUTTON);
  EXPECT_EQ(GetCapture(), h.view) << "the view holds the mouse while the button is down";
  mouse(WM_MOUSEMOVE, 60, 5, MK_LBUTTON);
  mouse(WM_LBUTTONUP, 60, 5, 0);
  EXPECT_EQ(GetCapture(), nullptr);
  pump();
  EXPECT_TRUE(unsaved()) << "title: "
                         << std::string(titleOf(h.main).begin(), titleOf(h.main).end());
  const std::uint32_t drawn = shown(30, 5);
  EXPECT_NE(drawn, blank);
  ctrl('Z');
  EXPECT_FALSE(unsaved());
  EXPECT_EQ(shown(30, 5), blank);
  ctrl('Y');
  EXPECT_TRUE(unsaved());
  EXPECT_EQ(shown(30, 5), drawn);
  ctrl('Z');
  ctrl('Z', kShift);  // Redo's other shortcut
  EXPECT_EQ(shown(30, 5), drawn);
  // From the list and from a field, the drawing shortcuts still reach the
  // view; a text field keeps Ctrl+Z for its own text.
  SetFocus(h.list);
  press(h.list, 'Z', kCtrl);
  EXPECT_EQ(shown(30, 5), blank);
  const HWND zoom = h.fields[static_cast<std::size_t>(Field::kZoom)];
  SetFocus(zoom);
  press(zoom, 'Y', kCtrl);
  EXPECT_EQ(shown(30, 5), blank) << "Ctrl+Y in a field is the field's";
  press(zoom, '2', kCtrl);
  EXPECT_TRUE(menuState(Command::kToolLine) & MF_CHECKED);
}

TEST_F(Editing, AStrokeEndsWhereTheButtonIsReleasedEvenOutsideTheView) {
  const std::uint32_t blank = shown(40, 40);
  ctrl('1');
  mouse(WM_LBUTTONDOWN, 20, 40, MK_LBUTTON);
  mouse(WM_MOUSEMOVE, -30, 40, MK_LBUTTON);  // out at the left, the view keeps the mouse
  mouse(WM_LBUTTONUP, -30, 40, 0);
  mouse(WM_MOUSEMOVE, 40, 40, 0);  // back in, no button: nothing drawn
  mouse(WM_MOUSEMOVE, 40, 60, 0);
  EXPECT_NE(shown(0, 40), blank) << "the stroke reaches the edge";
  EXPECT_EQ(shown(40, 40), blank);
  EXPECT_EQ(shown(40, 60), blank);
}

TEST_F(Editing, TheRightButtonNeitherDrawsNorEndsTheLeftButtonsHold) {
  const std::uint32_t blank = shown(70, 70);
  ctrl('1');
  // A right drag alone draws nothing.
  mouse(WM_RBUTTONDOWN, 70, 70, MK_RBUTTON);
  mouse(WM_MOUSEMOVE, 90, 70, MK_RBUTTON);
  mouse(WM_RBUTTONUP, 90, 70, 0);
  EXPECT_EQ(GetCapture(), nullptr);
  mouse(WM_MOUSEMOVE, 70, 90, 0);
  EXPECT_EQ(shown(80, 70), blank);
  EXPECT_FALSE(unsaved());
  // The right button up during a left stroke keeps the mouse the view's.
  mouse(WM_LBUTTONDOWN, 10, 100, MK_LBUTTON);
  mouse(WM_RBUTTONDOWN, 12, 100, MK_LBUTTON | MK_RBUTTON);
  mouse(WM_RBUTTONUP, 14, 100, MK_LBUTTON);
  EXPECT_EQ(GetCapture(), h.view);
  mouse(WM_MOUSEMOVE, 30, 100, MK_LBUTTON);
  mouse(WM_LBUTTONUP, 30, 100, 0);
  EXPECT_EQ(GetCapture(), nullptr);
  mouse(WM_MOUSEMOVE, 70, 120, 0);
  EXPECT_NE(shown(20, 100), blank);
  EXPECT_EQ(shown(70, 120), blank) << "the pencil is not stuck";
}

TEST_F(Editing, TheMouseTakenAwayOrAReleaseNotHeardEndsTheStroke) {
  const std::uint32_t blank = shown(70, 70);
  ctrl('1');
  mouse(WM_LBUTTONDOWN, 10, 10, MK_LBUTTON);
  ReleaseCapture();  // as another window's capture, a menu or a dialog takes it
  mouse(WM_MOUSEMOVE, 70, 70, MK_LBUTTON);
  EXPECT_EQ(shown(70, 70), blank);
  // A release the view did not hear: the next move without the button ends it.
  mouse(WM_LBUTTONDOWN, 10, 140, MK_LBUTTON);
  mouse(WM_MOUSEMOVE, 20, 140, 0);
  mouse(WM_MOUSEMOVE, 70, 140, 0);
  EXPECT_NE(shown(10, 140), blank);
  EXPECT_EQ(shown(70, 140), blank);
  EXPECT_EQ(GetCapture(), nullptr);
}

// Closing or opening another image with unsaved edits asks; each answer.
TEST_F(Editing, UnsavedEditsAskBeforeCloseAndOpenAndEachAnswerDoesWhatItSays) {
  gBoxes.clear();
  ctrl('1');
  mouse(WM_LBUTTONDOWN, 5, 5, MK_LBUTTON);
  mouse(WM_LBUTTONUP, 5, 5, 0);
  ASSERT_TRUE(unsaved());
  // Cancel: the window and the edits stay.
  gAnswer = IDCANCEL;
  SendMessageW(h.main, WM_CLOSE, 0, 0);
  pump();
  ASSERT_TRUE(IsWindow(h.main));
  EXPECT_NE(gAsked.find(L"not saved"), std::wstring::npos);
  EXPECT_TRUE(unsaved());
  SendMessageW(h.main, WM_COMMAND, kCommandIdBase + static_cast<UINT>(Command::kQuit), 0);
  pump();
  ASSERT_TRUE(IsWindow(h.main)) << "File > Quit asks too";
  EXPECT_EQ(rxk::test::readFile(rom), before);
  // Opening another image: Cancel keeps this one, No opens the other.
  presenter->openImage(other);
  pump();
  EXPECT_TRUE(unsaved());
  gAnswer = IDNO;
  presenter->openImage(other);
  pump();
  EXPECT_EQ(titleOf(h.main), L"other.rom - RXK Studio");
  EXPECT_EQ(rxk::test::readFile(rom), before) << "No drops the edits";
  // Yes saves, then the window closes.
  mouse(WM_LBUTTONDOWN, 5, 5, MK_LBUTTON);
  mouse(WM_LBUTTONUP, 5, 5, 0);
  gAnswer = IDYES;
  const HWND main = h.main;
  SendMessageW(main, WM_CLOSE, 0, 0);
  pump();
  EXPECT_FALSE(IsWindow(main));
  MSG quit{};
  EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the loop ends";
  EXPECT_NE(rxk::test::readFile(other), before) << "Yes saves";
  // Five questions (close, quit, open, open, close) and no other box.
  EXPECT_EQ(gBoxes.size(), 5u);
  for (const std::string& box : gBoxes)
    EXPECT_EQ(box, "The image has edits that are not saved. Save them first?");
}

}  // namespace
