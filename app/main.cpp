// rxk: the window. Start-up: the application object, the main form, the
// message loop until the main form is closed.
#include "app/Unit1.h"

int main() {
  using rxk::platform::Application;
  Application->Initialize();
  Application->CreateForm(Form1);
  Application->Run();
  return 0;
}
