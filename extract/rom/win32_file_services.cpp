// Win32 file services. Windows' own error numbers are the program's codes: no
// such file 2, no such folder 3, out of handles 4, access denied (also a
// folder opened as a file) 5, a seek before the start 131 keep their texts;
// any other number gives "I/O error N".
//
// Paths arrive in UTF-8 and go to the system through its wide-character
// calls, so that any name Windows can hold works, whatever the ANSI code page.
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "extract/common/io_error.h"
#include "extract/common/number_text.h"
#include "extract/common/win32_utf16.h"
#include "extract/rom/device_names.h"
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

// What a file is, whatever the path that reaches it: the volume's serial
// number and the file's number on it. A file put in place of another under
// its name is another file.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::array<std::uint8_t, 16> file{};
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the open file `handle`: the 128-bit file ID where the
// system gives one, else the 64-bit file index. A system gives the same kind
// for every file of a volume, so that two processes name one file alike.
std::optional<FileIdentity> identityOf(HANDLE handle) {
  FileIdentity identity;
  FILE_ID_INFO id{};
  if (::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    identity.volume = id.VolumeSerialNumber;
    static_assert(sizeof id.FileId.Identifier == sizeof identity.file);
    std::memcpy(identity.file.data(), id.FileId.Identifier, identity.file.size());
    return identity;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
  identity.volume = info.dwVolumeSerialNumber;
  const std::uint64_t index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  for (std::size_t i = 0; i < 8; ++i)
    identity.file[i] = static_cast<std::uint8_t>(index >> (8 * i));
  return identity;
}

// The identity of what `path` names (a file or a folder), or nothing when it
// cannot be opened or told. A device is not even opened: opening one can
// do something (a serial port's lines change).
std::optional<FileIdentity> identityOfPath(const std::string& path) {
  if (windowsDeviceName(path) || inWindowsDeviceNamespace(path)) return std::nullopt;
  const std::optional<std::wstring> wide = strictUtf16(path);
  if (!wide || wide->empty()) return std::nullopt;
  Handle handle(::CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) return std::nullopt;
  return identityOf(handle.get());
}

// The identity of the file `path` names, opened as openRom opens it: a file
// that is missing, unreadable, a folder or a device throws as openRom does.
FileIdentity lockedIdentity(const std::wstring& wide, const std::string& path) {
  Handle file(::CreateFileW(wide.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) throw readError(::GetLastError(), path);
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) throw IoError::fromCode(kFileAccessDenied, path);
  const std::optional<FileIdentity> identity = identityOf(file.get());
  if (!identity) throw readError(::GetLastError(), path);
  return *identity;
}

// "rxk-lock-VOLUME-FILE" in hexadecimal: the name of a file's lock.
std::wstring lockName(const FileIdentity& identity) {
  std::string name = "rxk-lock-" + hexDigits(identity.volume, 16) + "-";
  for (auto byte = identity.file.rbegin(); byte != identity.file.rend(); ++byte)
    name += hexDigits(*byte, 2);
  return {name.begin(), name.end()};  // ASCII only
}

// Lets every user wait for a lock's mutex and release it, and no one do
// more, so that the mutex its first taker made serves the users who come
// after.
class LockSecurity {
 public:
  static constexpr DWORD kAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE;

  LockSecurity() {
    attributes_.nLength = sizeof attributes_;
    attributes_.bInheritHandle = FALSE;
    DWORD size = sizeof world_;
    ACL* const acl = reinterpret_cast<ACL*>(acl_);
    if (::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
        ::CreateWellKnownSid(WinWorldSid, nullptr, world_, &size) &&
        ::InitializeAcl(acl, sizeof acl_, ACL_REVISION) &&
        ::AddAccessAllowedAce(acl, ACL_REVISION, kAccess, world_) &&
        ::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE))
      attributes_.lpSecurityDescriptor = &descriptor_;
    // else the system's default: the user's own processes only
  }
  LockSecurity(const LockSecurity&) = delete;
  LockSecurity& operator=(const LockSecurity&) = delete;
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  alignas(DWORD) BYTE world_[SECURITY_MAX_SID_SIZE] = {};
  alignas(DWORD) BYTE acl_[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE] = {};
};

