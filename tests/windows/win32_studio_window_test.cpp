// The studio's Win32 window, in process: what it is made of, what it shows
// and which events it passes on. Needs a display (under Wine, an X server).
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs:
#include <shellapi.h>
#include <shlobj.h>  // DROPFILES

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/studio/win32/win32_studio_keys.h"
#include "app/studio/win32/win32_studio_window.h"
#include "studio/studio_clipboard.h"
#include "studio/studio_menus.h"
#include "studio/studio_presenter.h"
#include "tests/rom_builder.h"

namespace {

using namespace rxk::studio;
using rxk::studio::win32::kCommandIdBase;
using rxk::studio::win32::kRecentIdBase;
using rxk::studio::win32::Win32StudioWindow;

// Every event as a line of text, in order.
class RecordingEvents final : public StudioEvents {
 public:
  // Each callback appends one line here in the order the window calls them, so a test can compare
  // a whole run of events with one list. The start test reads it directly, the others through
  // take().
  std::vector<std::string> events;
  // The answer onCloseRequested gives the window; CloseAsksThePresenter sets it to false to see
  // the window survive WM_CLOSE, then to true to see it go.
  bool mayClose = true;
  bool keysUsed = true;

  void onStarted() override { add("started"); }
  bool onKey(const KeyEvent& key) override {
    // The line is key, code point and modifiers, each as a decimal number. A typed '+' without
    // modifiers reads "key 0 43 0"; a key that types nothing has 0 as its code point.
    add("key " + std::to_string(static_cast<int>(key.key)) + " " +
        std::to_string(static_cast<unsigned>(key.character)) + " " + std::to_string(key.modifiers));
    return keysUsed;
  }
  void onViewResized(unsigned w, unsigned h) override {
    add("view " + std::to_string(w) + "x" + std::to_string(h));
  }
  void onPaletteBarResized(unsigned w, unsigned h) override {
    add("bar " + std::to_string(w) + "x" + std::to_string(h));
  }
  // Positions read "x,y" followed by the modifiers as a number: a move at 10,20 with Shift held
  // becomes "move 10,20 1", and Ctrl counts as 2.
  void onViewMouseMove(int x, int y, unsigned m) override { add("move", x, y, m); }
  void onViewMouseLeave() override { add("leave"); }
  void onViewMouseDown(int x, int y, int b, unsigned m) override {
    // The button number is joined to the word without a space, here and in the click lines:
    // "down0" is the left button, and "map-click1" the right one.
    add("down" + std::to_string(b), x, y, m);
  }
  void onViewMouseUp(int x, int y, int b, unsigned m) override {
    add("up" + std::to_string(b), x, y, m);
  }
  void onViewWheel(int x, int y, int steps, unsigned m) override {
    // The steps keep their sign, so two notches turned backwards read "wheel-2 30,40 0".
    add("wheel" + std::to_string(steps), x, y, m);
  }
  void onPaletteBarClick(int x, int y, int b, unsigned m) override {
    add("bar-click" + std::to_string(b), x, y, m);
  }
  // The callback carries no modifiers; the 0 only fills the place so that every line with a
  // position has the same form.
  void onPaletteBarDoubleClick(int x, int y) override { add("bar-double", x, y, 0); }
  void onImageMapResized(unsigned w, unsigned h) override {
    add("map " + std::to_string(w) + "x" + std::to_string(h));
  }
  void onImageMapClick(int x, int y, int b, unsigned m) override {
    add("map-click" + std::to_string(b), x, y, m);
  }
  void onImageMapMouseMove(int x, int y) override { add("map-move", x, y, 0); }
  void onImageMapMouseLeave() override { add("map-leave"); }
  void onScrolled(int position) override { add("scrolled " + std::to_string(position)); }
  void onEntrySelected(std::size_t row) override { add("entry " + std::to_string(row)); }
  void onCommand(Command command) override {
    add("command " + std::to_string(static_cast<int>(command)));
  }
  void onRecentFile(std::size_t index) override { add("recent " + std::to_string(index)); }
  void onFieldEdited(Field field, const FieldEdit& edit) override {
    // Field, value and quoted text. A combo choice has no text ("field 2 1 ''"), a number has both
    // ("field 5 12 '12'"), and a text field leaves the value at 0 ("field 1 0 '$1F0'").
    add("field " + std::to_string(static_cast<int>(field)) + " " + std::to_string(edit.value) +
        " '" + edit.text + "'");
  }
  void onFilesDropped(const std::vector<std::string>& paths) override {
    std::string line = "dropped";
    // The paths are joined by plain spaces, so a path that itself holds a space could not be told
    // from two paths; the names used in these tests have none.
    for (const std::string& path : paths) line += " " + path;
    add(line);
  }
  bool onCloseRequested() override {
    // Recorded before the answer is given, so a refused close leaves its line as well.
    add("close?");
    return mayClose;
  }

  // The events since the last call.
  std::vector<std::string> take() {
    // The swap leaves the list empty, so the next call returns only what happened in between.
    // Tests call it once and drop the result to be rid of the events of the start or of their own
    // preparation.
    std::vector<std::string> taken;
    taken.swap(events);
    return taken;
  }

 private:
  void add(const std::string& line) { events.push_back(line); }
  void add(const std::string& what, int x, int y, unsigned m) {
    add(what + " " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(m));
  }
};

using Lines = std::vector<std::string>;

// Handles every waiting message as the window's loop does.
void pump(Win32StudioWindow& window) {
  MSG message;
  // A null window takes the messages of every window of this thread, and those of the thread
  // itself. PeekMessageW does not wait, so the loop ends as soon as the queue is empty instead of
  // blocking the test.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Taking WM_QUIT removes it from the queue, so it is posted again for whoever looks for it
      // next. The return is needed with it: going on would fetch the same message again without
      // end.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    window.handleMessage(message);
  }
}

// Posts a key press to `target` as the system would, and runs it through
// the loop (whose TranslateMessage makes a character key's WM_CHAR).
void press(Win32StudioWindow& window, HWND target, WPARAM virtualKey) {
  // The 1 is a repeat count of one. Posted messages do not change the keyboard state, so no
  // modifier counts as held, and pressing 'G' gives the lower-case character 103.
  PostMessageW(target, WM_KEYDOWN, virtualKey, 1);
  // Bits 30 and 31 say that the key was down before and is now being released, and the low bits
  // hold a repeat count of one, as in a real WM_KEYUP.
  PostMessageW(target, WM_KEYUP, virtualKey, static_cast<LPARAM>(0xC0000001u));
  pump(window);
}

// A typed character, as TranslateMessage gives it.
void type(Win32StudioWindow& window, HWND target, wchar_t character) {
  // Only the character is posted, without a key press, so the result does not depend on where the
  // keyboard layout puts it; '+' is typed this way.
  PostMessageW(target, WM_CHAR, character, 1);
  pump(window);
}

std::wstring textOf(HWND window) {
  wchar_t text[512] = {};
  // Copies at most 511 characters and a terminator, so a longer text would come back cut. A window
  // without text leaves the zeroed buffer as it is and gives an empty string.
  GetWindowTextW(window, text, 512);
  return text;
}

std::string classOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

std::wstring menuText(HMENU menu, UINT item, UINT flag) {
  // `flag` decides how `item` is read: MF_BYPOSITION as a place counted from zero, MF_BYCOMMAND as
  // a command id, which is also searched for in the submenus. An item that is not found leaves the
  // zeroed buffer empty.
  wchar_t text[512] = {};
  GetMenuStringW(menu, item, text, 512, flag);
  return text;
}

struct Fixture : ::testing::Test {
  Win32StudioWindow window;
  RecordingEvents events;
  // A reference to the window's own handles, not a copy: tests see a handle such as progressWindow
  // or dialog appear and turn null again. It is initialised from `window` and so has to be
  // declared after it.
  const rxk::studio::win32::StudioHandles& h = window.handles();

  void SetUp() override {
    // The messages that starting leaves in the queue are handled before the test body runs. The
    // events of the start stay recorded until a test takes them.
    window.start(events);
    pump(window);
  }
  // The handles are indexed by the numeric value of Field, the same index that h.labels and
  // h.spins use.
  HWND field(Field f) const { return h.fields[static_cast<std::size_t>(f)]; }
};

TEST_F(Fixture, StartsWithTheSizesThenOnStartedAndTheViewFocused) {
  // A client rectangle begins at 0,0, so its right and bottom are the width and height the resize
  // events must have named. The three sizes have to come before "started", in the order view, bar,
  // map.
  RECT view{};
  GetClientRect(h.view, &view);
  RECT bar{};
  GetClientRect(h.paletteBar, &bar);
  ASSERT_GE(events.events.size(), 3u);
  EXPECT_EQ(events.events[0],
            "view " + std::to_string(view.right) + "x" + std::to_string(view.bottom));
  EXPECT_EQ(events.events[1],
            "bar " + std::to_string(bar.right) + "x" + std::to_string(bar.bottom));
  RECT map{};
  GetClientRect(h.imageMap, &map);
  EXPECT_EQ(events.events[2],
            "map " + std::to_string(map.right) + "x" + std::to_string(map.bottom));
  EXPECT_EQ(events.events[3], "started");
  EXPECT_GT(view.right, 100);
  EXPECT_GT(view.bottom, 100);
  EXPECT_EQ(GetFocus(), h.view);
  EXPECT_EQ(textOf(h.main), L"RXK Studio");
  EXPECT_NE(SendMessageW(h.main, WM_GETICON, ICON_BIG, 0), 0) << "the icon from the resources";
}

