#include "app/window_command_line.h"

#include <CLI/CLI.hpp>

namespace rxk {

WindowStart parseWindowCommandLine(const std::vector<std::string>& args) {
  CLI::App app{
      "rxk: the window that extracts the compressed graphics blocks of a ROM image.\n"
      "Load ROM reads the image's graphics pointer table; Unpack decodes every block\n"
      "into the folder GFX beside the image.",
      "rxk"};
  app.set_version_flag("--version", std::string("rxk ") + RXK_VERSION);
  // The same syntax everywhere: on Windows too, "/x" is a path, not an option.
  app.allow_windows_style_options(false);
  std::string file;
  app.add_option("FILE", file, "A ROM image to load at start, as Load ROM would");

  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  if (argv.empty()) argv.push_back("rxk");
  WindowStart start;
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::CallForHelp&) {
    start.openWindow = false;
    start.message = app.help();
    return start;
  } catch (const CLI::CallForVersion&) {
    start.openWindow = false;
    start.message = std::string("rxk ") + RXK_VERSION + "\n";
    return start;
  } catch (const CLI::ParseError& error) {
    std::string text = error.what();
    for (char& c : text)
      if (c == '\n') c = ' ';
    start.openWindow = false;
    start.message = "rxk: " + text + "; see 'rxk --help'\n";
    start.messageIsError = true;
    start.exitCode = 2;
    return start;
  }
  if (app.count("FILE") > 0) start.romPath = file;
  return start;
}

}  // namespace rxk
