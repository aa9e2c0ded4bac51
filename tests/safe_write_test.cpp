// Replacing files safely: a file that may not be written is refused, one
// that is replaced keeps its permission bits, owner and group, one with
// several names is refused; runs on one image follow each other; an
// interrupt leaves no temporary file, and a later run removes those a killed
// one left. Also the smaller cases: a FIFO named as an input, a device or
// standard output as the new image.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "extract/rom/file_services.h"
#include "tests/fault_support.h"
#include "tests/rom_builder.h"

extern char** environ;

namespace rxk::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

// An image with two entries whose blocks have room after them, and the bytes
// of two edits, one for each.
struct TwoEntries {
  explicit TwoEntries(const TempDir& dir, std::size_t size = 0x40000) : rom(dir.file("game.rom")) {
    RomBuilder builder;
    builder.addBlock(0, 0x30000, literalBlock(text("first entry")))
        .addBlock(1, 0x31000, literalBlock(text("second entry")))
        .resize(size);
    builder.writeTo(rom);
    original = builder.bytes();
    // The same lengths as the old contents: the blocks fit in place, in
    // images of any size.
    writeFile(dir.path() / "one.bin", text("first EDITS"));
    writeFile(dir.path() / "two.bin", text("second EDITS"));
    one = dir.file("one.bin");
    two = dir.file("two.bin");
  }
  std::string rom;
  Bytes original;
  std::string one;
  std::string two;
};

// What entry `k` of the image at `rom` decodes to.
Bytes entryBytes(const std::string& rom, int k) {
  const CliRun run = runCli({"decode", rom, "--entry", std::to_string(k), "-o", "-"});
  EXPECT_EQ(run.status, 0) << run.err;
  return Bytes(run.out.begin(), run.out.end());
}

// Runs as user 65534 when the test runs as root, so that permissions count.
CliRun runAsUser(const std::vector<std::string>& args) {
  return ::geteuid() == 0 ? runCliAsNobody(args) : runCli(args);
}

// Gives `path` to the user runAsUser runs as.
void giveToUser(const fs::path& path) {
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  }
}

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// rxk-cli started without waiting for it.
pid_t startProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(RXK_CLI_PATH)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  const int rc = ::posix_spawn(&child, RXK_CLI_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("posix_spawn failed");
  return child;
}

int waitFor(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// ---- Files that may not be replaced -----------------------------------------

TEST(SafeWrite, AnImageThatMayNotBeWrittenIsRefused) {
  TempDir dir;
  const TwoEntries rom(dir);
  fs::create_directories(dir.path() / "GFX");
  writeFile(dir.path() / "GFX" / "1)$030000.bin", text("first EDITS"));
  // The folder lets the user make files: only the image's own bits refuse.
  giveToUser(dir.path());
  giveToUser(rom.rom);
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(rom.rom, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"insert", rom.rom, "1", rom.one, "--in-place"},
        std::vector<std::string>{"repack", rom.rom, dir.file("GFX"), "--in-place"},
        std::vector<std::string>{"insert", rom.rom, "1", rom.one, "-o", rom.rom}}) {
    SCOPED_TRACE(args[0] + " " + args.back());
    const CliRun run = runAsUser(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "rxk-cli: " + rom.rom + ": permission denied\n");
    EXPECT_EQ(readFile(rom.rom), rom.original);
    EXPECT_EQ(modeOf(rom.rom), 0444u);
    EXPECT_FALSE(hasTemporaryFile(dir.path()));
  }
}