TEST_F(Fixture, IsMadeOfTheSystemsControls) {
  EXPECT_EQ(classOf(h.list), "SysListView32");
  const LONG_PTR listStyle = GetWindowLongPtrW(h.list, GWL_STYLE);
  // The list's type is a value in the low bits of the style, not a flag of its own, so it is cut
  // out with the mask before it is compared.
  EXPECT_EQ(listStyle & LVS_TYPEMASK, LVS_REPORT);
  // With LVS_OWNERDATA the list control stores no item texts and asks its parent for each one as
  // it needs it.
  EXPECT_TRUE(listStyle & LVS_OWNERDATA);
  EXPECT_EQ(classOf(h.status), "msctls_statusbar32");
  // The scroll bar belongs to the view's own window, which is why the scroll tests use SB_VERT and
  // send WM_VSCROLL to h.view instead of to a separate control.
  EXPECT_TRUE(GetWindowLongPtrW(h.view, GWL_STYLE) & WS_VSCROLL);
  for (std::size_t i = 0; i < rxk::studio::win32::kFieldCount; ++i) {
    const auto f = static_cast<Field>(i);
    // Each byte of the label is widened by itself, which gives the right text only as long as the
    // labels are plain ASCII.
    EXPECT_EQ(textOf(h.labels[i]), std::wstring(fieldLabel(f).begin(), fieldLabel(f).end()));
    switch (fieldKind(f)) {
      case FieldKind::kCombo:
        EXPECT_EQ(classOf(h.fields[i]), "ComboBox") << i;
        // The low two bits hold the combo's type as a number, so they are compared whole:
        // CBS_DROPDOWNLIST is 3 and shares a bit with both other types. It is the type in which
        // the user can choose but not type.
        EXPECT_EQ(GetWindowLongPtrW(h.fields[i], GWL_STYLE) & 3, CBS_DROPDOWNLIST) << i;
        break;
      case FieldKind::kText:
        EXPECT_EQ(classOf(h.fields[i]), "Edit") << i;
        break;
      case FieldKind::kNumber:
        EXPECT_EQ(classOf(h.fields[i]), "Edit") << i;
        EXPECT_TRUE(GetWindowLongPtrW(h.fields[i], GWL_STYLE) & ES_NUMBER) << i;
        EXPECT_EQ(classOf(h.spins[i]), "msctls_updown32") << i;
        // The spin is tied to the edit of the same index; moving it rewrites that edit's text,
        // which FieldsShowTheirStateAndSendOnlyTheUsersEdits relies on when it sets the spin to
        // 13.
        EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(h.spins[i], UDM_GETBUDDY, 0, 0)),
                  h.fields[i]);
        break;
    }
  }
}

TEST_F(Fixture, MenusListEveryCommandWithItsShortcutAndTheRecentFiles) {
  ASSERT_NE(GetMenu(h.main), nullptr);
  EXPECT_EQ(menuText(h.menu, 0, MF_BYPOSITION), L"&File");
  for (std::size_t i = 0; i < rxk::studio::win32::kCommandCount; ++i) {
    const auto command = static_cast<Command>(i);
    std::string expected(commandLabel(command));
    // In a menu text the tab separates the label from the shortcut, which the system draws in a
    // column of its own.
    if (!commandShortcut(command).empty()) expected += "\t" + std::string(commandShortcut(command));
    // The lookup by id searches the submenus too, so it does not matter which menu holds a
    // command. A command with no item at all gives an empty text and fails here.
    const std::wstring text = menuText(h.menu, kCommandIdBase + static_cast<UINT>(i), MF_BYCOMMAND);
    EXPECT_EQ(text, std::wstring(expected.begin(), expected.end())) << i;
  }
  // The recent files: numbered, '&' kept as it is, beyond ASCII; a choice
  // names its place.
  window.setRecentFiles({"C:\\a&b.rom", "Z:\\Grafik-\xC3\x9Crün\\\xE3\x82\xB2.rom"});
  ASSERT_EQ(GetMenuItemCount(h.recentMenu), 2);
  // A single '&' would underline the next letter as the item's access key, so one in a path has to
  // be doubled to be seen. The '&' before the number is meant as such a key.
  EXPECT_EQ(menuText(h.recentMenu, 0, MF_BYPOSITION), L"&1  C:\\a&&b.rom");
  EXPECT_EQ(menuText(h.recentMenu, 1, MF_BYPOSITION), L"&2  Z:\\Grafik-\u00DCrün\\\u30B2.rom");
  events.take();
  // The id is the base plus the place counted from zero, so the item that reads "&2" is reported
  // as "recent 1".
  SendMessageW(h.main, WM_COMMAND, kRecentIdBase + 1, 0);
  EXPECT_EQ(events.take(), Lines{"recent 1"});
  window.setRecentFiles({});
  // An empty list still has one item, and it is grayed so that it cannot be chosen. The id of a
  // place that no longer exists must then be ignored, even when it is sent directly.
  EXPECT_EQ(GetMenuItemCount(h.recentMenu), 1);
  EXPECT_EQ(GetMenuState(h.recentMenu, 0, MF_BYPOSITION) & MF_GRAYED, MF_GRAYED);
  SendMessageW(h.main, WM_COMMAND, kRecentIdBase + 1, 0);
  EXPECT_TRUE(events.take().empty()) << "no such recent file now";
}

// The menu bar is the studio's table (studio_menus.h): its menus, items,
// separators and the recent files in order, a bullet for a command of a
// group, and the accelerators those of the chords the window takes.
TEST_F(Fixture, TheMenusAndAcceleratorsAreTheStudiosTable) {
  const std::span<const Menu> menus = studioMenus();
  // An ASSERT, since the loop below reads both the menu and the table by position; with different
  // counts the comparisons would be between unrelated items.
  ASSERT_EQ(static_cast<std::size_t>(GetMenuItemCount(h.menu)), menus.size());
  std::vector<std::pair<BYTE, WORD>> expectedKeys;
  for (std::size_t m = 0; m < menus.size(); ++m) {
    const std::string title(menus[m].title);
    EXPECT_EQ(menuText(h.menu, static_cast<UINT>(m), MF_BYPOSITION),
              std::wstring(title.begin(), title.end()));
    const HMENU menu = GetSubMenu(h.menu, static_cast<int>(m));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(static_cast<std::size_t>(GetMenuItemCount(menu)), menus[m].items.size()) << title;
    for (std::size_t i = 0; i < menus[m].items.size(); ++i) {
      const MenuItem& expected = menus[m].items[i];
      SCOPED_TRACE(title);
      SCOPED_TRACE(i);
      // cbSize has to be set before the call, and fMask names the members that are filled. The
      // TRUE in the call makes `i` a position, which separators need because they have no useful
      // id.
      MENUITEMINFOW info{};
      info.cbSize = sizeof info;
      info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU;
      ASSERT_TRUE(GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info));
      EXPECT_EQ((info.fType & MFT_SEPARATOR) != 0, expected.kind == MenuItem::Kind::kSeparator);
      // The recent files' submenu is known by its handle, so the check works both ways: the
      // table's place for it must hold that submenu, and no other kind of item may.
      EXPECT_EQ(info.hSubMenu == h.recentMenu, expected.kind == MenuItem::Kind::kRecentFiles);
      if (expected.kind != MenuItem::Kind::kCommand) continue;
      const Command command = expected.command;
      EXPECT_EQ(info.wID, kCommandIdBase + static_cast<UINT>(command));
      // MFT_RADIOCHECK makes the system draw a checked item with a bullet instead of a tick; only
      // commands whose check is of the radio kind may have it.
      EXPECT_EQ((info.fType & MFT_RADIOCHECK) != 0, commandCheck(command) == CommandCheck::kRadio);
      // Chords the view takes itself are left out, because as accelerators they would never reach
      // it as keys. One chord can give several entries, as "Ctrl++" does for the main and the
      // numeric keypad. FNOINVERT is masked off since it has no part in which keys match.
      for (const KeyChord& chord : commandChords(command))
        if (chord.taker != ChordTaker::kView)
          for (const ACCEL& a :
               rxk::studio::win32::acceleratorsOf(chord.text, static_cast<WORD>(info.wID)))
            expectedKeys.emplace_back(static_cast<BYTE>(a.fVirt & ~FNOINVERT), a.key);
    }
  }
  const HACCEL table = window.accelerators();
  ASSERT_NE(table, nullptr);
  // With no buffer the call returns only the number of entries, which sizes the vector for the
  // second call.
  std::vector<ACCEL> accelerators(
      static_cast<std::size_t>(CopyAcceleratorTableW(table, nullptr, 0)));
  CopyAcceleratorTableW(table, accelerators.data(), static_cast<int>(accelerators.size()));
  std::vector<std::pair<BYTE, WORD>> keys;
  for (const ACCEL& a : accelerators)
    keys.emplace_back(static_cast<BYTE>(a.fVirt & ~FNOINVERT), a.key);
  // Both lists are sorted because the order of the table is not part of the check. Nothing is made
  // unique, so an accelerator that is there twice but expected once still makes them differ.
  std::sort(keys.begin(), keys.end());
  std::sort(expectedKeys.begin(), expectedKeys.end());
  EXPECT_EQ(keys, expectedKeys);
  // Ctrl+Shift+Z is Redo's as well; Tab and G stay the view's keys.
  const auto redo = static_cast<WORD>(kCommandIdBase + static_cast<UINT>(Command::kRedo));
  // The comparison above leaves out the command ids; this looks for one chord together with the
  // command it has to send.
  EXPECT_TRUE(std::any_of(accelerators.begin(), accelerators.end(), [&](const ACCEL& a) {
    return a.cmd == redo && a.key == 'Z' && (a.fVirt & FSHIFT) && (a.fVirt & FCONTROL);
  }));
  EXPECT_TRUE(std::none_of(accelerators.begin(), accelerators.end(),
                           [](const ACCEL& a) { return a.key == VK_TAB || a.key == 'G'; }));
}