// The mutex of a file's lock, in the namespace every logon session sees
// ("Global\"), so that a lock taken in one session holds in the others; in
// the session's own ("Local\") only where the global one cannot be had.
// Throws an output IoError naming `path` when neither can.
HANDLE lockMutex(const FileIdentity& identity, const std::string& path) {
  LockSecurity security;
  const std::wstring name = lockName(identity);
  for (const wchar_t* space : {L"Global\\", L"Local\\"}) {
    const HANDLE mutex =
        ::CreateMutexExW(security.attributes(), (space + name).c_str(), 0, LockSecurity::kAccess);
    if (mutex != nullptr) return mutex;
  }
  const DWORD err = ::GetLastError();
  throw IoError::output(codeOf(err), path, "cannot lock it: " + systemReason(err));
}

// A lock on a file: its mutex, held by a thread of the lock's own. A mutex
// belongs to the thread that took it, and that thread's next wait takes it
// again at once: a thread of its own makes a second lock of the process wait
// as another process's does, and lets the lock end on any thread. (A lock on
// the file itself would keep it open, and the system refuses to move a new
// file over an open one.)
class Win32Lock final : public FileLock {
 public:
  explicit Win32Lock(HANDLE mutex)
      : mutex_(mutex), release_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  Win32Lock(const Win32Lock&) = delete;
  Win32Lock& operator=(const Win32Lock&) = delete;
  ~Win32Lock() override {
    if (holder_.joinable()) {
      ::SetEvent(release_);
      holder_.join();
    }
    if (release_ != nullptr) ::CloseHandle(release_);
    ::CloseHandle(mutex_);
  }

  // Waits up to `wait` milliseconds for the mutex. WAIT_OBJECT_0, or
  // WAIT_ABANDONED (its holder ended without letting go: taken over as it
  // is): held until the lock is destroyed. Else WAIT_TIMEOUT, or WAIT_FAILED
  // with the system's number in `err`.
  DWORD take(DWORD wait, DWORD& err) {
    if (release_ == nullptr) {
      err = ::GetLastError();
      return WAIT_FAILED;
    }
    std::promise<std::pair<DWORD, DWORD>> taken;
    std::future<std::pair<DWORD, DWORD>> result = taken.get_future();
    try {
      holder_ = std::thread([this, wait, taken = std::move(taken)]() mutable {
        const DWORD waited = ::WaitForSingleObject(mutex_, wait);
        taken.set_value({waited, waited == WAIT_FAILED ? ::GetLastError() : 0});
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return;
        ::WaitForSingleObject(release_, INFINITE);
        ::ReleaseMutex(mutex_);
      });
    } catch (const std::system_error&) {
      err = ERROR_NOT_ENOUGH_MEMORY;
      return WAIT_FAILED;
    }
    const std::pair<DWORD, DWORD> outcome = result.get();
    err = outcome.second;
    return outcome.first;
  }

 private:
  HANDLE mutex_;
  HANDLE release_;  // set: the holder lets the mutex go and ends
  std::thread holder_;
};

