// rxk-cli: the extraction library from a terminal.
#pragma once

#include <iosfwd>

namespace rxk {

// Exit codes: 0 success, 1 the command failed, 2 the command line is wrong.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Which of the streams lead to a terminal: binary data is not written to
// one, and the progress line is drawn only on one.
struct Terminals {
  bool out = false;
  bool err = false;
};

// Parses the arguments and runs the command. Normal output goes to `out`
// (binary data too, for `decode` and `pack` without -o), messages to `err`;
// `pack -` reads `in`.
int runCli(int argc, const char* const* argv, std::istream& in, std::ostream& out,
           std::ostream& err, Terminals terminals = {});
// The same with nothing on standard input.
int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace rxk