TEST_F(Fixture, CommandsComeFromTheMenuAndTheirShortcutsOnlyWhenEnabled) {
  events.take();
  const UINT open = kCommandIdBase + static_cast<UINT>(Command::kOpen);
  SendMessageW(h.main, WM_COMMAND, open, 0);
  // "command 0" rests on Command::kOpen having the value 0.
  EXPECT_EQ(events.take(), Lines{"command 0"});
  window.setCommandEnabled(Command::kOpen, false);
  EXPECT_EQ(GetMenuState(h.menu, open, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
  // The message goes straight to the window, past the menu, which would not send it for a grayed
  // item. So it is the window's own handling that has to drop a disabled command.
  SendMessageW(h.main, WM_COMMAND, open, 0);
  EXPECT_TRUE(events.take().empty());
  window.setCommandEnabled(Command::kOpen, true);
  window.setCommandChecked(Command::kToggleGrid, true);
  EXPECT_EQ(
      GetMenuState(h.menu, kCommandIdBase + static_cast<UINT>(Command::kToggleGrid), MF_BYCOMMAND) &
          MF_CHECKED,
      MF_CHECKED);
}

// Each case lists the exact flags and virtual keys expected, or nothing. Letters become their
// upper-case virtual key, so "Alt+x" gives 'X'. A '+', '-' or digit gives two entries, one for
// each place on the keyboard. "Ctrl+" names no key after the modifier and "Fx" no function key
// number, so both give none.
TEST(Win32StudioKeys, ShortcutsWithCtrlOrAltOrAFunctionKeyBecomeAccelerators) {
  using rxk::studio::win32::acceleratorsOf;
  const struct {
    const char* shortcut;
    std::vector<std::pair<BYTE, WORD>> keys;
  } cases[] = {
      {"Ctrl+O", {{FVIRTKEY | FCONTROL, 'O'}}},
      {"Ctrl+Shift+E", {{FVIRTKEY | FCONTROL | FSHIFT, 'E'}}},
      {"Ctrl++", {{FVIRTKEY | FCONTROL, VK_OEM_PLUS}, {FVIRTKEY | FCONTROL, VK_ADD}}},
      {"Ctrl+-", {{FVIRTKEY | FCONTROL, VK_OEM_MINUS}, {FVIRTKEY | FCONTROL, VK_SUBTRACT}}},
      {"Ctrl+0", {{FVIRTKEY | FCONTROL, '0'}, {FVIRTKEY | FCONTROL, VK_NUMPAD0}}},
      {"Alt+x", {{FVIRTKEY | FALT, 'X'}}},
      {"F5", {{FVIRTKEY, VK_F5}}},
      {"Ctrl+Backspace", {{FVIRTKEY | FCONTROL, VK_BACK}}},
      {"Tab", {}},
      {"Shift+Tab", {}},
      {"G", {}},
      {"+", {}},
      {"", {}},
      {"Ctrl+", {}},
      {"Fx", {}},
  };
  for (const auto& c : cases) {
    // The 7 stands for any command id; it only has to come back unchanged in every entry.
    const std::vector<ACCEL> got = acceleratorsOf(c.shortcut, 7);
    // An ASSERT, so that the loop below does not read past the end of the shorter list.
    ASSERT_EQ(got.size(), c.keys.size()) << c.shortcut;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].fVirt, c.keys[i].first) << c.shortcut;
      EXPECT_EQ(got[i].key, c.keys[i].second) << c.shortcut;
      EXPECT_EQ(got[i].cmd, 7) << c.shortcut;
    }
  }
}

// While a text field has the focus, these chords are the field's own editing and must not run a
// command of the same shortcut. The modifiers have to match as well as the key: Ctrl+C is the
// field's, Ctrl+Alt+C and plain C are not.
TEST(Win32StudioKeys, AFieldKeepsItsOwnEditingKeys) {
  using rxk::studio::win32::editsText;
  EXPECT_TRUE(editsText('C', kCtrl));
  EXPECT_TRUE(editsText('V', kCtrl));
  EXPECT_TRUE(editsText('Z', kCtrl | kShift));
  EXPECT_TRUE(editsText(VK_BACK, kCtrl));
  EXPECT_TRUE(editsText(VK_INSERT, kShift));
  EXPECT_FALSE(editsText('O', kCtrl)) << "Open stays a command everywhere";
  EXPECT_FALSE(editsText('E', kCtrl | kShift));
  EXPECT_FALSE(editsText('C', kCtrl | kAlt));
  EXPECT_FALSE(editsText('C', kNoModifier));
}

TEST_F(Fixture, TheViewShowsThePixelsOneToOne) {
  // A buffer smaller than the view, each pixel its own colour.
  PixelBuffer pixels;
  // Smaller than the 48 by 30 area read back below, so the check covers the right and bottom edges
  // of the image and the background beyond them.
  pixels.resize(37, 23);
  // Red follows the column and green the row. The largest values are 36 * 7 = 252 and 22 * 11 =
  // 242, so neither wraps, and no two pixels are alike: a shifted, scaled or mirrored image cannot
  // pass.
  for (unsigned y = 0; y < pixels.height; ++y)
    for (unsigned x = 0; x < pixels.width; ++x)
      pixels.pixels[y * pixels.width + x] =
          makePixel(static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 11),
                    static_cast<std::uint8_t>(x ^ y));
  window.showView(pixels);
  pump(window);
  // What the view's window holds, read back through a DIB of the same form.
  const int width = 48;
  const int height = 30;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height makes the bitmap's rows run from top to bottom, so got[y * width + x] is the
  // pixel at x, y. At 32 bits a pixel the rows need no padding.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HDC screen = GetDC(h.view);
  const HDC memory = CreateCompatibleDC(screen);
  // A DIB section gives a pointer to its pixels, so they can be read straight from memory after
  // the copy instead of one call for each.
  const HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  const HGDIOBJ old = SelectObject(memory, dib);
  BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  // GDI may hold drawing calls back in a batch. Without the flush the memory behind `bits` could
  // be read before the copy has reached it.
  GdiFlush();
  const auto* got = static_cast<const std::uint32_t*>(bits);
  const std::uint32_t background = GetSysColor(COLOR_BTNFACE);
  // The system colour goes through makePixel to have the same channel order as the buffer. The top
  // byte is masked off on both sides, since a 32-bit BI_RGB bitmap gives it no meaning.
  const std::uint32_t backgroundPixel =
      makePixel(GetRValue(background), GetGValue(background), GetBValue(background)) & 0xFFFFFF;
  int wrong = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint32_t expected =
          x < 37 && y < 23
              ? pixels.at(static_cast<unsigned>(x), static_cast<unsigned>(y)) & 0xFFFFFF
              : backgroundPixel;
      // The count goes up only where the colours differ, because && stops before it otherwise.
      // Every wrong pixel is counted but only the first five are printed, which keeps a wholly
      // wrong image from flooding the output.
      if ((got[y * width + x] & 0xFFFFFF) != expected && wrong++ < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got[y * width + x]
                      << " instead of " << expected;
    }
  EXPECT_EQ(wrong, 0);
  // The old bitmap has to go back first: one that is still selected into a device context cannot
  // be deleted.
  SelectObject(memory, old);
  DeleteObject(dib);
  DeleteDC(memory);
  ReleaseDC(h.view, screen);
  EXPECT_EQ(window.viewPixels().pixels, pixels.pixels);
}

