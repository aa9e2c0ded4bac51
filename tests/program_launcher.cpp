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

namespace {

constexpr int kGo = 3;
constexpr int kReport = 4;

bool writeAll(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(kReport, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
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
  if (!writeAll(&child, sizeof child)) return 1;
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  return writeAll(&status, sizeof status) && writeAll(&usage, sizeof usage) ? 0 : 1;
}
