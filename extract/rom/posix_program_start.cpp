// Starting a program with posix_spawnp.
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "extract/common/io_error.h"
#include "extract/rom/program_start.h"

extern char** environ;

namespace rxk {
namespace {

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

class PosixStartedProgram final : public StartedProgram {
 public:
  explicit PosixStartedProgram(pid_t pid) : pid_(pid) {}
  PosixStartedProgram(const PosixStartedProgram&) = delete;
  PosixStartedProgram& operator=(const PosixStartedProgram&) = delete;
  ~PosixStartedProgram() override {
    if (waited_) return;
    // The program runs on; a thread of its own collects its end.
    const pid_t pid = pid_;
    try {
      std::thread([pid] { waitFor(pid); }).detach();
    } catch (const std::system_error&) {
      int status = 0;
      ::waitpid(pid, &status, WNOHANG);  // no thread: collected now if it has ended
    }
  }
  int wait() override {
    if (!waited_) {
      status_ = waitFor(pid_);
      waited_ = true;
    }
    return status_;
  }

 private:
  pid_t pid_;
  bool waited_ = false;
  int status_ = 0;
};

IoError notStarted(const std::string& program, const std::string& why) {
  return IoError::output(kProgramNotStarted, program, "could not be started: " + why);
}

// The attributes of the start: every signal as the system has it by
// default and none blocked, whatever the studio set for its own.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    ok_ = ::posix_spawnattr_init(&attributes_) == 0;
    if (!ok_) return;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ok_ = ::posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
          ::posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
          ::posix_spawnattr_setflags(&attributes_,
                                     POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  const posix_spawnattr_t* get() const { return ok_ ? &attributes_ : nullptr; }

 private:
  posix_spawnattr_t attributes_{};
  bool ok_ = false;
};

class PosixProgramStarter final : public ProgramStarter {
 public:
  std::unique_ptr<StartedProgram> start(std::span<const std::string> arguments) override {
    if (arguments.empty() || arguments.front().empty())
      throw notStarted(std::string(), "no program named");
    const std::string& program = arguments.front();
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
      if (argument.find('\0') != std::string::npos)
        throw notStarted(program, "an argument holds a NUL character");
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const SpawnAttributes attributes;
    pid_t pid = 0;
    const int error =
        ::posix_spawnp(&pid, program.c_str(), nullptr, attributes.get(), argv.data(), environ);
    if (error != 0) throw notStarted(program, std::generic_category().message(error));
    return std::make_unique<PosixStartedProgram>(pid);
  }
};

}  // namespace

ProgramStarter& systemProgramStarter() {
  static PosixProgramStarter starter;
  return starter;
}

}  // namespace rxk
