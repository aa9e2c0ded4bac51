// rxk-studio: the window that shows, edits and writes back every graphic of
// an image. Start-up: the command line, the back end's window, the presenter
// over it, the event loop.
#include "app/platform/console.h"
#include "app/studio/studio_window.h"
#include "app/window_command_line.h"
#include "extract/rom/file_services.h"
#include "studio/studio_keys_help.h"
#include "studio/studio_presenter.h"

int main(int argc, char** argv) {
  const rxk::WindowStart start = rxk::parseStudioCommandLine(
      rxk::platform::commandLineArguments(argc, argv), "\n" + rxk::studio::studioKeysHelp());
  if (!start.openWindow) {
    rxk::platform::writeConsoleText(start.message, start.messageIsError);
    return start.exitCode;
  }
  // An interrupt or a request to end (SIGINT, SIGTERM, SIGHUP) while a Save
  // is being written leaves no temporary file behind; on Windows the window
  // removes them when the session ends.
  rxk::removeTemporariesOnInterrupt();
  std::unique_ptr<rxk::studio::StudioWindow> window = rxk::studio::createStudioWindow(argc, argv);
  rxk::studio::StudioOptions options;
  options.settingsFolder = rxk::studio::defaultSettingsFolder();
  options.openAtStart = start.romPath;
  rxk::studio::StudioPresenter presenter(*window, std::move(options));
  return window->run(presenter);
}
