#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "cli/cli_commands.h"

int main(int argc, char** argv) {
  rxk::Terminals terminals;
#ifdef _WIN32
  // `decode` and `pack` write raw bytes to standard output, and `pack` reads
  // them from standard input: no newline translation.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
  terminals.out = _isatty(_fileno(stdout)) != 0;
  terminals.err = _isatty(_fileno(stderr)) != 0;
#else
  terminals.out = ::isatty(STDOUT_FILENO) != 0;
  terminals.err = ::isatty(STDERR_FILENO) != 0;
#endif
  std::ios::sync_with_stdio(false);
  return rxk::runCli(argc, argv, std::cin, std::cout, std::cerr, terminals);
}
