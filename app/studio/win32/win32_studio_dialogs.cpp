// The studio's Win32 window: its dialogs. The message boxes, the common
// file dialogs and the folder picker (the system's own), and the colour
// picker and the report (windows of this back end, run modally).
#include "app/studio/win32/win32_studio_window.h"

// After windows.h, which they need:
#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>

#include "app/platform/win32/win32_text.h"
#include "app/studio/win32/win32_studio_support.h"
#include "studio/colour_word.h"

namespace rxk::studio::win32 {
namespace {

using platform::windowTextW;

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
    // A filter without patterns matches every file, so its entry still has the second half the
    // dialog needs.
    if (patterns.empty()) patterns = L"*.*";
    const std::wstring name = toWide(filter.name);
    // A name that already has a "(" is kept as it is. Otherwise the patterns are added: "PNG
    // image" with "*.png" shows as "PNG image (*.png)".
    result += name.find(L'(') == std::wstring::npos ? name + L" (" + patterns + L")" : name;
    // Appended as a character, since a wide literal holding only a null would append nothing.
    result += L'\0';
    result += patterns;
    result += L'\0';
  }
  // The length is given because construction from the pointer alone would stop at the first null:
  // 15 characters, a null, 3 characters and a null make 20.
  if (result.empty()) result = std::wstring(L"All files (*.*)\0*.*\0", 20);
  result += L'\0';
  return result;
}

// The extension a saved name gets when the user types none: the first
// filter's first pattern's ("*.png" gives "png").
std::wstring defaultExtension(const std::vector<FileFilter>& filters) {
  // An empty result makes askFile() set no default extension at all.
  if (filters.empty() || filters.front().patterns.empty()) return {};
  const std::string& pattern = filters.front().patterns.front();
  // The search starts behind the leading "*.", so "*.png" passes, while "*.*" and "*.jp?" give no
  // extension that could be added to a name.
  if (!pattern.starts_with("*.") || pattern.find_first_of("*?", 2) != std::string::npos) return {};
  return toWide(pattern.substr(2));
}

}  // namespace

// MB_DEFBUTTON2 makes No the default, so pressing Enter at once does not agree. A box that could
// not be shown returns 0, which also counts as no.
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
    // Cancel, Esc, the close box and a box that failed to open all end here, so changes are
    // discarded only on an explicit No.
    default:
      return SaveChoice::kCancel;
  }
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
  // The width and height are those of the client area, before scaling. AdjustWindowRectEx grows
  // the rectangle by caption and frame, moving its left and top below zero, so the outer size has
  // to be taken as a difference.
  RECT rect{0, 0, scaled(width), scaled(height)};
  AdjustWindowRectEx(&rect, style, FALSE, WS_EX_DLGMODALFRAME);
  RECT owner{};
  GetWindowRect(h_.main, &owner);
  const int outerWidth = rect.right - rect.left;
  const int outerHeight = rect.bottom - rect.top;
  // Each dialog starts with fresh results. Only the swatch brush and the fixed font carry over,
  // because showColour() and showReport() delete the old one when they make the next; losing the
  // handles here would leak them. Callers therefore set dialog_.word or dialog_.ticks after this
  // call.
  dialog_ = Dialog{false, false, 0, dialog_.swatch, dialog_.fixedFont, 0, {}, {}, {}};
  // Created without WS_VISIBLE, so the controls can be added before runDialog() shows it. It is
  // centred over the main window: an owner at 100 and 1000 wide puts a 400 wide dialog at 100 +
  // 300 = 400.
  h_.dialog = CreateWindowExW(WS_EX_DLGMODALFRAME, kDialogClass, toWide(title).c_str(), style,
                              owner.left + (owner.right - owner.left - outerWidth) / 2,
                              owner.top + (owner.bottom - owner.top - outerHeight) / 2, outerWidth,
                              outerHeight, h_.main, nullptr, instance(), this);
  if (!h_.dialog) throwSystemError("CreateWindowEx");
}