// The number of names of the plain file at `path`; 0 when it cannot be told.
DWORD linkCount(const std::wstring& path) {
  Handle handle(::CreateFileW(path.c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!handle.valid() || !::GetFileInformationByHandle(handle.get(), &info)) return 0;
  return info.nNumberOfLinks;
}

// Refuses `path` as a file or folder to write (`what`) when Windows gives its
// name to a device: the device would be written instead.
void refuseDeviceName(const std::string& path, const char* what) {
  if (const std::optional<std::string> device = windowsDeviceName(path))
    throw IoError::output(ERROR_INVALID_NAME, path, deviceNameRefusal(*device, what));
}

constexpr const char* kDeviceNamespaceReason =
    "is a path of the system's devices and pipes (\\\\.\\), not a file; not written";

// The owner, group and access list of a file, the parts of its security
// that a replacement keeps.
constexpr SECURITY_INFORMATION kKeptSecurity =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

// A file's security descriptor in the system's self-relative form, in whole
// DWORDs for its alignment; empty where the file system keeps none.
using Security = std::vector<DWORD>;

// The kept security of the open file `handle` (opened with READ_CONTROL).
// False, with the system's number in GetLastError, when it cannot be read; a
// file system that keeps no security gives an empty one.
bool readSecurity(HANDLE handle, Security& security) {
  // No descriptor is near this large (an access list holds 64 KiB at most).
  constexpr DWORD kMost = 1u << 20;
  security.assign(256, 0);
  for (;;) {
    const auto size = static_cast<DWORD>(security.size() * sizeof(DWORD));
    DWORD needed = 0;
    if (::GetKernelObjectSecurity(handle, kKeptSecurity, security.data(), size, &needed)) {
      security.resize((::GetSecurityDescriptorLength(security.data()) + 3) / sizeof(DWORD));
      return true;
    }
    const DWORD err = ::GetLastError();
    if (err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_FUNCTION) {
      security.clear();
      return true;
    }
    if (err != ERROR_INSUFFICIENT_BUFFER || needed <= size || needed > kMost) {
      ::SetLastError(err);
      return false;
    }
    security.assign((needed + 3) / sizeof(DWORD), 0);
  }
}

bool sameSecurity(Security& a, Security& b) {
  const DWORD length = ::GetSecurityDescriptorLength(a.data());
  return length == ::GetSecurityDescriptorLength(b.data()) &&
         std::memcmp(a.data(), b.data(), length) == 0;
}

// Gives the new file `handle` (opened with WRITE_DAC, and WRITE_OWNER where
// the system let it) the owner, group and access list of `security`: all
// three where the process may give that owner, else the group and the access
// list, else the access list alone, which a file's owner may always set.
// False, with the system's number in GetLastError, when even that fails.
bool giveSecurity(HANDLE handle, Security& security) {
  Security now;
  // Nothing to do when the file has it already: the usual case, and so no
  // needless rewriting of the access list (which Wine turns into Unix
  // permission bits).
  if (readSecurity(handle, now) && !now.empty() && sameSecurity(now, security)) return true;
  const std::array<SECURITY_INFORMATION, 3> tries = {
      kKeptSecurity, GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
      DACL_SECURITY_INFORMATION};
  for (const SECURITY_INFORMATION parts : tries)
    if (::SetKernelObjectSecurity(handle, parts, security.data())) return true;
  return false;  // the access list's own failure in GetLastError
}

// Clears a file's read-only attribute for the time it is being replaced,
// and sets it again unless the replacement took its place.
class ReadOnlyCleared {
 public:
  ReadOnlyCleared() = default;
  ReadOnlyCleared(const ReadOnlyCleared&) = delete;
  ReadOnlyCleared& operator=(const ReadOnlyCleared&) = delete;
  ~ReadOnlyCleared() {
    if (!path_.empty()) ::SetFileAttributesW(path_.c_str(), attributes_);
  }
  bool clear(const std::wstring& path, DWORD attributes) {
    const DWORD without = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (!::SetFileAttributesW(path.c_str(), without != 0 ? without : FILE_ATTRIBUTE_NORMAL))
      return false;
    path_ = path;
    attributes_ = attributes;
    return true;
  }
  // The replacement is in place: the old file and its attribute are gone.
  void replaced() { path_.clear(); }

 private:
  std::wstring path_;
  DWORD attributes_ = 0;
};

// The attributes that a replacement keeps from the file it replaces.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Moves the file `from` over `to`. The system refuses to replace a file
// that any program has open, even for a moment (another writer checking
// which file the name leads to, a virus scanner, an indexer): the move is
// tried again for a second and a half before that failure stands. False,
// with the system's number in GetLastError, when it fails.
bool moveOver(const std::wstring& from, const std::wstring& to) {
  constexpr int kTries = 20;
  for (int attempt = 1;; ++attempt) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    const DWORD err = ::GetLastError();
    if ((err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) || attempt == kTries) {
      ::SetLastError(err);
      return false;
    }
    ::Sleep(static_cast<DWORD>(std::min(10 * attempt, 100)));
  }
}

