#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "extract/common/win32_utf16.h"
#else
#include <unistd.h>
#endif

#include "cli/cli_commands.h"
#include "extract/rom/file_services.h"

#ifdef _WIN32
namespace {

bool isConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// The messages are UTF-8. A console shows them as such while its output code
// page is UTF-8, set for the run and put back afterwards; a pipe or a file
// gets the bytes as they are.
class Utf8Console {
 public:
  Utf8Console() {
    if (isConsole(STD_OUTPUT_HANDLE) || isConsole(STD_ERROR_HANDLE)) {
      previous_ = GetConsoleOutputCP();
      if (previous_ != 0 && !SetConsoleOutputCP(CP_UTF8)) previous_ = 0;
    }
  }
  ~Utf8Console() {
    if (previous_ != 0) SetConsoleOutputCP(previous_);
  }
  Utf8Console(const Utf8Console&) = delete;
  Utf8Console& operator=(const Utf8Console&) = delete;

 private:
  UINT previous_ = 0;
};

}  // namespace

int main() {
  // `decode` and `pack` write raw bytes to standard output, and `pack` reads
  // them from standard input: no newline translation.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
  // A Ctrl-C leaves no temporary file behind.
  rxk::removeTemporariesOnInterrupt();
  rxk::Terminals terminals;
  terminals.out = _isatty(_fileno(stdout)) != 0;
  terminals.err = _isatty(_fileno(stderr)) != 0;
  std::ios::sync_with_stdio(false);
  const Utf8Console console;
  // The arguments in UTF-8, like every path the library takes.
  const std::vector<std::string> args = rxk::utf8CommandLineArguments();
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  if (argv.empty()) argv.push_back("rxk-cli");
  const int status = rxk::runCli(static_cast<int>(argv.size()), argv.data(), std::cin, std::cout,
                                 std::cerr, terminals);
  std::cout.flush();
  std::cerr.flush();
  return status;
}
#else
int main(int argc, char** argv) {
  // An interrupt leaves no temporary file behind.
  rxk::removeTemporariesOnInterrupt();
  rxk::Terminals terminals;
  terminals.out = ::isatty(STDOUT_FILENO) != 0;
  terminals.err = ::isatty(STDERR_FILENO) != 0;
  std::ios::sync_with_stdio(false);
  return rxk::runCli(argc, argv, std::cin, std::cout, std::cerr, terminals);
}
#endif
