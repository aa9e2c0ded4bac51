// The operating system's file services that rxk uses, behind one small
// interface so that each platform plugs in its own (POSIX here, Win32 on
// Windows). Every failure is thrown as an IoError.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rxk {

// An open ROM image. Destroying it releases the file. It is used by one
// thread at a time, not necessarily the one that opened it.
class RomFile {
 public:
  virtual ~RomFile() = default;
  // Reads up to `count` bytes at the absolute `offset` (never negative) into
  // `dst` and returns how many arrived: fewer than `count` only at the end of
  // the file. A failure of the system throws IoError.
  virtual std::size_t readAt(std::int64_t offset, std::uint8_t* dst, std::size_t count) = 0;
  // The size of the open file as the system has it now, where it knows one
  // (a regular file); nothing for a device and wherever the size is not
  // known. What readAt gives is what counts: the file may change. A
  // failure of the system throws IoError.
  virtual std::optional<std::uint64_t> knownSize() { return std::nullopt; }
};

// A lock on a file, held until it is destroyed.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// How writeFile treats an earlier file of the name.
struct WriteOptions {
  // Replace a file that has no write permission, which the process could
  // otherwise replace only because it may write anything (root): only when
  // the user asked for it (--force).
  bool replaceReadOnly = false;
};

// How long lockFile waits for another holder of the lock before it refuses.
inline constexpr std::chrono::milliseconds kDefaultLockWait{10000};

// Its members may be called on one thread while a RomFile it opened reads on
// another (Unpack decodes on a thread of its own while it writes).
class FileServices {
 public:
  virtual ~FileServices() = default;
  // Opens an existing file for reading, shared with other readers and
  // writers. Throws IoError with codes 2 (no such file), 3 (no such folder or
  // a bad name), 4 (out of handles), 5 (access denied, or a folder), or the
  // system's own number.
  virtual std::unique_ptr<RomFile> openRom(const std::string& path) = 0;
  // Creates a folder; one that already exists is fine. Throws an output
  // IoError naming the folder.
  virtual void createDirectory(const std::string& path) = 0;
  // Replaces the file at `path` with exactly `bytes`. The new contents appear
  // under the name only once completely written: a failure leaves any earlier
  // file of that name as it was and no partial file behind. Throws an output
  // IoError naming the file.
  //
  // An earlier file of that name is replaced only when the process may write
  // it ("permission denied" otherwise, nothing written), it has write
  // permission (a read-only file is refused, kFileReadOnly, even to a process
  // that may write anything, unless options.replaceReadOnly), and it has one
  // name only
  // (a file with several hard links is refused: a new file would part them,
  // and writing over it in place could leave it torn). The new file keeps
  // its permission bits, and its owner and group where the process may set
  // them, its extended attributes and access list, and is on the disk, its
  // folder too, before the call returns. An access list or an attribute that
  // cannot be kept refuses the write, nothing written; only a security label
  // that the process may not set is passed over (the system gives the new
  // file its own). On Windows it keeps the old file's owner where the
  // process may give it, its group and access list, and its read-only,
  // hidden and system attributes; a name Windows gives a device
  // (windowsDeviceName: COM1.rom, NUL) or a path of its device namespace is
  // refused before anything opens it.
  //
  // The temporary files that processes no longer running left in the folder
  // are removed first (removeStaleTemporaries), at the process's first write
  // into a folder and again once another program has changed it.
  virtual void writeFile(const std::string& path, std::span<const std::uint8_t> bytes,
                         const WriteOptions& options) = 0;
  void writeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    writeFile(path, bytes, WriteOptions{});
  }
  // Takes an exclusive lock on the existing file at `path`, keyed on the file
  // itself (however its name is spelt), and keeps it until the lock is
  // destroyed. While another process (or another lock of this one) holds it,
  // waits up to `wait`, then throws IoError kFileLocked naming the file and,
  // where the system tells, the holder's process. A file that writeFile
  // replaced meanwhile is locked under its new contents: whoever holds the
  // lock reads what the last holder wrote. Where the file system has no
  // locks, the file is not locked. Throws IoError as openRom. Services whose
  // files no other process sees keep the default: no lock.
  virtual std::unique_ptr<FileLock> lockFile(const std::string& path,
                                             std::chrono::milliseconds wait = kDefaultLockWait);
  // Whether the two paths name one existing file (the same file reached
  // through a link, another spelling or another case), by the file's
  // identity (device and inode; on Windows volume and file ID, and a
  // device's name is no file). The default compares the names.
  virtual bool sameFile(const std::string& a, const std::string& b);
  // Removes the temporary files that writeFile left in `folder` in a process
  // that no longer runs (killed while writing) and returns their paths. One
  // whose writer still holds its lock on it is kept, whatever process its
  // name gives (a process of another machine or PID namespace). Nothing else
  // is touched; failures are passed over. The default removes nothing.
  virtual std::vector<std::string> removeStaleTemporaries(const std::string& folder);
};

// The file services of the platform the program runs on.
FileServices& systemFileServices();

// Reads `count` bytes from position `at` of a source into `dst` and returns
// how many arrived: fewer only at the source's end.
using ReadFunction =
    std::function<std::size_t(std::uint64_t at, std::uint8_t* dst, std::size_t count)>;

// All that `read` gives from position 0 on when it is at most `limit` bytes,
// else nothing: no more than `limit` + 1 bytes are read (SIZE_MAX: no limit),
// and memory grows no further than that (never to twice the limit), so that
// an endless source costs no more. A `knownSize` beyond `limit` is refused
// before anything is read; one within it is read in one go (it is only
// where to start: what arrives counts).
std::optional<std::vector<std::uint8_t>> readUpTo(const ReadFunction& read, std::size_t limit,
                                                  std::optional<std::uint64_t> knownSize);

// The whole of an open file, as readUpTo reads it, with its knownSize().
std::optional<std::vector<std::uint8_t>> readFileUpTo(RomFile& file, std::size_t limit);

// The whole of the file at `path`, as the open file's readFileUpTo reads it.
// Throws IoError as openRom and readAt do, naming the file.
std::optional<std::vector<std::uint8_t>> readFileUpTo(FileServices& files, const std::string& path,
                                                      std::size_t limit);

// Makes an interrupt (SIGINT, SIGTERM, SIGHUP; Ctrl-C, Ctrl-Break and closing
// the console on Windows) remove the temporary files writeFile is writing
// before the process ends as the interrupt would end it. For programs, once
// at start; a signal the process ignores stays ignored.
void removeTemporariesOnInterrupt();

// Removes the temporary files writeFile is writing at this moment, as an
// interrupt does, for a program told by other means that it is about to be
// ended (a window program when the Windows session ends): those writes fail,
// or end with the process, leaving no file behind.
void removeTemporariesNow();

}  // namespace rxk