// The image map: a strip as wide as the window's body under the list and the
// view, 24 pixels at 96 DPI, showing its pixels 1:1 and passing its clicks,
// moves and the mouse's leaving.
TEST_F(Fixture, TheImageMapIsAThinStripUnderTheViewThatPassesTheMouse) {
  RECT map{}, view{};
  GetWindowRect(h.imageMap, &map);
  GetWindowRect(h.view, &view);
  // Scaled from 96 DPI with rounding: 24 pixels at 96, 36 at 144.
  EXPECT_EQ(map.bottom - map.top, MulDiv(24, static_cast<int>(window.dpi()), 96));
  // The bottom of a rectangle lies just outside it, so this asks for map.top >= view.bottom: the
  // two may touch but not overlap.
  EXPECT_GT(map.top, view.bottom - 1);
  // Wider than the view because the strip also runs under the list beside it.
  EXPECT_GT(map.right - map.left, view.right - view.left);
  EXPECT_TRUE(IsWindowVisible(h.imageMap));

  PixelBuffer pixels;
  pixels.resize(static_cast<unsigned>(map.right - map.left),
                static_cast<unsigned>(map.bottom - map.top));
  // The strip is wide, so x * 3 passes 255 and the cast wraps it: column 86 gives 258, stored as
  // 2. The expected pixels come from the same buffer, so this does no harm to the comparison.
  for (unsigned y = 0; y < pixels.height; ++y)
    for (unsigned x = 0; x < pixels.width; ++x)
      pixels.pixels[y * pixels.width + x] =
          makePixel(static_cast<std::uint8_t>(x * 3), static_cast<std::uint8_t>(y * 9), 0x40);
  window.showImageMap(pixels);
  pump(window);
  EXPECT_EQ(window.imageMapPixels().pixels, pixels.pixels);
  const HDC screen = GetDC(h.imageMap);
  int wrong = 0;
  // Only every fifth row and seventh column is looked at, since GetPixel is slow when it is called
  // for each point.
  for (unsigned y = 0; y < pixels.height; y += 5)
    for (unsigned x = 0; x < pixels.width; x += 7) {
      const COLORREF got = GetPixel(screen, static_cast<int>(x), static_cast<int>(y));
      const Pixel expected = pixels.at(x, y);
      // COLORREF and Pixel need not store their channels in the same order, so they are compared
      // channel by channel. As in the view's test, only the first five differences are printed.
      if ((GetRValue(got) != pixelRed(expected) || GetGValue(got) != pixelGreen(expected) ||
           GetBValue(got) != pixelBlue(expected)) &&
          wrong++ < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got;
    }
  ReleaseDC(h.imageMap, screen);
  EXPECT_EQ(wrong, 0);

  events.take();
  SendMessageW(h.imageMap, WM_MOUSEMOVE, 0, MAKELPARAM(10, 5));
  // The modifiers come from the message's own key flags: MK_CONTROL gives the 2 in "map-click0
  // 11,6 2", while the button's own flag adds nothing.
  SendMessageW(h.imageMap, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(11, 6));
  SendMessageW(h.imageMap, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(12, 7));
  SendMessageW(h.imageMap, WM_MOUSELEAVE, 0, 0);
  const Lines expected{"map-move 10,5 0", "map-click0 11,6 2", "map-click1 12,7 0", "map-leave"};
  EXPECT_EQ(events.take(), expected);

  // A new DPI scales the strip's height, and its new size is sent.
  const UINT before = window.dpi();
  RECT outer{};
  GetWindowRect(h.main, &outer);
  // WM_DPICHANGED brings the rectangle the window should take at the new DPI. The system would
  // work it out; here the test doubles the size and keeps the top left corner.
  RECT suggested{outer.left, outer.top, outer.left + (outer.right - outer.left) * 2,
                 outer.top + (outer.bottom - outer.top) * 2};
  SendMessageW(h.main, WM_DPICHANGED, MAKEWPARAM(before * 2, before * 2),
               reinterpret_cast<LPARAM>(&suggested));
  RECT client{};
  GetClientRect(h.imageMap, &client);
  // The DPI has doubled, so 24 pixels at 96 DPI have become 48 * before / 96: 48 pixels if the
  // window began at 96.
  EXPECT_EQ(client.bottom, MulDiv(48, static_cast<int>(before), 96));
  const Lines sizes = events.take();
  // Searched for instead of compared as a whole list, because the change of DPI resizes other
  // parts too and their events are not the subject here.
  EXPECT_NE(std::find(sizes.begin(), sizes.end(),
                      "map " + std::to_string(client.right) + "x" + std::to_string(client.bottom)),
            sizes.end());
}

TEST_F(Fixture, KeysInTheViewGoToThePresenterTabAndCharactersIncluded) {
  SetFocus(h.view);
  events.take();
  press(window, h.view, VK_TAB);
  press(window, h.view, VK_NEXT);
  type(window, h.view, L'+');
  press(window, h.view, 'G');
  press(window, h.view, VK_RETURN);
  const int tab = static_cast<int>(Key::kTab);
  const int pageDown = static_cast<int>(Key::kPageDown);
  const int enter = static_cast<int>(Key::kEnter);
  // Keys that type nothing come with a Key and character 0; typed ones come with key 0 and their
  // code point. So '+' is 43, and the press of 'G' arrives as 'g', 103. One press must give one
  // line, not a second one for its WM_CHAR.
  EXPECT_EQ(events.take(), (Lines{"key " + std::to_string(tab) + " 0 0",
                                  "key " + std::to_string(pageDown) + " 0 0", "key 0 43 0",
                                  "key 0 103 0", "key " + std::to_string(enter) + " 0 0"}));
  EXPECT_EQ(GetFocus(), h.view) << "Tab stays in the view";
  // A character beyond the first plane, in its two halves.
  PostMessageW(h.view, WM_CHAR, 0xD83D, 1);
  PostMessageW(h.view, WM_CHAR, 0xDE00, 1);
  pump(window);
  // The first half alone sends nothing; the window has to keep it until the second arrives. 0xD83D
  // and 0xDE00 join as 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, which is 128512.
  EXPECT_EQ(events.take(), Lines{"key 0 128512 0"});
}

TEST_F(Fixture, TabInAFieldMovesOnAndCharactersInTheListGoToThePresenter) {
  SetFocus(field(Field::kOffset));
  events.take();
  press(window, field(Field::kOffset), VK_TAB);
  // Tab moves from one control to the next here, although the same key stays in the view and goes
  // to the presenter when the view has the focus.
  EXPECT_EQ(GetFocus(), field(Field::kFormat));
  EXPECT_TRUE(events.take().empty());
  SetFocus(h.list);
  press(window, h.list, 'G');
  press(window, h.list, VK_DOWN);  // the list's own
  // Only the 'G' is passed on. The arrow key is left to the list control, which has no rows in
  // this test and so selects nothing.
  EXPECT_EQ(events.take(), Lines{"key 0 103 0"});
}

TEST_F(Fixture, MouseAndWheelOverTheView) {
  events.take();
  SendMessageW(h.view, WM_MOUSEMOVE, MK_SHIFT, MAKELPARAM(10, 20));
  SendMessageW(h.view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(11, 21));
  SendMessageW(h.view, WM_LBUTTONUP, 0, MAKELPARAM(12, 22));
  SendMessageW(h.paletteBar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6));
  // Two half notches make one step; Ctrl goes with it.
  POINT point{30, 40};
  // WM_MOUSEWHEEL carries its position in screen coordinates, unlike the other mouse messages. The
  // window has to turn it back into the view's own for the expected 30,40.
  ClientToScreen(h.view, &point);
  const LPARAM at = MAKELPARAM(point.x, point.y);
  // Half a notch is less than a step, so the first message sends nothing. The window keeps the
  // remainder, and the second completes WHEEL_DELTA and gives one step.
  SendMessageW(h.view, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, WHEEL_DELTA / 2), at);
  SendMessageW(h.view, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, WHEEL_DELTA / 2), at);
  // The cast keeps the bits of -240 in the high word, where the window has to read it as a signed
  // number; two full notches back give -2 in a single event.
  SendMessageW(h.view, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-2 * WHEEL_DELTA)), at);
  const Lines got = events.take();
  const Lines expected{"move 10,20 1",     "down0 11,21 0",  "up0 12,22 0",
                       "bar-click0 5,6 0", "wheel1 30,40 2", "wheel-2 30,40 0"};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(GetFocus(), h.view) << "a click focuses the view";
}

