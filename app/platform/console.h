// The command line and the terminal of the window program, as each system
// gives them: only `rxk --help`, `rxk --version` and a wrong command line
// print anything.
#pragma once

#include <string>
#include <vector>

namespace rxk::platform {

// The program's arguments, its own name first, in UTF-8. On Windows they come
// from the wide command line (argc and argv are not used there), so that a
// file name outside the ANSI code page arrives whole.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Writes UTF-8 `text` to standard output, or to standard error when
// `toError`. A Windows window program has no console of its own: the text
// goes to the console of the program that started it, or as bytes to where
// the stream is redirected.
void writeConsoleText(const std::string& text, bool toError);

}  // namespace rxk::platform