// Removes a temporary file, also once it has been made read-only to take a
// read-only file's place.
void deleteTemporary(const char* path) {
  if (const std::optional<std::wstring> wide = strictUtf16(path)) {
    ::SetFileAttributesW(wide->c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(wide->c_str());
  }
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

// The folders this process's writes swept of stale temporary files, each
// with its last-written time as the last write into it left it: while a
// folder keeps that time no other program has made a file in it since, so a
// run that writes many files into one folder reads it once.
class SweptFolders {
 public:
  bool unchanged(const std::wstring& folder, const FILETIME& written) {
    const std::lock_guard lock(mutex_);
    const auto known = folders_.find(folder);
    return known != folders_.end() && ::CompareFileTime(&known->second, &written) == 0;
  }
  void record(const std::wstring& folder, const FILETIME& written) {
    const std::lock_guard lock(mutex_);
    if (folders_.size() < kMost || folders_.contains(folder)) folders_[folder] = written;
  }

 private:
  static constexpr std::size_t kMost = 256;
  std::mutex mutex_;
  std::map<std::wstring, FILETIME> folders_;
};

// The folder's last-written time, none when it cannot be read.
std::optional<FILETIME> folderWritten(const std::wstring& folder) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(folder.empty() ? L"." : folder.c_str(), GetFileExInfoStandard, &data))
    return std::nullopt;
  return data.ftLastWriteTime;
}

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
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      // The lock of the file the name leads to now.
      const FileIdentity identity = lockedIdentity(wide, path);
      auto lock = std::make_unique<Win32Lock>(lockMutex(identity, path));
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      const auto ms = std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INFINITE - 1);
      DWORD err = 0;
      const DWORD waited = lock->take(static_cast<DWORD>(ms), err);
      if (waited == WAIT_TIMEOUT)
        throw IoError::output(kFileLocked, path,
                              "another program is writing it (its lock was held for longer than " +
                                  std::to_string(wait.count() / 1000) +
                                  " s); nothing was written: try again once it is done");
      if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED)
        throw IoError::output(codeOf(err), path, "cannot lock it: " + systemReason(err));
      // The holder before may have put a new file under the name: lock that.
      if (lockedIdentity(wide, path) == identity) return lock;
    }
  }

  bool sameFile(const std::string& a, const std::string& b) override {
    const std::optional<FileIdentity> first = identityOfPath(a);
    const std::optional<FileIdentity> second = identityOfPath(b);
    return first && second && *first == *second;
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
      const std::wstring stale = prefix + found.cFileName;
      ::SetFileAttributesW(stale.c_str(), FILE_ATTRIBUTE_NORMAL);  // one made read-only
      if (::DeleteFileW(stale.c_str())) removed.push_back(toUtf8(prefix) + name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return removed;
  }

  void createDirectory(const std::string& path) override {
    const std::wstring wide = widePath(path, true);
    refuseDeviceName(path, "folder");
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
    // device, a pipe or a link is refused instead, and stays as it is. A
    // device's name is refused before anything opens it.
    const std::wstring wide = widePath(path, true);
    refuseDeviceName(path, "file");
    if (inWindowsDeviceNamespace(path))
      throw IoError::output(ERROR_INVALID_NAME, path, kDeviceNamespaceReason);
    if (!isFileOrFolder(wide))
      throw IoError::output(ERROR_ALREADY_EXISTS, path, "exists and is not a regular file");
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    const bool replacing =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    ReadOnlyCleared readOnly;
    Security security;
    if (replacing) {
      // The read-only attribute is the owner's choice, which stands unless
      // the user insists (the system would refuse the move anyway).
      if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 && !options.replaceReadOnly)
        throw IoError::output(kFileReadOnly, path,
                              "is read-only; not replaced (--force replaces it anyway)");
      const DWORD links = linkCount(wide);
      if (links > 1)
        throw IoError::output(ERROR_TOO_MANY_LINKS, path,
                              "has " + std::to_string(links) +
                                  " hard links; not replaced, which would part them (write "
                                  "another file and copy it over)");
      if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 && !readOnly.clear(wide, attributes)) {
        const DWORD err = ::GetLastError();
        throw IoError::output(codeOf(err), path,
                              "cannot clear its read-only attribute: " + systemReason(err));
      }
      security = oldFileSecurity(wide, path);
    }
    // A name already taken (left by an earlier run killed while writing,
    // with the same process id) is passed over for the next one. The new
    // file is opened to be given the old one's owner and access list too.
    // The temporary files that killed processes left in the folder go first,
    // at this process's first write into it and whenever another program
    // has changed it since.
    const std::wstring folder = folderPrefix(wide);
    const std::optional<FILETIME> before = folderWritten(folder);
    if (before && !sweptFolders_.unchanged(folder, *before))
      (void)removeStaleTemporaries(toUtf8(folder));
    static std::atomic<unsigned> counter{0};
    const std::string prefix = toUtf8(folder);
    const bool keepSecurity = !security.empty();
    std::wstring temp;
    int slot = -1;
    Handle out(INVALID_HANDLE_VALUE);
    for (int attempt = 0; !out.valid(); ++attempt) {
      const std::string name = temporaryFileName(prefix, ::GetCurrentProcessId(), counter++);
      temp = widePath(name, true);
      slot = recordTemporary(name);
      // Shared for deleting only, so that an interrupt can remove it. Its
      // owner may always change its access list, not always its owner.
      DWORD err = ERROR_SUCCESS;
      const std::array<DWORD, 3> accesses = {GENERIC_WRITE | READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                                             GENERIC_WRITE | READ_CONTROL | WRITE_DAC,
                                             GENERIC_WRITE};
      for (const DWORD access : accesses) {
        if (!keepSecurity && access != GENERIC_WRITE) continue;
        out.reset(::CreateFileW(temp.c_str(), access, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        if (out.valid()) break;
        err = ::GetLastError();
        if (err != ERROR_ACCESS_DENIED) break;
      }
      if (!out.valid()) {
        forgetTemporary(slot);
        if ((err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) || attempt == 1000)
          throw IoError::output(codeOf(err), path, "cannot create file: " + systemReason(err));
      }
    }
    auto fail = [&](DWORD err, const std::string& what) {
      if (out.valid()) out.close();
      ::SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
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
    if (keepSecurity && !giveSecurity(out.get(), security))
      throw fail(::GetLastError(), "cannot give it the access list of the file it replaces: ");
    // The new contents on the disk before they take the old ones' place, and
    // the move itself before it returns.
    if (replacing && !::FlushFileBuffers(out.get()))
      throw fail(::GetLastError(), "cannot write file: ");
    if (!out.close()) throw fail(::GetLastError(), "cannot write file: ");
    if (replacing) {
      const DWORD kept = attributes & kKeptAttributes;
      if (!::SetFileAttributesW(temp.c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL))
        throw fail(::GetLastError(), "cannot write file: ");
    }
    if (!moveOver(temp, wide)) throw fail(::GetLastError(), "cannot create file: ");
    readOnly.replaced();
    forgetTemporary(slot);
    if (const std::optional<FILETIME> after = folderWritten(folder))
      sweptFolders_.record(folder, *after);
  }

 private:
  SweptFolders sweptFolders_;

  // The kept security of the file at `path` that is to be replaced, once
  // the process is seen to be allowed to write it ("permission denied"
  // otherwise): the move needs only the right to delete it.
  static Security oldFileSecurity(const std::wstring& wide, const std::string& path) {
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    Handle old(::CreateFileW(wide.c_str(), READ_CONTROL | FILE_WRITE_DATA, kShareAll, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD err = old.valid() ? ERROR_SUCCESS : ::GetLastError();
    // Open in another program that shares no writing: the move will tell.
    if (err == ERROR_SHARING_VIOLATION) {
      old.reset(::CreateFileW(wide.c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
      err = old.valid() ? ERROR_SUCCESS : ::GetLastError();
    }
    if (err == ERROR_ACCESS_DENIED) throw IoError::output(codeOf(err), path, "permission denied");
    if (err != ERROR_SUCCESS)
      throw IoError::output(codeOf(err), path, "cannot open: " + systemReason(err));
    Security security;
    if (!readSecurity(old.get(), security)) {
      err = ::GetLastError();
      throw IoError::output(codeOf(err), path,
                            "cannot read its owner and access list: " + systemReason(err));
    }
    return security;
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
