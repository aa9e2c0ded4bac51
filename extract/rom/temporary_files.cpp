#include "extract/rom/temporary_files.h"

#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "extract/rom/file_services.h"

namespace rxk {
namespace {

// A slot is free (0), being filled (1) or holds a path (2); an interrupt
// reads only those that hold one.
struct TemporarySlot {
  std::atomic<int> state{0};
  char path[4096] = {};
};
std::array<TemporarySlot, 16> temporaries;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::unique_ptr<FileLock> FileServices::lockFile(const std::string&, std::chrono::milliseconds) {
  return std::make_unique<FileLock>();
}

bool FileServices::sameFile(const std::string& a, const std::string& b) {
  return a == b;
}

std::vector<std::string> FileServices::removeStaleTemporaries(const std::string&) {
  return {};
}

void removeTemporariesNow() {
  forEachTemporary([](const char* path) {
    // The paths are UTF-8, as the system's wide calls take them on Windows.
    const std::string name(path);
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(std::u8string(name.begin(), name.end())),
                            ignored);
  });
}

std::string temporaryFileName(const std::string& folderPrefix, std::uint64_t processId,
                              unsigned count) {
  return folderPrefix + ".rxk-" + std::to_string(processId) + "-" + std::to_string(count) + ".tmp";
}

std::uint64_t temporaryFileOwner(std::string_view name) {
  constexpr std::string_view kPrefix = ".rxk-";
  constexpr std::string_view kSuffix = ".tmp";
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return 0;
  // Prefix and suffix can't overlap, so the name has at least nine characters here and the
  // subtraction can't wrap.
  name = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  const auto dash = name.find('-');
  // Up to ten digits before the dash hold any 32-bit id and can't overflow the 64-bit sum. A
  // second dash fails the digit test below.
  if (dash == 0 || dash == std::string_view::npos || dash > 10 || dash + 1 == name.size()) return 0;
  std::uint64_t owner = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (i == dash) continue;
    if (!isDigit(name[i])) return 0;
    if (i < dash) owner = owner * 10 + static_cast<unsigned>(name[i] - '0');
  }
  return owner;
}

int recordTemporary(const std::string& path) {
  if (path.size() >= sizeof(TemporarySlot::path)) return -1;
  for (std::size_t i = 0; i < temporaries.size(); ++i) {
    int expected = 0;
    // The exchange lets just one thread take a free slot. State 2 is stored after the copy, so a
    // reader never sees half a path.
    if (!temporaries[i].state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(temporaries[i].path, path.c_str(), path.size() + 1);
    temporaries[i].state.store(2);
    return static_cast<int>(i);
  }
  return -1;
}

void forgetTemporary(int slot) {
  if (slot >= 0 && static_cast<std::size_t>(slot) < temporaries.size())
    temporaries[static_cast<std::size_t>(slot)].state.store(0);
}

void forEachTemporary(void (*remove)(const char* path)) {
  for (TemporarySlot& slot : temporaries)
    if (slot.state.load() == 2) remove(slot.path);
}

}  // namespace rxk
