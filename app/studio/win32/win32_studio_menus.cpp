// The studio's Win32 window: its menu bar and accelerators, built from the
// studio's table (studio/studio_menus.h), the commands' states and the
// recent files.
#include "app/studio/win32/win32_studio_keys.h"
#include "app/studio/win32/win32_studio_support.h"
#include "app/studio/win32/win32_studio_window.h"
#include "studio/studio_menus.h"

namespace rxk::studio::win32 {
namespace {

// A menu text: '&' is the mnemonic's mark, so a path's own '&' is doubled.
std::wstring menuEscaped(const std::string& text) {
  std::wstring escaped;
  for (const wchar_t c : toWide(text)) {
    if (c == L'&') escaped += L'&';
    escaped += c;
  }
  return escaped;
}

}  // namespace

void Win32StudioWindow::createMenu() {
  h_.menu = CreateMenu();
  std::vector<ACCEL> accelerators;
  for (const Menu& table : studioMenus()) {
    const HMENU menu = CreatePopupMenu();
    AppendMenuW(h_.menu, MF_POPUP, reinterpret_cast<UINT_PTR>(menu),
                toWide(std::string(table.title)).c_str());
    for (const MenuItem& item : table.items) {
      if (item.kind == MenuItem::Kind::kSeparator) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        continue;
      }
      if (item.kind == MenuItem::Kind::kRecentFiles) {
        h_.recentMenu = CreatePopupMenu();
        AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(h_.recentMenu),
                    toWide(std::string(recentFilesLabel())).c_str());
        continue;
      }
      const Command command = item.command;
      std::wstring text = toWide(std::string(commandLabel(command)));
      const std::string_view shortcut = commandShortcut(command);
      if (!shortcut.empty()) text += L"\t" + toWide(std::string(shortcut));
      const auto id = static_cast<WORD>(kCommandIdBase + static_cast<UINT>(command));
      AppendMenuW(menu, MF_STRING, id, text.c_str());
      if (commandCheck(command) == CommandCheck::kRadio) {  // a bullet, not a tick, when chosen
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE;
        info.fType = MFT_STRING | MFT_RADIOCHECK;
        SetMenuItemInfoW(menu, id, FALSE, &info);
      }
      for (const KeyChord& chord : commandChords(command))
        if (chord.taker != ChordTaker::kView)
          for (const ACCEL& accelerator : acceleratorsOf(chord.text, id))
            accelerators.push_back(accelerator);
    }
  }
  setRecentFiles({});
  SetMenu(h_.main, h_.menu);
  if (!accelerators.empty())
    accelerators_ =
        CreateAcceleratorTableW(accelerators.data(), static_cast<int>(accelerators.size()));
}

void Win32StudioWindow::setCommandEnabled(Command command, bool enabled) {
  const auto i = static_cast<std::size_t>(command);
  if (i >= kCommandCount) return;
  if (commandEnabled_[i] == enabled) return;
  commandEnabled_[i] = enabled;
  if (h_.menu)
    EnableMenuItem(h_.menu, static_cast<UINT>(kCommandIdBase + i),
                   static_cast<UINT>(MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED)));
}

void Win32StudioWindow::setCommandChecked(Command command, bool checked) {
  const auto i = static_cast<std::size_t>(command);
  if (i >= kCommandCount || commandChecked_[i] == checked) return;
  commandChecked_[i] = checked;
  if (h_.menu)
    CheckMenuItem(h_.menu, static_cast<UINT>(kCommandIdBase + i),
                  static_cast<UINT>(MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED)));
}

void Win32StudioWindow::setRecentFiles(const std::vector<std::string>& paths) {
  recentFiles_.assign(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(
                                                         std::min(paths.size(), kMostRecentFiles)));
  if (!h_.recentMenu) return;
  while (GetMenuItemCount(h_.recentMenu) > 0) DeleteMenu(h_.recentMenu, 0, MF_BYPOSITION);
  for (std::size_t i = 0; i < recentFiles_.size(); ++i) {
    const std::wstring number = i < 9 ? L"&" + std::to_wstring(i + 1) : std::to_wstring(i + 1);
    AppendMenuW(h_.recentMenu, MF_STRING, kRecentIdBase + i,
                (number + L"  " + menuEscaped(recentFiles_[i])).c_str());
  }
  if (recentFiles_.empty()) AppendMenuW(h_.recentMenu, MF_STRING | MF_GRAYED, 0, L"(none)");
}

}  // namespace rxk::studio::win32
