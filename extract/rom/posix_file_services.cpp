// POSIX file services. The conditions map onto the codes the program reports:
// no such file in an existing folder 2, a missing folder, a path through
// something that is not a folder or a name too long 3, out of descriptors 4,
// no permission, a read-only file system or a folder 5; anything else keeps
// the system's own number.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "extract/common/io_error.h"
#include "extract/rom/file_services.h"
#include "extract/rom/temporary_files.h"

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

void unlinkTemporary(const char* path) {
  ::unlink(path);
}

extern "C" void removeTemporariesAndEnd(int signal) {
  forEachTemporary(unlinkTemporary);
  // End as the signal would have ended the process.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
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

  std::optional<std::uint64_t> knownSize() override {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) throw IoError::unnamed(errno, path_);
    // A device's st_size is not what it holds.
    if (!S_ISREG(st.st_mode) || st.st_size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
  }

 private:
  Descriptor fd_;
  std::string path_;
};

// The process that holds a lock on the file `locked`, as the system lists
// it in /proc/locks ("1: FLOCK  ADVISORY  WRITE 4321 08:01:123456 0 EOF"):
// "process 4321 (rxk-cli)", or empty where the system does not tell.
std::string lockHolder(const struct stat& locked) {
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return {};
  std::string holder;
  char line[256];
  while (holder.empty() && std::fgets(line, sizeof line, locks) != nullptr) {
    char kind[16] = {};
    long pid = 0;
    unsigned major = 0;
    unsigned minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(line, "%*[^:]: %15s %*s %*s %ld %x:%x:%llu", kind, &pid, &major, &minor,
                    &inode) != 5)
      continue;
    if (std::strcmp(kind, "FLOCK") != 0 || inode != locked.st_ino ||
        major != ::major(locked.st_dev) || minor != ::minor(locked.st_dev) || pid <= 0)
      continue;
    holder = "process " + std::to_string(pid);
    const std::string commPath = "/proc/" + std::to_string(pid) + "/comm";
    if (std::FILE* comm = std::fopen(commPath.c_str(), "re")) {
      char name[64] = {};
      if (std::fgets(name, sizeof name, comm) != nullptr) {
        std::string text(name);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (!text.empty()) holder += " (" + text + ")";
      }
      std::fclose(comm);
    }
  }
  std::fclose(locks);
  return holder;
}

class PosixLock final : public FileLock {
 public:
  explicit PosixLock(Descriptor fd) : fd_(std::move(fd)) {}

 private:
  Descriptor fd_;  // closing it releases the lock
};

