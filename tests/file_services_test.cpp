// The platform's file services (POSIX on Linux, Win32 on Windows) meet the
// same cases; where the two systems differ, the case says which one it is for.
#include "extract/rom/file_services.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "extract/common/io_error.h"
#include "tests/rom_builder.h"

namespace rxk {
namespace {

using test::Bytes;
using test::TempDir;
namespace fs = std::filesystem;

FileServices& files() {
  return systemFileServices();
}

// The names in `folder`, to see that nothing (no temporary file) is left.
std::vector<std::string> namesIn(const fs::path& folder) {
  return test::folderNames(folder);
}

int openCode(const std::string& path) {
  try {
    files().openRom(path);
  } catch (const IoError& error) {
    EXPECT_EQ(error.file(), path);
    EXPECT_EQ(error.text(), ioErrorText(error.code())) << path;
    return error.code();
  }
  return 0;
}

TEST(FileServicesTest, OpenFailuresGiveTheProgramsCodes) {
  TempDir dir;
  test::writeFile(dir.path() / "rom.bin", Bytes(16, 1));
  fs::create_directory(dir.path() / "folder");
  const struct {
    std::string path;
    int code;
  } cases[] = {
      {dir.file("rom.bin"), 0},
      {dir.file("missing.bin"), kFileNotFound},
      {dir.file("no-such-folder/rom.bin"), kInvalidFilename},
      {dir.file("folder"), kFileAccessDenied},
      {"", kInvalidFilename},
#ifdef _WIN32
      {dir.file("no-such-folder\\rom.bin"), kInvalidFilename},
      {(dir.path() / "folder" / "missing.bin").string(), kFileNotFound},
      // Any other number of Windows' is kept: "I/O error 123", a bad name.
      {dir.file("bad?name.bin"), ERROR_INVALID_NAME},
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(openCode(c.path), c.code) << c.path;
}

TEST(FileServicesTest, ReadsAtAbsoluteOffsetsAndStopsAtTheEnd) {
  TempDir dir;
  Bytes bytes(5000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  test::writeFile(dir.path() / "rom.bin", bytes);
  const auto rom = files().openRom(dir.file("rom.bin"));
  const struct {
    std::int64_t offset;
    std::size_t count;
    std::size_t got;
  } cases[] = {
      {4000, 3, 3},    {0, 3, 3},       {4998, 3, 2}, {5000, 3, 0},
      {1 << 20, 2, 0}, {2, 4998, 4998}, {4000, 1, 1},  // back again: no read depends on where the
                                                       // last one ended
  };
  for (const auto& c : cases) {
    Bytes got(c.count, 0xEE);
    ASSERT_EQ(rom->readAt(c.offset, got.data(), c.count), c.got) << c.offset;
    for (std::size_t i = 0; i < c.got; ++i)
      ASSERT_EQ(got[i], bytes[static_cast<std::size_t>(c.offset) + i]) << c.offset << "+" << i;
  }
}

#ifdef _WIN32
TEST(FileServicesTest, NegativeOffsetFailsWithTheSeekCode) {
  TempDir dir;
  test::writeFile(dir.path() / "rom.bin", Bytes(16, 1));
  const auto rom = files().openRom(dir.file("rom.bin"));
  std::uint8_t got[2] = {0xEE, 0xEE};
  try {
    rom->readAt(-1, got, 2);
    FAIL() << "read at -1";
  } catch (const IoError& error) {
    EXPECT_EQ(error.code(), kNegativeSeek);
    EXPECT_STREQ(error.what(), "I/O error 131");
  }
  EXPECT_EQ(got[0], 0xEE);
}

TEST(FileServicesTest, ReadOnlyFileLoads) {
  // The image is only read, so a file marked read-only loads too.
  TempDir dir;
  const std::string path = dir.file("rom.bin");
  test::writeFile(path, Bytes(16, 1));
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_NE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(openCode(path), 0);
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The UTF-8 name of `path` followed by `rest` (std::filesystem's narrow
// strings on Windows are in the ANSI code page instead).
std::string utf8Path(const fs::path& path, const std::string& rest) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end()) + "\\" + rest;
}

TEST(FileServicesTest, NamesOutsideTheAnsiCodePageReachTheSystemWhole) {
  // Paths are UTF-8; the system's wide calls get every character of them.
  TempDir dir;
  const std::string folder = utf8Path(dir.path(), "Grafik-Ürün");
  const std::string rom = folder + "\\ゲーム-ß.rom";
  const Bytes bytes{1, 2, 3, 4, 5};
  files().createDirectory(folder);
  files().createDirectory(folder);  // one that exists is fine
  files().writeFile(rom, bytes);
  files().writeFile(rom, bytes);  // over the file of the same name
  const fs::path wideFolder = dir.path() / L"Grafik-Ürün";
  EXPECT_NE(GetFileAttributesW(wideFolder.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(fs::file_size(wideFolder / L"ゲーム-ß.rom"), bytes.size());
  std::vector<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(wideFolder))
    names.push_back(entry.path().filename().wstring());
  EXPECT_EQ(names, std::vector<std::wstring>{L"ゲーム-ß.rom"});  // no temporary file left
  Bytes got(8, 0xEE);
  EXPECT_EQ(files().openRom(rom)->readAt(0, got.data(), got.size()), bytes.size());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), got.begin()));
  EXPECT_EQ(openCode(folder + "\\fehlt-ß.rom"), kFileNotFound);
}

TEST(FileServicesTest, BytesThatAreNotUtf8NameNoFile) {
  TempDir dir;
  EXPECT_EQ(openCode(utf8Path(dir.path(), "bad-\xFF.rom")), ERROR_INVALID_NAME);
  for (const auto& write : std::vector<std::function<void(const std::string&)>>{
           [](const std::string& path) { files().createDirectory(path); },
           [](const std::string& path) { files().writeFile(path, Bytes{1}); }}) {
    try {
      write(utf8Path(dir.path(), "bad-\xC3(.bin"));
      ADD_FAILURE() << "a name that is not UTF-8 was taken";
    } catch (const IoError& error) {
      EXPECT_EQ(error.code(), ERROR_INVALID_NAME);
    }
  }
  EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST(FileServicesTest, PipeIsRefusedAtTheOpen) {
  // A pipe has no positions, and a read from it could wait for ever.
  const std::string name = "\\\\.\\pipe\\rxk-test-" + std::to_string(GetCurrentProcessId());
  const HANDLE server = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1,
                                         4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  EXPECT_EQ(openCode(name), kFileAccessDenied);
  CloseHandle(server);
}

TEST(FileServicesTest, SharingWithOtherProgramsHolds) {
  TempDir dir;
  const std::string path = dir.file("rom.bin");
  test::writeFile(path, Bytes(16, 1));
  {
    // Another program has it open for writing, sharing it: it still loads.
    const HANDLE other =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(openCode(path), 0);
    CloseHandle(other);
  }
  {
    // Held by a program that shares it with nobody: Windows' own number.
    const HANDLE other = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(openCode(path), ERROR_SHARING_VIOLATION);
    CloseHandle(other);
  }
  {
    // While the image is open, others may still write it.
    const auto rom = files().openRom(path);
    const HANDLE other =
        CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(other, INVALID_HANDLE_VALUE);
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  }
}

const std::string kNulReason =
    "names the device NUL (Windows keeps the name for it in every folder, whatever the "
    "extension), not a file; not written";

const std::string kNamespaceReason =
    "is a path of the system's devices and pipes (\\\\.\\), not a file; not written";

TEST(FileServicesTest, WriteFileRefusesDevicesAndPipes) {
  // Moving the file into place would replace what has the name: refused.
  const std::string pipe = "\\\\.\\pipe\\rxk-out-" + std::to_string(GetCurrentProcessId());
  const HANDLE server = CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE,
                                         PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {"NUL", kNulReason},
      {pipe, kNamespaceReason},
  };
  for (const auto& c : cases) {
    try {
      files().writeFile(c.path, Bytes{1, 2, 3});
      ADD_FAILURE() << "wrote " << c.path;
    } catch (const IoError& error) {
      EXPECT_EQ(std::string(error.what()), c.path + ": " + c.reason);
    }
  }
  CloseHandle(server);
}

// The names Windows gives its devices in every folder, whatever the
// extension: writing one would write the device (the serial port for
// COM1.rom). Refused before anything opens them, folders too; nothing is
// made.
TEST(FileServicesTest, DeviceNamesAreNeitherFilesNorFolders) {
  TempDir dir;
  const struct {
    const char* name;
    const char* device;
  } cases[] = {
      {"COM1.rom", "COM1"},   {"aux.txt", "AUX"},
      {"CON", "CON"},         {"nul", "NUL"},
      {"NUL.bin", "NUL"},     {"LPT1 .rom", "LPT1"},
      {"prn.", "PRN"},        {"com9.tar.gz", "COM9"},
      {"CONOUT$", "CONOUT$"}, {"lpt\xC2\xB2.rom", "LPT\xC2\xB2"},
  };
  for (const auto& c : cases) {
    const std::string path = utf8Path(dir.path(), c.name);
    const std::string reason = std::string(": names the device ") + c.device +
                               " (Windows keeps the name for it in every folder, whatever the "
                               "extension), not a ";
    try {
      files().writeFile(path, Bytes{1, 2, 3});
      ADD_FAILURE() << "wrote " << path;
    } catch (const IoError& error) {
      EXPECT_EQ(error.file(), path);
      EXPECT_EQ(std::string(error.what()), path + reason + "file; not written");
    }
    EXPECT_FALSE(files().sameFile(path, path)) << "a device taken for a file";
    try {
      files().createDirectory(path);
      ADD_FAILURE() << "made the folder " << path;
    } catch (const IoError& error) {
      EXPECT_EQ(std::string(error.what()), path + reason + "folder; not written");
    }
  }
  // A volume or a disk of the system's device namespace is no file either.
  for (const std::string path : {"\\\\.\\C:", "\\\\.\\PhysicalDrive0"}) {
    try {
      files().writeFile(path, Bytes{1, 2, 3});
      ADD_FAILURE() << "wrote " << path;
    } catch (const IoError& error) {
      EXPECT_EQ(std::string(error.what()), path + ": " + kNamespaceReason);
    }
  }
  EXPECT_TRUE(namesIn(dir.path()).empty());
}
#endif

TEST(FileServicesTest, CreateDirectoryAcceptsAnExistingFolderOnly) {
  TempDir dir;
  const std::string folder = dir.file("GFX");
  files().createDirectory(folder);
  EXPECT_TRUE(fs::is_directory(folder));
  files().createDirectory(folder);  // again: fine
  EXPECT_TRUE(fs::is_directory(folder));

  test::writeFile(dir.path() / "file", Bytes{1});
  try {
    files().createDirectory(dir.file("file"));
    FAIL() << "a file taken for a folder";
  } catch (const IoError& error) {
    EXPECT_EQ(std::string(error.what()), dir.file("file") + ": exists and is not a folder");
  }
  const std::string deep = dir.file("missing/GFX");
  try {
    files().createDirectory(deep);
    FAIL() << "created a folder in a missing one";
  } catch (const IoError& error) {
    EXPECT_EQ(error.file(), deep);
    const std::string what = error.what();
    const std::string start = deep + ": cannot create folder: ";
    ASSERT_GT(what.size(), start.size()) << what;
    EXPECT_EQ(what.substr(0, start.size()), start);
    // The system's reason, as one clean line.
    EXPECT_FALSE(std::isspace(static_cast<unsigned char>(what.back()))) << what;
    EXPECT_EQ(what.find('\n'), std::string::npos) << what;
  }
}

TEST(FileServicesTest, WriteFileReplacesTheWholeFile) {
  TempDir dir;
  const std::string path = dir.file("1)$000000.bin");
  const Bytes first(3000, 0xAB);
  files().writeFile(path, first);
  EXPECT_EQ(test::readFile(path), first);
  // Shorter contents leave nothing of the longer file behind.
  const Bytes second = {0x0A, 0x0D, 0x1A, 0x00, 0xFF};  // no text-mode translation
  files().writeFile(path, second);
  EXPECT_EQ(test::readFile(path), second);
  files().writeFile(path, {});
  EXPECT_EQ(fs::file_size(path), 0u);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"1)$000000.bin"});
}