TEST_F(Fixture, TheScrollBarShowsThePresentersRangeAndSendsPositions) {
  // Position 3 of 0 to 10, with a page of 4.
  window.setScroll(3, 10, 4);
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  GetScrollInfo(h.view, SB_VERT, &info);
  EXPECT_EQ(info.nPos, 3);
  // The system lets the thumb go no further than nMax - nPage + 1. For the last position to be 10
  // with a page of 4, nMax has to be 10 + 4 - 1 = 13.
  EXPECT_EQ(info.nMax, 13);
  EXPECT_EQ(info.nPage, 4u);
  events.take();
  // From 3 a page of 4 leads to 7, and the bottom is 10. A line further would change nothing and
  // must send nothing. The recorder never calls setScroll back, so the window has to remember its
  // position between these messages.
  SendMessageW(h.view, WM_VSCROLL, SB_PAGEDOWN, 0);
  SendMessageW(h.view, WM_VSCROLL, SB_BOTTOM, 0);
  SendMessageW(h.view, WM_VSCROLL, SB_LINEDOWN, 0);  // at the end already
  SendMessageW(h.view, WM_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(events.take(), (Lines{"scrolled 7", "scrolled 10", "scrolled 0"}));
  window.setScroll(0, 0, 4);
  SendMessageW(h.view, WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_TRUE(events.take().empty());
}

TEST_F(Fixture, FieldsShowTheirStateAndSendOnlyTheUsersEdits) {
  FieldState format;
  format.kind = FieldKind::kCombo;
  format.label = "Format";
  format.choices = {"1bpp", "2bpp", "4bpp"};
  format.value = 2;
  // Emptied before the first setField, so that the list compared at the end also shows that
  // setting a field from the program sends no event.
  events.take();
  window.setField(Field::kFormat, format);
  const HWND combo = field(Field::kFormat);
  EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
  // The user's choice (as the combo tells it), once.
  SendMessageW(combo, CB_SETCURSEL, 1, 0);
  // CB_SETCURSEL does not notify the parent, so the test sends the CBN_SELCHANGE that the combo
  // would send after a choice by the user.
  SendMessageW(h.main, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(combo));

  FieldState zoom;
  zoom.kind = FieldKind::kNumber;
  zoom.label = "Zoom";
  zoom.value = 4;
  zoom.minimum = 1;
  zoom.maximum = 16;
  window.setField(Field::kZoom, zoom);
  const HWND number = field(Field::kZoom);
  EXPECT_EQ(textOf(number), L"4");
  // Setting the text of a single-line edit notifies its parent just as typing does. That makes
  // these lines count as the user's edits, while the same change made through setField must stay
  // silent.
  SetWindowTextW(number, L"12");  // typed: sent
  SetWindowTextW(number, L"99");  // out of range: not sent
  SetWindowTextW(number, L"");    // nothing yet
  // The spin writes 13 into its edit, and from there it travels like a typed number. It has to
  // arrive once, not once for the spin and again for the edit.
  SendMessageW(h.spins[static_cast<std::size_t>(Field::kZoom)], UDM_SETPOS32, 0, 13);

  FieldState offset;
  offset.kind = FieldKind::kText;
  offset.label = "Offset";
  offset.text = "0x0";
  window.setField(Field::kOffset, offset);
  EXPECT_EQ(textOf(field(Field::kOffset)), L"0x0");
  // Typed, then Enter (through the loop, as IsDialogMessage sends it).
  SetFocus(field(Field::kOffset));
  SetWindowTextW(field(Field::kOffset), L"$1F0");
  // A text field sends nothing while its text changes; Enter sends it whole. Enter also moves the
  // focus to the view, and leaving the field that way must not send the same text a second time.
  press(window, field(Field::kOffset), VK_RETURN);
  EXPECT_EQ(GetFocus(), h.view) << "Enter gives the keys back to the view";
  // Leaving the field with its text unchanged sends nothing.
  SetFocus(field(Field::kOffset));
  SetFocus(h.view);
  pump(window);
  offset.enabled = false;
  window.setField(Field::kOffset, offset);
  EXPECT_FALSE(IsWindowEnabled(field(Field::kOffset)));
  EXPECT_EQ(events.take(),
            (Lines{"field 2 1 ''", "field 5 12 '12'", "field 5 13 '13'", "field 1 0 '$1F0'"}));
}

// The window and the presenter over an image of two entries.
struct WithImage : ::testing::Test {
  // Declared first because `rom` is built from it. Members are destroyed in reverse order, so the
  // presenter and the window are gone before the folder is.
  rxk::test::TempDir dir;
  std::string rom = dir.file("game.rom");
  Win32StudioWindow window;
  // Holds a reference to the window, so it is declared after it and destroyed before it.
  std::unique_ptr<StudioPresenter> presenter;
  const rxk::studio::win32::StudioHandles& h = window.handles();

  void SetUp() override {
    rxk::test::RomBuilder builder;
    builder.addBlock(0, 0x30000, rxk::test::literalBlock(rxk::test::Bytes(2048, 0x33)));
    builder.addBlock(1, 0x31000, rxk::test::literalBlock(rxk::test::Bytes(300, 0x5A)));
    builder.resize(0x32000).writeTo(rom);
    StudioOptions options;
    // The settings live inside the temporary folder, so a test neither reads nor changes those of
    // the person running it.
    options.settingsFolder = dir.file("config");
    // The presenter opens the image during start(), so every test begins with it loaded and the
    // offset field at $000000.
    options.openAtStart = rom;
    presenter = std::make_unique<StudioPresenter>(window, std::move(options));
    window.start(*presenter);
    pump(window);
  }
  HWND field(Field f) const { return h.fields[static_cast<std::size_t>(f)]; }
  // A whole redraw that changes nothing: the view's size again.
  void redraw() {
    // The size is the one the view already has, so the presenter goes through its whole redraw
    // with nothing new to show.
    RECT view{};
    GetClientRect(h.view, &view);
    presenter->onViewResized(static_cast<unsigned>(view.right), static_cast<unsigned>(view.bottom));
    pump(window);
  }
};

// The presenter sends every field with each redraw: the window changes a
// control only where it shows something else, so that a frame touches what
// changed and nothing more.
TEST_F(WithImage, ARedrawThatChangesNothingChangesNoControl) {
  // The count only grows, so it is read once the start has settled, and the checks below are on
  // the difference.
  const std::size_t shown = window.controlUpdates();
  redraw();
  redraw();
  EXPECT_EQ(window.controlUpdates(), shown);
  // One byte on: the offset field's text and the status bar's, no more.
  presenter->onKey(KeyEvent{Key::kCharacter, U'+', kNoModifier});
  EXPECT_EQ(textOf(field(Field::kOffset)), L"$000001");
  // Two controls and no more: the rest of the fields are sent again with the same content and must
  // not count.
  EXPECT_EQ(window.controlUpdates(), shown + 2);
}

// What the user is typing in a text field stays there through any number
// of redraws; Escape puts back what the field showed, Enter hands it over.
TEST_F(WithImage, ATextBeingTypedOutlastsRedraws) {
  const HWND offset = field(Field::kOffset);
  const auto typeText = [&](const std::wstring& text) {
    SetFocus(offset);
    // Selects the whole text, so that the first character typed replaces it instead of being added
    // to it. The characters then go through the loop one by one, as from a keyboard.
    SendMessageW(offset, EM_SETSEL, 0, -1);
    for (const wchar_t c : text) type(window, offset, c);
  };
  typeText(L"0x4");
  for (int i = 0; i < 3; ++i) redraw();
  EXPECT_EQ(textOf(offset), L"0x4");
  // The typed text is dropped without reaching the presenter, and the focus goes back to the view.
  press(window, offset, VK_ESCAPE);
  EXPECT_EQ(textOf(offset), L"$000000");
  EXPECT_EQ(GetFocus(), h.view);
  typeText(L"0x40");
  redraw();
  press(window, offset, VK_RETURN);
  // The presenter has taken 0x40 as a hexadecimal offset and shows it in its own form. With the
  // edit finished, the field follows the presenter again.
  EXPECT_EQ(textOf(offset), L"$000040");
}

TEST_F(Fixture, TheListShowsRowsAndSendsTheUsersSelection) {
  window.setListColumns({{"#", false}, {"Pointer", true}, {"Offset", true}});
  window.setListRows({{"1", "$E40000", "040000"},
                      {"2", "$E41000", "041000"},
                      {"3", "$E42000", "Read beyond end of file"}});
  EXPECT_EQ(SendMessageW(h.list, LVM_GETITEMCOUNT, 0, 0), 3);
  wchar_t text[64] = {};
  LVITEMW item{};
  item.iSubItem = 2;
  item.pszText = text;
  item.cchTextMax = 64;
  // The list holds no texts of its own, so this message makes it ask the window; what comes back
  // is the window's answer for row 2, column 2.
  SendMessageW(h.list, LVM_GETITEMTEXTW, 2, reinterpret_cast<LPARAM>(&item));
  EXPECT_STREQ(text, L"Read beyond end of file");
  LVCOLUMNW column{};
  column.mask = LVCF_FMT;
  SendMessageW(h.list, LVM_GETCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
  // The second member of a column asks for right alignment; "Pointer" was given with true.
  EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_RIGHT);
  events.take();
  // The list control reports a selection made by the program just as it reports one made by the
  // user, so the window has to keep this one to itself. Otherwise the presenter would be told of
  // its own choice.
  window.selectListRow(1);
  EXPECT_EQ(SendMessageW(h.list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
  EXPECT_TRUE(events.take().empty()) << "the presenter's own selection";
  // The user's: the list tells it.
  LVITEMW select{};
  select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  select.state = LVIS_SELECTED | LVIS_FOCUSED;
  // Sent to the list directly and not through selectListRow, so to the window it looks like a
  // choice by the user and must be passed on.
  SendMessageW(h.list, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&select));
  EXPECT_EQ(events.take(), Lines{"entry 2"});
  // No value clears the selection; the list then answers -1, its sign for no such item.
  window.selectListRow(std::nullopt);
  EXPECT_EQ(SendMessageW(h.list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), -1);
}

TEST_F(Fixture, ADroppedFileComesAsUtf8) {
  const std::wstring names[] = {L"Z:\\Grafik-\u00DCr\u00FCn\\\u30B2\u30FC\u30E0-\u00DF.rom",
                                L"C:\\second.rom"};
  // Every name is followed by its own terminator, and one more ends the list; the count begins
  // with that last one.
  std::size_t characters = 1;
  for (const auto& name : names) characters += name.size() + 1;
  // GHND gives movable memory filled with zeros, so the terminator that closes the list is already
  // in place and is never written.
  const HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + characters * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  // The offset from the start of the structure to the first name. The names follow directly after
  // it, which is where `out` points.
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  auto* out = reinterpret_cast<wchar_t*>(drop + 1);
  for (const auto& name : names) {
    std::memcpy(out, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    out += name.size() + 1;
  }
  GlobalUnlock(memory);
  events.take();
  // A dropped file arrives as the handle of this memory, so the message can be made without a real
  // drag.
  SendMessageW(h.main, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
  EXPECT_EQ(events.take(),
            Lines{"dropped Z:\\Grafik-\xC3\x9Cr\xC3\xBCn\\\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0-"
                  "\xC3\x9F.rom C:\\second.rom"});
  // Without this style the system would offer no drop to the window at all.
  EXPECT_TRUE(GetWindowLongPtrW(h.main, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
}

TEST_F(Fixture, StatusTitleAndProgressWithCancel) {
  window.setStatusText("offset $000123  tile 4  index 3 #FF0000");
  wchar_t text[128] = {};
  SendMessageW(h.status, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, L"offset $000123  tile 4  index 3 #FF0000");
  window.setTitle("sprite.rom - RXK Studio");
  EXPECT_EQ(textOf(h.main), L"sprite.rom - RXK Studio");

  // The return value is true as long as the user has not cancelled. The numbers are the steps done
  // and the total, which become the bar's position and range.
  EXPECT_TRUE(window.showProgress({"Exporting 3 of 12", 3, 12}));
  ASSERT_NE(h.progressWindow, nullptr);
  EXPECT_TRUE(IsWindowVisible(h.progressWindow));
  EXPECT_FALSE(IsWindowEnabled(h.main)) << "no other command meanwhile";
  EXPECT_EQ(SendMessageW(h.progressBar, PBM_GETPOS, 0, 0), 3);
  EXPECT_EQ(SendMessageW(h.progressBar, PBM_GETRANGE, FALSE, 0), 12);
  EXPECT_EQ(textOf(h.progressText), L"Exporting 3 of 12");
  // Posted and not pumped: the click is still waiting when showProgress is called again. The call
  // has to handle waiting messages itself to notice it, or an export running in a loop could not
  // be cancelled.
  PostMessageW(h.progressCancel, BM_CLICK, 0, 0);
  EXPECT_FALSE(window.showProgress({"Exporting 4 of 12", 4, 12}));
  window.hideProgress();
  EXPECT_EQ(h.progressWindow, nullptr);
  EXPECT_TRUE(IsWindowEnabled(h.main));
  // A new progress starts uncancelled.
  EXPECT_TRUE(window.showProgress({"Exporting 1 of 2", 1, 2}));
  window.hideProgress();
}

// The clipboard as other programs see it: the studio's copy as CF_DIB and
// the registered "PNG", byte for byte, and read back with its indices;
// another program's CF_DIB; a clipboard of text holds no image.
TEST_F(Fixture, TheClipboardCarriesTheCopyAsDibAndPng) {
  using Bytes = std::vector<std::uint8_t>;
  // Only the beginning is compared, because GlobalSize may report more bytes than were asked for,
  // and the rest is not part of the image.
  const auto startsWith = [](const Bytes& bytes, const Bytes& start) {
    return bytes.size() >= start.size() && std::equal(start.begin(), start.end(), bytes.begin());
  };
  // The clipboard has to be open, and the memory stays the clipboard's: it is locked, copied and
  // unlocked, but not freed. A format that is not there gives an empty result.
  const auto bytesOf = [](UINT format) {
    HANDLE memory = GetClipboardData(format);
    const auto* at = memory ? static_cast<const std::uint8_t*>(GlobalLock(memory)) : nullptr;
    if (!at) return Bytes{};
    Bytes bytes(at, at + GlobalSize(memory));
    GlobalUnlock(memory);
    return bytes;
  };
  // Stands in for another program. The memory has to be movable for the clipboard, and
  // EmptyClipboard must come before SetClipboardData. Once that call succeeds the memory belongs
  // to the system, so it is not freed here.
  const auto put = [](UINT format, const void* bytes, std::size_t size) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(memory), bytes, size);
    GlobalUnlock(memory);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    EXPECT_NE(SetClipboardData(format, memory), nullptr);
    CloseClipboard();
  };

  const IndexClip clip{3, 2, {0, 1, 2, 3, 2, 1}};
  const rxk::Palette colours = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {1, 2, 3}};
  const ClipboardImage copy = clipboardImageOf(clip, colours);
  ASSERT_TRUE(window.setClipboardImage(copy));
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(startsWith(bytesOf(CF_DIB), copy.dib));
  EXPECT_TRUE(startsWith(bytesOf(RegisterClipboardFormatW(L"PNG")), copy.png));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP)) << "made by the system of CF_DIB";
  // Closed before the window reads the clipboard, since only one opener can hold it at a time.
  CloseClipboard();
  std::optional<ClipboardImage> held = window.clipboardImage();
  ASSERT_TRUE(held);
  EXPECT_TRUE(startsWith(held->png, copy.png));
  // The indices come back as they were copied, so the trip through the clipboard loses nothing
  // that the colours alone would have to be matched for.
  EXPECT_EQ(clipFromClipboardImage(*held, colours, 3).indices, clip.indices);

  // A 24-bit bitmap of another program, two pixels of the colours 2 and 3.
  Bytes dib(40, 0);
  const std::uint8_t header[] = {40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0};
  std::memcpy(dib.data(), header, sizeof header);
  // A bitmap row stores blue, green, red, so the colour {70, 80, 90} is written 90, 80, 70. Rows
  // are padded to a multiple of four bytes: two pixels take six, and two zeros follow.
  dib.insert(dib.end(), {90, 80, 70, 3, 2, 1, 0, 0});
  put(CF_DIB, dib.data(), dib.size());
  held = window.clipboardImage();
  ASSERT_TRUE(held);
  // There is no PNG from such a program, so the indices 2 and 3 have to be found from the bitmap's
  // colours in the palette.
  EXPECT_TRUE(held->png.empty());
  EXPECT_EQ(clipFromClipboardImage(*held, colours, 3).indices, (Bytes{2, 3}));

  put(CF_UNICODETEXT, L"text", sizeof L"text");
  held = window.clipboardImage();
  ASSERT_TRUE(held);
  // The optional holds an image with nothing in it: the clipboard could be read but had no
  // picture. That is a different answer from no value.
  EXPECT_TRUE(held->empty());
}

TEST_F(Fixture, CloseAsksThePresenter) {
  events.mayClose = false;
  events.take();
  SendMessageW(h.main, WM_CLOSE, 0, 0);
  EXPECT_EQ(events.take(), Lines{"close?"});
  EXPECT_TRUE(IsWindow(h.main));
  events.mayClose = true;
  // Copied because h refers to the window's live handles, and the test still needs the old value
  // after the window has been destroyed.
  const HWND main = h.main;
  SendMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(main));
  MSG quit{};
  // The filter takes WM_QUIT alone and removes it. Left in the queue, it would end the first
  // pump() of the next test on this thread.
  EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the loop ends";
  // Calls after the close do nothing.
  window.setStatusText("after");
  window.showView(PixelBuffer{});
}

TEST_F(Fixture, ANewDpiScalesTheLayoutNotThePixels) {
  RECT bar{};
  GetClientRect(h.paletteBar, &bar);
  const UINT before = window.dpi();
  const LONG barHeight = bar.bottom;
  RECT outer{};
  GetWindowRect(h.main, &outer);
  // One and a half times the size, to go with the DPI, which is raised by the same factor below.
  RECT suggested{outer.left, outer.top, outer.left + (outer.right - outer.left) * 3 / 2,
                 outer.top + (outer.bottom - outer.top) * 3 / 2};
  SendMessageW(h.main, WM_DPICHANGED, MAKEWPARAM(before * 3 / 2, before * 3 / 2),
               reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(window.dpi(), before * 3 / 2);
  GetClientRect(h.paletteBar, &bar);
  // The layout grows with the DPI, while the buffer shown afterwards keeps its 5 pixels: sizes of
  // controls are scaled, images are not.
  EXPECT_EQ(bar.bottom, barHeight * 3 / 2);
  PixelBuffer pixels;
  pixels.resize(5, 5);
  std::fill(pixels.pixels.begin(), pixels.pixels.end(), makePixel(1, 2, 3));
  window.showView(pixels);
  EXPECT_EQ(window.viewPixels().width, 5u) << "the pixels as they are";
}

// What a dialog's controls showed, and how it was answered, from inside its
// own loop: a thread timer runs `act` once the dialog is up.
struct DialogScript {
  // Static because a timer procedure gets no pointer of the caller's. So there is one script at a
  // time, and a new one replaces the last.
  static inline std::function<void(HWND)> act;
  static inline const rxk::studio::win32::StudioHandles* handles = nullptr;
  // Called from the dialog's own message loop. It returns and waits for the next tick until the
  // dialog both exists and is visible, so that `act` finds its controls in place.
  static void CALLBACK tick(HWND, UINT, UINT_PTR timer, DWORD) {
    if (!handles->dialog || !IsWindowVisible(handles->dialog)) return;
    // Stopped before `act` runs: holdForScreenshot runs a loop inside it, and a timer still alive
    // would call `act` again from there.
    KillTimer(nullptr, timer);
    act(handles->dialog);
  }
  // Has to be made before the call that opens the dialog, because that call does not return until
  // the dialog is closed.
  DialogScript(const rxk::studio::win32::StudioHandles& h, std::function<void(HWND)> a) {
    handles = &h;
    act = std::move(a);
    // Without a window the given id is ignored and the system picks one, which it hands to tick()
    // as `timer`. Such a timer runs only while this thread dispatches messages, as the dialog's
    // loop does.
    SetTimer(nullptr, 0, 20, tick);
  }
};

std::wstring itemText(HWND dialog, int id) {
  return textOf(GetDlgItem(dialog, id));
}

// With $RXK_STUDIO_DIALOG_HOLD set, the dialog stays up (its loop running)
// for that many seconds, for a screenshot taken from outside
// (import -window root) that a person looks at.
void holdForScreenshot(HWND dialog) {
  const char* hold = std::getenv("RXK_STUDIO_DIALOG_HOLD");
  if (!hold || !*hold) return;
  const DWORD until = GetTickCount() + 1000 * static_cast<DWORD>(std::atoi(hold));
  while (GetTickCount() < until) {
    MSG message;
    // The script holds up the dialog's own loop while it runs, so messages have to be handled here
    // or the dialog would not be drawn. IsDialogMessageW comes first so that the dialog's keys
    // still work.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
      if (!IsDialogMessageW(dialog, &message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    // Gives up the processor between rounds; the loop would otherwise run at full load for the
    // whole time.
    Sleep(20);
  }
}

// The colour picker: the channels and the stored word follow each other as
// they are typed, a word that is not one turns OK off, Enter answers with
// the word and Escape with nothing; the main window takes no input meanwhile.
TEST_F(Fixture, TheColourPickerKeepsTheChannelsAndTheWordInStep) {
  using namespace rxk::studio::win32;
  std::vector<std::wstring> seen;
  bool mainEnabled = true;
  // The locals are captured by reference, which works because the script runs inside the askColour
  // call below, while they still exist.
  DialogScript script(h, [&](HWND dialog) {
    mainEnabled = IsWindowEnabled(h.main);
    // One line for each state: the word, its two bytes with the low one first, then red, green and
    // blue.
    const auto record = [&] {
      seen.push_back(itemText(dialog, kColourWordId) + L" " + itemText(dialog, kColourBytesId) +
                     L" " + itemText(dialog, kColourRedId) + L"," +
                     itemText(dialog, kColourGreenId) + L"," + itemText(dialog, kColourBlueId));
    };
    record();
    // Red is the lowest five bits of the word, so 31 turns $8421 into $843F. The top bit belongs
    // to no channel and has to stay set.
    SetDlgItemTextW(dialog, kColourRedId, L"31");
    record();
    SetDlgItemTextW(dialog, kColourWordId, L"12G");
    seen.push_back(IsWindowEnabled(GetDlgItem(dialog, IDOK)) ? L"OK on" : L"OK off");
    // The typed word has no '$' and is recorded without one: the dialog updates the other fields
    // but does not rewrite the one being typed in. In 83E0 only the five middle bits of the colour
    // are set, which gives 0,31,0.
    SetDlgItemTextW(dialog, kColourWordId, L"83E0");
    record();
    seen.push_back(IsWindowEnabled(GetDlgItem(dialog, IDOK)) ? L"OK on" : L"OK off");
    holdForScreenshot(dialog);
    const HWND word = GetDlgItem(dialog, kColourWordId);
    SetFocus(word);
    // Posted so that it passes through the dialog's loop once the script has returned. Sent
    // directly, it would reach the edit control without the loop ever treating it as the dialog's
    // Enter.
    PostMessageW(word, WM_KEYDOWN, VK_RETURN, 1);
  });
  const std::optional<std::uint16_t> chosen =
      window.askColour("Colour 3 of the palette at $000100", 0x8421);
  EXPECT_FALSE(mainEnabled);
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"$8421 21 84 1,1,1", L"$843F 3F 84 31,1,1", L"OK off",
                                             L"83E0 E0 83 0,31,0", L"OK on"}));
  EXPECT_EQ(chosen, 0x83E0);
  EXPECT_EQ(h.dialog, nullptr);
  EXPECT_TRUE(IsWindowEnabled(h.main));

  DialogScript cancel(h, [&](HWND dialog) {
    SetDlgItemTextW(dialog, kColourRedId, L"7");
    PostMessageW(GetDlgItem(dialog, kColourRedId), WM_KEYDOWN, VK_ESCAPE, 1);
  });
  // The red typed before Escape is dropped: no value comes back, not the colour given at the
  // start.
  EXPECT_EQ(window.askColour("Colour 0", 0x7FFF), std::nullopt);
}

// The tick list: its items with their ticks as given, the user's ticks
// given back in order at OK, nothing at Escape.
TEST_F(Fixture, TheTickListGivesBackTheUsersTicks) {
  using namespace rxk::studio::win32;
  const std::vector<StudioUi::CheckItem> items{
      {"$034000-$036000  8192 bytes of $FF", true},
      {"$036000-$036800  2048 bytes of $00 (zeros: often live data, blank tiles or tables)", false},
      {"$040000-$040400  1024 bytes of $FF", true}};
  std::vector<std::wstring> seen;
  // The script first reads every item with its tick, before changing any, so `seen` shows the list
  // as it was given.
  DialogScript script(h, [&](HWND dialog) {
    const HWND list = GetDlgItem(dialog, kCheckListId);
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      wchar_t text[256] = {};
      LVITEMW item{};
      item.iSubItem = 0;
      item.pszText = text;
      item.cchTextMax = 256;
      SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
      seen.push_back(std::wstring(ListView_GetCheckState(list, i) ? L"[x] " : L"[ ] ") + text);
    }
    // The ticks given were on, off, on. The first is taken away and the second set, so the answer
    // must be off, on, on, in the order of the items.
    ListView_SetCheckState(list, 0, FALSE);
    ListView_SetCheckState(list, 1, TRUE);
    holdForScreenshot(dialog);
    PostMessageW(GetDlgItem(dialog, IDOK), WM_KEYDOWN, VK_RETURN, 1);
  });
  const std::optional<std::vector<bool>> ticks =
      window.askChecks("Offer free space", "Runs of one byte value.", items);
  EXPECT_EQ(seen, (std::vector<std::wstring>{
                      L"[x] $034000-$036000  8192 bytes of $FF",
                      L"[ ] $036000-$036800  2048 bytes of $00 (zeros: often live data, blank "
                      L"tiles or tables)",
                      L"[x] $040000-$040400  1024 bytes of $FF"}));
  EXPECT_EQ(ticks, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(h.dialog, nullptr);

  DialogScript cancel(h, [&](HWND dialog) {
    PostMessageW(GetDlgItem(dialog, kCheckListId), WM_KEYDOWN, VK_ESCAPE, 1);
  });
  // Nothing is returned at Escape, which the caller can tell from a list in which every tick is
  // off.
  EXPECT_EQ(window.askChecks("Offer free space", "Runs.", items), std::nullopt);
}

// The name-and-note dialog: it starts with the entry's texts, Enter answers
// with what was typed (UTF-8 back from the wide controls), Escape with
// nothing.
TEST_F(Fixture, TheNameDialogGivesBackTheNameAndTheNoteTyped) {
  using namespace rxk::studio::win32;
  std::vector<std::wstring> seen;
  DialogScript script(h, [&](HWND dialog) {
    // Read before anything is typed, so it shows the texts the dialog was opened with.
    seen.push_back(itemText(dialog, kItemNameId) + L"|" + itemText(dialog, kItemNoteId));
    SetDlgItemTextW(dialog, kItemNameId, L"Titre \u00e9cran");
    SetDlgItemTextW(dialog, kItemNoteId, L"drawn 2bpp");
    holdForScreenshot(dialog);
    const HWND note = GetDlgItem(dialog, kItemNoteId);
    SetFocus(note);
    PostMessageW(note, WM_KEYDOWN, VK_RETURN, 1);
  });
  const std::optional<rxk::studio::ItemText> typed =
      window.askItemText("Entry 1 of game.rom", {"Font", "old note"});
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"Font|old note"}));
  ASSERT_TRUE(typed);
  // The literal is in two parts because a hexadecimal escape takes in every hex digit that
  // follows: in one piece, the 'c' of "cran" would become part of \xa9.
  EXPECT_EQ(typed->name,
            "Titre \xc3\xa9"
            "cran");
  EXPECT_EQ(typed->note, "drawn 2bpp");
  EXPECT_EQ(h.dialog, nullptr);

  DialogScript cancel(h, [&](HWND dialog) {
    PostMessageW(GetDlgItem(dialog, kItemNameId), WM_KEYDOWN, VK_ESCAPE, 1);
  });
  EXPECT_EQ(window.askItemText("Entry 2", {}), std::nullopt);
}

