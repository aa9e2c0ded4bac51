#include "extract/rom/program_start.h"

#include <cstddef>
#include <string_view>

namespace rxk {
namespace {

bool needsQuotes(std::string_view argument) {
  return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

// One argument after the program, as the C runtime reads it back: inside
// quotes, 2n backslashes before a quote are n backslashes, 2n+1 are n and
// a quote; backslashes before anything else are themselves.
void appendArgument(std::string& line, std::string_view argument) {
  if (!needsQuotes(argument)) {
    line += argument;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      line.append(2 * backslashes + 1, '\\');
    } else {
      line.append(backslashes, '\\');
    }
    backslashes = 0;
    line += c;
  }
  // Before the closing quote, each backslash doubled.
  line.append(2 * backslashes, '\\');
  line += '"';
}

}  // namespace

std::optional<std::string> windowsCommandLine(std::span<const std::string> arguments) {
  if (arguments.empty() || arguments.front().empty()) return std::nullopt;
  for (const std::string& argument : arguments)
    if (argument.find('\0') != std::string::npos) return std::nullopt;
  const std::string& program = arguments.front();
  // The program's name ends at the next quote, backslashes as they are: a
  // quote cannot be in it (nor is one in any Windows file name).
  if (program.find('"') != std::string::npos) return std::nullopt;
  std::string line;
  if (program.find_first_of(" \t") != std::string::npos)
    line = '"' + program + '"';
  else
    line = program;
  for (const std::string& argument : arguments.subspan(1)) {
    line += ' ';
    appendArgument(line, argument);
  }
  return line;
}

}  // namespace rxk
