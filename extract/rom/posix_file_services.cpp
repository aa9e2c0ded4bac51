// POSIX file services. The conditions map onto the codes the program reports:
// no such file in an existing folder 2, a missing folder, a path through
// something that is not a folder or a name too long 3, out of descriptors 4,
// no permission, a read-only file system or a folder 5; anything else keeps
// the system's own number.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "extract/common/io_error.h"
#include "extract/rom/file_services.h"

namespace rxk {
namespace {

std::string systemReason(int err) {
  return std::strerror(err);
}

std::string parentFolder(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

IoError openError(int err, const std::string& path) {
  switch (err) {
    case ENOENT:
      return IoError::fromCode(isFolder(parentFolder(path)) ? kFileNotFound : kInvalidFilename,
                               path);
    case ENOTDIR:
    case ENAMETOOLONG:
      return IoError::fromCode(kInvalidFilename, path);
    case EMFILE:
    case ENFILE:
      return IoError::fromCode(kTooManyOpenFiles, path);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return IoError::fromCode(kFileAccessDenied, path);
    default:
      return IoError::unnamed(err, path);
  }
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the result: a failed close can mean lost data.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

class PosixRomFile final : public RomFile {
 public:
  PosixRomFile(Descriptor fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  std::size_t readAt(std::int64_t offset, std::uint8_t* dst, std::size_t count) override {
    std::size_t got = 0;
    while (got < count) {
      const ssize_t n = ::pread(fd_.get(), dst + got, count - got,
                                static_cast<off_t>(offset) + static_cast<off_t>(got));
      if (n < 0) {
        if (errno == EINTR) continue;
        throw IoError::unnamed(errno, path_);
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    return got;
  }

 private:
  Descriptor fd_;
  std::string path_;
};

class PosixFileServices final : public FileServices {
 public:
  std::unique_ptr<RomFile> openRom(const std::string& path) override {
    if (path.empty()) throw IoError::fromCode(kInvalidFilename, path);
    // Read only: the image is never written. Non-blocking, so that a FIFO or a
    // terminal chosen by mistake cannot stall the open or a read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) throw openError(errno, path);
    Descriptor guard(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw IoError::unnamed(errno, path);
    if (S_ISDIR(st.st_mode)) throw IoError::fromCode(kFileAccessDenied, path);
    return std::make_unique<PosixRomFile>(std::move(guard), path);
  }

  void createDirectory(const std::string& path) override {
    if (::mkdir(path.c_str(), 0777) == 0) return;
    const int err = errno;
    if (err == EEXIST) {
      if (isFolder(path)) return;
      throw IoError::output(ENOTDIR, path, "exists and is not a folder");
    }
    throw IoError::output(err, path, "cannot create folder: " + systemReason(err));
  }

  void writeFile(const std::string& path, std::span<const std::uint8_t> bytes) override {
    // Write under a temporary name in the same folder, then rename over the
    // final name, so that no truncated file ever stands under that name.
    // The rename would put the file in place of whatever has the name: a
    // device, a FIFO or a symbolic link (such as /dev/stdout) is refused
    // instead, and stays as it is.
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
        !S_ISDIR(existing.st_mode))
      throw IoError::output(EEXIST, path, "exists and is not a regular file");
    // A name already taken (left by an earlier run killed while writing,
    // with the same process id) is passed over for the next one.
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
      temp = parentFolder(path) + "/.rxk-" + std::to_string(::getpid()) + "-" +
             std::to_string(counter++) + ".tmp";
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && (errno != EEXIST || attempt == 1000)) {
        const int err = errno;
        throw IoError::output(err, path, "cannot create file: " + systemReason(err));
      }
    }
    Descriptor out(fd);
    auto fail = [&](int err, const std::string& what) {
      if (out.get() >= 0) out.close();
      ::unlink(temp.c_str());
      return IoError::output(err, path, what + systemReason(err));
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw fail(errno, "cannot write file: ");
      }
      done += static_cast<std::size_t>(n);
    }
    if (out.close() != 0) throw fail(errno, "cannot write file: ");
    if (::rename(temp.c_str(), path.c_str()) != 0) throw fail(errno, "cannot create file: ");
  }
};

}  // namespace

FileServices& systemFileServices() {
  static PosixFileServices services;
  return services;
}

}  // namespace rxk
