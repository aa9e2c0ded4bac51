// Helpers for the tests that run rxk against real faults: broken or hostile
// ROM images, and output folders that refuse what is written.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "extract/rom/file_services.h"
#include "tests/rom_builder.h"

namespace rxk::test {

// rxk-cli run in-process, with its streams captured.
struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};
CliRun runCli(const std::vector<std::string>& args);

// The same, in a forked child that first becomes the user and group 65534
// ("nobody"), so that a test running as root meets the permissions it sets.
CliRun runCliAsNobody(const std::vector<std::string>& args);

// The real rxk-cli program started without a shell. `beforeStart` runs in
// the test with the program's process id, before the program starts. Its
// resource use comes back in `usage`: its peak memory its own, not counting
// the test's (it is started from a small launcher process).
struct ProgramRun {
  int status = -1;
  rusage usage{};
};
ProgramRun runProgram(const std::vector<std::string>& args,
                      const std::function<void(pid_t)>& beforeStart = {});

// Whether any name in `folder` looks like one of the program's temporary
// files.
bool hasTemporaryFile(const std::filesystem::path& folder);

// A RAM disk of 64 KiB (or `size`) mounted on a folder for the test's
// duration; only root can mount it (reason() says why it is not).
class SmallRamDisk {
 public:
  explicit SmallRamDisk(const std::filesystem::path& at, const std::string& size = "64k");
  ~SmallRamDisk();
  SmallRamDisk(const SmallRamDisk&) = delete;
  SmallRamDisk& operator=(const SmallRamDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string reason_;
};

// The system's file services with faults and delays put in on purpose, and a
// record of the calls; usable from several threads at once.
class FaultyFileServices final : public FileServices {
 public:
  struct Faults {
    // The write of this path fails as a full disk would, leaving nothing.
    std::string failingWrite;
    // A read of the image that reaches this offset fails with an I/O error.
    std::int64_t failingReadFrom = -1;
    // Each read of the image, and each write, waits this long first.
    std::chrono::microseconds readDelay{0};
    std::chrono::microseconds writeDelay{0};
  };
  struct Write {
    std::string path;
    std::thread::id thread;
  };

  explicit FaultyFileServices(Faults faults) : faults_(std::move(faults)) {}

  std::unique_ptr<RomFile> openRom(const std::string& path) override;
  void createDirectory(const std::string& path) override;
  void writeFile(const std::string& path, std::span<const std::uint8_t> bytes,
                 const WriteOptions& options) override;
  std::unique_ptr<FileLock> lockFile(const std::string& path,
                                     std::chrono::milliseconds wait) override {
    return systemFileServices().lockFile(path, wait);
  }
  bool sameFile(const std::string& a, const std::string& b) override {
    return systemFileServices().sameFile(a, b);
  }
  std::vector<std::string> removeStaleTemporaries(const std::string& folder) override {
    return systemFileServices().removeStaleTemporaries(folder);
  }

  // Every write asked for, the failing one too, in the order they came.
  std::vector<Write> writes() const;
  // How many reads of the image there were.
  std::size_t reads() const;

 private:
  class File;
  const Faults faults_;
  mutable std::mutex mutex_;
  std::vector<Write> writes_;
  std::size_t reads_ = 0;
};

}  // namespace rxk::test
