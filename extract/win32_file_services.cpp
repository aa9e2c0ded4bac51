// Win32 file services. Windows' own error numbers are the program's codes: no
// such file 2, no such folder 3, out of handles 4, access denied (also a
// folder opened as a file) 5, a seek before the start 131 keep their texts;
// any other number gives "I/O error N".
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <string>
#include <utility>

#include "extract/file_services.h"
#include "extract/io_error.h"

namespace rxk {
namespace {

// The system's text for `err`, without the line break it ends with.
std::string systemReason(DWORD err) {
  char* buffer = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, err, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = length > 0 && buffer != nullptr ? std::string(buffer, length) : std::string();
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
std::string folderPrefix(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  if (slash != std::string::npos) return path.substr(0, slash + 1);
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
  return {};
}

bool isFolder(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Whether nothing has the name `path`, or a plain file or a folder has it (not
// a device such as NUL or COM1, a pipe, or a link or other reparse point).
bool isFileOrFolder(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return false;
  // Devices answer to their names in every folder: ask what the name opens.
  const HANDLE handle = ::CreateFileA(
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
    Handle handle(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) throw readError(::GetLastError(), path);
    // A device or a pipe (CON, a named pipe) can't be read at a position,
    // and a read from it could wait for ever.
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK)
      throw IoError::fromCode(kFileAccessDenied, path);
    return std::make_unique<Win32RomFile>(std::move(handle), path);
  }

  void createDirectory(const std::string& path) override {
    if (::CreateDirectoryA(path.c_str(), nullptr)) return;
    const DWORD err = ::GetLastError();
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) {
      if (isFolder(path)) return;
      throw IoError::output(codeOf(err), path, "exists and is not a folder");
    }
    throw IoError::output(codeOf(err), path, "cannot create folder: " + systemReason(err));
  }

  void writeFile(const std::string& path, std::span<const std::uint8_t> bytes) override {
    // Write under a temporary name in the same folder, then move it over the
    // final name, so that no truncated file ever stands under that name.
    // The move would put the file in place of whatever has the name: a
    // device, a pipe or a link is refused instead, and stays as it is.
    if (!isFileOrFolder(path))
      throw IoError::output(ERROR_ALREADY_EXISTS, path, "exists and is not a regular file");
    // A name already taken (left by an earlier run killed while writing,
    // with the same process id) is passed over for the next one.
    static std::atomic<unsigned> counter{0};
    std::string temp;
    Handle out(INVALID_HANDLE_VALUE);
    for (int attempt = 0; !out.valid(); ++attempt) {
      temp = folderPrefix(path) + ".rxk-" + std::to_string(::GetCurrentProcessId()) + "-" +
             std::to_string(counter++) + ".tmp";
      out.reset(::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!out.valid()) {
        const DWORD err = ::GetLastError();
        if ((err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) || attempt == 1000)
          throw IoError::output(codeOf(err), path, "cannot create file: " + systemReason(err));
      }
    }
    auto fail = [&](DWORD err, const std::string& what) {
      if (out.valid()) out.close();
      ::DeleteFileA(temp.c_str());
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
    if (!out.close()) throw fail(::GetLastError(), "cannot write file: ");
    if (!::MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
      throw fail(::GetLastError(), "cannot create file: ");
  }
};

}  // namespace

FileServices& systemFileServices() {
  static Win32FileServices services;
  return services;
}

}  // namespace rxk
