// The operating system's file services that rxk uses, behind one small
// interface so that each platform plugs in its own (POSIX here, Win32 on
// Windows). Every failure is thrown as an IoError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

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
};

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
  virtual void writeFile(const std::string& path, std::span<const std::uint8_t> bytes) = 0;
};

// The file services of the platform the program runs on.
FileServices& systemFileServices();

}  // namespace rxk
