// rxk: the window. Start-up: the application object, the main form, the
// message loop until the main form is closed. `rxk FILE` loads FILE once the
// window is up, as Load ROM would; `rxk --help` and `rxk --version` print and
// open no window.
#include "app/Unit1.h"
#include "app/platform/console.h"
#include "app/window_command_line.h"
#include "extract/rom/file_services.h"

int main(int argc, char** argv) {
  using rxk::platform::Application;
  const rxk::WindowStart start =
      rxk::parseWindowCommandLine(rxk::platform::commandLineArguments(argc, argv));
  if (!start.openWindow) {
    rxk::platform::writeConsoleText(start.message, start.messageIsError);
    return start.exitCode;
  }
  // An interrupt while Unpack writes leaves no temporary file behind.
  rxk::removeTemporariesOnInterrupt();
  Application->Initialize();
  Application->CreateForm(Form1);
  if (start.romPath) {
    // On the window, with the same error box as a click on Load ROM.
    Form1->Show();
    Application->RunHandler([&] { Form1->LoadRomFile(*start.romPath); });
  }
  Application->Run();
  return 0;
}
