// The Win32 studio window's entries list, tool-bar fields, title and status
// bar, as the presenter sets them: each control set only where what it
// shows changes, a half-typed text never overwritten.
#include <algorithm>
#include <cstring>
#include <utility>

#include "app/platform/win32/win32_text.h"
#include "app/studio/win32/win32_studio_support.h"
#include "app/studio/win32/win32_studio_window.h"

namespace rxk::studio::win32 {

void Win32StudioWindow::setTitle(const std::string& title) {
  if (h_.main) SetWindowTextW(h_.main, toWide(title).c_str());
}

void Win32StudioWindow::setListColumns(const std::vector<ListColumn>& columns) {
  if (!h_.list) return;
  while (SendMessageW(h_.list, LVM_DELETECOLUMN, 0, 0)) {
  }
  columns_ = columns;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    std::wstring title = toWide(columns[i].title);
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.fmt = columns[i].alignRight ? LVCFMT_RIGHT : LVCFMT_LEFT;
    column.pszText = title.data();
    column.cx = textWidth(h_.list, font_, title) + scaled(18);
    column.iSubItem = static_cast<int>(i);
    SendMessageW(h_.list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
  }
}

void Win32StudioWindow::setListRows(const std::vector<std::vector<std::string>>& rows) {
  if (!h_.list || (rowsShown_ && rows == rows_)) return;  // as shown: the list keeps its place
  ++quiet_;
  ++controlUpdates_;
  rows_ = rows;
  rowsShown_ = true;
  SendMessageW(h_.list, LVM_SETITEMCOUNT, rows_.size(), 0);
  // Each column as wide as its title and the widest of the first rows.
  int columns = 0;
  const std::size_t sample = std::min<std::size_t>(rows_.size(), 400);
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    int width = textWidth(h_.list, font_, toWide(columns_[c].title));
    for (std::size_t r = 0; r < sample; ++r)
      if (c < rows_[r].size())
        width = std::max(width, textWidth(h_.list, font_, toWide(rows_[r][c])));
    SendMessageW(h_.list, LVM_SETCOLUMNWIDTH, c, MAKELPARAM(width + scaled(18), 0));
    columns += width + scaled(18);
  }
  InvalidateRect(h_.list, nullptr, TRUE);
  --quiet_;
  // The list as wide as its columns, up to half the window beside the view:
  // every column whole, Size too, without scrolling sideways.
  RECT client{};
  GetClientRect(h_.main, &client);
  const int wanted = columns + GetSystemMetrics(SM_CXVSCROLL) + 4 * GetSystemMetrics(SM_CXEDGE);
  const int half = (client.right - 2 * scaled(6)) / 2;
  if (std::min(wanted, half) > listWidth_) {
    listWidth_ = std::min(wanted, half);
    layout();
  }
}