// Bytes numbered by their offset, so that a byte read from the wrong place
// shows.
Bytes numberedBytes(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

TEST(FileServicesTest, ReadFileUpToTellsAFileOfTheLimitFromALargerOne) {
  TempDir dir;
  constexpr std::size_t kChunk = 256 * 1024;  // the first read without a size
  const struct {
    std::size_t size;
    std::size_t limit;
    bool read;
  } cases[] = {
      {0, 0, true},
      {1, 0, false},
      {100, 100, true},
      {101, 100, false},
      {kChunk, kChunk, true},
      {kChunk + 1, kChunk, false},
      {3 * kChunk + 5, 3 * kChunk + 5, true},
      {3 * kChunk + 5, 3 * kChunk + 4, false},
      {3 * kChunk + 5, SIZE_MAX, true},  // no limit
  };
  for (const auto& c : cases) {
    const std::string path = dir.file("file.bin");
    const Bytes bytes = numberedBytes(c.size);
    test::writeFile(path, bytes);
    const auto got = readFileUpTo(files(), path, c.limit);
    ASSERT_EQ(got.has_value(), c.read) << c.size << " " << c.limit;
    if (got) {
      EXPECT_EQ(*got, bytes) << c.size;
    }
  }
  try {
    readFileUpTo(files(), dir.file("missing.bin"), 10);
    ADD_FAILURE() << "read a missing file";
  } catch (const IoError& error) {
    EXPECT_EQ(error.code(), kFileNotFound);
    EXPECT_EQ(error.file(), dir.file("missing.bin"));
  }
}

// The system's size of a file is only a hint: what the file services read is
// what counts, more or less than that.
TEST(FileServicesTest, ReadFileUpToReadsWhatTheFileHoldsNotItsSize) {
  TempDir dir;
  const std::string path = dir.file("hint.bin");
  test::writeFile(path, Bytes(10, 0));  // the size the system gives: 10
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{9}, std::size_t{11}, std::size_t{600 * 1024}}) {
    const Bytes bytes = numberedBytes(size);
    test::MemoryFileServices memory(bytes);
    const auto got = readFileUpTo(memory, path, SIZE_MAX);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, bytes) << size;
    EXPECT_EQ(readFileUpTo(memory, path, size).value_or(Bytes{1}), bytes) << size;
    if (size > 0) {
      EXPECT_FALSE(readFileUpTo(memory, path, size - 1).has_value()) << size;
    }
  }
}

