// Unpack's decoding thread against its promises: the files are written and
// reported in entry order on the calling thread, each complete when it is
// reported, whichever side is the slower; the first failure, a block that
// does not decode or a write that fails, ends the run exactly there, however
// far the decoding has gone ahead; nothing half-written stays; the caller
// gets its idle calls while it waits; without a thread to be had, the run
// decodes and writes by turns and keeps every promise; an exception other
// than an IoError in the decoding thread reaches the caller without an event.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "digest/sha256_digest.h"
#include "extract/common/content_hasher.h"
#include "extract/common/io_error.h"
#include "extract/entries/unpack.h"
#include "extract/rom/pointer_table.h"
#include "tests/fault_support.h"
#include "tests/rom_builder.h"

namespace rxk::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kEntries = 12;

// kEntries blocks, entry k decoding to 500 * k bytes of the value k. Blocks
// lie 0x50000 apart, so that each one needs a read of the image of its own.
// `pastTheEnd`, if not 0, is an entry whose pointer lies past the end of the
// image.
struct TwelveBlocks {
  explicit TwelveBlocks(const TempDir& dir, int pastTheEnd = 0) : rom(dir.file("game.rom")) {
    RomBuilder builder;
    for (int k = 1; k <= kEntries; ++k) {
      const std::int32_t offset = 0x30000 + 0x50000 * k;
      offsets.push_back(k == pastTheEnd ? 0x3FFFFF : offset);
      if (k == pastTheEnd) {
        builder.setSlot(k - 1, kBankBase + 0x3FFFFF);
      } else {
        builder.addBlock(k - 1, offset, runBlock(static_cast<std::uint8_t>(k), size(k)));
      }
    }
    builder.writeTo(rom);
    gfx = dir.path() / "GFX";
  }
  static std::size_t size(int k) { return 500 * static_cast<std::size_t>(k); }
  std::string name(int k) const {
    return outputFileName(static_cast<std::size_t>(k), offsets[static_cast<std::size_t>(k - 1)]);
  }
  std::string path(int k) const { return gfx.string() + "/" + name(k); }
  Bytes contents(int k) const { return Bytes(size(k), static_cast<std::uint8_t>(k)); }

  std::string rom;
  fs::path gfx;
  std::vector<std::int32_t> offsets;
};