TEST(SafeWrite, AFileWithSeveralNamesIsRefused) {
  TempDir dir;
  const TwoEntries rom(dir);
  fs::create_hard_link(rom.rom, dir.path() / "other-name.rom");
  const CliRun run = runCli({"insert", rom.rom, "1", rom.one, "--in-place"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "rxk-cli: " + rom.rom +
                         ": has 2 hard links; not replaced, which would part them (write another "
                         "file and copy it over)\n");
  EXPECT_EQ(readFile(rom.rom), rom.original);
  EXPECT_EQ(fs::hard_link_count(rom.rom), 2u);
  EXPECT_FALSE(hasTemporaryFile(dir.path()));
}

// ---- What a replaced file keeps -------------------------------------------

TEST(SafeWrite, AReplacedFileKeepsItsPermissionBits) {
  const mode_t umaskBefore = ::umask(022);
  for (const mode_t mode : {0600u, 0640u, 0604u, 0664u, 0755u}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    const TwoEntries rom(dir);
    // Every file written over: unpack's,
    const std::string bin = dir.file("GFX/1)$030000.bin");
    fs::create_directories(dir.path() / "GFX");
    writeFile(bin, text("earlier"));
    ASSERT_EQ(::chmod(bin.c_str(), mode), 0);
    EXPECT_EQ(runCli({"unpack", rom.rom, "-q", "--force"}).status, 0);
    EXPECT_EQ(readFile(bin), text("first entry"));
    EXPECT_EQ(modeOf(bin), mode);
    // and the image.
    ASSERT_EQ(::chmod(rom.rom.c_str(), mode), 0);
    const CliRun run = runCli({"insert", rom.rom, "1", rom.one, "--in-place", "-q"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(entryBytes(rom.rom, 1), text("first EDITS"));
    EXPECT_EQ(modeOf(rom.rom), mode);
  }
  ::umask(umaskBefore);
}

TEST(SafeWrite, AReplacedFileKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  TempDir dir;
  const TwoEntries rom(dir);
  ASSERT_EQ(::chown(rom.rom.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(rom.rom.c_str(), 0640), 0);
  const CliRun run = runCli({"insert", rom.rom, "1", rom.one, "--in-place", "-q"});
  EXPECT_EQ(run.status, 0) << run.err;
  struct stat st {};
  ASSERT_EQ(::stat(rom.rom.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNobody);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(entryBytes(rom.rom, 1), text("first EDITS"));
}

// ---- Runs on one image follow each other -------------------------------------

TEST(SafeWrite, ARunInPlaceWaitsForTheLockOnTheImage) {
  TempDir dir;
  const TwoEntries rom(dir);
  std::unique_ptr<FileLock> lock = systemFileServices().lockFile(rom.rom);
  const pid_t child = startProgram({"insert", rom.rom, "1", rom.one, "--in-place"});
  std::this_thread::sleep_for(300ms);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the run did not wait for the lock";
  EXPECT_EQ(readFile(rom.rom), rom.original);
  lock.reset();
  status = waitFor(child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(entryBytes(rom.rom, 1), text("first EDITS"));
}

TEST(SafeWrite, TwoInsertsAtOnceKeepBothEdits) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    SCOPED_TRACE(attempt);
    TempDir dir;
    // Large enough that each run takes a while to read and write.
    const TwoEntries rom(dir, 16u << 20);
    const pid_t first = startProgram({"insert", rom.rom, "1", rom.one, "--in-place"});
    const pid_t second = startProgram({"insert", rom.rom, "2", rom.two, "--in-place"});
    const int firstStatus = waitFor(first);
    const int secondStatus = waitFor(second);
    ASSERT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0);
    ASSERT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0);
    EXPECT_EQ(entryBytes(rom.rom, 1), text("first EDITS"));
    EXPECT_EQ(entryBytes(rom.rom, 2), text("second EDITS"));
  }
}

// ---- Temporary files ------------------------------------------------------

TEST(SafeWrite, AnInterruptWhileWritingLeavesNoTemporaryFile) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    bool caught = false;
    for (int attempt = 0; attempt < 10 && !caught; ++attempt) {
      TempDir dir;
      const TwoEntries rom(dir, 60u << 20);
      const fs::path out = dir.path() / "out";
      fs::create_directory(out);
      const int watch = ::inotify_init1(IN_CLOEXEC);
      ASSERT_GE(watch, 0);
      ASSERT_GE(::inotify_add_watch(watch, out.c_str(), IN_CREATE), 0);
      const pid_t child =
          startProgram({"insert", rom.rom, "1", rom.one, "-o", (out / "new.rom").string()});
      // The temporary file's creation, then the signal at once, while the
      // 60 MB are being written.
      pollfd ready{watch, POLLIN, 0};
      const int events = ::poll(&ready, 1, 20000);
      ::close(watch);
      ASSERT_EQ(events, 1) << "no file was made";
      ::kill(child, signal);
      const int status = waitFor(child);
      if (!WIFSIGNALED(status)) continue;  // it ended first: try again
      caught = true;
      EXPECT_EQ(WTERMSIG(status), signal);
      // Nothing, or (when the signal came just after the file was moved into
      // place) the whole image: never a temporary file or a part.
      const std::vector<std::string> names = folderNames(out);
      if (names == std::vector<std::string>{"new.rom"}) {
        const fs::path whole = dir.path() / "whole.rom";
        ASSERT_EQ(runCli({"insert", rom.rom, "1", rom.one, "-o", whole.string()}).status, 0);
        EXPECT_TRUE(readFile(out / "new.rom") == readFile(whole)) << "new.rom is not whole";
      } else {
        EXPECT_EQ(names, std::vector<std::string>{});
      }
    }
    if (!caught) GTEST_SKIP() << "the run always ended before the signal came";
  }
}

