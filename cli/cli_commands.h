// rxk-cli: the extraction library from a terminal.
#pragma once

#include <iosfwd>

#include "cli/cli_terminals.h"

namespace rxk {

// Parses the arguments and runs the command. Normal output goes to `out`
// (binary data too, for `decode` and `pack` without -o), messages to `err`;
// `pack -` reads `in`.
int runCli(int argc, const char* const* argv, std::istream& in, std::ostream& out,
           std::ostream& err, Terminals terminals = {});
// The same with nothing on standard input.
int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace rxk
