// Starting another program (an emulator after a Save): a program and its
// arguments, each passed to it exactly as given, never through a shell.
// posix_spawnp on Linux (the program found on PATH when its name has no
// '/'); CreateProcessW on Windows, with a command line that the program's
// C runtime (and CommandLineToArgvW) takes apart into exactly the given
// arguments.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rxk {

// A program started. Destroying it lets the program run on by itself (it is
// never ended from here); its end is still collected, so that no finished
// process is left behind.
class StartedProgram {
 public:
  virtual ~StartedProgram() = default;
  // Waits for the program to end and gives its exit status (the status a
  // signal ended it with is 128 + the signal's number on Linux).
  virtual int wait() = 0;
};

class ProgramStarter {
 public:
  virtual ~ProgramStarter() = default;
  // Starts arguments[0] with all of `arguments` as its argument vector and
  // does not wait for it. Throws IoError kProgramNotStarted naming the
  // program when there is nothing to start (no arguments, an empty name, a
  // NUL in an argument), when the system cannot start it (no such program,
  // not executable), and on Windows for a batch file (.bat, .cmd), which
  // cmd.exe would run reading its arguments as commands of its own.
  virtual std::unique_ptr<StartedProgram> start(std::span<const std::string> arguments) = 0;
};

// The system's: posix_spawnp on Linux, CreateProcessW on Windows.
ProgramStarter& systemProgramStarter();

// The Windows command line that gives exactly `arguments` to a program whose
// C runtime splits it (the rules of CommandLineToArgvW and the Microsoft C
// runtime): an argument without spaces, tabs, line breaks or quotes as it is
// (an empty one as ""), any other in double quotes, a quote in it as \" and
// the backslashes before a quote (or before the closing quote) doubled.
// arguments[0], the program, is read by other rules (up to the next quote,
// backslashes as they are): it is quoted when it holds a space or a tab.
// Nothing when it cannot be said so: no arguments, an empty program, a
// program with a quote, or a NUL anywhere. UTF-8, like the arguments.
std::optional<std::string> windowsCommandLine(std::span<const std::string> arguments);

}  // namespace rxk