// The report: its text whole in a read-only box, in a font whose letters
// are all as wide, lines ending as the edit control wants; Enter closes it.
TEST_F(Fixture, TheReportShowsItsTextInAFixedWidthFont) {
  using namespace rxk::studio::win32;
  const std::string plan =
      "entry  old at  new at  placed\n    1  0x030000  0x033000  free range\n"
      "bytes 0x000106-0x000108: written in place";
  std::wstring text;
  bool readOnly = false;
  int narrow = 0, wide = 0;
  DialogScript script(h, [&](HWND dialog) {
    const HWND body = GetDlgItem(dialog, kReportTextId);
    text = textOf(body);
    readOnly = (GetWindowLongPtrW(body, GWL_STYLE) & ES_READONLY) != 0;
    const HDC dc = GetDC(body);
    // A fresh device context has the default font, so the control's own has to be selected before
    // measuring. The old one is put back before the context is released.
    const HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(body, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, L"iiii", 4, &size);
    // In a proportional font four i's are much narrower than four W's, so equal widths show that
    // the font is a fixed one. The check that the width is above 0 rules out a measurement that
    // failed twice.
    narrow = size.cx;
    GetTextExtentPoint32W(dc, L"WWWW", 4, &size);
    wide = size.cx;
    SelectObject(dc, old);
    ReleaseDC(body, dc);
    holdForScreenshot(dialog);
    PostMessageW(GetDlgItem(dialog, IDOK), WM_KEYDOWN, VK_RETURN, 1);
  });
  window.showReport("Write-back plan", plan);
  // The report was given with "\n" alone, but an edit control breaks a line only at "\r\n", so
  // each one must have been turned into the pair.
  EXPECT_EQ(text,
            L"entry  old at  new at  placed\r\n    1  0x030000  0x033000  free range\r\n"
            L"bytes 0x000106-0x000108: written in place");
  EXPECT_TRUE(readOnly);
  EXPECT_GT(narrow, 0);
  EXPECT_EQ(narrow, wide) << "a fixed-width font";
  EXPECT_EQ(h.dialog, nullptr);
}