// The services' own file, with its reads counted.
class CountingFiles final : public FileServices {
 public:
  std::unique_ptr<RomFile> openRom(const std::string& path) override {
    return std::make_unique<File>(files().openRom(path), reads);
  }
  void createDirectory(const std::string& path) override { files().createDirectory(path); }
  void writeFile(const std::string& path, std::span<const std::uint8_t> bytes,
                 const WriteOptions& options) override {
    files().writeFile(path, bytes, options);
  }
  int reads = 0;

 private:
  class File final : public RomFile {
   public:
    File(std::unique_ptr<RomFile> file, int& reads) : file_(std::move(file)), reads_(reads) {}
    std::size_t readAt(std::int64_t offset, std::uint8_t* dst, std::size_t count) override {
      ++reads_;
      return file_->readAt(offset, dst, count);
    }
    std::optional<std::uint64_t> knownSize() override { return file_->knownSize(); }

   private:
    std::unique_ptr<RomFile> file_;
    int& reads_;
  };
};

// The size is the open file's own, as it is now: not that of whatever the
// name means later.
TEST(FileServicesTest, KnownSizeIsTheOpenFilesSize) {
  TempDir dir;
  const std::string path = dir.file("rom.bin");
  test::writeFile(path, Bytes(5000, 1));
  const auto rom = files().openRom(path);
  EXPECT_EQ(rom->knownSize(), std::optional<std::uint64_t>(5000));
  test::writeFile(path, Bytes(7, 1));  // truncated and rewritten in place
  EXPECT_EQ(rom->knownSize(), std::optional<std::uint64_t>(7));
  test::writeFile(dir.file("empty.bin"), {});
  EXPECT_EQ(files().openRom(dir.file("empty.bin"))->knownSize(), std::optional<std::uint64_t>(0));
#ifndef _WIN32
  // Another file renamed over the name: the open one keeps its size.
  test::writeFile(dir.file("other.bin"), Bytes(100, 2));
  fs::rename(dir.file("other.bin"), path);
  EXPECT_EQ(rom->knownSize(), std::optional<std::uint64_t>(7));
  // A device's length is not known, whatever it holds.
  EXPECT_EQ(files().openRom("/dev/zero")->knownSize(), std::nullopt);
  EXPECT_EQ(files().openRom("/dev/null")->knownSize(), std::nullopt);
#endif
}

// A file whose size is known is refused for it before one byte is read, or
// read in one go; a device is read until it passes the limit.
TEST(FileServicesTest, ReadFileUpToGoesByTheKnownSize) {
  TempDir dir;
  const struct {
    const char* name;
    std::uintmax_t size;  // a hole past the written bytes
    std::size_t limit;
    bool read;
    int reads;  // -1: more than one
  } cases[] = {
      {"exactly the limit", 300 * 1024, 300 * 1024, true, 1},
      {"a byte over", 300 * 1024 + 1, 300 * 1024, false, 0},
      {"16 GiB, a hole", std::uintmax_t{16} << 30, 64u << 20, false, 0},
      {"empty", 0, 0, true, 1},
      {"empty, no limit", 0, SIZE_MAX, true, 1},
      {"any, no limit", 1 << 20, SIZE_MAX, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("file.bin");
    test::writeFile(path, numberedBytes(std::min<std::uintmax_t>(c.size, 1000)));
    fs::resize_file(path, c.size);
    CountingFiles counting;
    const auto got = readFileUpTo(counting, path, c.limit);
    EXPECT_EQ(got.has_value(), c.read);
    EXPECT_EQ(counting.reads, c.reads);
    if (got) {
      EXPECT_EQ(got->size(), c.size);
      EXPECT_EQ(got->capacity(), c.size + 1) << "read into one buffer of its size";
    }
  }
#ifndef _WIN32
  CountingFiles counting;
  EXPECT_FALSE(readFileUpTo(counting, "/dev/zero", 1 << 20).has_value());
  EXPECT_EQ(counting.reads, 5) << "256 KiB at a time, to a byte past the limit";
#endif
}

// What arrives counts, not the size told: a file that grows or shrinks while
// it is read, or whose size is not known, is read as far as it goes, and
// memory grows no further than the limit and one byte, however it grows.
TEST(FileServicesTest, ReadUpToReadsWhatArrivesInMemoryOfTheLimit) {
  const std::size_t kChunk = 256 * 1024;
  const struct {
    const char* name;
    std::size_t holds;
    std::optional<std::uint64_t> told;
    std::size_t limit;
    bool read;
  } cases[] = {
      {"unknown, at the limit", 9 * kChunk + 7, std::nullopt, 9 * kChunk + 7, true},
      {"unknown, a byte over", 9 * kChunk + 8, std::nullopt, 9 * kChunk + 7, false},
      {"unknown, a power of two", 16 * kChunk, std::nullopt, 16 * kChunk, true},
      {"unknown, endless", SIZE_MAX, std::nullopt, 16 * kChunk, false},
      {"grew within the limit", 5 * kChunk, 10, 8 * kChunk, true},
      {"grew past the limit", 9 * kChunk, 10, 8 * kChunk, false},
      {"shrank", 10, 5 * kChunk, 8 * kChunk, true},
      {"told too large", 10, 8 * kChunk + 1, 8 * kChunk, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t asked = 0;
    const auto got = readUpTo(
        [&](std::uint64_t at, std::uint8_t* dst, std::size_t count) {
          EXPECT_EQ(at, asked) << "read from where the last read ended";
          const std::size_t n = std::min<std::size_t>(count, c.holds - at);
          for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<std::uint8_t>((at + i) * 7);
          asked += n;
          return n;
        },
        c.limit, c.told);
    ASSERT_EQ(got.has_value(), c.read);
    EXPECT_LE(asked, c.limit + 1);
    if (!got) continue;
    ASSERT_EQ(got->size(), c.holds);
    EXPECT_LE(got->capacity(), c.limit + 1);
    for (std::size_t i = 0; i < got->size(); i += 4099)
      ASSERT_EQ((*got)[i], static_cast<std::uint8_t>(i * 7)) << i;
  }
}

TEST(FileServicesTest, FailedWriteLeavesNoFileBehind) {
  TempDir dir;
  const Bytes bytes(10, 1);
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {dir.file("missing/out.bin"), "cannot create file: "},
      // A folder stands under the name: the earlier folder stays as it was.
      {dir.file("taken"), "cannot create file: "},
  };
  fs::create_directory(dir.path() / "taken");
  for (const auto& c : cases) {
    try {
      files().writeFile(c.path, bytes);
      ADD_FAILURE() << "wrote " << c.path;
    } catch (const IoError& error) {
      const std::string what = error.what();
      const std::string start = c.path + ": " + c.reason;
      EXPECT_EQ(error.file(), c.path);
      ASSERT_GT(what.size(), start.size()) << what;
      EXPECT_EQ(what.substr(0, start.size()), start) << what;
      EXPECT_FALSE(std::isspace(static_cast<unsigned char>(what.back()))) << what;
    }
  }
  EXPECT_TRUE(fs::is_directory(dir.path() / "taken"));
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"taken"});
}

