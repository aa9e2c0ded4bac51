// The frame time of rxk-studio.exe's real window: from a key to the whole
// window drawn (the presenter's drawing, the controls it updates, and every
// paint that leaves pending, the view's SetDIBitsToDevice among them), with
// a view of 512 x 512 device pixels at zoom 4, for each kind of change: the
// offset, the tile format, the palette. A measuring program, not a test:
// run it on a display (under Wine, an X server) with an image:
//   rxk_studio_frame_timing IMAGE [ROUNDS]
#include "tests/studio_frame_timing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/studio/win32/win32_studio_window.h"
#include "studio/studio_presenter.h"

namespace {

using namespace rxk::studio;

void pump(win32::Win32StudioWindow& window) {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) window.handleMessage(message);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: rxk_studio_frame_timing IMAGE [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  win32::Win32StudioWindow window;
  timing::TimedUi ui(window);
  StudioOptions options;
  options.openAtStart = argv[1];
  StudioPresenter presenter(ui, options);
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

  const auto key = [&](Key k, char32_t c = 0) {
    return [&presenter, k, c] { presenter.onKey(KeyEvent{k, c, kNoModifier}); };
  };
  // Every part of the window the frame left to paint, painted now.
  const auto drawn = [&] {
    RedrawWindow(main, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    GdiFlush();
  };
  const auto idle = [&] { pump(window); };
  timing::measure("offset + one byte", rounds, ui, key(Key::kCharacter, U'+'), drawn, idle);
  timing::measure("format (Tab)", rounds, ui, key(Key::kTab), drawn, idle);
  presenter.onCommand(Command::kPaletteImage);
  pump(window);
  timing::measure("palette offset + 2 bytes (])", rounds, ui, key(Key::kCharacter, U']'), drawn,
                  idle);
  PixelBuffer shown = window.viewPixels();
  timing::measure(
      "the view alone (showView)", rounds, ui, [&] { ui.showView(shown); }, drawn, idle);
  return 0;
}