// Puts the file under `fd` on the disk; file systems that cannot (EINVAL)
// have nothing to flush.
bool flushed(int fd) {
  return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
}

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
    // A pipe or a socket has no positions to read at.
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
      throw IoError::output(ESPIPE, path, "is not a regular file");
    return std::make_unique<PosixRomFile>(std::move(guard), path);
  }

  std::unique_ptr<FileLock> lockFile(const std::string& path,
                                     std::chrono::milliseconds wait) override {
    if (path.empty()) throw IoError::fromCode(kInvalidFilename, path);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
      if (fd < 0) throw openError(errno, path);
      auto lock = std::make_unique<PosixLock>(Descriptor(fd));
      // flock, not fcntl: an fcntl lock would end with the first descriptor
      // of the file that the process closes. It belongs to the open file, so
      // every name of the file (a link, another path) meets the same lock.
      int rc = 0;
      for (;;) {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
        if (rc == 0 || (errno != EWOULDBLOCK && errno != EINTR)) break;
        if (std::chrono::steady_clock::now() >= deadline) {
          struct stat locked {};
          const std::string holder = ::fstat(fd, &locked) == 0 ? lockHolder(locked) : "";
          throw IoError::output(kFileLocked, path,
                                (holder.empty() ? std::string("another program") : holder) +
                                    " is writing it (its lock was held for longer than " +
                                    std::to_string(wait.count() / 1000) +
                                    " s); nothing was written: try again once it is done");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (rc != 0) {
        const int err = errno;
        if (err == ENOLCK || err == EOPNOTSUPP || err == EINVAL || err == ENOSYS) return lock;
        throw IoError::unnamed(err, path);
      }
      // The holder before may have put a new file under the name: lock that.
      struct stat locked {};
      struct stat named {};
      if (::fstat(fd, &locked) != 0) throw IoError::unnamed(errno, path);
      if (::stat(path.c_str(), &named) != 0) throw openError(errno, path);
      if (locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) return lock;
    }
  }

  std::vector<std::string> removeStaleTemporaries(const std::string& folder) override {
    std::vector<std::string> removed;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return removed;
    while (const dirent* entry = ::readdir(dir)) {
      const std::uint64_t owner = temporaryFileOwner(entry->d_name);
      // Our own are ours to finish; a process that still runs (or that we
      // may not signal: another user's) keeps its own.
      if (owner == 0 || owner > INT32_MAX || owner == static_cast<std::uint64_t>(::getpid()))
        continue;
      if (::kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) continue;
      const std::string path = (folder.empty() ? std::string(".") : folder) + "/" + entry->d_name;
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (::unlink(path.c_str()) == 0) removed.push_back(path);
    }
    ::closedir(dir);
    return removed;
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

  bool sameFile(const std::string& a, const std::string& b) override {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }

  void writeFile(const std::string& path, std::span<const std::uint8_t> bytes,
                 const WriteOptions& options) override {
    // Write under a temporary name in the same folder, then rename over the
    // final name, so that no truncated file ever stands under that name.
    // The rename would put the file in place of whatever has the name: a
    // device, a FIFO or a symbolic link (such as /dev/stdout) is refused
    // instead, and stays as it is.
    struct stat existing {};
    const bool replacing = ::lstat(path.c_str(), &existing) == 0;
    if (replacing && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode))
      throw IoError::output(EEXIST, path, "exists and is not a regular file");
    if (replacing && S_ISREG(existing.st_mode)) {
      // The rename needs only the folder's permission: the file's own is
      // asked here, as writing into it would ask it.
      if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES)
        throw IoError::output(EACCES, path, "permission denied");
      // A process that may write anything (root) is not asked by the
      // system: a file that gives nobody write permission is read-only by
      // its owner's choice, and stays so unless the user insists.
      if ((existing.st_mode & 0222) == 0 && !options.replaceReadOnly)
        throw IoError::output(kFileReadOnly, path,
                              "is read-only (no one has write permission); not replaced (--force "
                              "replaces it anyway)");
      if (existing.st_nlink > 1)
        throw IoError::output(EMLINK, path,
                              "has " + std::to_string(existing.st_nlink) +
                                  " hard links; not replaced, which would part them (write "
                                  "another file and copy it over)");
    }
    // A name already taken (left by an earlier run killed while writing,
    // with the same process id) is passed over for the next one.
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    int slot = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
      temp = temporaryFileName(parentFolder(path) + "/", static_cast<std::uint64_t>(::getpid()),
                               counter++);
      slot = recordTemporary(temp);
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) {
        const int err = errno;
        forgetTemporary(slot);
        if (err != EEXIST || attempt == 1000)
          throw IoError::output(err, path, "cannot create file: " + systemReason(err));
      }
    }
    Descriptor out(fd);
    auto fail = [&](int err, const std::string& what) {
      if (out.get() >= 0) out.close();
      ::unlink(temp.c_str());
      forgetTemporary(slot);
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
    if (replacing && S_ISREG(existing.st_mode)) {
      // The old file's owner and group where this process may give them (the
      // group alone where it is one of the user's), then its permission bits:
      // set-user and set-group bits only with the owner kept.
      bool ownerKept = ::fchown(fd, existing.st_uid, existing.st_gid) == 0;
      if (!ownerKept) (void)::fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
      struct stat now {};
      ownerKept =
          ::fstat(fd, &now) == 0 && now.st_uid == existing.st_uid && now.st_gid == existing.st_gid;
      const mode_t mode = existing.st_mode & (ownerKept ? 07777 : 01777);
      if (::fchmod(fd, mode) != 0) throw fail(errno, "cannot write file: ");
      // The new contents on the disk before they take the old ones' place.
      if (!flushed(fd)) throw fail(errno, "cannot write file: ");
    }
    if (out.close() != 0) throw fail(errno, "cannot write file: ");
    if (::rename(temp.c_str(), path.c_str()) != 0) throw fail(errno, "cannot create file: ");
    forgetTemporary(slot);
    if (replacing) {
      // And the rename itself.
      const int folder = ::open(parentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (folder >= 0) {
        Descriptor guard(folder);
        if (!flushed(folder)) {
          const int err = errno;
          throw IoError::output(err, path, "cannot write file: " + systemReason(err));
        }
      }
    }
  }
};

}  // namespace

FileServices& systemFileServices() {
  static PosixFileServices services;
  return services;
}

void removeTemporariesOnInterrupt() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    if (::sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action = {};
    action.sa_handler = removeTemporariesAndEnd;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace rxk
