// Win32 file services. Windows' own error numbers are the program's codes: no
// such file 2, no such folder 3, out of handles 4, access denied (also a
// folder opened as a file) 5, a seek before the start 131 keep their texts;
// any other number gives "I/O error N".
//
// Paths arrive in UTF-8 and go to the system through its wide-character
// calls, so that any name Windows can hold works, whatever the ANSI code page.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "extract/common/io_error.h"
#include "extract/common/win32_utf16.h"
#include "extract/rom/file_services.h"
#include "extract/rom/temporary_files.h"

namespace rxk {
namespace {

// `path` in UTF-16 for the system's wide calls. Bytes that are not UTF-8 make
// no name: ERROR_INVALID_NAME, as the system says of other impossible names.
std::wstring widePath(const std::string& path, bool output) {
  if (std::optional<std::wstring> wide = strictUtf16(path)) return *std::move(wide);
  if (output) throw IoError::output(ERROR_INVALID_NAME, path, "not a valid file name (not UTF-8)");
  throw IoError::unnamed(ERROR_INVALID_NAME, path);
}

// The system's text for `err` (in UTF-8, as every message of the program),
// without the line break it ends with.
std::string systemReason(DWORD err) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, err, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = buffer != nullptr ? toUtf8(std::wstring_view(buffer, length)) : std::string();
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
  if (text.empty()) text = "system error " + std::to_string(err);
  return text;
}

// Windows' number as the program's code, bit for bit.
int codeOf(DWORD err) {
  return static_cast<int>(err);
}

// A failure reading the ROM image, with Windows' number for it.
IoError readError(DWORD err, const std::string& path) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_ACCESS_DENIED:
    case ERROR_NEGATIVE_SEEK:
      return IoError::fromCode(codeOf(err), path);
    default:
      return IoError::unnamed(codeOf(err), path);
  }
}

// Everything before the file name: "" for a bare name, "C:" for "C:name".
std::wstring folderPrefix(const std::wstring& path) {
  const auto slash = path.find_last_of(L"/\\");
  if (slash != std::wstring::npos) return path.substr(0, slash + 1);
  if (path.size() >= 2 && path[1] == L':') return path.substr(0, 2);
  return {};
}

bool isFolder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Whether nothing has the name `path`, or a plain file or a folder has it (not
// a device such as NUL or COM1, a pipe, or a link or other reparse point).
bool isFileOrFolder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return false;
  // Devices answer to their names in every folder: ask what the name opens.
  const HANDLE handle = ::CreateFileW(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return true;  // nothing there, or the move will tell
  const bool disk = ::GetFileType(handle) == FILE_TYPE_DISK;
  ::CloseHandle(handle);
  return disk;
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle& operator=(Handle&&) = delete;
  ~Handle() {
    if (valid()) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  void reset(HANDLE handle) {
    if (valid()) ::CloseHandle(handle_);
    handle_ = handle;
  }
  // Closes now and reports the result: a failed close can mean lost data.
  bool close() { return ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0; }

 private:
  HANDLE handle_;
};

// A lock on a file's name: a mutex of the session named after the file's
// full path. A lock on the file itself would keep it open, and the system
// refuses to move a new file over an open one.
class Win32Lock final : public FileLock {
 public:
  explicit Win32Lock(HANDLE mutex) : mutex_(mutex) {}
  Win32Lock(const Win32Lock&) = delete;
  Win32Lock& operator=(const Win32Lock&) = delete;
  ~Win32Lock() override {
    if (mutex_ == nullptr) return;
    ::ReleaseMutex(mutex_);
    ::CloseHandle(mutex_);
  }

 private:
  HANDLE mutex_;  // owned by the thread that took the lock; null: no lock
};

// "Local\rxk-lock-HASH": the FNV-1a hash of the full path in upper case, as
// the file system compares names.
std::wstring lockName(const std::wstring& path) {
  std::wstring full(32768, L'\0');
  const DWORD length =
      ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  full.resize(length > 0 && length < full.size() ? length : 0);
  if (full.empty()) full = path;
  if (!full.empty()) ::CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (const wchar_t c : full) {
    hash ^= static_cast<std::uint16_t>(c);
    hash *= 0x100000001B3u;
  }
  wchar_t digits[17] = {};
  for (int i = 15; i >= 0; --i, hash >>= 4) digits[i] = L"0123456789ABCDEF"[hash & 0xF];
  return std::wstring(L"Local\\rxk-lock-") + digits;
}

HANDLE openShared(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The number of names of the plain file at `path`; 0 when it cannot be told.
DWORD linkCount(const std::wstring& path) {
  Handle handle(::CreateFileW(path.c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!handle.valid() || !::GetFileInformationByHandle(handle.get(), &info)) return 0;
  return info.nNumberOfLinks;
}

void deleteTemporary(const char* path) {
  if (const std::optional<std::wstring> wide = strictUtf16(path)) ::DeleteFileW(wide->c_str());
}

BOOL WINAPI removeTemporariesOnControl(DWORD) {
  // The files are open with delete sharing: each goes once its handle
  // closes, as the process ends. The system's own handler ends it.
  forEachTemporary(deleteTemporary);
  return FALSE;
}

class Win32RomFile final : public RomFile {
 public:
  Win32RomFile(Handle handle, std::string path)
      : handle_(std::move(handle)), path_(std::move(path)) {}

  std::size_t readAt(std::int64_t offset, std::uint8_t* dst, std::size_t count) override {
    // The system refuses a position before the start with this same code.
    if (offset < 0) throw IoError::fromCode(kNegativeSeek, path_);
    // Past the end there is nothing to read; far past it the system would
    // call the position invalid rather than report the end.
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(handle_.get(), &size)) throw readError(::GetLastError(), path_);
    if (offset >= size.QuadPart) return 0;
    LARGE_INTEGER position;
    position.QuadPart = offset;
    if (!::SetFilePointerEx(handle_.get(), position, nullptr, FILE_BEGIN))
      throw readError(::GetLastError(), path_);
    std::size_t got = 0;
    while (got < count) {
      const auto chunk =
          static_cast<DWORD>(std::min<std::size_t>(count - got, std::numeric_limits<DWORD>::max()));
      DWORD n = 0;
      if (!::ReadFile(handle_.get(), dst + got, chunk, &n, nullptr)) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_HANDLE_EOF) break;
        throw readError(err, path_);
      }
      if (n == 0) break;
      got += n;
    }
    return got;
  }

  // openRom opens disk files only: each has its size.
  std::optional<std::uint64_t> knownSize() override {
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(handle_.get(), &size)) throw readError(::GetLastError(), path_);
    if (size.QuadPart < 0) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
  }

 private:
  Handle handle_;
  std::string path_;
};