#ifndef _WIN32
// Runs `body` in a child process as an ordinary user (root may read and
// write anything) and returns its exit status: 254 when it cannot become one.
template <typename Body>
int asOrdinaryUser(Body body) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(254);
    _exit(body());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return 254;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

TEST(FileServicesTest, AnUnreadableImageAndANameWithoutAFolder) {
  // A file its reader may not read gives "File access denied"; a name
  // without a folder is written in the current folder, its temporary file
  // too, even where the root folder is not writable.
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  test::writeFile(dir.path() / "secret.bin", Bytes(16, 1));
  fs::permissions(dir.path() / "secret.bin", fs::perms::none);
  const std::string secret = dir.file("secret.bin");
  const std::string folder = dir.path().string();
  const int status = asOrdinaryUser([&] {
    if (openCode(secret) != kFileAccessDenied) return 1;
    if (::chdir(folder.c_str()) != 0) return 254;
    try {
      files().writeFile("out.bin", Bytes{1, 2, 3});
    } catch (const IoError&) {
      return 2;
    }
    return 0;
  });
  if (status == 254) GTEST_SKIP() << "no ordinary user to run as";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(test::readFile(dir.path() / "out.bin"), (Bytes{1, 2, 3}));
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"out.bin", "secret.bin"}));
}
#endif

// The lock on an image: a second taker waits for the first, and the holder
// may put a new file under the name meanwhile (as an in-place run does).
TEST(FileServicesTest, ALockWaitsForItsHolderAndLetsTheFileBeReplaced) {
  TempDir dir;
  const std::string path = dir.file("game.rom");
  test::writeFile(path, Bytes(16, 1));
  std::unique_ptr<FileLock> held = files().lockFile(path);
  std::atomic<bool> taken{false};
  Bytes seen;
  std::thread second([&] {
    const std::unique_ptr<FileLock> lock = files().lockFile(path);
    taken = true;
    seen = test::readFile(path);
    files().writeFile(path, Bytes(4, 3));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(taken) << "the second lock did not wait";
  // The holder replaces the file; the second taker, once it has the lock,
  // reads the new one.
  files().writeFile(path, Bytes(8, 2));
  EXPECT_EQ(test::readFile(path), Bytes(8, 2));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(taken) << "the lock ended with the replacement";
  held.reset();
  second.join();
  EXPECT_TRUE(taken);
  EXPECT_EQ(seen, Bytes(8, 2));
  EXPECT_EQ(test::readFile(path), Bytes(4, 3));
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"game.rom"});
  try {
    files().lockFile(dir.file("missing.rom"));
    ADD_FAILURE() << "a missing file was locked";
  } catch (const IoError& error) {
    EXPECT_EQ(error.code(), kFileNotFound);
  }
}

// Another lock of the same process, even of the same thread, waits as
// another program's does; and a lock may end on another thread than the one
// that took it, which frees it for every thread.
TEST(FileServicesTest, ALockHoldsAgainstItsOwnProcessAndEndsOnAnyThread) {
  TempDir dir;
  const std::string path = dir.file("game.rom");
  test::writeFile(path, Bytes(16, 1));
  std::unique_ptr<FileLock> held = files().lockFile(path);
  try {
    files().lockFile(path, std::chrono::milliseconds(100));
    ADD_FAILURE() << "a second lock of the same thread was taken";
  } catch (const IoError& error) {
    EXPECT_EQ(error.code(), kFileLocked);
    EXPECT_EQ(error.file(), path);
  }
  std::thread([lock = std::move(held)]() mutable { lock.reset(); }).join();
  std::thread([&] {
    EXPECT_NO_THROW(files().lockFile(path, std::chrono::milliseconds(2000)));
  }).join();
  EXPECT_NO_THROW(files().lockFile(path, std::chrono::milliseconds(2000)));
}

// Other paths of real/game.rom in `dir`: through a link to the folder where
// the test can make one, with dots, and as the system spells paths.
std::vector<std::string> otherSpellings(const TempDir& dir) {
  const std::string real = dir.file("real");
#ifdef _WIN32
  // (Wine makes no links to folders: a test under Wine does that from the
  // Linux side.)
  const std::string path = fs::absolute(dir.path() / "real" / "game.rom").string();
  std::string upper = path;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  });
  std::string forward = path;
  std::replace(forward.begin(), forward.end(), '\\', '/');
  return {"\\\\?\\" + path, upper, forward, real + "\\..\\real\\.\\game.rom"};
#else
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  return {dir.file("link/game.rom"), real + "/./game.rom", real + "/../real//game.rom"};
#endif
}

TEST(FileServicesTest, EverySpellingOfAPathIsOneFileWithOneLock) {
  TempDir dir;
  fs::create_directory(dir.path() / "real");
  const std::string path = dir.file("real/game.rom");
  const std::string other = dir.file("real/other.rom");
  const std::string missing = dir.file("real/missing.rom");
  test::writeFile(path, Bytes(16, 1));
  test::writeFile(other, Bytes(16, 1));
  const std::vector<std::string> spellings = otherSpellings(dir);
  {
    const std::unique_ptr<FileLock> held = files().lockFile(path);
    for (const std::string& spelling : spellings) {
      EXPECT_TRUE(files().sameFile(path, spelling)) << spelling;
      EXPECT_TRUE(files().sameFile(spelling, path)) << spelling;
      try {
        files().lockFile(spelling, std::chrono::milliseconds(100));
        ADD_FAILURE() << "locked anew through " << spelling;
      } catch (const IoError& error) {
        EXPECT_EQ(error.code(), kFileLocked) << spelling;
        EXPECT_EQ(error.file(), spelling);
      }
    }
  }
  // Held through another spelling, the lock holds against the path.
  for (const std::string& spelling : spellings) {
    const std::unique_ptr<FileLock> held = files().lockFile(spelling);
    EXPECT_THROW(files().lockFile(path, std::chrono::milliseconds(100)), IoError) << spelling;
  }
  EXPECT_FALSE(files().sameFile(path, other));
  EXPECT_FALSE(files().sameFile(path, missing));
  EXPECT_FALSE(files().sameFile(missing, missing));
  // A file put in place of another is another file, the same by every name.
  files().writeFile(other, Bytes(8, 2));
  for (const std::string& spelling : spellings) EXPECT_FALSE(files().sameFile(other, spelling));
  files().writeFile(path, Bytes(8, 2));
  for (const std::string& spelling : spellings) EXPECT_TRUE(files().sameFile(path, spelling));
}

// A file with two names is not replaced: a new file would part them.
TEST(FileServicesTest, AFileWithTwoNamesIsNotReplaced) {
  TempDir dir;
  const std::string path = dir.file("game.rom");
  test::writeFile(path, Bytes(16, 1));
  fs::create_hard_link(path, dir.path() / "other.rom");
  try {
    files().writeFile(path, Bytes(8, 2));
    ADD_FAILURE() << "replaced";
  } catch (const IoError& error) {
    EXPECT_EQ(error.file(), path);
    EXPECT_NE(error.text().find("has 2 hard links"), std::string::npos) << error.text();
  }
  EXPECT_EQ(test::readFile(path), Bytes(16, 1));
  EXPECT_EQ(test::readFile(dir.path() / "other.rom"), Bytes(16, 1));
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"game.rom", "other.rom"}));
}

