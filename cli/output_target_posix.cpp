// Writing a result into an existing device or pipe on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/cli_support.h"

namespace rxk::cli {
namespace {

bool sameFile(const struct stat& a, int fd) {
  struct stat b {};
  return ::fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool isStreamTarget(const std::string& path) {
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) return false;
  if (S_ISCHR(target.st_mode) || S_ISBLK(target.st_mode) || S_ISFIFO(target.st_mode) ||
      S_ISSOCK(target.st_mode))
    return true;
  // /dev/stdout with standard output sent to a file: a link to the file the
  // program already writes, to be written on, not replaced.
  struct stat link {};
  return S_ISREG(target.st_mode) && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
         (sameFile(target, STDOUT_FILENO) || sameFile(target, STDERR_FILENO));
}

void writeStreamTarget(const std::string& path, std::span<const std::uint8_t> bytes) {
  // No O_CREAT and no O_TRUNC: what is there stays what it is; a file
  // reached as standard output is added to, as the shell's redirection left it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    throw IoError::output(err, path, std::string("cannot open: ") + std::strerror(err));
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      throw IoError::output(err, path, std::string("cannot write: ") + std::strerror(err));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    const int err = errno;
    throw IoError::output(err, path, std::string("cannot write: ") + std::strerror(err));
  }
}

void refuseDeviceName(const std::string&) {
  // Devices have their own folder (/dev): any name elsewhere is a file's.
}

}  // namespace rxk::cli