// A line of text asked for: the field starts with the text given, Enter
// answers with what it holds then (any characters, UTF-8 both ways), Escape
// with nothing.
TEST_F(Fixture, TheTextDialogAnswersWithWhatTheFieldHolds) {
  using namespace rxk::studio::win32;
  std::wstring first;
  DialogScript script(h, [&](HWND dialog) {
    first = itemText(dialog, kAskTextId);
    // Quotes, backslashes, a letter beyond ASCII and a '%' all have to come back as typed; the
    // dialog interprets none of them.
    SetDlgItemTextW(dialog, kAskTextId, L"\"C:\\Program Files\\\u00c9mu\\emu.exe\" --rom=%f");
    holdForScreenshot(dialog);
    const HWND field = GetDlgItem(dialog, kAskTextId);
    SetFocus(field);
    PostMessageW(field, WM_KEYDOWN, VK_RETURN, 1);
  });
  EXPECT_EQ(window.askText("Save and run command", "The program and its arguments", "emu %f"),
            "\"C:\\Program Files\\\xC3\x89mu\\emu.exe\" --rom=%f");
  EXPECT_EQ(first, L"emu %f");
  EXPECT_EQ(h.dialog, nullptr);
  EXPECT_TRUE(IsWindowEnabled(h.main));

  DialogScript cancel(h, [&](HWND dialog) {
    SetDlgItemTextW(dialog, kAskTextId, L"typed, then dropped");
    PostMessageW(GetDlgItem(dialog, kAskTextId), WM_KEYDOWN, VK_ESCAPE, 1);
  });
  EXPECT_EQ(window.askText("Save and run command", "The program", "emu %f"), std::nullopt);
}

