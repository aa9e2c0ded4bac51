// Looks at a window of another program from outside, as the window tests
// need it:
//   window_probe show TITLE    prints the visible top-level window whose title
//                              is exactly TITLE, its controls and the focus
//   window_probe close TITLE   asks that window to close (WM_CLOSE)
// "show" prints tab-separated lines:
//   window  LEFT TOP CLIENT-WIDTH CLIENT-HEIGHT TITLE   (outer frame on the screen)
//   client  LEFT TOP                                     (the client area's corner on the screen)
//   control CLASS LEFT TOP WIDTH HEIGHT ENABLED TEXT     (in client coordinates)
//   focus   CLASS TEXT
// with the line breaks of a text shown as "|". Exit status 1: no such window.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string textOf(HWND window) {
  // WM_GETTEXT reaches controls of other processes too.
  const auto length = SendMessageA(window, WM_GETTEXTLENGTH, 0, 0);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const auto got = SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(text.size()),
                                reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  std::string flat;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    flat += text[i] == '\n' ? '|' : text[i];
  }
  return flat;
}

std::string classOf(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

struct Search {
  const std::string* title;
  HWND found;
};

BOOL CALLBACK matchTitle(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  char title[512] = {};
  GetWindowTextA(window, title, sizeof title);
  if (IsWindowVisible(window) && *search->title == title) {  // exact, case and all
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK printControl(HWND control, LPARAM parentData) {
  const HWND parent = reinterpret_cast<HWND>(parentData);
  if (GetParent(control) != parent) return TRUE;  // direct children only
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  std::printf("control\t%s\t%ld\t%ld\t%ld\t%ld\t%d\t%s\n", classOf(control).c_str(), rect.left,
              rect.top, rect.right - rect.left, rect.bottom - rect.top,
              IsWindowEnabled(control) ? 1 : 0, textOf(control).c_str());
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: window_probe show|close TITLE\n");
    return 2;
  }
  const std::string command = argv[1];
  const std::string title = argv[2];
  Search search{&title, nullptr};
  EnumWindows(matchTitle, reinterpret_cast<LPARAM>(&search));
  if (!search.found) return 1;
  if (command == "close") return PostMessageA(search.found, WM_CLOSE, 0, 0) ? 0 : 1;
  if (command != "show") return 2;

  RECT outer{};
  RECT client{};
  GetWindowRect(search.found, &outer);
  GetClientRect(search.found, &client);
  std::printf("window\t%ld\t%ld\t%ld\t%ld\t%s\n", outer.left, outer.top, client.right,
              client.bottom, title.c_str());
  POINT corner{0, 0};
  ClientToScreen(search.found, &corner);
  std::printf("client\t%ld\t%ld\n", corner.x, corner.y);
  EnumChildWindows(search.found, printControl, reinterpret_cast<LPARAM>(search.found));
  GUITHREADINFO thread{};
  thread.cbSize = sizeof thread;
  if (GetGUIThreadInfo(GetWindowThreadProcessId(search.found, nullptr), &thread) &&
      thread.hwndFocus)
    std::printf("focus\t%s\t%s\n", classOf(thread.hwndFocus).c_str(),
                textOf(thread.hwndFocus).c_str());
  return 0;
}
