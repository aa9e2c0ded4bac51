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
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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

// ---- What a replaced file keeps: its extended attributes --------------------
//
// The new file is given every extended attribute of the old one before it
// takes the old one's place: the user's own (user.*), the system's trusted
// ones (trusted.*, which only root sees and sets: another user's write
// cannot know of them, and its new file has none), the access lists
// (system.posix_acl_access, or a network file system's system.nfs4_acl), and
// the security labels (security.*) where the process may set them. One that
// cannot be kept refuses the write and nothing is written: an access list
// lost would take the named users' permissions away and give the owning
// group the list's mask instead, and the user's attributes are the user's
// own data. The one exception is a security label the process may not set
// (EPERM, EACCES, or a file system that takes none): the system gives every
// new file a label of its own (its policy's for the folder, the one a
// relabelling would give it) and drops a file's capabilities whenever the
// contents change, so what is lost there is what the system itself takes
// from a file that is written. An attribute the new file was given at its
// creation and the old one lacked (the access list a folder's default list
// hands down) is removed, labels again excepted.

struct Attribute {
  std::string name;
  std::vector<char> value;
};

// What went wrong while the attributes were carried: the system's number and
// the start of the message, which the system's reason ends.
struct AttributeFailure {
  int err;
  std::string what;
};

bool isSecurityLabel(std::string_view name) {
  return name.starts_with("security.");
}

// An access list changes the permission bits (the POSIX one through its
// mask): it is given after them.
bool isAccessList(std::string_view name) {
  return name.starts_with("system.") && name.find("acl") != std::string_view::npos;
}

bool notSupported(int err) {
  return err == ENOTSUP || err == EOPNOTSUPP;
}

std::string attributeTitle(const std::string& name) {
  return isAccessList(name) ? "its access list (" + name + ")" : "its extended attribute " + name;
}

// What `read(buffer, size)` gives, an attribute list or value, read into a
// buffer of the size it asks for first; empty with `err` set when it fails.
template <typename Read>
std::optional<std::vector<char>> readWhole(Read read, int& err) {
  std::vector<char> buffer;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = read(nullptr, 0);
    if (size < 0) {
      err = errno;
      return std::nullopt;
    }
    if (size == 0) return buffer;
    buffer.resize(static_cast<std::size_t>(size));
    const ssize_t got = read(buffer.data(), buffer.size());
    if (got >= 0) {
      buffer.resize(static_cast<std::size_t>(got));
      return buffer;
    }
    // Grown since it was asked: ask again.
    if (errno != ERANGE) {
      err = errno;
      return std::nullopt;
    }
  }
  err = ERANGE;
  return std::nullopt;
}

// The names of a list the system gives, each ended by a NUL.
std::vector<std::string> attributeNames(const std::vector<char>& list) {
  std::vector<std::string> names;
  for (std::size_t start = 0; start < list.size();) {
    std::size_t end = start;
    while (end < list.size() && list[end] != '\0') ++end;
    if (end > start) names.emplace_back(list.data() + start, end - start);
    start = end + 1;
  }
  return names;
}

// The names of the attributes of the file open as `fd` or, where fd < 0, at
// `path`; none where the file system has none.
std::optional<std::vector<std::string>> listAttributes(int fd, const std::string& path, int& err) {
  const auto list = readWhole(
      [&](char* names, std::size_t size) {
        return fd >= 0 ? ::flistxattr(fd, names, size) : ::llistxattr(path.c_str(), names, size);
      },
      err);
  if (!list) {
    if (notSupported(err)) return std::vector<std::string>{};
    return std::nullopt;
  }
  return attributeNames(*list);
}