// The button beside the Free ranges field opens the list of every range,
// one a line, whole, under the button; the keys go back to the view after.
struct MenuScript {
  static inline std::vector<std::wstring> lines;
  static inline bool shown = false;
  static inline const rxk::studio::win32::StudioHandles* handles = nullptr;
  static void CALLBACK tick(HWND, UINT, UINT_PTR timer, DWORD) {
    // "#32768" is the system's window class for popup menus. Any open menu on the desktop has it,
    // which is why the window's own freeRangesMenu must be set as well before the script goes on.
    const HWND popup = FindWindowW(L"#32768", nullptr);
    if (!handles->freeRangesMenu || !popup || !IsWindowVisible(popup)) return;
    KillTimer(nullptr, timer);
    shown = true;
    // Read while the menu is still open, since the window's handle to it is null once it has
    // closed.
    for (int i = 0; i < GetMenuItemCount(handles->freeRangesMenu); ++i)
      lines.push_back(menuText(handles->freeRangesMenu, static_cast<UINT>(i), MF_BYPOSITION));
    // Closes the menu without a choice. The button's click waits for that, so the test would hang
    // here if the menu stayed open.
    EndMenu();
  }
  explicit MenuScript(const rxk::studio::win32::StudioHandles& h) {
    handles = &h;
    // The members are static and outlast the object, so what the previous script recorded is
    // cleared before the timer starts.
    lines.clear();
    shown = false;
    SetTimer(nullptr, 0, 20, tick);
  }
};

TEST_F(Fixture, TheFreeRangesButtonListsEveryRangeOneALine) {
  FieldState free;
  free.kind = FieldKind::kText;
  free.label = "Free ranges";
  free.text = "$3F0000-$3F1000, $3F2000-$3F2800, $300100-$300200";
  window.setField(Field::kFreeRanges, free);
  ASSERT_NE(h.freeRangesButton, nullptr);
  EXPECT_EQ(classOf(h.freeRangesButton), "Button");
  RECT edit{}, button{};
  GetWindowRect(field(Field::kFreeRanges), &edit);
  GetWindowRect(h.freeRangesButton, &button);
  // The right edge lies just outside the field, so the button may begin exactly where the field
  // ends but not before.
  EXPECT_GT(button.left, edit.right - 1) << "the button after the field";
  EXPECT_EQ(button.top, edit.top);
  {
    MenuScript script(h);
    // Does not return until the menu is closed, so the script has to be in place already; its
    // timer is served by the loop the menu runs.
    SendMessageW(h.freeRangesButton, BM_CLICK, 0, 0);
  }
  EXPECT_TRUE(MenuScript::shown);
  EXPECT_EQ(MenuScript::lines, (std::vector<std::wstring>{L"$3F0000-$3F1000", L"$3F2000-$3F2800",
                                                          L"$300100-$300200"}));
  EXPECT_EQ(h.freeRangesMenu, nullptr) << "the list closed";
  EXPECT_EQ(GetFocus(), h.view);

  free.text.clear();
  window.setField(Field::kFreeRanges, free);
  {
    MenuScript script(h);
    SendMessageW(h.freeRangesButton, BM_CLICK, 0, 0);
  }
  // With an empty text the menu still opens, with one line that says so.
  EXPECT_EQ(MenuScript::lines, std::vector<std::wstring>{L"No free ranges"});
  free.enabled = false;
  window.setField(Field::kFreeRanges, free);
  // The button follows the enabled state of the field it belongs to.
  EXPECT_FALSE(IsWindowEnabled(h.freeRangesButton));
}

// Long texts at 1280 x 800: each column of the list as wide as its widest
// text and the list as wide as its columns (Size in sight); the free ranges
// take the rest of their row; a palette file's long name keeps its row
// inside the window and its list opens as wide as the name.
TEST_F(Fixture, FieldsAndColumnsShowTheirWholeTextAt1280x800) {
  // A fixed size, so that the checks below do not depend on the size the window starts with; order
  // and activation are left as they are.
  SetWindowPos(h.main, nullptr, 0, 0, 1280, 800, SWP_NOZORDER | SWP_NOACTIVATE);
  pump(window);
  window.setListColumns({{"#", true},
                         {"Pointer", false},
                         {"Block", false},
                         {"Shares with", false},
                         {"Block size", true},
                         {"Size", true}});
  std::vector<std::vector<std::string>> rows = {{"1", "$FE0000", "$3E0000", "", "67503", "60000"}};
  // Each row lists the eleven numbers from 2 to 12 except its own, so row 2 reads "3, 4, ..., 12".
  // This makes the fourth column the long one that could push Size out of sight.
  for (int i = 2; i <= 12; ++i) {
    std::string sharing;
    for (int j = 2; j <= 12; ++j)
      if (j != i) sharing += (sharing.empty() ? "" : ", ") + std::to_string(j);
    rows.push_back({std::to_string(i), "$F00000", "$300000", sharing, "4611", "4096"});
  }
  window.setListRows(rows);
  pump(window);
  const HDC dc = GetDC(h.list);
  // Measured in the list's own font, since the default font of the device context would give other
  // widths.
  const HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(h.list, WM_GETFONT, 0, 0)));
  const auto widthOf = [&](const std::string& text) {
    const std::wstring wide(text.begin(), text.end());
    SIZE size{};
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
    return static_cast<int>(size.cx);
  };
  int columns = 0;
  for (WPARAM c = 0; c < 6; ++c) {
    int widest = 0;
    for (const auto& row : rows) widest = std::max(widest, widthOf(row[c]));
    const auto width = static_cast<int>(SendMessageW(h.list, LVM_GETCOLUMNWIDTH, c, 0));
    // At least the text's width and not exactly it, because the control needs some room around the
    // text.
    EXPECT_GE(width, widest) << "column " << c;
    columns += width;
  }
  SelectObject(dc, old);
  ReleaseDC(h.list, dc);
  RECT list{};
  GetClientRect(h.list, &list);
  // If the columns together were wider than the list's client area, the user would have to scroll
  // sideways to reach the last ones.
  EXPECT_LE(columns, list.right) << "the last columns are out of sight";

  FieldState free;
  free.kind = FieldKind::kText;
  free.label = "Free ranges";
  free.text = "$3F0000-$3F1000, $3F2000-$3F2800, $3F3000-$3F3400";
  window.setField(Field::kFreeRanges, free);
  FieldState palette;
  palette.kind = FieldKind::kCombo;
  palette.label = "Palette";
  palette.choices = {
      "Grey ramp", "15-bit colours from the image",
      "File: the palette of the title screen taken from the second level, edited.pal"};
  palette.value = 2;
  window.setField(Field::kPalette, palette);
  pump(window);
  RECT client{};
  GetClientRect(h.main, &client);
  // Converts both corners from the screen to the main window's client area, then checks the left
  // and right edges only; the height plays no part.
  const auto inWindow = [&](HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, h.main, reinterpret_cast<POINT*>(&r), 2);
    return r.left >= 0 && r.right <= client.right;
  };
  for (std::size_t i = 0; i < rxk::studio::win32::kFieldCount; ++i)
    EXPECT_TRUE(inWindow(h.fields[i])) << "field " << i;
  EXPECT_TRUE(inWindow(h.freeRangesButton));
  RECT edit{}, button{};
  GetWindowRect(field(Field::kFreeRanges), &edit);
  GetWindowRect(h.freeRangesButton, &button);
  MapWindowPoints(nullptr, h.main, reinterpret_cast<POINT*>(&button), 2);
  EXPECT_GE(edit.right - edit.left, MulDiv(160, static_cast<int>(window.dpi()), 96));
  // The button ends 6 pixels at 96 DPI before the window's right edge. As it follows the field,
  // this shows that the two use up all the room left in their row.
  EXPECT_EQ(button.right, client.right - MulDiv(6, static_cast<int>(window.dpi()), 96))
      << "the free ranges take the rest of their row";
  const HWND combo = field(Field::kPalette);
  const HDC comboDc = GetDC(combo);
  const HGDIOBJ comboOld =
      SelectObject(comboDc, reinterpret_cast<HFONT>(SendMessageW(combo, WM_GETFONT, 0, 0)));
  SIZE name{};
  const std::wstring longest(palette.choices[2].begin(), palette.choices[2].end());
  GetTextExtentPoint32W(comboDc, longest.c_str(), static_cast<int>(longest.size()), &name);
  SelectObject(comboDc, comboOld);
  ReleaseDC(combo, comboDc);
  // Only the opened list has to be as wide as the long name; the combo itself has to stay inside
  // the window, which was checked above.
  EXPECT_GE(SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0), name.cx);
}

// A double-click on the palette bar: the click, then the double-click.
TEST_F(Fixture, ADoubleClickOnThePaletteBarComesAfterItsClick) {
  events.take();
  // The second press of a double-click arrives as this message in place of WM_LBUTTONDOWN. The
  // window has to report the press as a click itself, or a quick second click would be lost to a
  // presenter that only counts clicks.
  SendMessageW(h.paletteBar, WM_LBUTTONDBLCLK, 0, MAKELPARAM(30, 8));
  EXPECT_EQ(events.take(), (Lines{"bar-click0 30,8 0", "bar-double 30,8 0"}));
}

TEST(Win32StudioProcess, IsPerMonitorDpiAwareByItsManifest) {
  using GetAwareness = DPI_AWARENESS_CONTEXT(WINAPI*)();
  using AreEqual = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT, DPI_AWARENESS_CONTEXT);
  using Generic = void (*)();
  // The functions are looked up at run time because older systems do not have them; linked
  // directly, the whole test program would fail to start there.
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  // The cast goes through a plain function pointer type because compilers may warn about a direct
  // cast between function types that do not match.
  const auto getAwareness = reinterpret_cast<GetAwareness>(
      reinterpret_cast<Generic>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
  const auto areEqual = reinterpret_cast<AreEqual>(
      reinterpret_cast<Generic>(GetProcAddress(user32, "AreDpiAwarenessContextsEqual")));
  if (!getAwareness || !areEqual) GTEST_SKIP() << "this system has no DPI awareness contexts";
  Win32StudioWindow window;  // as the program starts
  const DPI_AWARENESS_CONTEXT context = getAwareness();
  // Contexts are opaque values, so they are compared by the system's function and not with ==.
  // Either per-monitor form is accepted, since a system may know only the first.
  EXPECT_TRUE(areEqual(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) ||
              areEqual(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE));
}

}  // namespace
