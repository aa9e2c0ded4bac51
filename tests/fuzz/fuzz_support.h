// Helpers shared by the fuzz targets.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

// The entry point every target defines; libFuzzer or replay_main.cpp calls it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace rxk::fuzz {

// A property of the program that failed: abort, so that the fuzzer keeps the
// input (and a replay run fails).
[[noreturn]] inline void checkFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

#define RXK_FUZZ_CHECK(condition) \
  ((condition) ? void(0) : ::rxk::fuzz::checkFailed(#condition, __FILE__, __LINE__))

// Takes the fuzz input apart from the front; past its end every byte is 0.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t u16() {
    const std::uint8_t low = byte();
    return static_cast<std::uint16_t>(low | (byte() << 8));
  }
  std::span<const std::uint8_t> rest() const {
    return at_ < size_ ? std::span<const std::uint8_t>(data_ + at_, size_ - at_)
                       : std::span<const std::uint8_t>();
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A folder of the process's own under the system's temporary folder, made at
// the first use and removed at exit.
class ScratchDir {
 public:
  static const std::filesystem::path& path() {
    static const ScratchDir dir;
    return dir.path_;
  }
  // Removes everything inside the folder.
  static void clear() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(path(), ignored))
      std::filesystem::remove_all(entry.path(), ignored);
  }

 private:
  ScratchDir() {
    std::string name = (std::filesystem::temp_directory_path() / "rxk-fuzz-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) checkFailed("mkdtemp", __FILE__, __LINE__);
    path_ = name;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::filesystem::path path_;
};

}  // namespace rxk::fuzz
