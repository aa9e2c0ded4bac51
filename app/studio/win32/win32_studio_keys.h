// Keys between Win32 and the studio: virtual-key codes to the view's keys,
// and the menus' shortcut texts to an accelerator table.
#pragma once

#include <windows.h>

#include <optional>
#include <string_view>
#include <vector>

#include "studio/studio_ui.h"

namespace rxk::studio::win32 {

// The view's key of a virtual-key code (WM_KEYDOWN's wParam); nothing for a
// key that comes as a character (WM_CHAR) or not at all.
std::optional<Key> keyOfVirtualKey(WPARAM virtualKey);

// The modifier keys held now (Shift, Ctrl, Alt), as the studio's bit set.
unsigned heldModifiers();

// The modifiers of a mouse message's key state (MK_SHIFT, MK_CONTROL; Alt
// as held now).
unsigned mouseModifiers(WPARAM keyState);

// Whether a key with these modifiers edits the text of a field (Ctrl+C,
// Ctrl+V, Ctrl+Z, Ctrl+Backspace, Shift+Insert...): with the focus in a
// field, it goes to the field, not to the menu command of the same keys.
bool editsText(WPARAM virtualKey, unsigned modifiers);

// The accelerators of a shortcut's text ("Ctrl+O", "Ctrl+Shift+E", "Ctrl++",
// "Ctrl+0", "Ctrl+Backspace", "F5"), all sending `id`: "+" and "-" on the main keyboard and on
// the keypad both. None for a shortcut without Ctrl or Alt that is not a
// function key ("Tab", "G", "Shift+Tab"): the view takes those keys itself
// (onKey), so that a field still gets them when it has the focus.
std::vector<ACCEL> acceleratorsOf(std::string_view shortcut, WORD id);

}  // namespace rxk::studio::win32
