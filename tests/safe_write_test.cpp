// Replacing files safely: a file that may not be written is refused, one
// that is replaced keeps its permission bits, owner and group, one with
// several names is refused; runs on one image follow each other; an
// interrupt leaves no temporary file, and a later run removes those a killed
// one left. Also the smaller cases: a FIFO named as an input, a device or
// standard output as the new image.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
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

// The architecture whose system calls the filter below knows.
#if defined(__x86_64__)
constexpr std::uint32_t kSeccompArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kSeccompArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kSeccompArch = 0;
#endif

// rxk-cli held in the middle of writing a file: the file size limit cuts its
// first write at `part` bytes (the signal that says so ignored, so the write
// returns short), and a seccomp filter hands each of its writes to the test,
// which lets every one go on but the next one into the temporary file. The
// program waits there, in the kernel, with `part` bytes written, until a
// signal comes. reason() says why it could not be held.
class HeldWriterProgram {
 public:
  HeldWriterProgram(const std::vector<std::string>& args, std::size_t part) {
    if (kSeccompArch == 0) {
      reason_ = "no seccomp filter for this architecture";
      return;
    }
    // Every write of the program's own architecture goes to the test.
    const sock_filter filter[] = {
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        jump(BPF_JMP | BPF_JEQ | BPF_K, kSeccompArch, 1, 0),
        statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_write, 0, 1),
        statement(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)),
                       const_cast<sock_filter*>(filter)};
    std::vector<char*> argv{const_cast<char*>(RXK_CLI_PATH)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
      reason_ = std::string("socketpair: ") + std::strerror(errno);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      // As a program started from a shell has them, whatever the test had.
      for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{part, part};
      const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0 ||
          ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        _exit(kNotSetUp);
      const auto listener = static_cast<int>(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                                       SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
      if (listener < 0 || !sendDescriptor(channel[1], listener)) _exit(kNotSetUp);
      ::close(listener);
      ::execv(RXK_CLI_PATH, argv.data());
      _exit(kNotSetUp);
    }
    ::close(channel[1]);
    if (pid_ < 0) {
      ::close(channel[0]);
      reason_ = std::string("fork: ") + std::strerror(errno);
      return;
    }
    listener_ = receiveDescriptor(channel[0]);
    ::close(channel[0]);
    if (listener_ < 0) {
      reason_ = "the program could not be watched (seccomp's user notification)";
      return;
    }
    hold();
  }
  ~HeldWriterProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      waitFor(pid_);
    }
    if (listener_ >= 0) ::close(listener_);
  }
  HeldWriterProgram(const HeldWriterProgram&) = delete;
  HeldWriterProgram& operator=(const HeldWriterProgram&) = delete;

  const std::string& reason() const { return reason_; }
  // The temporary file the program was held writing.
  const fs::path& temporary() const { return temporary_; }
  // Sends `signal` and returns the wait status of the program's end; the
  // writes it makes on its way out go on.
  int end(int signal) {
    ::kill(pid_, signal);
    while (serveOne(nullptr)) {
    }
    const int status = waitFor(pid_);
    pid_ = -1;
    return status;
  }

 private:
  static constexpr int kNotSetUp = 120;

  static constexpr sock_filter statement(unsigned code, std::uint32_t k) {
    return {static_cast<std::uint16_t>(code), 0, 0, k};
  }
  static constexpr sock_filter jump(unsigned code, std::uint32_t k, std::uint8_t ifTrue,
                                    std::uint8_t ifFalse) {
    return {static_cast<std::uint16_t>(code), ifTrue, ifFalse, k};
  }
  // A message of one byte with room for one descriptor beside it.
  struct DescriptorMessage {
    DescriptorMessage() {
      message.msg_iov = &data;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof control;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
  };
  static bool sendDescriptor(int socket, int fd) {
    DescriptorMessage sent;
    cmsghdr* header = CMSG_FIRSTHDR(&sent.message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    return ::sendmsg(socket, &sent.message, 0) == 1;
  }
  static int receiveDescriptor(int socket) {
    DescriptorMessage got;
    if (::recvmsg(socket, &got.message, MSG_CMSG_CLOEXEC) != 1) return -1;
    const cmsghdr* header = CMSG_FIRSTHDR(&got.message);
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return -1;
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return fd;
  }

  // Lets the program's writes go on up to its second one into a temporary
  // file, which it leaves waiting.
  void hold() {
    int intoTemporary = 0;
    seccomp_notif request{};
    while (serveOne(&request)) {
      std::error_code error;
      const fs::path into = fs::read_symlink(
          "/proc/" + std::to_string(request.pid) + "/fd/" + std::to_string(request.data.args[0]),
          error);
      if (!into.filename().string().starts_with(".rxk-")) {
        letGo(request.id);
        continue;
      }
      if (++intoTemporary == 2) {
        temporary_ = into;
        return;
      }
      letGo(request.id);
    }
    reason_ = "the program ended before its second write into a temporary file";
  }
  // The next write the program makes, into `request`; with none, let go at
  // once. False once the program has ended or after 60 seconds.
  bool serveOne(seccomp_notif* request) {
    pollfd ready{listener_, POLLIN, 0};
    if (::poll(&ready, 1, 60000) != 1 || (ready.revents & POLLIN) == 0) return false;
    seccomp_notif got{};
    if (::ioctl(listener_, SECCOMP_IOCTL_NOTIF_RECV, &got) != 0) return errno == ENOENT;
    if (request != nullptr)
      *request = got;
    else
      letGo(got.id);
    return true;
  }
  void letGo(std::uint64_t id) const {
    seccomp_notif_resp response{};
    response.id = id;
    response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    (void)::ioctl(listener_, SECCOMP_IOCTL_NOTIF_SEND, &response);  // fails where it was killed
  }

  pid_t pid_ = -1;
  int listener_ = -1;
  fs::path temporary_;
  std::string reason_;
};

TEST(SafeWrite, AnInterruptWhileWritingLeavesNoTemporaryFile) {
  constexpr std::size_t kPart = 4u << 20;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    const TwoEntries rom(dir, 16u << 20);
    const fs::path out = dir.path() / "out";
    fs::create_directory(out);
    HeldWriterProgram program({"insert", rom.rom, "1", rom.one, "-o", (out / "new.rom").string()},
                              kPart);
    ASSERT_EQ(program.reason(), "");
    // Held in the middle of the 16 MB: the temporary file has the part
    // written so far, and nothing else is there.
    ASSERT_TRUE(fs::equivalent(program.temporary().parent_path(), out));
    EXPECT_EQ(fs::file_size(program.temporary()), kPart);
    EXPECT_EQ(folderNames(out), std::vector<std::string>{program.temporary().filename().string()});
    // It ends as the signal ends a program, and leaves nothing.
    const int status = program.end(signal);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(folderNames(out), std::vector<std::string>{});
    EXPECT_EQ(readFile(rom.rom), rom.original);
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
