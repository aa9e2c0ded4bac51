// Keys between Win32 and the studio.
#include "app/studio/win32/win32_studio_keys.h"

#include "studio/studio_menus.h"

namespace rxk::studio::win32 {

// Translates between Win32 virtual keys and the studio's own keys, modifier bits and shortcut
// texts. The functions share no state of their own, but modifiers that do not come from a mouse
// message's flags are read from the calling thread's key state, so they belong to the message
// being handled. A virtual key with no counterpart gives nullopt.
std::optional<Key> keyOfVirtualKey(WPARAM virtualKey) {
  switch (virtualKey) {
    case VK_LEFT:
      return Key::kLeft;
    case VK_RIGHT:
      return Key::kRight;
    case VK_UP:
      return Key::kUp;
    case VK_DOWN:
      return Key::kDown;
    case VK_PRIOR:
      return Key::kPageUp;
    case VK_NEXT:
      return Key::kPageDown;
    case VK_HOME:
      return Key::kHome;
    case VK_END:
      return Key::kEnd;
    case VK_TAB:
      return Key::kTab;
    case VK_RETURN:
      return Key::kEnter;
    case VK_ESCAPE:
      return Key::kEscape;
    case VK_DELETE:
      return Key::kDelete;
    case VK_BACK:
      return Key::kBackspace;
    default:
      return std::nullopt;
  }
}

// GetKeyState sets the high bit of its SHORT while a key is down, so a held key reads as negative;
// the low bit is only the toggle state.
unsigned heldModifiers() {
  unsigned modifiers = kNoModifier;
  if (GetKeyState(VK_SHIFT) < 0) modifiers |= kShift;
  if (GetKeyState(VK_CONTROL) < 0) modifiers |= kCtrl;
  if (GetKeyState(VK_MENU) < 0) modifiers |= kAlt;
  return modifiers;
}

unsigned mouseModifiers(WPARAM keyState) {
  unsigned modifiers = kNoModifier;
  if (keyState & MK_SHIFT) modifiers |= kShift;
  if (keyState & MK_CONTROL) modifiers |= kCtrl;
  if (GetKeyState(VK_MENU) < 0) modifiers |= kAlt;  // a mouse message does not carry Alt
  return modifiers;
}

// Modifiers are compared as a whole, so a combination with Alt, such as AltGr's Ctrl+Alt, is no
// editing key.
bool editsText(WPARAM virtualKey, unsigned modifiers) {
  if (modifiers == kShift) return virtualKey == VK_INSERT || virtualKey == VK_DELETE;
  if (modifiers != kCtrl && modifiers != (kCtrl | kShift)) return false;
  switch (virtualKey) {
    case 'A':
    case 'C':
    case 'V':
    case 'X':
    case 'Y':
    case 'Z':
    case VK_BACK:
    case VK_DELETE:
    case VK_INSERT:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_HOME:
    case VK_END:
      return true;
    default:
      return false;
  }
}

std::vector<ACCEL> acceleratorsOf(std::string_view chord, WORD id) {
  const ChordParts parts = chordParts(chord);
  BYTE flags = FVIRTKEY;
  if (parts.modifiers & kCtrl) flags |= FCONTROL;
  if (parts.modifiers & kShift) flags |= FSHIFT;
  if (parts.modifiers & kAlt) flags |= FALT;
  const std::string_view shortcut = parts.key;
  std::vector<WORD> keys;
  bool functionKey = false;
  if (shortcut.size() == 1) {
    const char c = shortcut.front();
    if (c >= 'a' && c <= 'z') keys = {static_cast<WORD>(c - 'a' + 'A')};
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) keys = {static_cast<WORD>(c)};
    if (c >= '0' && c <= '9') keys.push_back(static_cast<WORD>(VK_NUMPAD0 + (c - '0')));
    if (c == '+') keys = {VK_OEM_PLUS, VK_ADD};
    if (c == '-') keys = {VK_OEM_MINUS, VK_SUBTRACT};
  } else if (shortcut == "Backspace") {
    keys = {VK_BACK};
  } else if (shortcut == "Del" || shortcut == "Delete") {
    keys = {VK_DELETE};
  } else if (shortcut == "Ins" || shortcut == "Insert") {
    keys = {VK_INSERT};
  } else if (shortcut.size() >= 2 && shortcut.size() <= 3 && shortcut.front() == 'F') {
    int n = 0;
    for (const char c : shortcut.substr(1)) n = c >= '0' && c <= '9' ? n * 10 + (c - '0') : 99;
    if (n >= 1 && n <= 12) {
      keys = {static_cast<WORD>(VK_F1 + n - 1)};
      functionKey = true;
    }
  }
  std::vector<ACCEL> accelerators;
  if (!functionKey && (flags & (FCONTROL | FALT)) == 0) return accelerators;
  for (const WORD key : keys) accelerators.push_back(ACCEL{flags, key, id});
  return accelerators;
}

}  // namespace rxk::studio::win32
