// The frame time of rxk-studio.exe's real window: from a key to the view's
// pixels painted into the window (the presenter's drawing, the copy into
// the window and its WM_PAINT with SetDIBitsToDevice), with a view of 512 x
// 512 device pixels at zoom 4. A measuring program, not a test: run it on a
// display (under Wine, an X server) with an image:
//   rxk_studio_frame_timing IMAGE [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/studio/win32/win32_studio_window.h"
#include "studio/studio_presenter.h"

namespace {

using namespace rxk::studio;
using Clock = std::chrono::steady_clock;

void pump(win32::Win32StudioWindow& window) {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) window.handleMessage(message);
}

// Times `rounds` runs of `step`, each ending when the view is painted.
void measure(const char* what, int rounds, win32::Win32StudioWindow& window,
             const std::function<void()>& step) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    const Clock::time_point start = Clock::now();
    step();
    GdiFlush();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    pump(window);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-34s median %6.2f ms  p90 %6.2f ms  max %6.2f ms  (%d rounds)\n", what,
              ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back(), rounds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: rxk_studio_frame_timing IMAGE [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  win32::Win32StudioWindow window;
  StudioOptions options;
  options.openAtStart = argv[1];
  StudioPresenter presenter(window, options);
  window.start(presenter);
  pump(window);

  // The view 512 x 512 device pixels: the main window grown by what it lacks.
  const HWND main = window.handles().main;
  for (int i = 0; i < 3; ++i) {
    RECT view{};
    GetClientRect(window.handles().view, &view);
    RECT outer{};
    GetWindowRect(main, &outer);
    SetWindowPos(main, nullptr, 0, 0, outer.right - outer.left + 512 - view.right,
                 outer.bottom - outer.top + 512 - view.bottom, SWP_NOMOVE | SWP_NOZORDER);
    pump(window);
  }
  RECT view{};
  GetClientRect(window.handles().view, &view);
  FieldEdit zoom;
  zoom.value = 4;
  presenter.onFieldEdited(Field::kZoom, zoom);
  pump(window);
  std::printf("view %ld x %ld device pixels, buffer %u x %u, zoom 4, DPI %u\n", view.right,
              view.bottom, window.viewPixels().width, window.viewPixels().height, window.dpi());

  const auto key = [&](Key k, char32_t c = 0, unsigned modifiers = kNoModifier) {
    return [&presenter, k, c, modifiers] { presenter.onKey(KeyEvent{k, c, modifiers}); };
  };
  measure("offset + one byte", rounds, window, key(Key::kCharacter, U'+'));
  measure("format (Tab)", rounds, window, key(Key::kTab));
  presenter.onCommand(Command::kPaletteImage);
  pump(window);
  measure("palette offset + 2 bytes (])", rounds, window, key(Key::kCharacter, U']'));
  PixelBuffer shown = window.viewPixels();
  measure("the window alone (showView)", rounds, window, [&] { window.showView(shown); });
  return 0;
}
