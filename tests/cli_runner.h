// rxk-cli's commands run in process, as the tests run them: the arguments
// after the program's name, what standard input holds, which streams count
// as terminals; what the run printed and its exit status come back.
#pragma once

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_commands.h"

namespace rxk::test {

struct CliResult {
  int code;
  std::string out;
  std::string err;
};

inline CliResult runCliCommand(std::vector<std::string> args, const std::string& input = {},
                               Terminals terminals = {}) {
  args.insert(args.begin(), "rxk-cli");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  const int code = runCli(static_cast<int>(argv.size()), argv.data(), in, out, err, terminals);
  return {code, out.str(), err.str()};
}

}  // namespace rxk::test
