// The window programs' command lines: `rxk [FILE]`, `rxk --help`,
// `rxk --version`, and rxk-studio's of the same form.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rxk {

// What the command line asks for: either the window (with FILE loaded at
// start when one is named), or a text to print and an exit status.
struct WindowStart {
  bool openWindow = true;
  std::optional<std::string> romPath;  // FILE, in UTF-8
  std::string message;                 // printed when the window is not opened
  bool messageIsError = false;         // to standard error rather than output
  int exitCode = 0;                    // 0 for --help and --version, 2 for a wrong command line
};

// `args`: the program's name, then its arguments.
WindowStart parseWindowCommandLine(const std::vector<std::string>& args);
// The same for `rxk-studio [FILE]`, `rxk-studio --help`, `rxk-studio --version`;
// --help ends with `keys` (the studio's keys).
WindowStart parseStudioCommandLine(const std::vector<std::string>& args,
                                   const std::string& keys = {});

}  // namespace rxk