#ifdef _WIN32
// A read-only file is the owner's choice: it stands unless the writer
// insists, and then the new file is read-only in its turn.
TEST(FileServicesTest, AReadOnlyFileIsReplacedOnlyWhenAskedAndStaysReadOnly) {
  TempDir dir;
  const std::string path = dir.file("game.rom");
  test::writeFile(path, Bytes(16, 1));
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  try {
    files().writeFile(path, Bytes(8, 2));
    ADD_FAILURE() << "replaced";
  } catch (const IoError& error) {
    EXPECT_EQ(error.code(), kFileReadOnly);
    EXPECT_EQ(error.file(), path);
    EXPECT_EQ(error.text(), "is read-only; not replaced (--force replaces it anyway)");
  }
  EXPECT_EQ(test::readFile(path), Bytes(16, 1));
  EXPECT_EQ(GetFileAttributesA(path.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));

  files().writeFile(path, Bytes(8, 2), WriteOptions{.replaceReadOnly = true});
  EXPECT_EQ(test::readFile(path), Bytes(8, 2));
  EXPECT_EQ(GetFileAttributesA(path.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  // And again over the new one, which is read-only as the first was.
  files().writeFile(path, Bytes(4, 3), WriteOptions{.replaceReadOnly = true});
  EXPECT_EQ(test::readFile(path), Bytes(4, 3));
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"game.rom"});

  // A failure after the attribute was cleared puts it back: here the move,
  // which a program holding the file open without sharing its deletion
  // makes fail.
  const HANDLE holder = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_THROW(files().writeFile(path, Bytes(2, 4), WriteOptions{.replaceReadOnly = true}),
               IoError);
  CloseHandle(holder);
  EXPECT_EQ(test::readFile(path), Bytes(4, 3));
  EXPECT_NE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"game.rom"});
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Another program that has the file open for a moment, as one that checks
// which file a name leads to does, or a virus scanner, does not make the
// replacement fail; one that keeps it open without sharing its deletion
// does, and the file stays as it was.
TEST(FileServicesTest, AReplacementWaitsForAMomentsOpenOfTheOldFile) {
  TempDir dir;
  const std::string path = dir.file("game.rom");
  test::writeFile(path, Bytes(16, 1));
  const HANDLE glance = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(glance, INVALID_HANDLE_VALUE);
  std::thread closer([glance] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    CloseHandle(glance);
  });
  EXPECT_NO_THROW(files().writeFile(path, Bytes(8, 2)));
  closer.join();
  EXPECT_EQ(test::readFile(path), Bytes(8, 2));

  const HANDLE holder = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  try {
    files().writeFile(path, Bytes(4, 3));
    ADD_FAILURE() << "replaced a file held open";
  } catch (const IoError& error) {
    EXPECT_EQ(error.file(), path);
    EXPECT_EQ(error.text().rfind("cannot create file: ", 0), 0u) << error.text();
  }
  CloseHandle(holder);
  EXPECT_EQ(test::readFile(path), Bytes(8, 2));
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"game.rom"});
}

// The owner, group and access list of the open file `handle`.
struct FileSecurity {
  std::vector<std::uint8_t> owner;
  std::vector<std::uint8_t> group;
  std::vector<std::uint8_t> dacl;
  bool operator==(const FileSecurity&) const = default;
};

std::vector<std::uint8_t> sidBytes(PSID sid) {
  if (sid == nullptr) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(sid);
  return std::vector<std::uint8_t>(bytes, bytes + GetLengthSid(sid));
}

FileSecurity securityOf(const std::string& path) {
  const HANDLE handle = CreateFileA(path.c_str(), READ_CONTROL,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(handle, INVALID_HANDLE_VALUE) << path;
  std::vector<DWORD> buffer(4096);
  DWORD needed = 0;
  const BOOL read = GetKernelObjectSecurity(
      handle, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
      buffer.data(), static_cast<DWORD>(buffer.size() * sizeof(DWORD)), &needed);
  CloseHandle(handle);
  EXPECT_TRUE(read) << path;
  FileSecurity security;
  if (!read) return security;
  PSID sid = nullptr;
  BOOL defaulted = FALSE;
  if (GetSecurityDescriptorOwner(buffer.data(), &sid, &defaulted)) security.owner = sidBytes(sid);
  if (GetSecurityDescriptorGroup(buffer.data(), &sid, &defaulted)) security.group = sidBytes(sid);
  BOOL present = FALSE;
  PACL dacl = nullptr;
  if (GetSecurityDescriptorDacl(buffer.data(), &present, &dacl, &defaulted) && present &&
      dacl != nullptr) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(dacl);
    security.dacl.assign(bytes, bytes + dacl->AclSize);
  }
  return security;
}

// An access list that gives the system and the user everything and no one
// else anything: not what a new file gets.
void makePrivate(const std::string& path) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  std::vector<DWORD> user(256);
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.data(),
                                  static_cast<DWORD>(user.size() * sizeof(DWORD)), &size));
  CloseHandle(token);
  const PSID me = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  std::vector<DWORD> system(SECURITY_MAX_SID_SIZE / sizeof(DWORD) + 1);
  DWORD systemSize = SECURITY_MAX_SID_SIZE;
  ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system.data(), &systemSize));
  std::vector<DWORD> acl(256);
  ACL* const list = reinterpret_cast<ACL*>(acl.data());
  ASSERT_TRUE(InitializeAcl(list, static_cast<DWORD>(acl.size() * sizeof(DWORD)), ACL_REVISION));
  ASSERT_TRUE(AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, system.data()));
  ASSERT_TRUE(AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, me));
  SECURITY_DESCRIPTOR descriptor{};
  ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE));
  const HANDLE handle =
      CreateFileA(path.c_str(), READ_CONTROL | WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(SetKernelObjectSecurity(handle, DACL_SECURITY_INFORMATION, &descriptor));
  CloseHandle(handle);
}

// A replacement is what the old file was to the system's security: its
// owner, group and access list. (Wine keeps no security of its own: it
// shows and sets Unix permission bits as an access list, and the owner and
// group are always the user's.)
TEST(FileServicesTest, AReplacedFileKeepsItsOwnerAndAccessList) {
  TempDir dir;
  const std::string path = dir.file("game.rom");
  test::writeFile(path, Bytes(16, 1));
  makePrivate(path);
  const FileSecurity old = securityOf(path);
  ASSERT_FALSE(old.dacl.empty());
  // A new file gets another access list: the test would show nothing else.
  files().writeFile(dir.file("fresh.rom"), Bytes(8, 2));
  ASSERT_NE(securityOf(dir.file("fresh.rom")).dacl, old.dacl);

  files().writeFile(path, Bytes(8, 2));
  EXPECT_EQ(test::readFile(path), Bytes(8, 2));
  EXPECT_EQ(securityOf(path), old);
  // A file with a new file's own access list keeps it too.
  const FileSecurity fresh = securityOf(dir.file("fresh.rom"));
  files().writeFile(dir.file("fresh.rom"), Bytes(4, 3));
  EXPECT_EQ(securityOf(dir.file("fresh.rom")), fresh);
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"fresh.rom", "game.rom"}));
}

