// The studio's Win32 window: the dialog that asks for an entry's name and
// note (a window of this back end, run modally like the colour picker).
#include "app/studio/win32/win32_studio_support.h"
#include "app/studio/win32/win32_studio_window.h"

namespace rxk::studio::win32 {

std::optional<ItemText> Win32StudioWindow::askItemText(const std::string& prompt,
                                                       const ItemText& now) {
  if (!h_.main) return std::nullopt;
  createDialog("Name entry", 440, 160);
  dialog_.typed = {};
  dialogChild(L"STATIC", toWide(prompt), SS_LEFT | SS_NOPREFIX, -1, 12, 10, 416, 36);
  dialogChild(L"STATIC", L"&Name", SS_LEFT | SS_CENTERIMAGE, -1, 12, 54, 60, 22);
  const HWND name = dialogChild(L"EDIT", toWide(now.name), WS_TABSTOP | ES_AUTOHSCROLL, kItemNameId,
                                80, 54, 348, 22, WS_EX_CLIENTEDGE);
  dialogChild(L"STATIC", L"N&ote", SS_LEFT | SS_CENTERIMAGE, -1, 12, 84, 60, 22);
  dialogChild(L"EDIT", toWide(now.note), WS_TABSTOP | ES_AUTOHSCROLL, kItemNoteId, 80, 84, 348, 22,
              WS_EX_CLIENTEDGE);
  dialogChild(L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, 250, 122, 84, 26);
  dialogChild(L"BUTTON", L"Cancel", WS_TABSTOP, IDCANCEL, 344, 122, 84, 26);
  SendMessageW(name, EM_SETSEL, 0, -1);
  if (!runDialog(name)) return std::nullopt;
  return dialog_.typed;
}

}  // namespace rxk::studio::win32