class Win32FileServices final : public FileServices {
 public:
  std::unique_ptr<RomFile> openRom(const std::string& path) override {
    if (path.empty()) throw IoError::fromCode(kInvalidFilename, path);
    // Read access only: the image is never written, and so a read-only file
    // loads too. Others may go on reading and writing it meanwhile.
    Handle handle(::CreateFileW(widePath(path, false).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) throw readError(::GetLastError(), path);
    // A device or a pipe (CON, a named pipe) can't be read at a position,
    // and a read from it could wait for ever.
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK)
      throw IoError::fromCode(kFileAccessDenied, path);
    return std::make_unique<Win32RomFile>(std::move(handle), path);
  }

  std::unique_ptr<FileLock> lockFile(const std::string& path,
                                     std::chrono::milliseconds wait) override {
    if (path.empty()) throw IoError::fromCode(kInvalidFilename, path);
    const std::wstring wide = widePath(path, false);
    // The file must be there and readable, as openRom asks.
    Handle file(openShared(wide));
    if (!file.valid()) throw readError(::GetLastError(), path);
    file.close();
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, lockName(wide).c_str());
    if (mutex == nullptr) return std::make_unique<Win32Lock>(nullptr);
    // An abandoned mutex (its holder killed) is taken over as it is.
    const DWORD waited = ::WaitForSingleObject(mutex, static_cast<DWORD>(wait.count()));
    if (waited == WAIT_TIMEOUT) {
      ::CloseHandle(mutex);
      throw IoError::output(kFileLocked, path,
                            "another program is writing it (its lock was held for longer than " +
                                std::to_string(wait.count() / 1000) +
                                " s); nothing was written: try again once it is done");
    }
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
      const DWORD err = ::GetLastError();
      ::CloseHandle(mutex);
      throw readError(err, path);
    }
    return std::make_unique<Win32Lock>(mutex);
  }

  std::vector<std::string> removeStaleTemporaries(const std::string& folder) override {
    std::vector<std::string> removed;
    std::optional<std::wstring> wideFolder = strictUtf16(folder);
    if (!wideFolder) return removed;
    std::wstring prefix = *std::move(wideFolder);
    if (!prefix.empty() && prefix.back() != L'\\' && prefix.back() != L'/') prefix += L'\\';
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((prefix + L".rxk-*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return removed;
    do {
      if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        continue;
      const std::string name = toUtf8(found.cFileName);
      const std::uint64_t owner = temporaryFileOwner(name);
      if (owner == 0 || owner > 0xFFFFFFFFu || owner == ::GetCurrentProcessId()) continue;
      // A process that still runs keeps its own; one that cannot be asked
      // about (another user's) too.
      const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(owner));
      if (process != nullptr) {
        const bool ended = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
        ::CloseHandle(process);
        if (!ended) continue;
      } else if (::GetLastError() != ERROR_INVALID_PARAMETER) {
        continue;
      }
      if (::DeleteFileW((prefix + found.cFileName).c_str()))
        removed.push_back(toUtf8(prefix) + name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return removed;
  }

  void createDirectory(const std::string& path) override {
    const std::wstring wide = widePath(path, true);
    if (::CreateDirectoryW(wide.c_str(), nullptr)) return;
    const DWORD err = ::GetLastError();
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) {
      if (isFolder(wide)) return;
      throw IoError::output(codeOf(err), path, "exists and is not a folder");
    }
    throw IoError::output(codeOf(err), path, "cannot create folder: " + systemReason(err));
  }

  void writeFile(const std::string& path, std::span<const std::uint8_t> bytes,
                 const WriteOptions& options) override {
    // Write under a temporary name in the same folder, then move it over the
    // final name, so that no truncated file ever stands under that name.
    // The move would put the file in place of whatever has the name: a
    // device, a pipe or a link is refused instead, and stays as it is.
    const std::wstring wide = widePath(path, true);
    if (!isFileOrFolder(wide))
      throw IoError::output(ERROR_ALREADY_EXISTS, path, "exists and is not a regular file");
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    const bool replacing =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (replacing) {
      if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 && !options.replaceReadOnly)
        throw IoError::output(kFileReadOnly, path,
                              "is read-only; not replaced (--force replaces it anyway)");
      const DWORD links = linkCount(wide);
      if (links > 1)
        throw IoError::output(ERROR_TOO_MANY_LINKS, path,
                              "has " + std::to_string(links) +
                                  " hard links; not replaced, which would part them (write "
                                  "another file and copy it over)");
    }
    // A name already taken (left by an earlier run killed while writing,
    // with the same process id) is passed over for the next one.
    static std::atomic<unsigned> counter{0};
    const std::string prefix = toUtf8(folderPrefix(wide));
    std::wstring temp;
    int slot = -1;
    Handle out(INVALID_HANDLE_VALUE);
    for (int attempt = 0; !out.valid(); ++attempt) {
      const std::string name = temporaryFileName(prefix, ::GetCurrentProcessId(), counter++);
      temp = widePath(name, true);
      slot = recordTemporary(name);
      // Shared for deleting only, so that an interrupt can remove it.
      out.reset(::CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!out.valid()) {
        const DWORD err = ::GetLastError();
        forgetTemporary(slot);
        if ((err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) || attempt == 1000)
          throw IoError::output(codeOf(err), path, "cannot create file: " + systemReason(err));
      }
    }
    auto fail = [&](DWORD err, const std::string& what) {
      if (out.valid()) out.close();
      ::DeleteFileW(temp.c_str());
      forgetTemporary(slot);
      return IoError::output(codeOf(err), path, what + systemReason(err));
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
      const auto chunk = static_cast<DWORD>(
          std::min<std::size_t>(bytes.size() - done, std::numeric_limits<DWORD>::max()));
      DWORD n = 0;
      if (!::WriteFile(out.get(), bytes.data() + done, chunk, &n, nullptr))
        throw fail(::GetLastError(), "cannot write file: ");
      if (n == 0) throw fail(ERROR_WRITE_FAULT, "cannot write file: ");
      done += n;
    }
    // The new contents on the disk before they take the old ones' place, and
    // the move itself before it returns.
    if (replacing && !::FlushFileBuffers(out.get()))
      throw fail(::GetLastError(), "cannot write file: ");
    if (!out.close()) throw fail(::GetLastError(), "cannot write file: ");
    if (replacing)
      ::SetFileAttributesW(
          temp.c_str(), attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
    if (!::MoveFileExW(temp.c_str(), wide.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      throw fail(::GetLastError(), "cannot create file: ");
    forgetTemporary(slot);
  }
};

}  // namespace

FileServices& systemFileServices() {
  static Win32FileServices services;
  return services;
}

void removeTemporariesOnInterrupt() {
  ::SetConsoleCtrlHandler(removeTemporariesOnControl, TRUE);
}

}  // namespace rxk
