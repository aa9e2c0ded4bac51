// The built rxk-cli with a pseudo-terminal for some of its streams: whether
// it sees a terminal decides whether binary data is refused and whether the
// progress line is drawn.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/rom_builder.h"

namespace rxk::test {
namespace {

struct TtyRun {
  int status = -1;
  std::string terminal;  // what the program wrote to the terminal
  std::string file;      // what it wrote to the streams sent to a file
};

// Runs rxk-cli with `args`; standard output and the error stream go to the
// terminal where `outToTerminal` / `errToTerminal` say so, else to a file.
TtyRun runOnTerminal(const std::vector<std::string>& args, bool outToTerminal, bool errToTerminal,
                     const TempDir& dir) {
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "openpty failed";
    return {};
  }
  const std::string filePath = dir.file("streams.txt");
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(master);
    ::setsid();
    const int file = ::open(filePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, STDIN_FILENO);
    ::dup2(outToTerminal ? slave : file, STDOUT_FILENO);
    ::dup2(errToTerminal ? slave : file, STDERR_FILENO);
    ::close(slave);
    ::close(file);
    ::close(devNull);
    std::vector<char*> argv{const_cast<char*>(RXK_CLI_PATH)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(RXK_CLI_PATH, argv.data());
    ::_exit(127);
  }
  ::close(slave);
  TtyRun run;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n > 0) {
      run.terminal.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EIO: every copy of the terminal's other end is closed
  }
  ::close(master);
  int status = 0;
  ::waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const Bytes file = readFile(filePath);
  run.file.assign(file.begin(), file.end());
  return run;
}

// Without the terminal's own newline translation: "\r\n" back to "\n".
std::string plain(std::string text) {
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

class CliTtyTest : public ::testing::Test {
 protected:
  CliTtyTest() {
    RomBuilder rom;
    rom.addBlock(0, 0x30000, {0x03, 0x08, 0x00, 0x07, 0x41, 0x42, 0x43, 0x02, 0x20})
        .addBlock(1, 0x30010, {0x00, 0x00, 0x00, 0x00});
    rom.writeTo(path);
  }
  TempDir dir;
  std::string path = dir.file("game.rom");
};

TEST_F(CliTtyTest, BinaryDataIsNotWrittenToATerminal) {
  const TtyRun refused = runOnTerminal({"decode", path, "0x30000"}, true, true, dir);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(plain(refused.terminal).rfind("rxk-cli: standard output: is a terminal; ", 0), 0u)
      << refused.terminal;
  EXPECT_EQ(plain(refused.terminal).find("ABC"), std::string::npos);

  writeFile(dir.path() / "small.bin", text("small"));
  const TtyRun packRefused = runOnTerminal({"pack", dir.file("small.bin")}, true, false, dir);
  EXPECT_EQ(packRefused.status, 1);
  EXPECT_EQ(packRefused.terminal, "");
  EXPECT_EQ(packRefused.file.rfind("rxk-cli: standard output: is a terminal; ", 0), 0u);

  const TtyRun forced = runOnTerminal({"decode", path, "0x30000", "-o", "-"}, true, true, dir);
  EXPECT_EQ(forced.status, 0);
  EXPECT_EQ(forced.terminal, "ABCABCAB");

  // Text is written: the table.
  const TtyRun listed = runOnTerminal({"list", path}, true, true, dir);
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(plain(listed.terminal).rfind("    #  slot", 0), 0u) << listed.terminal;
}

TEST_F(CliTtyTest, ProgressIsDrawnOnTheTerminalOnly) {
  // The error stream on the terminal, the log in a file: the progress line is
  // drawn there and wiped; the log is as always.
  const TtyRun drawn = runOnTerminal({"unpack", path}, false, true, dir);
  EXPECT_EQ(drawn.status, 0);
  EXPECT_EQ(drawn.file,
            "ROM Loaded\n[1/2] $030000.bin\n[2/2] $030010.bin\nDone!\nUnpacked by rxk\n");
  const std::string last = "rxk-cli: " + path + ": 2/2";
  EXPECT_NE(drawn.terminal.find("\r" + last), std::string::npos) << drawn.terminal;
  EXPECT_TRUE(drawn.terminal.ends_with("\r" + std::string(last.size(), ' ') + "\r"))
      << drawn.terminal;
  EXPECT_EQ(drawn.terminal.find('\n'), std::string::npos);

  // Both on the terminal: the log lines, no progress line.
  const TtyRun both = runOnTerminal({"unpack", path}, true, true, dir);
  EXPECT_EQ(both.status, 0);
  EXPECT_EQ(plain(both.terminal),
            "ROM Loaded\n[1/2] $030000.bin\n[2/2] $030010.bin\nDone!\nUnpacked by rxk\n");

  // The error stream in a file (a pipe or a log): never a progress line.
  const TtyRun piped = runOnTerminal({"unpack", path}, true, false, dir);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.file, "");
  const TtyRun quiet = runOnTerminal({"unpack", path, "-q"}, false, true, dir);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.terminal, "");
}

}  // namespace
}  // namespace rxk::test