void Win32StudioWindow::selectListRow(std::optional<std::size_t> row) {
  if (!h_.list) return;
  const auto selected = static_cast<int>(
      SendMessageW(h_.list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  const bool otherSelected =
      selected >= 0 &&
      SendMessageW(h_.list, LVM_GETNEXTITEM, static_cast<WPARAM>(selected), LVNI_SELECTED) >= 0;
  const bool rowValid = row && *row < rows_.size();
  if (!otherSelected && (rowValid ? selected == static_cast<int>(*row) : selected < 0)) return;
  ++quiet_;
  ++controlUpdates_;
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = 0;
  SendMessageW(h_.list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
  if (row && *row < rows_.size()) {
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(h_.list, LVM_SETITEMSTATE, *row, reinterpret_cast<LPARAM>(&item));
    SendMessageW(h_.list, LVM_ENSUREVISIBLE, *row, FALSE);
  }
  --quiet_;
}

void Win32StudioWindow::setStatusText(const std::string& text) {
  if (text == statusText_) return;
  statusText_ = text;
  ++controlUpdates_;
  if (h_.status)
    SendMessageW(h_.status, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(toWide(text).c_str()));
}

void Win32StudioWindow::setField(Field field, const FieldState& state) {
  const auto i = static_cast<std::size_t>(field);
  if (i >= kFieldCount || !h_.fields[i]) return;
  // The presenter sets every field after each step: only what differs from
  // what the control shows goes to it, so that a frame changing one field
  // touches one control, and a text being typed is left alone.
  FieldState& shown = fieldStates_[i];
  FieldChanges changes = fieldChanges(field, shownOnce_[i] ? &shown : nullptr, state);
  const FieldKind kind = fieldKind(field);
  // Asked only when the text changes (the focus is a request to the Wine server).
  const bool typing = changes.text && GetFocus() == h_.fields[i] &&
                      SendMessageW(h_.fields[i], EM_GETMODIFY, 0, 0) != 0;
  if (typing) changes.text = false;
  if (!changes.any()) {
    shown.text = state.text;  // what Escape puts back
    return;
  }
  ++quiet_;
  if (changes.label) {
    SetWindowTextW(h_.labels[i], toWide(state.label).c_str());
    ++controlUpdates_;
  }
  if (changes.enabled) {
    EnableWindow(h_.labels[i], state.enabled);
    EnableWindow(h_.fields[i], state.enabled);
    if (h_.spins[i]) EnableWindow(h_.spins[i], state.enabled);
    if (field == Field::kFreeRanges) EnableWindow(h_.freeRangesButton, state.enabled);
    ++controlUpdates_;
  }
  bool relayout = changes.label;
  switch (kind) {
    case FieldKind::kCombo:
      if (changes.choices) {
        SendMessageW(h_.fields[i], CB_RESETCONTENT, 0, 0);
        for (const std::string& choice : state.choices)
          SendMessageW(h_.fields[i], CB_ADDSTRING, 0,
                       reinterpret_cast<LPARAM>(toWide(choice).c_str()));
        relayout = true;
        ++controlUpdates_;
      }
      if (changes.value) {
        const int chosen =
            state.value >= 0 && static_cast<std::size_t>(state.value) < state.choices.size()
                ? state.value
                : -1;
        SendMessageW(h_.fields[i], CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
        ++controlUpdates_;
      }
      break;
    case FieldKind::kText:
      if (changes.text) {
        SetWindowTextW(h_.fields[i], toWide(state.text).c_str());
        ++controlUpdates_;
      }
      break;
    case FieldKind::kNumber:
      if (changes.range) {
        SendMessageW(h_.spins[i], UDM_SETRANGE32, static_cast<WPARAM>(state.minimum),
                     static_cast<LPARAM>(state.maximum));
        ++controlUpdates_;
      }
      if (changes.value) {
        SetWindowTextW(h_.fields[i], std::to_wstring(state.value).c_str());
        ++controlUpdates_;
      }
      break;
  }
  shown = state;
  shown.kind = kind;
  shownOnce_[i] = true;
  --quiet_;
  if (relayout) layout();
}

void Win32StudioWindow::restoreField(std::size_t i) {
  // What the presenter last set, over what the user typed or chose.
  const FieldState& shown = fieldStates_[i];
  ++quiet_;
  switch (shown.kind) {
    case FieldKind::kCombo:
      SendMessageW(h_.fields[i], CB_SETCURSEL, static_cast<WPARAM>(shown.value), 0);
      break;
    case FieldKind::kText:
      setTextIfChanged(h_.fields[i], toWide(shown.text));
      SendMessageW(h_.fields[i], EM_SETMODIFY, FALSE, 0);
      break;
    case FieldKind::kNumber:
      setTextIfChanged(h_.fields[i], std::to_wstring(shown.value));
      break;
  }
  --quiet_;
}

void Win32StudioWindow::focusField(Field field) {
  const auto i = static_cast<std::size_t>(field);
  if (i >= kFieldCount || !h_.fields[i]) return;
  SetFocus(h_.fields[i]);
  if (fieldStates_[i].kind != FieldKind::kCombo) SendMessageW(h_.fields[i], EM_SETSEL, 0, -1);
}

bool Win32StudioWindow::isTextField(HWND window) const {
  if (!window) return false;
  for (std::size_t i = 0; i < kFieldCount; ++i)
    if (window == h_.fields[i]) return fieldStates_[i].kind != FieldKind::kCombo;
  return false;
}

}  // namespace rxk::studio::win32