// A digest that tells the test's blocks apart (each entry's bytes are of
// one value, and of their own length), and the threads it ran on.
class CountingHasher final : public ContentHasher {
 public:
  ContentDigest digest(std::span<const std::uint8_t> bytes) const override {
    {
      const std::lock_guard lock(mutex_);
      threads_.push_back(std::this_thread::get_id());
    }
    return digestOf(bytes);
  }
  std::unique_ptr<Stream> stream() const override { return nullptr; }  // unpack() streams none
  Sha256Digest sha256(std::span<const std::uint8_t> bytes) const override {
    return sha256Digest(bytes);  // a record of version 1 only: unpack() reads none
  }
  static ContentDigest digestOf(std::span<const std::uint8_t> bytes) {
    ContentDigest digest{};
    digest[0] = bytes.empty() ? 0 : bytes[0];
    for (std::size_t i = 0; i < 8; ++i)
      digest[1 + i] = static_cast<std::uint8_t>(bytes.size() >> (8 * i));
    return digest;
  }
  std::vector<std::thread::id> threads() const {
    const std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<std::thread::id> threads_;
};

// What a run did: the events in order ("written K" or "failed K CODE"), the
// error it threw, and whether every event came on the calling thread with
// its file complete (or, for a failure, absent) at that moment.
struct UnpackRun {
  std::vector<std::string> events;
  std::optional<IoError> error;
  bool onCallingThread = true;
  bool filesAsReported = true;
  int idleCalls = 0;
};

// With `hasher`, each file's event must carry the digest of its bytes.
UnpackRun unpackWith(FileServices& files, const TwelveBlocks& rom, bool idle = false,
                     const ContentHasher* hasher = nullptr) {
  UnpackRun run;
  const std::thread::id caller = std::this_thread::get_id();
  bool inListener = false;
  const auto listen = [&](const UnpackEvent& event) {
    inListener = true;
    run.onCallingThread = run.onCallingThread && std::this_thread::get_id() == caller;
    const int k = static_cast<int>(event.number);
    run.filesAsReported = run.filesAsReported && event.count == kEntries &&
                          event.path == rom.path(k) &&
                          event.blockOffset == rom.offsets[event.number - 1];
    if (event.kind == UnpackEvent::Kind::kFileWritten) {
      run.events.push_back("written " + std::to_string(k));
      run.filesAsReported =
          run.filesAsReported && event.size == TwelveBlocks::size(k) &&
          readFile(event.path) == rom.contents(k) &&
          event.digest ==
              (hasher ? std::optional(CountingHasher::digestOf(rom.contents(k))) : std::nullopt);
    } else {
      run.events.push_back("failed " + std::to_string(k) + " " +
                           std::to_string(event.error ? event.error->code() : -1));
    }
    inListener = false;
  };
  const auto onIdle = [&] {
    run.onCallingThread = run.onCallingThread && std::this_thread::get_id() == caller;
    EXPECT_FALSE(inListener);
    ++run.idleCalls;
  };
  try {
    unpack(files, rom.rom, rom.gfx.string(), rom.offsets, listen,
           idle ? IdleCallback(onIdle) : IdleCallback(), hasher);
  } catch (const IoError& error) {
    run.error = error;
  }
  return run;
}

std::vector<std::string> writtenUpTo(int last) {
  std::vector<std::string> events;
  for (int k = 1; k <= last; ++k) events.push_back("written " + std::to_string(k));
  return events;
}

// The files of entries 1 to `last` and nothing else, no temporary file.
void expectFilesUpTo(const TwelveBlocks& rom, int last) {
  std::vector<std::string> names;
  for (int k = 1; k <= last; ++k) {
    names.push_back(rom.name(k));
    EXPECT_EQ(readFile(rom.gfx / rom.name(k)), rom.contents(k)) << "entry " << k;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(folderNames(rom.gfx), names);
}

// Which side is the slower: the decoding (slow reads), the writing, neither.
struct Pace {
  const char* name;
  std::chrono::microseconds readDelay;
  std::chrono::microseconds writeDelay;
};
const Pace kPaces[] = {{"even", 0us, 0us}, {"slow decoding", 3ms, 0us}, {"slow writing", 0us, 3ms}};

FaultyFileServices::Faults paced(const Pace& pace) {
  FaultyFileServices::Faults faults;
  faults.readDelay = pace.readDelay;
  faults.writeDelay = pace.writeDelay;
  return faults;
}

TEST(UnpackPipeline, WritesAndReportsInEntryOrderOnTheCallingThread) {
  for (const bool digests : {false, true}) {
    for (const Pace& pace : kPaces) {
      SCOPED_TRACE(std::string(pace.name) + (digests ? ", with digests" : ""));
      TempDir dir;
      const TwelveBlocks rom(dir);
      FaultyFileServices files(paced(pace));
      const CountingHasher hasher;
      const UnpackRun run = unpackWith(files, rom, false, digests ? &hasher : nullptr);
      EXPECT_FALSE(run.error);
      EXPECT_EQ(run.events, writtenUpTo(kEntries));
      EXPECT_TRUE(run.onCallingThread);
      EXPECT_TRUE(run.filesAsReported);
      expectFilesUpTo(rom, kEntries);
      const std::vector<FaultyFileServices::Write> writes = files.writes();
      ASSERT_EQ(writes.size(), static_cast<std::size_t>(kEntries));
      for (int k = 1; k <= kEntries; ++k) {
        EXPECT_EQ(writes[static_cast<std::size_t>(k - 1)].path, rom.path(k));
        EXPECT_EQ(writes[static_cast<std::size_t>(k - 1)].thread, std::this_thread::get_id());
      }
      // Each block digested once, on the decoding thread, not the writing one.
      const std::vector<std::thread::id> threads = hasher.threads();
      EXPECT_EQ(threads.size(), digests ? static_cast<std::size_t>(kEntries) : 0u);
      for (const std::thread::id thread : threads) EXPECT_NE(thread, std::this_thread::get_id());
    }
  }
}

TEST(UnpackPipeline, ABlockThatFailsInTheMiddleEndsTheRunThere) {
  // Entry 5 lies past the end of the image; entry 6 would fail to read too.
  const struct {
    const char* name;
    int pastTheEnd;
    std::int64_t failingReadFrom;
    int code;
  } kinds[] = {{"past the end", 5, -1, kReadBeyondEnd},
               {"read error", 0, 0x30000 + 0x50000 * 6, EIO}};
  for (const auto& kind : kinds) {
    for (const Pace& pace : kPaces) {
      SCOPED_TRACE(std::string(kind.name) + ", " + pace.name);
      TempDir dir;
      const TwelveBlocks rom(dir, kind.pastTheEnd);
      FaultyFileServices::Faults faults = paced(pace);
      faults.failingReadFrom = kind.failingReadFrom;
      FaultyFileServices files(faults);
      const int failing = kind.pastTheEnd != 0 ? kind.pastTheEnd : 6;
      const UnpackRun run = unpackWith(files, rom);
      ASSERT_TRUE(run.error);
      EXPECT_EQ(run.error->code(), kind.code);
      EXPECT_EQ(run.error->file(), rom.rom);
      std::vector<std::string> expected = writtenUpTo(failing - 1);
      expected.push_back("failed " + std::to_string(failing) + " " + std::to_string(kind.code));
      EXPECT_EQ(run.events, expected);
      EXPECT_TRUE(run.filesAsReported);
      expectFilesUpTo(rom, failing - 1);
      EXPECT_EQ(files.writes().size(), static_cast<std::size_t>(failing - 1));
    }
  }
}

TEST(UnpackPipeline, AWriteThatFailsInTheMiddleEndsTheRunThere) {
  for (const Pace& pace : kPaces) {
    SCOPED_TRACE(pace.name);
    TempDir dir;
    const TwelveBlocks rom(dir);
    fs::create_directory(rom.gfx);
    writeFile(rom.gfx / rom.name(5), {'o', 'l', 'd'});
    FaultyFileServices::Faults faults = paced(pace);
    faults.failingWrite = rom.path(5);
    FaultyFileServices files(faults);
    const UnpackRun run = unpackWith(files, rom);
    ASSERT_TRUE(run.error);
    EXPECT_EQ(run.error->code(), ENOSPC);
    EXPECT_EQ(run.error->file(), rom.path(5));
    std::vector<std::string> expected = writtenUpTo(4);
    expected.push_back("failed 5 " + std::to_string(ENOSPC));
    EXPECT_EQ(run.events, expected);
    // The files before it, the earlier file under the failing name, nothing after.
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(readFile(rom.gfx / rom.name(k)), rom.contents(k));
    EXPECT_EQ(readFile(rom.gfx / rom.name(5)), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(folderNames(rom.gfx).size(), 5u);
    EXPECT_EQ(files.writes().size(), 5u) << "no write after the failing one";
    // The decoding thread has stopped: nothing reads the image any more.
    const std::size_t reads = files.reads();
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(files.reads(), reads);
    EXPECT_LE(reads, 5u + 4u) << "the decoding runs at most a few blocks ahead";
  }
}

TEST(UnpackPipeline, AListenerThatThrowsEndsTheRunThere) {
  TempDir dir;
  const TwelveBlocks rom(dir);
  FaultyFileServices files(paced({"slow writing", 0us, 1ms}));
  std::vector<std::size_t> heard;
  EXPECT_THROW(unpack(files, rom.rom, rom.gfx.string(), rom.offsets,
                      [&](const UnpackEvent& event) {
                        heard.push_back(event.number);
                        if (event.number == 3) throw std::runtime_error("enough");
                      }),
               std::runtime_error);
  EXPECT_EQ(heard, (std::vector<std::size_t>{1, 2, 3}));
  expectFilesUpTo(rom, 3);
}

TEST(UnpackPipeline, TheCallerGetsIdleCallsWhileItWaits) {
  TempDir dir;
  const TwelveBlocks rom(dir);
  // About 12 * 15 ms of decoding: an idle call every 10 ms of waiting.
  FaultyFileServices slow(paced({"slow decoding", 15ms, 0us}));
  const UnpackRun run = unpackWith(slow, rom, true);
  EXPECT_FALSE(run.error);
  EXPECT_EQ(run.events, writtenUpTo(kEntries));
  EXPECT_GE(run.idleCalls, kEntries);
  EXPECT_TRUE(run.onCallingThread);

  // An exception from the idle call ends the run like one from the listener.
  TempDir other;
  const TwelveBlocks again(other);
  FaultyFileServices slower(paced({"slow decoding", 15ms, 0us}));
  std::vector<std::size_t> heard;
  EXPECT_THROW(unpack(
                   slower, again.rom, again.gfx.string(), again.offsets,
                   [&](const UnpackEvent& event) { heard.push_back(event.number); },
                   [&] {
                     if (!heard.empty()) throw std::runtime_error("stop");
                   }),
               std::runtime_error);
  ASSERT_FALSE(heard.empty());
  EXPECT_LT(heard.size(), static_cast<std::size_t>(kEntries));
  expectFilesUpTo(again, static_cast<int>(heard.size()));
}

// The image's file services, but a read that reaches `from` throws
// std::bad_alloc, as running out of memory inside the reading would.
class OutOfMemoryReads final : public FileServices {
 public:
  explicit OutOfMemoryReads(std::int64_t from) : from_(from) {}
  std::unique_ptr<RomFile> openRom(const std::string& path) override {
    return std::make_unique<File>(systemFileServices().openRom(path), from_);
  }
  void createDirectory(const std::string& path) override {
    systemFileServices().createDirectory(path);
  }
  void writeFile(const std::string& path, std::span<const std::uint8_t> bytes,
                 const WriteOptions& options) override {
    systemFileServices().writeFile(path, bytes, options);
  }

 private:
  struct File final : RomFile {
    File(std::unique_ptr<RomFile> file, std::int64_t from) : file_(std::move(file)), from_(from) {}
    std::size_t readAt(std::int64_t offset, std::uint8_t* dst, std::size_t count) override {
      if (offset + static_cast<std::int64_t>(count) > from_) throw std::bad_alloc();
      return file_->readAt(offset, dst, count);
    }
    std::unique_ptr<RomFile> file_;
    std::int64_t from_;
  };
  std::int64_t from_;
};

TEST(UnpackPipeline, AnExceptionInTheDecodingThreadReachesTheCallerWithoutAnEvent) {
  TempDir dir;
  const TwelveBlocks rom(dir);
  OutOfMemoryReads files(0x30000 + 0x50000 * 4);  // entry 4's block
  std::vector<std::size_t> heard;
  EXPECT_THROW(unpack(files, rom.rom, rom.gfx.string(), rom.offsets,
                      [&](const UnpackEvent& event) {
                        EXPECT_EQ(event.kind, UnpackEvent::Kind::kFileWritten);
                        heard.push_back(event.number);
                      }),
               std::bad_alloc);
  EXPECT_EQ(heard, (std::vector<std::size_t>{1, 2, 3}));
  expectFilesUpTo(rom, 3);
}

// Runs `body` in a child process that cannot start a thread, and returns
// what it returned: 253 when a thread starts all the same, 254 when the
// child could not be set up. Root is not held to the process limit, so the
// child runs as an ordinary user.
template <typename Body>
int inChildWithoutThreads(Body body) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(254);
    const rlimit one{1, 1};  // this process alone
    if (setrlimit(RLIMIT_NPROC, &one) != 0) _exit(254);
    try {
      std::thread([] {}).join();
      _exit(253);
    } catch (const std::system_error&) {
    }
    _exit(body());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return 254;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

TEST(UnpackPipeline, WithoutAThreadUnpackDecodesAndWritesByTurns) {
  // Both runs are checked in the child; its exit status says which check failed.
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);  // the child's user writes there
  const TwelveBlocks whole(dir);
  TempDir other;
  fs::permissions(other.path(), fs::perms::all);
  const TwelveBlocks failing(other, 5);
  const int status = inChildWithoutThreads([&] {
    const CountingHasher hasher;
    const UnpackRun run = unpackWith(systemFileServices(), whole, false, &hasher);
    if (run.error) return 1;
    if (run.events != writtenUpTo(kEntries) || !run.filesAsReported) return 2;
    if (hasher.threads().size() != static_cast<std::size_t>(kEntries)) return 5;
    const UnpackRun cut = unpackWith(systemFileServices(), failing);
    if (!cut.error || cut.error->code() != kReadBeyondEnd) return 3;
    std::vector<std::string> expected = writtenUpTo(4);
    expected.push_back("failed 5 " + std::to_string(kReadBeyondEnd));
    if (cut.events != expected || !cut.filesAsReported) return 4;
    return 0;
  });
  if (status == 253 || status == 254) GTEST_SKIP() << "no process limit to be had here";
  EXPECT_EQ(status, 0);
  expectFilesUpTo(whole, kEntries);
  expectFilesUpTo(failing, 4);
}

TEST(UnpackPipeline, IdleCallsComeEveryIntervalOfTheWait) {
  // One block whose read takes 300 ms: some 30 intervals of waiting, each
  // with its idle call (a tenth of them would be far too few).
  TempDir dir;
  const TwelveBlocks rom(dir);
  FaultyFileServices slow(paced({"slow decoding", 300ms, 0us}));
  int calls = 0;
  unpack(slow, rom.rom, rom.gfx.string(), std::span(rom.offsets).first(1), {}, [&] { ++calls; });
  EXPECT_GE(calls, 10);
  expectFilesUpTo(rom, 1);
}

}  // namespace
}  // namespace rxk::test
