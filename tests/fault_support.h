// Helpers for the tests that run rxk against real faults: broken or hostile
// ROM images, and output folders that refuse what is written.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/rom_builder.h"

namespace rxk::test {

// rxk-cli run in-process, with its streams captured.
struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};
CliRun runCli(const std::vector<std::string>& args);

// The same, in a forked child that first becomes the user and group 65534
// ("nobody"), so that a test running as root meets the permissions it sets.
CliRun runCliAsNobody(const std::vector<std::string>& args);

// The real rxk-cli program started without a shell. `beforeStart` runs in
// the test with the child's process id, before the child goes on to start
// the program. The child's resource use comes back in `usage`.
struct ProgramRun {
  int status = -1;
  rusage usage{};
};
ProgramRun runProgram(const std::vector<std::string>& args,
                      const std::function<void(pid_t)>& beforeStart = {});

// The names in `folder`, sorted; hidden ones too.
std::vector<std::string> folderNames(const std::filesystem::path& folder);

// Whether any name in `folder` looks like one of the program's temporary
// files.
bool hasTemporaryFile(const std::filesystem::path& folder);

}  // namespace rxk::test
