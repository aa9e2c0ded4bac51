/*
 * Runs the command line for the tests in three ways: inside the test process, in a forked child
 * with user 65534's rights, and as a separate program behind a launcher. The two forking ways
 * carry results back through pipes, and a failed set-up throws std::runtime_error, so a test
 * doesn't mistake it for a program status. The faulty file services sit in front of
 * systemFileServices(): they delay, record and then either fail a call or pass it on, with one
 * mutex over the records.
 */
#include "tests/fault_support.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "cli/cli_commands.h"
#include "extract/common/io_error.h"
#include "tests/descriptor_io.h"

namespace rxk::test {

CliRun runCli(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"rxk-cli"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  std::ostringstream out;
  std::ostringstream err;
  CliRun run;
  // The closing null isn't counted: {"unpack", "a.rom"} makes argv four long and argc 3.
  run.status = rxk::runCli(static_cast<int>(argv.size() - 1), argv.data(), out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

namespace {

// Writes all of `text`; the child has nothing better to do on failure.
void writeAll(int fd, const std::string& text) {
  writeExactly(fd, text.data(), text.size());
}

// Returns at end of file, which comes only once every copy of the pipe's write end is closed; a
// read error ends it too, with the text so far.
std::string readAll(int fd) {
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace

CliRun runCliAsNobody(const std::vector<std::string>& args) {
  int pipes[2][2];
  if (::pipe(pipes[0]) != 0 || ::pipe(pipes[1]) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(pipes[0][0]);
    ::close(pipes[1][0]);
    constexpr uid_t kNobody = 65534;
    // Groups go first: after setuid the process no longer has the right to change them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
      ::_exit(100);
    const CliRun run = runCli(args);
    writeAll(pipes[0][1], run.out);
    writeAll(pipes[1][1], run.err);
    ::_exit(run.status);
  }
  ::close(pipes[0][1]);
  ::close(pipes[1][1]);
  CliRun run;
  run.out = readAll(pipes[0][0]);  // small: the pipe's buffer holds it all
  // The child keeps both write ends until it exits, so the read of `out` ends only then. `err`
  // must therefore fit in its pipe unread, or both processes wait for ever.
  run.err = readAll(pipes[1][0]);
  ::close(pipes[0][0]);
  ::close(pipes[1][0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // -1 means that a signal ended the child.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (run.status == 100) throw std::runtime_error("could not become user 65534");
  return run;
}

ProgramRun runProgram(const std::vector<std::string>& args,
                      const std::function<void(pid_t)>& beforeStart) {
  // Through the launcher, so that the program's peak memory is its own.
  std::vector<char*> argv{const_cast<char*>(RXK_LAUNCHER_PATH), const_cast<char*>(RXK_CLI_PATH)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int go[2];
  int report[2];
  if (::pipe2(go, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  const pid_t launcher = ::fork();
  if (launcher < 0) throw std::runtime_error("fork failed");
  if (launcher == 0) {
    // Descriptors 3 and 4 for the launcher, whatever they were here; no
    // other end of the pipes goes on to it.
    const int goRead = ::fcntl(go[0], F_DUPFD_CLOEXEC, 10);
    const int reportWrite = ::fcntl(report[1], F_DUPFD_CLOEXEC, 10);
    if (goRead < 0 || reportWrite < 0 || ::dup2(goRead, 3) < 0 || ::dup2(reportWrite, 4) < 0)
      ::_exit(127);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(go[0]);
  ::close(report[1]);
  ProgramRun run;
  pid_t child = -1;
  int status = 0;
  // The launcher sends the process id, waits for the go byte, then sends the wait status and the
  // usage as raw bytes, so both sides must agree on order and types.
  bool reported = readExactly(report[0], &child, sizeof child);
  if (reported && beforeStart) beforeStart(child);
  writeAll(go[1], "g");
  ::close(go[1]);
  reported = reported && readExactly(report[0], &status, sizeof status) &&
             readExactly(report[0], &run.usage, sizeof run.usage);
  ::close(report[0]);
  int launcherStatus = 0;
  while (::waitpid(launcher, &launcherStatus, 0) < 0 && errno == EINTR) {
  }
  if (!reported) throw std::runtime_error("the program launcher failed");
  // This is the program's own wait status; launcherStatus only serves to reap the launcher.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class FaultyFileServices::File final : public RomFile {
 public:
  // Keeps a reference to the services, which must outlive every file they open.
  File(FaultyFileServices& services, std::unique_ptr<RomFile> file, std::string path)
      : services_(services), file_(std::move(file)), path_(std::move(path)) {}
  std::size_t readAt(std::int64_t offset, std::uint8_t* dst, std::size_t count) override {
    const Faults& faults = services_.faults_;
    // Sleeps before taking the lock, so delayed reads on several threads overlap instead of
    // queueing.
    std::this_thread::sleep_for(faults.readDelay);
    {
      const std::lock_guard lock(services_.mutex_);
      ++services_.reads_;
    }
    // With failingReadFrom 100, 4 bytes at 96 still succeed and 5 fail; a negative value turns the
    // fault off. The failing read has already been counted.
    if (faults.failingReadFrom >= 0 &&
        offset + static_cast<std::int64_t>(count) > faults.failingReadFrom)
      throw IoError::unnamed(EIO, path_);
    return file_->readAt(offset, dst, count);
  }
  std::optional<std::uint64_t> knownSize() override { return file_->knownSize(); }

 private:
  FaultyFileServices& services_;
  std::unique_ptr<RomFile> file_;
  std::string path_;
};

std::unique_ptr<RomFile> FaultyFileServices::openRom(const std::string& path) {
  return std::make_unique<File>(*this, systemFileServices().openRom(path), path);
}

void FaultyFileServices::createDirectory(const std::string& path) {
  systemFileServices().createDirectory(path);
}

void FaultyFileServices::writeFile(const std::string& path, std::span<const std::uint8_t> bytes,
                                   const WriteOptions& options) {
  std::this_thread::sleep_for(faults_.writeDelay);
  {
    const std::lock_guard lock(mutex_);
    writes_.push_back(Write{path, std::this_thread::get_id()});
  }
  // Compares the path as spelled, and throws before the system's services see the write, so an
  // existing file stays untouched.
  if (path == faults_.failingWrite)
    throw IoError::output(ENOSPC, path, std::string("cannot write file: ") + std::strerror(ENOSPC));
  systemFileServices().writeFile(path, bytes, options);
}

SmallRamDisk::SmallRamDisk(const std::filesystem::path& at, const std::string& size) : at_(at) {
  // The folder is made even when the mount then fails; mounted() tells the two apart.
  std::filesystem::create_directory(at_);
  if (::geteuid() != 0) {
    reason_ = "mounting a RAM disk needs root";
  } else if (::mount("rxk-test", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                     ("size=" + size + ",mode=0755").c_str()) != 0) {
    reason_ = std::string("cannot mount a RAM disk: ") + std::strerror(errno);
  } else {
    mounted_ = true;
  }
}

SmallRamDisk::~SmallRamDisk() {
  // MNT_DETACH takes the disk off the folder even while files on it are open. The folder itself
  // stays.
  if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
}

std::vector<FaultyFileServices::Write> FaultyFileServices::writes() const {
  const std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, so a caller can look through it while other threads write.
  return writes_;
}

std::size_t FaultyFileServices::reads() const {
  const std::lock_guard lock(mutex_);
  return reads_;
}

bool hasTemporaryFile(const std::filesystem::path& folder) {
  const std::vector<std::string> names = folderNames(folder);
  // Goes by the ending alone, so any name in ".tmp" counts, whoever made it.
  return std::any_of(names.begin(), names.end(),
                     [](const std::string& name) { return name.ends_with(".tmp"); });
}

}  // namespace rxk::test
