// The frame time of rxk-studio's Qt window: from a key to the whole window
// drawn (the presenter's drawing, the widgets it updates, and the paints
// that leaves pending, flushed to the display), with a view of 512 x 512
// device pixels at zoom 4, for each kind of change: the offset, the tile
// format, the palette. A measuring program, not a test: run it on a display
// (an X server, or QT_QPA_PLATFORM=offscreen) with an image:
//   rxk_studio_qt_frame_timing IMAGE [ROUNDS]
#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/studio/qt/qt_studio_window.h"
#include "studio/studio_presenter.h"
#include "tests/studio_frame_timing.h"

using namespace rxk::studio;

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: rxk_studio_qt_frame_timing IMAGE [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  QtStudioWindow window;
  timing::TimedUi ui(window);
  StudioOptions options;
  options.openAtStart = argv[1];
  StudioPresenter presenter(ui, options);
  window.start(presenter);
  QApplication::processEvents();

  // The view 512 x 512 device pixels: the window grown by what it lacks.
  auto* view = window.findChild<QWidget*>("view");
  const qreal ratio = window.devicePixelRatioF();
  for (int i = 0; i < 3; ++i) {
    const QSize lacking =
        QSize(static_cast<int>(512 / ratio), static_cast<int>(512 / ratio)) - view->size();
    window.resize(window.size() + lacking);
    QApplication::processEvents();
  }
  FieldEdit zoom;
  zoom.value = 4;
  presenter.onFieldEdited(Field::kZoom, zoom);
  QApplication::processEvents();
  std::printf("view %d x %d, device pixel ratio %.2f, zoom 4, platform %s\n", view->width(),
              view->height(), ratio, qPrintable(QApplication::platformName()));

  const auto key = [&](Key k, char32_t c = 0) {
    return [&presenter, k, c] { presenter.onKey(KeyEvent{k, c, kNoModifier}); };
  };
  // The paints the frame left pending, done and flushed to the display.
  const auto drawn = [] {
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    QGuiApplication::sync();
  };
  const auto idle = [] { QApplication::processEvents(); };
  timing::measure("offset + one byte", rounds, ui, key(Key::kCharacter, U'+'), drawn, idle);
  timing::measure("format (Tab)", rounds, ui, key(Key::kTab), drawn, idle);
  presenter.onCommand(Command::kPaletteImage);
  QApplication::processEvents();
  timing::measure("palette offset + 2 bytes (])", rounds, ui, key(Key::kCharacter, U']'), drawn,
                  idle);
  return 0;
}
