// The window of rxk-studio, as each back end (app/studio/qt,
// app/studio/win32) provides it. main.cpp creates it, makes the presenter
// over it and runs it; the back end knows nothing of the presenter but its
// StudioEvents.
#pragma once

#include <memory>

#include "studio/studio_ui.h"

namespace rxk::studio {

class StudioWindow : public StudioUi {
 public:
  // Shows the window, calls events.onStarted() once it is on the screen
  // (its view's and palette bar's sizes sent before), then runs the event
  // loop, passing every event to `events`, until the window closes. Returns
  // the program's exit status (0).
  virtual int run(StudioEvents& events) = 0;
};

// The back end's window. `argc` and `argv` are main's (Qt takes its own
// options from them).
std::unique_ptr<StudioWindow> createStudioWindow(int& argc, char** argv);

}  // namespace rxk::studio
