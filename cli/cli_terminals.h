// What rxk-cli's entry point (cli_commands.h) and its commands
// (cli_support.h) both use: the exit codes and which streams are terminals.
#pragma once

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

}  // namespace rxk