TEST(FileServicesTest, TemporaryFilesOfEndedProcessesAreRemoved) {
  TempDir dir;
  // No process has an id this large; this one runs.
  const std::string gone = ".rxk-4294967292-0.tmp";
  const std::string running = ".rxk-" + std::to_string(GetCurrentProcessId()) + "-7.tmp";
  test::writeFile(dir.path() / gone, Bytes(4, 1));
  test::writeFile(dir.path() / running, Bytes(4, 1));
  test::writeFile(dir.path() / "other.tmp", Bytes(4, 1));
  const std::vector<std::string> removed = files().removeStaleTemporaries(dir.path().string());
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_NE(removed[0].find(gone), std::string::npos);
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{running, "other.tmp"}));
}
#endif

#ifndef _WIN32
// ---- What a replaced file keeps, as the system's own tools show it ----------

// The named program on the PATH.
bool onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');)
    if (::access((fs::path(folder.empty() ? "." : folder) / name).c_str(), X_OK) == 0) return true;
  return false;
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// What a shell command printed; the test fails when the command does.
std::string shell(const std::string& line) {
  std::FILE* pipe = ::popen((line + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << line;
    return {};
  }
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << line << "\n" << out;
  return out;
}

// The lines of `text`, sorted: a file's attributes as a set, whatever order
// the system lists them in.
std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Every extended attribute of `path`, as getfattr gives them (in the order
// of their names), then its access list as getfacl gives it.
std::string attributesOf(const std::string& path) {
  std::string text;
  for (const std::string& line :
       sortedLines(shell("getfattr --absolute-names -d -m - -e hex " + quoted(path))))
    if (!line.empty()) text += line + "\n";
  return text + shell("getfacl --absolute-names " + quoted(path));
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Whether the tools that show and set attributes and access lists are there.
::testing::AssertionResult attributeTools() {
  for (const char* tool : {"getfacl", "setfacl", "getfattr", "setfattr"})
    if (!onPath(tool))
      return ::testing::AssertionFailure() << "no " << tool << ": run scripts/install-deps.sh test";
  return ::testing::AssertionSuccess();
}

// A user besides root: when the test runs as root, an account made for it
// (useradd) and removed at its end; otherwise, or where no account can be
// made, a user id that no account has.
class SecondUser {
 public:
  SecondUser() {
    if (::geteuid() == 0 && onPath("useradd")) {
      const std::string name = "rxk-test-" + std::to_string(::getpid());
      if (std::system(("useradd --system --no-create-home --no-user-group --shell "
                       "/usr/sbin/nologin " +
                       name + " >/dev/null 2>&1")
                          .c_str()) == 0) {
        made_ = name;
        if (const passwd* entry = ::getpwnam(name.c_str())) {
          uid_ = entry->pw_uid;
          name_ = name;
          return;
        }
      }
    }
    uid_ = 4242;
    name_ = std::to_string(uid_);
  }
  ~SecondUser() {
    if (!made_.empty()) (void)std::system(("userdel " + made_ + " >/dev/null 2>&1").c_str());
  }
  SecondUser(const SecondUser&) = delete;
  SecondUser& operator=(const SecondUser&) = delete;
  uid_t uid() const { return uid_; }
  // As setfacl takes it and getfacl shows it.
  const std::string& name() const { return name_; }

 private:
  std::string made_;  // the account made, to remove
  uid_t uid_ = 0;
  std::string name_;
};

// Runs `body` in a child process as user `uid` of group `gid` (no other
// groups) and returns its exit status; 254 when it cannot become them.
template <typename Body>
int asUser(uid_t uid, gid_t gid, Body body) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) _exit(254);
    _exit(body());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return 254;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

bool opens(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

constexpr gid_t kOwningGroup = 4243;  // no account's: only the test's users are in it
constexpr uid_t kGroupMember = 4244;

TEST(FileServicesTest, AReplacedFileKeepsItsAccessListAndExtendedAttributes) {
  ASSERT_TRUE(attributeTools());
  const bool root = ::geteuid() == 0;
  const SecondUser named;
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);  // the other users reach the file
  const std::string path = dir.file("game.rom");
  test::writeFile(path, Bytes(64, 1));
  if (root) {
    ASSERT_EQ(::chown(path.c_str(), 0, kOwningGroup), 0);
  }
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  // The named user may write it, its group only read it: the group's bits
  // show the list's mask (rw-), which a new file without the list would give
  // the group itself.
  shell("setfacl -m u:" + named.name() + ":rw- " + quoted(path));
  ASSERT_EQ(modeOf(path), 0660u);
  shell("setfattr -n user.rxk.note -v kept " + quoted(path));
  shell("setfattr -n user.rxk.empty " + quoted(path));
  shell("setfattr -n user.rxk.long -v 0x" + std::string(3000, 'a') + " " + quoted(path));
  if (root) shell("setfattr -n trusted.rxk.note -v root-only " + quoted(path));
  const std::string before = attributesOf(path);
  ASSERT_NE(before.find("user:" + named.name() + ":rw-"), std::string::npos) << before;
  ASSERT_NE(before.find("mask::rw-"), std::string::npos) << before;
  ASSERT_NE(before.find("user.rxk.note=0x6b657074"), std::string::npos) << before;

  files().writeFile(path, Bytes(32, 2));
  EXPECT_EQ(test::readFile(path), Bytes(32, 2));
  EXPECT_EQ(attributesOf(path), before);
  EXPECT_EQ(modeOf(path), 0660u);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"game.rom"});
  if (!root) return;  // only root can be the other users

  // As the users meet it: the named user may still write it, a member of its
  // group still only read it.
  EXPECT_EQ(asUser(named.uid(), 65534, [&] { return opens(path, O_WRONLY) ? 0 : 1; }), 0);
  EXPECT_EQ(asUser(kGroupMember, kOwningGroup,
                   [&] { return opens(path, O_WRONLY)   ? 1
                                : opens(path, O_RDONLY) ? 0
                                                        : 2; }),
            0);
}

TEST(FileServicesTest, AFolderDefaultAccessListGoesToNewFilesOnly) {
  // A folder's default list is what the system gives each file made in it:
  // the new file of a replaced one gets it too, and then has the old file's
  // list, or none where the old had none.
  ASSERT_TRUE(attributeTools());
  const SecondUser named;
  TempDir dir;
  const std::string folder = dir.file("roms");
  fs::create_directory(folder);
  const std::string plain = folder + "/plain.rom";  // made before the folder's list
  test::writeFile(plain, Bytes(16, 1));
  ASSERT_EQ(::chmod(plain.c_str(), 0644), 0);
  shell("setfacl -d -m u:" + named.name() + ":rw-,g::r--,o::--- " + quoted(folder));
  const std::string inherited = folder + "/inherited.rom";  // made after: it has the list
  test::writeFile(inherited, Bytes(16, 1));
  ASSERT_NE(attributesOf(inherited).find("user:" + named.name()), std::string::npos);

  for (const std::string& path : {plain, inherited}) {
    SCOPED_TRACE(path);
    const std::string before = attributesOf(path);
    const mode_t mode = modeOf(path);
    files().writeFile(path, Bytes(8, 2));
    EXPECT_EQ(test::readFile(path), Bytes(8, 2));
    EXPECT_EQ(attributesOf(path), before);
    EXPECT_EQ(modeOf(path), mode);
  }
  const std::string made = folder + "/new.rom";
  files().writeFile(made, Bytes(8, 3));
  EXPECT_NE(attributesOf(made).find("user:" + named.name() + ":rw-"), std::string::npos)
      << attributesOf(made);
  EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"inherited.rom", "new.rom", "plain.rom"}));
}

