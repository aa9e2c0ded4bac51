// Starting a program with CreateProcessW, its command line quoted for the
// program's C runtime (windowsCommandLine).
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "extract/common/io_error.h"
#include "extract/common/win32_utf16.h"
#include "extract/rom/program_start.h"

namespace rxk {
namespace {

IoError notStarted(const std::string& program, const std::string& why) {
  return IoError::output(kProgramNotStarted, program, "could not be started: " + why);
}

std::string systemReason(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return "no such program";
    case ERROR_PATH_NOT_FOUND:
      return "no such folder";
    case ERROR_ACCESS_DENIED:
      return "access denied";
    case ERROR_BAD_EXE_FORMAT:
      return "not a program Windows can run";
    default:
      return "Windows error " + std::to_string(error);
  }
}

// Whether Windows would run `program` through cmd.exe: a name ending in
// .bat or .cmd (any case), after the dots and spaces Windows drops from the
// end of a name.
bool isBatchFile(std::string program) {
  while (!program.empty() && (program.back() == '.' || program.back() == ' ')) program.pop_back();
  // The cast to unsigned char in the lambda matters: std::tolower is undefined for a negative
  // char, which a UTF-8 byte above 127 may be.
  std::transform(program.begin(), program.end(), program.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // "Run.BAT. " loses its trailing space and dot, becomes "run.bat" and matches; "run.bat.exe"
  // does not.
  return program.ends_with(".bat") || program.ends_with(".cmd");
}

// Owns the process handle: the destructor closes it, and copying is deleted so that it is closed
// once. Closing it does not end the process.
class Win32StartedProgram final : public StartedProgram {
 public:
  explicit Win32StartedProgram(HANDLE process) : process_(process) {}
  Win32StartedProgram(const Win32StartedProgram&) = delete;
  Win32StartedProgram& operator=(const Win32StartedProgram&) = delete;
  ~Win32StartedProgram() override { CloseHandle(process_); }
  // Blocks with no time limit until the process ends. Exit codes from 0x80000000 up come back
  // negative, so -1 stands for 0xFFFFFFFF as well as for a code that could not be read.
  int wait() override {
    WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(process_, &code)) return -1;
    return static_cast<int>(code);
  }

 private:
  HANDLE process_;
};

class Win32ProgramStarter final : public ProgramStarter {
 public:
  // Each check throws before CreateProcessW is reached, so a refused call starts nothing.
  std::unique_ptr<StartedProgram> start(std::span<const std::string> arguments) override {
    if (arguments.empty() || arguments.front().empty())
      throw notStarted(std::string(), "no program named");
    const std::string& program = arguments.front();
    if (isBatchFile(program))
      throw notStarted(program,
                       "a batch file is run by cmd.exe, which would read its arguments as "
                       "commands; name the program itself");
    const std::optional<std::string> line = windowsCommandLine(arguments);
    if (!line) throw notStarted(program, "its name or an argument cannot be passed to it");
    const std::optional<std::wstring> wide = strictUtf16(*line);
    if (!wide) throw notStarted(program, "its name or an argument is not UTF-8");
    std::vector<wchar_t> buffer(wide->begin(), wide->end());
    buffer.push_back(L'\0');  // CreateProcessW may write into its command line
    STARTUPINFOW startup{};
    // Windows tells the structure's version by this size, so it must be set before the call.
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // With no application name given, Windows takes the program from the first token of the
    // command line and searches for it, the PATH included. The child inherits no handles through
    // FALSE, and gets this process's environment and current folder.
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
      throw notStarted(program, systemReason(GetLastError()));
    // Only the process handle is needed for waiting. Closing the thread's handle leaves the thread
    // running.
    CloseHandle(process.hThread);
    return std::make_unique<Win32StartedProgram>(process.hProcess);
  }
};

}  // namespace

ProgramStarter& systemProgramStarter() {
  // Built on the first call and shared by later ones; it holds no state of its own.
  static Win32ProgramStarter starter;
  return starter;
}

}  // namespace rxk
