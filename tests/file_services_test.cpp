// The platform's file services (POSIX on Linux, Win32 on Windows) meet the
// same cases; where the two systems differ, the case says which one it is for.
#include "extract/rom/file_services.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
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
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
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

TEST(FileServicesTest, WriteFileRefusesDevicesAndPipes) {
  // Moving the file into place would replace what has the name: refused.
  const std::string pipe = "\\\\.\\pipe\\rxk-out-" + std::to_string(GetCurrentProcessId());
  const HANDLE server = CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE,
                                         PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  for (const std::string& path : {std::string("NUL"), pipe}) {
    try {
      files().writeFile(path, Bytes{1, 2, 3});
      ADD_FAILURE() << "wrote " << path;
    } catch (const IoError& error) {
      EXPECT_EQ(std::string(error.what()), path + ": exists and is not a regular file");
    }
  }
  CloseHandle(server);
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
TEST(FileServicesTest, AReadOnlyFileIsNotReplaced) {
  TempDir dir;
  const std::string path = dir.file("game.rom");
  test::writeFile(path, Bytes(16, 1));
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  try {
    files().writeFile(path, Bytes(8, 2));
    ADD_FAILURE() << "replaced";
  } catch (const IoError& error) {
    EXPECT_EQ(error.code(), kFileReadOnly);
    EXPECT_NE(error.text().find("is read-only"), std::string::npos) << error.text();
  }
  EXPECT_EQ(test::readFile(path), Bytes(16, 1));
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"game.rom"});
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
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

}  // namespace
}  // namespace rxk