TEST(SafeWrite, TemporaryFilesOfARunThatEndedAreRemovedAndSaid) {
  TempDir dir;
  const TwoEntries rom(dir);
  const fs::path gfx = dir.path() / "GFX";
  fs::create_directory(gfx);
  // A process id that no process has any more.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  waitFor(gone);
  const std::string stale = ".rxk-" + std::to_string(gone) + "-3.tmp";
  const std::string running = ".rxk-1-0.tmp";  // process 1 always runs
  const std::string other = ".rxk-x-0.tmp";    // not a name the program gives
  for (const std::string& name : {stale, running, other}) writeFile(gfx / name, text("partial"));
  const CliRun run = runCli({"unpack", rom.rom, "-v"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "rxk-cli: " + (gfx / stale).string() +
                         ": removed, a temporary file of a run that ended while writing\n");
  EXPECT_FALSE(fs::exists(gfx / stale));
  EXPECT_TRUE(fs::exists(gfx / running));
  EXPECT_TRUE(fs::exists(gfx / other));
  // Without -v, silently; beside an image written in place too.
  writeFile(dir.path() / stale, text("partial"));
  const CliRun insert = runCli({"insert", rom.rom, "1", rom.one, "--in-place", "-q"});
  EXPECT_EQ(insert.status, 0) << insert.err;
  EXPECT_EQ(insert.err, "");
  EXPECT_FALSE(fs::exists(dir.path() / stale));
}

// ---- Inputs and outputs that are not files -----------------------------------

TEST(SafeWrite, AFifoNamedAsAnInputIsNotARegularFile) {
  TempDir dir;
  const TwoEntries rom(dir);
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"image", rom.one, "--palette", fifo},
        std::vector<std::string>{"list", fifo}, std::vector<std::string>{"tiles", fifo},
        std::vector<std::string>{"insert", fifo, "1", rom.one, "--dry-run"},
        std::vector<std::string>{"insert", rom.rom, "1", fifo, "--dry-run"}}) {
    SCOPED_TRACE(args[0]);
    const CliRun run = runCli(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "rxk-cli: " + fifo + ": is not a regular file\n");
  }
}

TEST(SafeWrite, TheNewImageGoesIntoADeviceOrToStandardOutput) {
  TempDir dir;
  const TwoEntries rom(dir);
  fs::create_directories(dir.path() / "GFX");
  writeFile(dir.path() / "GFX" / "1)$030000.bin", text("first EDITS"));
  const CliRun null = runCli({"repack", rom.rom, dir.file("GFX"), "-o", "/dev/null"});
  EXPECT_EQ(null.status, 0) << null.err;
  EXPECT_NE(null.out.find("/dev/null: written, "), std::string::npos) << null.out;

  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path());
  const CliRun out = runCli({"insert", rom.rom, "1", rom.one, "-o", "-"});
  fs::current_path(cwd);
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_FALSE(fs::exists(dir.path() / "-"));
  ASSERT_GE(out.out.size(), rom.original.size());
  const std::string written = dir.file("from-stdout.rom");
  writeFile(written, Bytes(out.out.begin(), out.out.end()));
  EXPECT_EQ(entryBytes(written, 1), text("first EDITS"));
  EXPECT_EQ(entryBytes(written, 2), text("second entry"));
  EXPECT_NE(out.err.find("standard output: written"), std::string::npos) << out.err;
  EXPECT_EQ(readFile(rom.rom), rom.original);
}

}  // namespace
}  // namespace rxk::test