// Every attribute of the old file: through `fd` where it could be opened,
// else by its name. The labels that cannot be read are passed over, as those
// that cannot be set are.
std::optional<AttributeFailure> readAttributes(int fd, const std::string& path,
                                               std::vector<Attribute>& attributes) {
  int err = 0;
  const auto names = listAttributes(fd, path, err);
  if (!names) return AttributeFailure{err, "cannot read its extended attributes, not replaced: "};
  for (const std::string& name : *names) {
    const auto value = readWhole(
        [&](char* buffer, std::size_t size) {
          return fd >= 0 ? ::fgetxattr(fd, name.c_str(), buffer, size)
                         : ::lgetxattr(path.c_str(), name.c_str(), buffer, size);
        },
        err);
    if (value) {
      attributes.push_back(Attribute{name, *value});
    } else if (err != ENODATA && !isSecurityLabel(name)) {  // ENODATA: removed meanwhile
      return AttributeFailure{err, "cannot read " + attributeTitle(name) + ", not replaced: "};
    }
  }
  return std::nullopt;
}

// Gives the file open as `fd` the attributes that are access lists
// (`accessLists`) or all the others.
std::optional<AttributeFailure> giveAttributes(int fd, const std::vector<Attribute>& attributes,
                                               bool accessLists) {
  for (const Attribute& attribute : attributes) {
    if (isAccessList(attribute.name) != accessLists) continue;
    if (::fsetxattr(fd, attribute.name.c_str(), attribute.value.data(), attribute.value.size(),
                    0) == 0)
      continue;
    const int err = errno;
    if (isSecurityLabel(attribute.name) && (err == EPERM || err == EACCES || notSupported(err)))
      continue;
    return AttributeFailure{err,
                            "cannot keep " + attributeTitle(attribute.name) + ", not replaced: "};
  }
  return std::nullopt;
}

// Removes from the file open as `fd` the attributes it was given at its
// creation that the old file lacked: a folder's default access list.
std::optional<AttributeFailure> removeAddedAttributes(int fd,
                                                      const std::vector<Attribute>& attributes) {
  int err = 0;
  const auto names = listAttributes(fd, {}, err);
  if (!names) return AttributeFailure{err, "cannot read the extended attributes of its new file: "};
  for (const std::string& name : *names) {
    if (isSecurityLabel(name)) continue;
    const bool old =
        std::any_of(attributes.begin(), attributes.end(),
                    [&](const Attribute& attribute) { return attribute.name == name; });
    if (old || ::fremovexattr(fd, name.c_str()) == 0 || errno == ENODATA) continue;
    return AttributeFailure{errno,
                            "cannot keep its extended attributes as they were (its new file "
                            "has " +
                                name + "), not replaced: "};
  }
  return std::nullopt;
}

// ---- Temporary files that processes left ----------------------------------

