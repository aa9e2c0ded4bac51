// Starts a program for the tests from a process that holds almost no memory,
// so that the program's peak memory (ru_maxrss) is its own: a child forked
// from a test process counts the pages it shares with it as well, however
// much the test had taken before.
//
// Usage: rxk_program_launcher PROGRAM [ARGUMENTS...], with a pipe from the
// test on descriptor 3 and one to it on descriptor 4. The launcher writes
// the program's process id (a pid_t) to 4 and starts the program once a byte
// arrives on 3; when it ends, writes its wait status (an int) and its
// resource use (a struct rusage), and exits 0 (1 when it could not fork).
// The program inherits every other descriptor, not these two.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "tests/descriptor_io.h"

namespace {

constexpr int kGo = 3;
constexpr int kReport = 4;

bool report(const void* data, std::size_t size) {
  return rxk::test::writeExactly(kReport, data, size);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  ::fcntl(kGo, F_SETFD, FD_CLOEXEC);
  ::fcntl(kReport, F_SETFD, FD_CLOEXEC);
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    char go = 0;
    while (::read(kGo, &go, 1) < 0 && errno == EINTR) {
    }
    ::execv(argv[1], argv + 1);
    ::_exit(127);
  }
  if (!report(&child, sizeof child)) return 1;
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  return report(&status, sizeof status) && report(&usage, sizeof usage) ? 0 : 1;
}
