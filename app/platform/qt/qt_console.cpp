// The command line and the terminal on Linux: as the process has them.
#include <cstdio>

#include "app/platform/console.h"

namespace rxk::platform {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void writeConsoleText(const std::string& text, bool toError) {
  std::FILE* stream = toError ? stderr : stdout;
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace rxk::platform
