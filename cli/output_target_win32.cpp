// Writing a result into an existing device or pipe on Windows: NUL, CON, a
// named pipe.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <limits>

#include "cli/cli_support.h"

namespace rxk::cli {
namespace {

// Tells whether a path opens a character device or a pipe, and writes a whole result into one. The
// probe asks for no read or write access and closes its handle; the writer opens its own, so they
// share no state. A failed open or write becomes an output IoError carrying the Windows error code
// and its text.
std::string systemReason(DWORD err) {
  char* buffer = nullptr;
  // The system allocates the text and stores its address in buffer, so LocalFree has to release it
  // once it is copied.
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, err, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = length > 0 && buffer != nullptr ? std::string(buffer, length) : std::string();
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
  if (text.empty()) text = "system error " + std::to_string(err);
  return text;
}

}  // namespace

bool isStreamTarget(const std::string& path) {
  // Devices answer to their names in every folder: ask what the name opens.
  const HANDLE handle =
      ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A path that does not exist yet ends here, as no stream.
  if (handle == INVALID_HANDLE_VALUE) return false;
  const DWORD type = ::GetFileType(handle);
  ::CloseHandle(handle);
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

void writeStreamTarget(const std::string& path, std::span<const std::uint8_t> bytes) {
  const HANDLE handle =
      ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    throw IoError::output(static_cast<int>(err), path, "cannot open: " + systemReason(err));
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    // WriteFile counts in 32 bits: 5 GiB goes as 4,294,967,295 bytes at most, then the rest.
    const auto chunk = static_cast<DWORD>(
        std::min<std::size_t>(bytes.size() - done, std::numeric_limits<DWORD>::max()));
    DWORD n = 0;
    if (!::WriteFile(handle, bytes.data() + done, chunk, &n, nullptr) || n == 0) {
      // Read before CloseHandle, which may replace the thread's last error.
      const DWORD err = ::GetLastError();
      ::CloseHandle(handle);
      throw IoError::output(static_cast<int>(err), path, "cannot write: " + systemReason(err));
    }
    // Advances by what was accepted, so a short write resumes at the first unsent byte.
    done += n;
  }
  ::CloseHandle(handle);
}

}  // namespace rxk::cli