// Whether the temporary file at `path` (`named` its lstat) is still being
// written. Its writer holds a lock on it while it lives, which tells of a
// writer whose process id means nothing here too: one in another PID
// namespace (a container's, a sandboxed program's) or on another machine
// sharing the folder over the network. Where the file cannot be opened or
// the file system has no locks, the process id decides alone.
bool heldByItsWriter(const std::string& path, const struct stat& named) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  Descriptor guard(fd);
  struct stat opened {};
  // Another file under the name meanwhile: not the one found, left alone.
  if (::fstat(fd, &opened) != 0 || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
    return true;
  return ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// The folders this process's writes swept of stale temporary files, each
// with its modification time as the last write into it left it. While a
// folder keeps that time no other program has made a file in it since, so
// there is nothing new to remove: a run that writes thousands of files into
// one folder reads the folder once, not once a file.
class SweptFolders {
 public:
  bool unchanged(const struct stat& folder) {
    const std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_)
      if (entry.device == folder.st_dev && entry.inode == folder.st_ino)
        return entry.modified.tv_sec == folder.st_mtim.tv_sec &&
               entry.modified.tv_nsec == folder.st_mtim.tv_nsec;
    return false;
  }
  void record(const struct stat& folder) {
    const std::lock_guard lock(mutex_);
    const Entry entry{folder.st_dev, folder.st_ino, folder.st_mtim};
    for (Entry& known : entries_)
      if (known.device == folder.st_dev && known.inode == folder.st_ino) {
        known = entry;
        return;
      }
    if (entries_.size() < kMost)
      entries_.push_back(entry);
    else
      entries_[next_++ % kMost] = entry;  // the one recorded longest ago
  }

 private:
  struct Entry {
    dev_t device;
    ino_t inode;
    timespec modified;
  };
  static constexpr std::size_t kMost = 32;
  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::size_t next_ = 0;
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
      if (heldByItsWriter(path, st)) continue;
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
    const bool replacingFile = replacing && S_ISREG(existing.st_mode);
    std::vector<Attribute> attributes;
    if (replacingFile) {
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
      // Its extended attributes, read before anything is written: through a
      // descriptor, or by its name where it may not be opened for reading.
      const Descriptor old(
          ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      if (const auto failure = readAttributes(old.get(), path, attributes))
        throw IoError::output(failure->err, path, failure->what + systemReason(failure->err));
    }
    // The temporary files that killed processes left in the folder go first,
    // at this process's first write into it and whenever another program
    // has changed it since: so every program's writes clean up what any
    // program left, cheaply (a folder that only this process writes into is
    // read once).
    const std::string folder = parentFolder(path);
    struct stat folderState {};
    const bool folderSeen = ::stat(folder.c_str(), &folderState) == 0;
    if (folderSeen && !sweptFolders_.unchanged(folderState)) (void)removeStaleTemporaries(folder);
    // A name already taken (left by an earlier run killed while writing,
    // with the same process id) is passed over for the next one.
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    int slot = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
      temp = temporaryFileName(folder + "/", static_cast<std::uint64_t>(::getpid()), counter++);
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
    // Locked while it is written, and through a second descriptor until it
    // has its name: another program's removeStaleTemporaries leaves it be
    // (where the file system has no locks, the process id tells alone).
    const Descriptor held(::flock(fd, LOCK_EX | LOCK_NB) == 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0)
                                                              : -1);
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
    if (replacingFile) {
      // The old file's owner and group where this process may give them (the
      // group alone where it is one of the user's).
      bool ownerKept = ::fchown(fd, existing.st_uid, existing.st_gid) == 0;
      if (!ownerKept) (void)::fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
      struct stat now {};
      if (::fstat(fd, &now) != 0) throw fail(errno, "cannot write file: ");
      ownerKept = now.st_uid == existing.st_uid && now.st_gid == existing.st_gid;
      // Then its extended attributes but the access lists, after the owner
      // (a change of owner drops file capabilities) and while the new file
      // is writable by its owner (user.* attributes ask for that).
      if ((now.st_mode & S_IWUSR) == 0 && ::fchmod(fd, (now.st_mode & 0777) | S_IWUSR) != 0)
        throw fail(errno, "cannot write file: ");
      if (const auto failure = giveAttributes(fd, attributes, false))
        throw fail(failure->err, failure->what);
      // Its permission bits, set-user and set-group bits only with the owner
      // kept; then its access lists, which set the group's bits from their
      // mask as the old file had them.
      const mode_t mode = existing.st_mode & (ownerKept ? 07777 : 01777);
      if (::fchmod(fd, mode) != 0) throw fail(errno, "cannot write file: ");
      if (const auto failure = giveAttributes(fd, attributes, true))
        throw fail(failure->err, failure->what);
      if (const auto failure = removeAddedAttributes(fd, attributes))
        throw fail(failure->err, failure->what);
      // The new contents on the disk before they take the old ones' place.
      if (!flushed(fd)) throw fail(errno, "cannot write file: ");
    }
    if (out.close() != 0) throw fail(errno, "cannot write file: ");
    if (::rename(temp.c_str(), path.c_str()) != 0) throw fail(errno, "cannot create file: ");
    forgetTemporary(slot);
    if (replacing) {
      // And the rename itself.
      const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (folderFd >= 0) {
        Descriptor guard(folderFd);
        if (!flushed(folderFd)) {
          const int err = errno;
          throw IoError::output(err, path, "cannot write file: " + systemReason(err));
        }
      }
    }
    // The folder as this write left it: clean, until another program changes it.
    if (folderSeen && ::stat(folder.c_str(), &folderState) == 0) sweptFolders_.record(folderState);
  }

 private:
  SweptFolders sweptFolders_;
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