HWND Win32StudioWindow::dialogChild(const wchar_t* windowClass, const std::wstring& text,
                                    DWORD style, int id, int x, int y, int width, int height,
                                    DWORD exStyle) {
  // For a child window the menu argument carries the control's id, by which onDialogMessage()
  // finds it. The order of these calls is also the tab order, and a label's "&" key moves to the
  // next control that takes the focus, so a label must come just before its field.
  const HWND control =
      CreateWindowExW(exStyle, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | style, scaled(x),
                      scaled(y), scaled(width), scaled(height), h_.dialog,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance(), nullptr);
  if (!control) throwSystemError("CreateWindowEx");
  // A new control uses the system font until it is told otherwise. It only borrows font_, which
  // must outlive it.
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  return control;
}

bool Win32StudioWindow::runDialog(HWND focus) {
  // Disabling the owner is what makes the dialog modal: the loop below still dispatches messages
  // for all of this thread's windows, but the main window gets no mouse or keyboard input.
  EnableWindow(h_.main, FALSE);
  ShowWindow(h_.dialog, SW_SHOW);
  SetFocus(focus);
  MSG message{};
  bool quit = false;
  // Ends when onDialogMessage() sets done, or when the window was destroyed some other way and
  // WM_NCDESTROY cleared the handle.
  while (!dialog_.done && h_.dialog) {
    if (GetMessageW(&message, nullptr, 0, 0) <= 0) {
      quit = true;  // for the main loop, after the dialog
      break;
    }
    // Handles Tab, the arrow keys and the "&" keys, and turns Enter and Esc into WM_COMMAND with
    // IDOK and IDCANCEL. What it has handled must not be dispatched again.
    if (!IsDialogMessageW(h_.dialog, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  // Enabled before the dialog goes: with its owner still disabled, Windows would activate some
  // other window, perhaps another program's.
  EnableWindow(h_.main, TRUE);
  if (h_.dialog) DestroyWindow(h_.dialog);
  SetActiveWindow(h_.main);
  SetFocus(h_.view);
  // GetMessage has taken WM_QUIT off the queue, so it is posted again with the same exit code, or
  // the main loop would never see it.
  if (quit) PostQuitMessage(static_cast<int>(message.wParam));
  // The results stay in dialog_ after the window is destroyed, and the callers read them there. A
  // quit counts as cancelled.
  return dialog_.accepted && !quit;
}

void Win32StudioWindow::showReport(const std::string& title, const std::string& text) {
  if (!h_.main) return;
  // A fixed-width face (the mapper finds one where Consolas is missing).
  if (dialog_.fixedFont) DeleteObject(dialog_.fixedFont);
  // A negative height asks for the character height without the internal leading. 9 points give
  // -12 at 96 DPI and -18 at 144 DPI.
  dialog_.fixedFont =
      CreateFontW(-MulDiv(9, static_cast<int>(dpi_), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                  DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                  FIXED_PITCH | FF_MODERN, L"Consolas");
  std::wstring shown;  // the edit control's lines end in CR LF
  // Starts at 1 and grows with each finished line, so a text of two lines counts 3 and the box
  // gets a line's height to spare.
  std::size_t lines = 1;
  int widest = 0;
  std::wstring line;
  // The added line feed makes the loop finish the last line too. That leaves one CR LF too many,
  // which the resize below cuts off; an empty text thus becomes "\r\n" and then empty again.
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
  // The text is measured in device pixels, but createDialog() and dialogChild() scale what they
  // get, so the size is first brought back to 96 DPI. At 144 DPI a widest line of 600 pixels gives
  // 400 + 44 = 444.
  const int width = std::clamp(MulDiv(widest, 96, static_cast<int>(dpi_)) + 44, 320, 960);
  const int height = std::clamp(
      MulDiv(static_cast<int>(lines) * lineHeight, 96, static_cast<int>(dpi_)) + 30, 120, 520);
  // The extra width is a margin of 12 on both sides. The extra height is 12 above the text, a gap
  // of 10, the button's 26 and 8 below it.
  createDialog(title, width + 24, height + 56);
  const HWND body = dialogChild(L"EDIT", shown,
                                WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY |
                                    ES_AUTOHSCROLL | ES_AUTOVSCROLL,
                                kReportTextId, 12, 12, width, height, WS_EX_CLIENTEDGE);
  // Replaces the font dialogChild() has just set, so the text is drawn in the face it was measured
  // with.
  SendMessageW(body, WM_SETFONT, reinterpret_cast<WPARAM>(dialog_.fixedFont), FALSE);
  const HWND ok = dialogChild(L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK,
                              width + 12 - 84, height + 22, 84, 26);
  // The answer is ignored, as a report has nothing to accept. With the focus on OK, Enter closes
  // it.
  runDialog(ok);
}

std::optional<std::uint16_t> Win32StudioWindow::askColour(const std::string& prompt,
                                                          std::uint16_t colour) {
  if (!h_.main) return std::nullopt;
  createDialog("Edit colour", 440, 234);
  // Set after createDialog(), which resets dialog_, and before showColour(), which reads it.
  dialog_.word = colour;
  dialogChild(L"STATIC", toWide(prompt), SS_LEFT | SS_NOPREFIX, -1, 12, 10, 416, 36);
  const wchar_t* const labels[] = {L"&Red (0-31)", L"&Green (0-31)", L"&Blue (0-31)"};
  for (int i = 0; i < 3; ++i) {
    const int y = 54 + 28 * i;
    // The ids must lie in steps of two: red, its spin control, green, its spin control, blue, its
    // spin control. onDialogMessage() relies on kColourGreenId and kColourBlueId being the second
    // and third edit.
    const int id = kColourRedId + 2 * i;
    dialogChild(L"STATIC", labels[i], SS_LEFT | SS_CENTERIMAGE, -1, 12, y, 112, 22);
    const HWND edit = dialogChild(L"EDIT", L"", WS_TABSTOP | ES_NUMBER | ES_AUTOHSCROLL, id, 130, y,
                                  80, 22, WS_EX_CLIENTEDGE);
    // Created with no size, because UDS_ALIGNRIGHT places it at the right edge of its buddy. With
    // UDS_SETBUDDYINT the arrows write the number into the edit, which reports EN_CHANGE just as
    // for typing.
    const HWND spin = dialogChild(
        UPDOWN_CLASSW, L"", UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS,
        id + 1, 0, 0, 0, 0);
    SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
    // This limits the arrows only. A larger number can still be typed, and onDialogMessage()
    // clamps it.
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
  // Fills the fields, the bytes and the swatch from the given colour before the dialog is shown.
  showColour(true, true);
  const HWND red = GetDlgItem(h_.dialog, kColourRedId);
  // Selects the whole number, so that typing replaces it.
  SendMessageW(red, EM_SETSEL, 0, -1);
  if (!runDialog(red)) return std::nullopt;
  return dialog_.word;
}

std::optional<std::string> Win32StudioWindow::askText(const std::string& title,
                                                      const std::string& prompt,
                                                      const std::string& text) {
  if (!h_.main) return std::nullopt;
  createDialog(title, 520, 170);
  dialogChild(L"STATIC", toWide(prompt), SS_LEFT | SS_NOPREFIX, -1, 12, 10, 496, 80);
  const HWND field = dialogChild(L"EDIT", toWide(text), WS_TABSTOP | ES_AUTOHSCROLL, kAskTextId, 12,
                                 96, 496, 24, WS_EX_CLIENTEDGE);
  dialogChild(L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, 330, 134, 84, 26);
  dialogChild(L"BUTTON", L"Cancel", WS_TABSTOP, IDCANCEL, 424, 134, 84, 26);
  SendMessageW(field, EM_SETSEL, 0, -1);
  if (!runDialog(field)) return std::nullopt;
  // An accepted empty field comes back as an empty string, and only a cancelled dialog gives
  // nullopt.
  return toUtf8(dialog_.text);
}

std::optional<std::vector<bool>> Win32StudioWindow::askChecks(const std::string& title,
                                                              const std::string& message,
                                                              const std::vector<CheckItem>& items) {
  if (!h_.main) return std::nullopt;
  createDialog(title, 520, 340);
  dialogChild(L"STATIC", toWide(message), SS_LEFT | SS_NOPREFIX, -1, 12, 10, 496, 64);
  const HWND list =
      dialogChild(WC_LISTVIEWW, L"",
                  WS_TABSTOP | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                  kCheckListId, 12, 80, 496, 212, WS_EX_CLIENTEDGE);
  // The check boxes must be switched on before the rows go in, since the check state set below is
  // shown through the images this style brings.
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
               LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  column.cx = scaled(470);
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  for (std::size_t i = 0; i < items.size(); ++i) {
    // A copy with its own storage, because pszText is not const. The list view takes its own copy
    // of the text on insertion.
    std::wstring text = toWide(items[i].text);
    LVITEMW row{};
    row.mask = LVIF_TEXT;
    row.iItem = static_cast<int>(i);
    row.pszText = text.data();
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&row));
    ListView_SetCheckState(list, static_cast<int>(i), items[i].checked ? TRUE : FALSE);
  }
  dialogChild(L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, 330, 302, 84, 26);
  dialogChild(L"BUTTON", L"Cancel", WS_TABSTOP, IDCANCEL, 424, 302, 84, 26);
  // One tick for each item, in the items' order. onDialogMessage() reads as many rows as this has
  // entries, so an unsized vector would return no ticks.
  dialog_.ticks.assign(items.size(), false);
  if (!runDialog(list)) return std::nullopt;
  return dialog_.ticks;
}

// Shows the picker's word in the channels (when `channels`), the word's
// field (when `word`), the bytes and the swatch.
void Win32StudioWindow::showColour(bool channels, bool word) {
  // Setting a field's text sends EN_CHANGE before the call returns, and onDialogMessage() ignores
  // it while this is above zero. Otherwise writing red alone would build a word from the new red
  // and the old green and blue, and overwrite dialog_.word halfway through.
  ++dialog_.quiet;
  const ColourChannels c = channelsOf(dialog_.word);
  // The callers leave out the fields the user is typing in, as rewriting them would move the caret
  // and change the text under it.
  if (channels) {
    SetDlgItemInt(h_.dialog, kColourRedId, c.red, FALSE);
    SetDlgItemInt(h_.dialog, kColourGreenId, c.green, FALSE);
    SetDlgItemInt(h_.dialog, kColourBlueId, c.blue, FALSE);
  }
  if (word)
    SetDlgItemTextW(h_.dialog, kColourWordId, toWide(formatColourWord(dialog_.word)).c_str());
  SetDlgItemTextW(h_.dialog, kColourBytesId, toWide(colourBytesText(dialog_.word)).c_str());
  const Rgb rgb = swatchColour(dialog_.word);
  // The brush belongs to dialog_, so the old one is deleted here before its replacement. The
  // repaint asked for below then fetches the new one through WM_CTLCOLORSTATIC.
  if (dialog_.swatch) DeleteObject(dialog_.swatch);
  dialog_.swatch = CreateSolidBrush(RGB(rgb.r, rgb.g, rgb.b));
  InvalidateRect(GetDlgItem(h_.dialog, kColourSwatchId), nullptr, TRUE);
  // dialog_.word is a valid word whenever this runs, so OK comes back after an unreadable entry
  // had disabled it.
  EnableWindow(GetDlgItem(h_.dialog, IDOK), TRUE);
  --dialog_.quiet;
}

LRESULT Win32StudioWindow::onDialogMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // Kept in a local because WM_NCDESTROY clears h_.dialog and DefWindowProcW still needs the
  // handle afterwards.
  const HWND window = h_.dialog;
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id == IDOK || id == IDCANCEL) {
        // Enter can send IDOK without the button being pressed, so a disabled OK has to be checked
        // here too.
        if (id == IDOK && !IsWindowEnabled(GetDlgItem(window, IDOK))) return 0;
        // All the dialogs share this handler, and the controls present tell which one is open.
        // Their contents are read now, because runDialog() destroys the window before its caller
        // looks at the results.
        if (const HWND field = GetDlgItem(window, kAskTextId); id == IDOK && field)
          dialog_.text = windowTextW(field);
        // The tick list's ticks, read while its control is there.
        if (const HWND checks = GetDlgItem(window, kCheckListId); checks && id == IDOK)
          for (std::size_t i = 0; i < dialog_.ticks.size(); ++i)
            dialog_.ticks[i] = ListView_GetCheckState(checks, static_cast<int>(i)) != 0;
        if (id == IDOK && GetDlgItem(window, kItemNameId))
          dialog_.typed = {toUtf8(windowTextW(GetDlgItem(window, kItemNameId))),
                           toUtf8(windowTextW(GetDlgItem(window, kItemNoteId)))};
        dialog_.accepted = id == IDOK;
        // Only ends the loop in runDialog(), which then destroys the window.
        dialog_.done = true;
        return 0;
      }
      if (HIWORD(wParam) != EN_CHANGE || dialog_.quiet > 0) return 0;
      if (id == kColourRedId || id == kColourGreenId || id == kColourBlueId) {
        const auto channel = [&](int channelId) {
          BOOL ok = FALSE;
          const UINT value = GetDlgItemInt(window, channelId, &ok, FALSE);
          // An empty field counts as 0 and a number above the limit as the limit: 45 gives 31. The
          // field itself keeps showing what was typed, since showColour() is told to leave the
          // channels alone.
          return ok ? std::min<unsigned>(value, kMaxChannel) : 0u;
        };
        dialog_.word = withChannels(
            dialog_.word, {channel(kColourRedId), channel(kColourGreenId), channel(kColourBlueId)});
        showColour(false, true);
      } else if (id == kColourWordId) {
        const std::optional<std::uint16_t> typed =
            parseColourWord(toUtf8(windowTextW(GetDlgItem(window, kColourWordId))));
        // dialog_.word keeps the last readable value meanwhile. Changing a channel also ends this
        // state, as showColour() then rewrites the word's field and enables OK.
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
      // The returned brush paints the control's background, which is all the swatch shows, having
      // no text. It stays owned by dialog_. Other labels get the default colours.
      if (reinterpret_cast<HWND>(lParam) == GetDlgItem(window, kColourSwatchId) && dialog_.swatch)
        return reinterpret_cast<LRESULT>(dialog_.swatch);
      break;
    // Not passed on, since the default handling would destroy the window here. accepted is still
    // false, so closing counts as Cancel.
    case WM_CLOSE:
      dialog_.done = true;
      return 0;
    case WM_NCDESTROY:
      // The window's last message. Clearing the user data cuts its link to this object, and the
      // null handle stops runDialog() from waiting for it or destroying it twice.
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
  // Copies at most 32767 characters, so the zero-filled buffer keeps a null at its end. A longer
  // path is cut.
  start.copy(file.data(), std::min(start.size(), file.size() - 1));
  const std::wstring wideTitle = toWide(title);
  // These strings are named locals because the structure holds only pointers to them, and they
  // must live until the dialog returns.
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
    // The dialog itself asks before an existing file is chosen, and accepts only a folder that
    // exists.
    dialog.Flags |= OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
  }
  if (!(save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog))) {
    // Zero means the user cancelled, which needs no message. Anything else is a real failure, but
    // both return nullopt.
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
  // Needs COM initialised on this thread; without that the creation fails and the user gets the
  // message below.
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&dialog)))) {
    showError("The folder dialog is not available.");
    return std::nullopt;
  }
  std::optional<std::string> chosen;
  FILEOPENDIALOGOPTIONS options = 0;
  // The dialog's default options are read first, so that the new flags add to them rather than
  // replace them.
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR);
  if (!title.empty()) dialog->SetTitle(toWide(title).c_str());
  if (!suggestedPath.empty()) {
    IShellItem* folder = nullptr;
    // A path that does not exist or cannot be parsed fails here, and the dialog then opens at a
    // folder of its own choice.
    if (SUCCEEDED(SHCreateItemFromParsingName(toWide(suggestedPath).c_str(), nullptr,
                                              IID_PPV_ARGS(&folder)))) {
      dialog->SetFolder(folder);
      folder->Release();
    }
  }
  // Cancelling also comes back as a failure code, so chosen stays empty and no error is shown.
  if (SUCCEEDED(dialog->Show(h_.main))) {
    IShellItem* result = nullptr;
    if (SUCCEEDED(dialog->GetResult(&result))) {
      PWSTR path = nullptr;
      if (SUCCEEDED(result->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path) {
        chosen = toUtf8(path);
        // The path was allocated by the shell for the caller, who has to free it once it is
        // converted.
        CoTaskMemFree(path);
      }
      result->Release();
    }
  }
  dialog->Release();
  return chosen;
}

}  // namespace rxk::studio::win32
