#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#endif

#include "cli/cli_commands.h"

int main(int argc, char** argv) {
#ifdef _WIN32
  // `decode` and `pack` write raw bytes to standard output, and `pack` reads
  // them from standard input: no newline translation.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  std::ios::sync_with_stdio(false);
  return rxk::runCli(argc, argv, std::cin, std::cout, std::cerr);
}
