// Writing a result into an existing pipe on Windows, or into NUL, which is
// to Windows what /dev/null is to POSIX systems. Every other device (CON,
// AUX, COM1.rom: the names Windows keeps for devices in every folder) is no
// output: it goes on to FileServices::writeFile, which refuses it naming the
// file.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "cli/cli_support.h"
#include "extract/common/win32_utf16.h"
#include "extract/rom/device_names.h"

namespace rxk::cli {
namespace {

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

// Whether `path` names the null device, in any of its spellings (NUL,
// nul.txt, out\NUL, \\.\NUL).
bool isNullDevice(const std::string& path) {
  return windowsDeviceName(path) == std::optional<std::string>("NUL");
}

}  // namespace

bool isStreamTarget(const std::string& path) {
  if (isNullDevice(path)) return true;
  // Another device's name is never opened here: writeFile refuses it.
  if (windowsDeviceName(path)) return false;
  const std::optional<std::wstring> wide = strictUtf16(path);
  if (!wide || wide->empty()) return false;
  // A pipe answers to its name: ask what the name opens.
  const HANDLE handle =
      ::CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const DWORD type = ::GetFileType(handle);
  ::CloseHandle(handle);
  return type == FILE_TYPE_PIPE;
}

void refuseDeviceName(const std::string& path) {
  if (const std::optional<std::string> device = windowsDeviceName(path))
    throw IoError::output(ERROR_INVALID_NAME, path, deviceNameRefusal(*device, "file"));
}

void writeStreamTarget(const std::string& path, std::span<const std::uint8_t> bytes) {
  // The null device by the name every Windows gives it, whatever the name
  // it was reached by: the newest take "nul.txt" for a file.
  const std::optional<std::wstring> wide =
      isNullDevice(path) ? std::optional<std::wstring>(L"\\\\.\\NUL") : strictUtf16(path);
  if (!wide) throw IoError::output(ERROR_INVALID_NAME, path, "not a valid file name (not UTF-8)");
  const HANDLE handle =
      ::CreateFileW(wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    throw IoError::output(static_cast<int>(err), path, "cannot open: " + systemReason(err));
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto chunk = static_cast<DWORD>(
        std::min<std::size_t>(bytes.size() - done, std::numeric_limits<DWORD>::max()));
    DWORD n = 0;
    if (!::WriteFile(handle, bytes.data() + done, chunk, &n, nullptr) || n == 0) {
      const DWORD err = ::GetLastError();
      ::CloseHandle(handle);
      throw IoError::output(static_cast<int>(err), path, "cannot write: " + systemReason(err));
    }
    done += n;
  }
  ::CloseHandle(handle);
}

}  // namespace rxk::cli