// A file system mounted on a folder for the test's duration.
class Mount {
 public:
  Mount(const fs::path& at, const char* type) : at_(at) {
    fs::create_directory(at_);
    if (::geteuid() != 0)
      reason_ = "mounting a file system needs root";
    else if (::mount("rxk-test", at_.c_str(), type, MS_NOSUID | MS_NODEV, "mode=0755") != 0)
      reason_ = std::string("cannot mount ") + type + ": " + std::strerror(errno);
  }
  ~Mount() {
    if (reason_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
  }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  // Empty when mounted.
  const std::string& reason() const { return reason_; }

 private:
  fs::path at_;
  std::string reason_;
};

TEST(FileServicesTest, AFileSystemWithoutExtendedAttributesIsWrittenAsAnyOther) {
  TempDir dir;
  const Mount ram(dir.path() / "ram", "ramfs");  // no extended attributes, no access lists
  if (!ram.reason().empty()) GTEST_SKIP() << ram.reason();
  const std::string path = dir.file("ram/game.rom");
  files().writeFile(path, Bytes(16, 1));
  if (::setxattr(path.c_str(), "user.rxk.note", "x", 1, 0) == 0 || !(errno == ENOTSUP))
    GTEST_SKIP() << "this ramfs takes extended attributes";
  ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
  files().writeFile(path, Bytes(8, 2));
  EXPECT_EQ(test::readFile(path), Bytes(8, 2));
  EXPECT_EQ(modeOf(path), 0604u);
  EXPECT_EQ(namesIn(dir.path() / "ram"), std::vector<std::string>{"game.rom"});
}

// Makes every later fsetxattr and fremovexattr of this process fail with
// EPERM, as a system that forbids them would; nothing else changes. False
// where it cannot.
bool forbidAttributeChanges() {
#if defined(__x86_64__)
  constexpr std::uint32_t kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr std::uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fsetxattr, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fremovexattr, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// writeFile in a child process that may not set or remove attributes: the
// message it failed with, "written", or why it could not run.
std::string writeWithoutAttributeChanges(const std::string& path, const Bytes& bytes) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string said = "written";
    if (!forbidAttributeChanges()) {
      said = "cannot forbid attribute changes";
    } else {
      try {
        files().writeFile(path, bytes);
      } catch (const IoError& error) {
        said = error.what();
      }
    }
    (void)!::write(fds[1], said.data(), said.size());
    _exit(0);
  }
  ::close(fds[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return "the child failed";
  return said;
}

TEST(FileServicesTest, AnAccessListOrAttributeThatCannotBeKeptRefusesTheWrite) {
  ASSERT_TRUE(attributeTools());
  const SecondUser named;
  TempDir dir;
  const std::string withList = "setfacl -m u:" + named.name() + ":rw- ";
  const struct {
    std::string setUp;  // on the file, before the folder's own list
    bool folderList;    // the folder gives new files a default list
    bool rootOnly;
    std::string said;
  } cases[] = {
      {withList, false, false,
       "cannot keep its access list (system.posix_acl_access), not replaced: Operation not "
       "permitted"},
      {"setfattr -n user.rxk.note -v kept ", false, false,
       "cannot keep its extended attribute user.rxk.note, not replaced: Operation not permitted"},
      // The list the folder gives the new file cannot be taken off it.
      {"true ", true, false,
       "cannot keep its extended attributes as they were (its new file has "
       "system.posix_acl_access), not replaced: Operation not permitted"},
      // A label the process may not set is the system's to give: passed over.
      {"setfattr -n security.rxk-test -v label ", false, true, "written"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setUp);
    if (c.rootOnly && ::geteuid() != 0) continue;  // only root sets security labels
    const std::string folder = dir.file("case" + std::to_string(n++));
    fs::create_directory(folder);
    const std::string path = folder + "/game.rom";
    test::writeFile(path, Bytes(16, 1));
    shell(c.setUp + quoted(path));
    if (c.folderList) shell("setfacl -d -m u:" + named.name() + ":r-- " + quoted(folder));
    const std::string before = attributesOf(path);
    const std::string said = writeWithoutAttributeChanges(path, Bytes(8, 2));
    if (said == "cannot forbid attribute changes") GTEST_SKIP() << said << " (seccomp)";
    if (c.said == "written") {
      EXPECT_EQ(said, "written");
      EXPECT_EQ(test::readFile(path), Bytes(8, 2));
      EXPECT_EQ(attributesOf(path).find("security."), std::string::npos) << attributesOf(path);
    } else {
      EXPECT_EQ(said, path + ": " + c.said);
      EXPECT_EQ(test::readFile(path), Bytes(16, 1));
      EXPECT_EQ(attributesOf(path), before);
    }
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"game.rom"});
  }
}

TEST(FileServicesTest, AReadOnlyFileIsReplacedOnlyWhenAsked) {
  // Root may write any file; one that gives nobody write permission is
  // refused all the same, unless the caller insists, and stays read-only.
  if (::geteuid() != 0) GTEST_SKIP() << "only root may replace a file without write permission";
  TempDir dir;
  const std::string path = dir.file("game.rom");
  test::writeFile(path, Bytes(16, 1));
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  try {
    files().writeFile(path, Bytes(8, 2));
    ADD_FAILURE() << "replaced";
  } catch (const IoError& error) {
    EXPECT_EQ(error.code(), kFileReadOnly);
    EXPECT_EQ(std::string(error.what()),
              path +
                  ": is read-only (no one has write permission); not replaced (--force replaces "
                  "it anyway)");
  }
  EXPECT_EQ(test::readFile(path), Bytes(16, 1));
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"game.rom"});
  files().writeFile(path, Bytes(8, 2), WriteOptions{.replaceReadOnly = true});
  EXPECT_EQ(test::readFile(path), Bytes(8, 2));
  EXPECT_EQ(modeOf(path), 0444u);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"game.rom"});
}

// ---- Temporary files of a process that ends while it writes ----------------

int toldFd = -1;  // where holdAtTheLimit tells the test

extern "C" void holdAtTheLimit(int) {
  const char byte = 'x';
  (void)!::write(toldFd, &byte, 1);
  for (;;) ::pause();
}

