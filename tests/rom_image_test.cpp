#include "extract/rom/rom_image.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <span>

#include "extract/common/io_error.h"
#include "tests/rom_builder.h"

namespace rxk {
namespace {

using test::Bytes;
using test::TempDir;

// Opens `path` and closes it again at once, giving 0 when that works. The error must also name the
// path exactly as it was passed, the empty one included. In a forked child a failed EXPECT here is
// recorded in the child only; the parent sees nothing but the returned code.
int openErrorCode(const std::string& path) {
  try {
    RomImage rom(systemFileServices(), path);
  } catch (const IoError& error) {
    EXPECT_EQ(error.file(), path);
    return error.code();
  }
  return 0;
}

TEST(RomImageTest, OpenFailuresGiveTheirCodes) {
  TempDir dir;
  // Parentheses matter: Bytes(16, 1) is sixteen bytes of value 1, while braces would make two
  // bytes, 16 and 1.
  test::writeFile(dir.path() / "rom.bin", Bytes(16, 1));
  std::filesystem::create_directory(dir.path() / "folder");
  const struct {
    std::string path;
    int code;
  } cases[] = {
      {dir.file("missing.bin"), kFileNotFound},
      {dir.file("no-such-folder/rom.bin"), kInvalidFilename},
      {dir.file("rom.bin/inside.bin"), kInvalidFilename},  // a file where a folder should be
      {dir.file("folder"), kFileAccessDenied},
      {"", kInvalidFilename},
      {dir.file("rom.bin"), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(openErrorCode(c.path), c.code) << c.path;
}

TEST(RomImageTest, ErrorTextsAreTheProgramsOwn) {
  TempDir dir;
  try {
    RomImage rom(systemFileServices(), dir.file("missing.bin"));
    FAIL() << "opened a missing file";
  } catch (const IoError& error) {
    EXPECT_STREQ(error.what(), "File not found");
  }
}

#ifndef _WIN32
// Runs `body` in a child process and returns its exit status.
template <typename Body>
int inChild(Body body) {
  const pid_t pid = fork();
  // _exit runs no destructors or exit handlers, so the child does not remove the TempDir it shares
  // with its parent or flush inherited output a second time. Only the low 8 bits of the result
  // reach the parent, so codes must stay below 256.
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // 255 stands for a child that did not exit by itself, such as one ended by a signal. The bodies
  // below return 254 when their own preparation fails, so neither is mistaken for an open that
  // worked.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}
#endif

TEST(RomImageTest, OutOfDescriptorsGivesTooManyOpenFiles) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows sets no per-process limit on handles that a test could reach";
#else
  TempDir dir;
  // The file has to exist before the child starts, as nothing more can be opened once its
  // descriptors are used up.
  test::writeFile(dir.path() / "rom.bin", Bytes(16, 1));
  const std::string path = dir.file("rom.bin");
  const int code = inChild([&] {
    // Use up every descriptor the limit allows.
    const rlimit limit{16, 16};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 254;
    // The descriptors are kept open on purpose. The loop ends at the first open that fails, and
    // from then on the image's own open meets the same limit.
    while (::open("/dev/null", O_RDONLY) >= 0) {
    }
    return openErrorCode(path);
  });
  EXPECT_EQ(code, kTooManyOpenFiles);
#endif
}

TEST(RomImageTest, ReadOnlyImageOpens) {
  // The image is only ever read, so a file nobody may write still loads.
  TempDir dir;
  const auto path = dir.path() / "rom.bin";
  test::writeFile(path, Bytes(16, 1));
  std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  // The child that gives up root still has to pass through the folder to reach the file.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
#ifndef _WIN32
  // As root every file is writable: check as an ordinary user as well.
  const int code = inChild([&] {
    // The group goes first: once the user is no longer root, the process may not change its group.
    // Neither step can be taken back, which is why this runs in a child.
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 254;
    return openErrorCode(path.string());
  });
  EXPECT_EQ(code, 0);
#endif
  EXPECT_EQ(openErrorCode(path.string()), 0);
}

TEST(RomImageTest, ExactReadsFailWherePositionedReadsWould) {
  const Bytes bytes = {10, 11, 12, 13, 14};
  RomImage rom(bytes);
  std::uint8_t got[3] = {0, 0, 0};
  // The last 3-byte read that fits: 2 + 3 is exactly the size, 5.
  rom.readAt(2, got, 3);
  EXPECT_EQ(got[0], 12);
  EXPECT_EQ(got[2], 14);
  const struct {
    std::int64_t offset;
    std::size_t count;
    int code;
  } failures[] = {
      {3, 3, kReadBeyondEnd},  // s + 2 bytes left for a 3-byte read
      {5, 1, kReadBeyondEnd},  // exactly at the end
      {1000, 1, kReadBeyondEnd}, {-1, 1, kNegativeSeek}, {-3, 3, kNegativeSeek},
  };
  for (const auto& f : failures) {
    // 0xEE occurs nowhere in the image. The read at 3 has bytes 13 and 14 within reach, so a
    // partial copy would leave 13 in the first place.
    std::uint8_t untouched[3] = {0xEE, 0xEE, 0xEE};
    try {
      rom.readAt(f.offset, untouched, f.count);
      ADD_FAILURE() << "read at " << f.offset << " succeeded";
    } catch (const IoError& error) {
      EXPECT_EQ(error.code(), f.code) << f.offset;
    }
    EXPECT_EQ(untouched[0], 0xEE) << "bytes that did arrive are not used";
  }
  EXPECT_EQ(std::string(IoError::fromCode(kNegativeSeek).what()), "I/O error 131");
}

TEST(RomImageTest, FileReadsMatchTheFileAcrossWindows) {
  // A file several windows long, read at random places and lengths, gives
  // exactly its bytes, and fails exactly past its end.
  TempDir dir;
  // A fixed seed gives the same offsets and lengths on each run, so a failure can be repeated.
  std::mt19937 random(7);
  Bytes bytes(RomImage::kReadCacheSize * 3 + 1234);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  test::writeFile(dir.path() / "rom.bin", bytes);
  RomImage rom(systemFileServices(), dir.file("rom.bin"));
  const auto size = static_cast<std::int64_t>(bytes.size());
  for (int i = 0; i < 2000; ++i) {
    // Offsets run up to 7 past the size, and lengths from 1 to 3. At size - 2, for example, a
    // 2-byte read must succeed and a 3-byte read must throw.
    const std::int64_t offset = static_cast<std::int64_t>(random() % (bytes.size() + 8));
    const std::size_t count = 1 + random() % 3;
    std::uint8_t got[3];
    if (offset + static_cast<std::int64_t>(count) <= size) {
      rom.readAt(offset, got, count);
      for (std::size_t k = 0; k < count; ++k)
        ASSERT_EQ(got[k], bytes[static_cast<std::size_t>(offset) + k]) << offset;
    } else {
      EXPECT_THROW(rom.readAt(offset, got, count), IoError) << offset;
    }
  }
}

TEST(RomImageTest, FileReadsAtTheLargestOffsetsReachTheEnd) {
  TempDir dir;
  test::writeFile(dir.path() / "rom.bin", Bytes(16, 1));
  RomImage rom(systemFileServices(), dir.file("rom.bin"));
  // For the first two offsets, offset + 3 does not fit in 64 signed bits; for INT64_MAX - 3 it is
  // just the largest value that does. A bound check that added first could wrap to a negative end
  // and take the read for one inside the file.
  for (const std::int64_t offset :
       {INT64_MAX, INT64_MAX - 1, INT64_MAX - 3, std::int64_t{1} << 62}) {
    std::uint8_t got[3];
    try {
      rom.readAt(offset, got, 3);
      ADD_FAILURE() << "read at " << offset << " succeeded";
    } catch (const IoError& error) {
      EXPECT_EQ(error.code(), kReadBeyondEnd) << offset;
    }
  }
}

// An image behind a copier header: offset 0 is the header's end; reads
// fail where a read of the image alone would, never reaching the header.
TEST(RomImageTest, AnImageAfterACopierHeaderIsReadFromItsEnd) {
  TempDir dir;
  Bytes file(512, 0xAA);
  for (std::size_t i = 0; i < RomImage::kReadCacheSize + 100; ++i)
    file.push_back(static_cast<std::uint8_t>(i * 7));
  test::writeFile(dir.path() / "rom.smc", file);
  RomImage rom(systemFileServices(), ImageFile(dir.file("rom.smc"), kCopierHeaderSize));
  const auto imageSize = static_cast<std::int64_t>(file.size()) - kCopierHeaderSize;
  const struct {
    std::int64_t offset;
    std::size_t count;
    int code;  // 0: the image's bytes from the offset
  } cases[] = {
      {0, 3, 0},
      {static_cast<std::int64_t>(RomImage::kReadCacheSize) - 1, 3, 0},  // across a refill
      {imageSize - 3, 3, 0},
      {imageSize - 2, 3, kReadBeyondEnd},
      {imageSize, 1, kReadBeyondEnd},
      {-1, 1, kNegativeSeek},
      {-512, 3, kNegativeSeek},
      {INT64_MAX, 1, kReadBeyondEnd},
      {INT64_MAX - 511, 1, kReadBeyondEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    std::uint8_t got[3] = {0xEE, 0xEE, 0xEE};
    try {
      rom.readAt(c.offset, got, c.count);
      ASSERT_EQ(c.code, 0);
      for (std::size_t k = 0; k < c.count; ++k)
        EXPECT_EQ(got[k], static_cast<std::uint8_t>((c.offset + static_cast<std::int64_t>(k)) * 7));
    } catch (const IoError& error) {
      EXPECT_EQ(error.code(), c.code);
      EXPECT_EQ(got[0], 0xEE);
    }
  }
  EXPECT_EQ(rom.viewAvailable(imageSize - 5, 1).size(), 5u);
}

TEST(RomImageTest, FileThatShrinksGivesReadError) {
  TempDir dir;
  const auto path = dir.path() / "rom.bin";
  test::writeFile(path, Bytes(RomImage::kReadCacheSize * 4, 7));
  RomImage rom(systemFileServices(), path.string());
  std::uint8_t got[2];
  rom.readAt(0, got, 2);
  std::filesystem::resize_file(path, 100);
  try {
    // This offset was inside the file when the image was opened, and lies beyond a window that
    // starts at 0, so the bytes have to come from the file, which now ends at 100.
    rom.readAt(RomImage::kReadCacheSize * 2, got, 2);
    FAIL() << "read past the new end";
  } catch (const IoError& error) {
    EXPECT_EQ(error.code(), kReadBeyondEnd);
  }
}

TEST(RomImageTest, ViewsGiveWhatTheyPromise) {
  // In memory: view() gives exactly `max` bytes while the image has them,
  // the rest where it ends; viewAvailable() every byte from the offset on.
  Bytes bytes(100);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  RomImage memory(bytes);
  EXPECT_EQ(memory.view(10, 5).size(), 5u);
  EXPECT_EQ(memory.view(10, 5)[0], 10);
  EXPECT_EQ(memory.view(97, 5).size(), 3u);
  EXPECT_EQ(memory.view(97, 5)[2], 99);
  EXPECT_EQ(memory.view(100, 5).size(), 0u);
  EXPECT_EQ(memory.viewAvailable(10, 32).size(), 90u);
  EXPECT_EQ(memory.viewAvailable(90, 32).size(), 10u);
  EXPECT_EQ(memory.viewAvailable(90, 32)[9], 99);

  // From a file: the same, and a refilled window holds all it can.
  TempDir dir;
  Bytes large(RomImage::kReadCacheSize * 2 + 10);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7);
  test::writeFile(dir.path() / "rom.bin", large);
  RomImage file(systemFileServices(), dir.file("rom.bin"));
  const auto size = static_cast<std::int64_t>(large.size());
  const auto second = static_cast<std::int64_t>(RomImage::kReadCacheSize) + 5;
  EXPECT_EQ(file.viewAvailable(second, 32).size(), RomImage::kReadCacheSize);
  EXPECT_EQ(file.viewAvailable(second + 100, 32).size(), RomImage::kReadCacheSize - 100);
  // A full window is no end of the file: asked for more than its last 10
  // bytes, the 15 the file has from there are read.
  EXPECT_EQ(file.viewAvailable(second + RomImage::kReadCacheSize - 10, 32).size(), 15u);
  EXPECT_EQ(file.view(5, 3).size(), 3u);
  const std::span<const std::uint8_t> tail = file.viewAvailable(size - 4, 32);
  ASSERT_EQ(tail.size(), 4u);
  EXPECT_EQ(tail[3], large.back());
  EXPECT_EQ(file.view(size - 2, 5).size(), 2u);
}

// An image in memory behind the file services, whose reads can be made to
// fail as a failing disk's would.
class FlakyImage final : public FileServices {
 public:
  explicit FlakyImage(Bytes bytes) : bytes_(std::move(bytes)) {}
  // Looked up at each read, so a test can switch it while an image is open.
  bool failReads = false;

  std::unique_ptr<RomFile> openRom(const std::string&) override {
    return std::make_unique<File>(*this);
  }
  void createDirectory(const std::string&) override {}
  void writeFile(const std::string&, std::span<const std::uint8_t>, const WriteOptions&) override {}

 private:
  struct File final : RomFile {
    explicit File(FlakyImage& image) : image_(image) {}
    std::size_t readAt(std::int64_t offset, std::uint8_t* dst, std::size_t count) override {
      // Thrown before anything is copied, so `dst` is left as it was.
      if (image_.failReads) throw IoError::unnamed(5);
      const Bytes& bytes = image_.bytes_;
      // Clamping the offset to the size keeps the subtraction below from wrapping. With 100 bytes
      // and a count of 8, offset 97 gives 3 bytes and offset 250 gives none. The offset is
      // expected to be zero or more.
      const auto at = static_cast<std::size_t>(
          std::min<std::int64_t>(offset, static_cast<std::int64_t>(bytes.size())));
      const std::size_t n = std::min(count, bytes.size() - at);
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, dst);
      return n;
    }
    FlakyImage& image_;
  };
  Bytes bytes_;
};

TEST(RomImageTest, AFailedReadLeavesNothingStale) {
  Bytes bytes(RomImage::kReadCacheSize * 2);
  // Bytes 0 to 4095 hold 0, the next 4096 hold 1 and so on, starting over after 256 such runs, so
  // a byte taken from a neighbouring run is noticed.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i / 4096);
  FlakyImage files(bytes);
  RomImage rom(files, "rom.bin");
  std::uint8_t got = 0;
  rom.readAt(0, &got, 1);  // the first window
  EXPECT_EQ(got, bytes[0]);
  files.failReads = true;
  // Lies past a window that starts at 0, so the read has to go to the file and meets the failure.
  const std::int64_t later = RomImage::kReadCacheSize + 5 * 4096;
  EXPECT_THROW(rom.readAt(later, &got, 1), IoError);
  files.failReads = false;
  // The same offset again reads the file, not what the old window held.
  rom.readAt(later, &got, 1);
  EXPECT_EQ(got, bytes[static_cast<std::size_t>(later)]);
  // One run further on the value differs by one, which checks that the bytes around the retried
  // offset are in their right places too.
  rom.readAt(later + 4096, &got, 1);
  EXPECT_EQ(got, bytes[static_cast<std::size_t>(later + 4096)]);
}

}  // namespace
}  // namespace rxk
