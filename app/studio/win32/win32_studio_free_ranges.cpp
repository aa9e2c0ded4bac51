// The studio's Win32 window: the list of every free range, which the button
// beside the Free ranges field opens under it (a pop-up menu of the
// system's). The field shows what fits of its text; the list shows every
// range whole, one a line, as the studio's library gives them.
#include <string>

#include "app/studio/win32/win32_studio_support.h"
#include "app/studio/win32/win32_studio_window.h"

namespace rxk::studio::win32 {

void Win32StudioWindow::showFreeRanges() {
  if (!h_.main || !h_.freeRangesButton) return;
  const HMENU menu = CreatePopupMenu();
  if (!menu) return;
  const FieldState& state = fieldStates_[static_cast<std::size_t>(Field::kFreeRanges)];
  UINT id = 1;
  for (const std::string& line : freeRangeLines(state.text)) {
    // A range reads as plain text; the line that says there is none is grey.
    const UINT flags = state.text.empty() ? MF_STRING | MF_GRAYED : MF_STRING;
    AppendMenuW(menu, flags, id++, toWide(line).c_str());
  }
  RECT button{};
  GetWindowRect(h_.freeRangesButton, &button);
  TPMPARAMS beside{};
  beside.cbSize = sizeof beside;
  beside.rcExclude = button;  // under the button, or above it at the screen's foot
  h_.freeRangesMenu = menu;
  // Choosing a line only closes the list.
  TrackPopupMenuEx(menu,
                   TPM_RIGHTALIGN | TPM_TOPALIGN | TPM_VERTICAL | TPM_RETURNCMD | TPM_NONOTIFY,
                   button.right, button.bottom, h_.main, &beside);
  h_.freeRangesMenu = nullptr;
  DestroyMenu(menu);
  if (h_.view) SetFocus(h_.view);
}

}  // namespace rxk::studio::win32