// A child process held in the middle of writeFile's write of a large file:
// the file size limit stops the write at `part` bytes, and the signal that
// says so (SIGXFSZ) holds the process there, in a handler that tells the
// test and waits for ever. It removes temporary files on an interrupt, as
// the programs do.
class HeldWriter {
 public:
  HeldWriter(const std::string& path, std::size_t size, std::size_t part) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      toldFd = fds[1];
      // As a program started from a shell has them, whatever the test had.
      for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
      removeTemporariesOnInterrupt();
      struct sigaction action {};
      action.sa_handler = holdAtTheLimit;
      sigemptyset(&action.sa_mask);
      const rlimit limit{part, part};
      if (::sigaction(SIGXFSZ, &action, nullptr) == 0 && ::setrlimit(RLIMIT_FSIZE, &limit) == 0) {
        try {
          files().writeFile(path, Bytes(size, 7));
        } catch (const IoError&) {
        }
      }
      _exit(1);  // not held
    }
    ::close(fds[1]);
    pollfd ready{fds[0], POLLIN, 0};
    char byte = 0;
    held_ = pid_ > 0 && ::poll(&ready, 1, 60000) == 1 && ::read(fds[0], &byte, 1) == 1;
    ::close(fds[0]);
  }
  ~HeldWriter() {
    if (pid_ > 0) end(SIGKILL);
  }
  HeldWriter(const HeldWriter&) = delete;
  HeldWriter& operator=(const HeldWriter&) = delete;

  bool held() const { return held_; }
  pid_t pid() const { return pid_; }
  // Sends `signal` and returns the wait status of the child's end.
  int end(int signal) {
    ::kill(pid_, signal);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

// The names in `folder` of temporary files of process `pid`, with their sizes.
std::vector<std::pair<std::string, std::uintmax_t>> temporariesOf(const fs::path& folder,
                                                                  pid_t pid) {
  std::vector<std::pair<std::string, std::uintmax_t>> found;
  for (const std::string& name : namesIn(folder))
    if (name.starts_with(".rxk-" + std::to_string(pid) + "-"))
      found.emplace_back(name, fs::file_size(folder / name));
  return found;
}

constexpr std::size_t kLargeFile = 32u << 20;
constexpr std::size_t kWrittenPart = 4u << 20;

TEST(FileServicesTest, AnInterruptWhileWritingLeavesNoTemporaryFile) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    HeldWriter writer(dir.file("new.rom"), kLargeFile, kWrittenPart);
    ASSERT_TRUE(writer.held()) << "the write was not held";
    // Held: its temporary file has the part written so far.
    const auto temporaries = temporariesOf(dir.path(), writer.pid());
    ASSERT_EQ(temporaries.size(), 1u);
    EXPECT_EQ(temporaries[0].second, kWrittenPart);
    const int status = writer.end(signal);
    // It ends as the signal ends a program, and leaves nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
  }
}

TEST(FileServicesTest, TheTemporaryFilesBeingWrittenCanBeRemovedAtOnce) {
  // As a window program does when it is told the session ends (Windows):
  // the write is held in the middle on one thread, its file removed from
  // another.
  TempDir dir;
  const pid_t pid = fork();
  if (pid == 0) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) _exit(2);
    toldFd = fds[1];
    struct sigaction action {};
    action.sa_handler = holdAtTheLimit;
    sigemptyset(&action.sa_mask);
    const rlimit limit{kWrittenPart, kWrittenPart};
    if (::sigaction(SIGXFSZ, &action, nullptr) != 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
      _exit(2);
    std::thread writer([&] {
      try {
        files().writeFile(dir.file("new.rom"), Bytes(kLargeFile, 7));
      } catch (const IoError&) {
      }
    });
    writer.detach();  // held for ever; _exit ends it
    char byte = 0;
    if (::read(fds[0], &byte, 1) != 1) _exit(3);
    if (temporariesOf(dir.path(), ::getpid()).size() != 1) _exit(4);
    removeTemporariesNow();
    _exit(namesIn(dir.path()).empty() ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no set-up, 3: not held, 4: no temporary file, 5: left";
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
}

// A process id that no process has: above the largest the system gives.
pid_t endedProcess() {
  std::ifstream file("/proc/sys/kernel/pid_max");
  long most = 0;
  if (!(file >> most) || most <= 0 || most >= INT32_MAX) most = 4194304;
  return static_cast<pid_t>(most + 1);
}

TEST(FileServicesTest, TheNextWriteIntoAFolderRemovesTheTemporaryFilesOfKilledProcesses) {
  TempDir dir;
  // A process killed while it writes (kill -9) leaves its temporary file:
  // nothing runs in it to remove it.
  pid_t killed = -1;
  {
    HeldWriter writer(dir.file("new.rom"), kLargeFile, kWrittenPart);
    ASSERT_TRUE(writer.held()) << "the write was not held";
    killed = writer.pid();
    // Its writer holds a lock on it, which tells another machine's or PID
    // namespace's programs, to whom its name means nothing, that it lives.
    ASSERT_EQ(temporariesOf(dir.path(), killed).size(), 1u);
    const int fd =
        ::open(dir.file(temporariesOf(dir.path(), killed)[0].first).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::flock(fd, LOCK_SH | LOCK_NB), 0) << "not locked";
    EXPECT_EQ(errno, EWOULDBLOCK);
    ::close(fd);
    const int status = writer.end(SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  }
  ASSERT_EQ(temporariesOf(dir.path(), killed).size(), 1u);
  const std::string gone = ".rxk-" + std::to_string(endedProcess()) + "-3.tmp";
  const std::string running = ".rxk-1-0.tmp";  // process 1 always runs
  // Named after no process, but its writer holds its lock: a process of
  // another machine or PID namespace, whose ids mean nothing here.
  const std::string elsewhere = ".rxk-" + std::to_string(endedProcess()) + "-4.tmp";
  const std::string other = ".rxk-x-0.tmp";  // not a name writeFile gives
  for (const std::string& name : {gone, running, elsewhere, other, std::string("other.tmp")})
    test::writeFile(dir.path() / name, Bytes(4, 1));
  const int lockFd = ::open(dir.file(elsewhere).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lockFd, 0);
  ASSERT_EQ(::flock(lockFd, LOCK_EX), 0);

  files().writeFile(dir.file("out.rom"), Bytes(8, 2));
  EXPECT_EQ(namesIn(dir.path()),
            (std::vector<std::string>{running, elsewhere, other, "other.tmp", "out.rom"}));

  // Its writer gone, the next write that finds the folder changed removes it
  // too. The change is another program's: a file made there. (Where the
  // folder's clock ticks coarsely the time may not have moved since the last
  // write; it is moved on, as the next tick would.)
  ::close(lockFd);
  struct stat written {};
  ASSERT_EQ(::stat(dir.path().c_str(), &written), 0);
  test::writeFile(dir.path() / gone, Bytes(4, 1));
  struct stat changed {};
  ASSERT_EQ(::stat(dir.path().c_str(), &changed), 0);
  if (changed.st_mtim.tv_sec == written.st_mtim.tv_sec &&
      changed.st_mtim.tv_nsec == written.st_mtim.tv_nsec) {
    const timespec times[2] = {{0, UTIME_OMIT}, {written.st_mtim.tv_sec + 1, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.path().c_str(), times, 0), 0);
  }
  files().writeFile(dir.file("out.rom"), Bytes(8, 3));
  EXPECT_EQ(namesIn(dir.path()),
            (std::vector<std::string>{running, other, "other.tmp", "out.rom"}));
}
#endif

}  // namespace
}  // namespace rxk
