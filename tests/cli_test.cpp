/*
 * Checks the command line's contract from outside: exit code, exact text on standard output and
 * the error stream, and the files written. The fixture tests put a small image into a fresh
 * temporary directory, pass argument lists to run() and compare the result. Exit 0 means success,
 * 1 a failure while working on an image, and 2 arguments that could not be accepted. The last test
 * goes through a shell instead, to cover the built program's real streams and exit status.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_commands.h"
#include "tests/cli_runner.h"
#include "tests/rom_builder.h"

namespace rxk {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::RomBuilder;
using test::TempDir;

using Result = test::CliResult;

Result run(std::vector<std::string> args) {
  return test::runCliCommand(std::move(args));
}

// Header first: base length 3, then size 8 in little-endian order. Control byte 0x07 marks the
// first three items as literals, A, B and C. The next item is the copy pair 0x2002: length 3 + 2 =
// 5, distance 2 + 1 = 3, which repeats ABCAB and brings the total to 8. The nine bytes here are
// the packed size that the list test expects.
const Bytes kBlockA = {0x03, 0x08, 0x00, 0x07, 0x41, 0x42, 0x43, 0x02, 0x20};  // ABCABCAB

class CliTest : public ::testing::Test {
 protected:
  CliTest() {
    RomBuilder rom;
    // Slots 0 and 2 hold blocks, the second one with size 0. The value in slot 1 is passed over,
    // so the expected log counts two blocks, numbered 1 and 2 without a gap.
    rom.addBlock(0, 0x30000, kBlockA).setSlot(1, 0xE9E5B8).addBlock(2, 0x30010, {0, 0, 0, 0});
    rom.writeTo(path);
  }
  // Must stay declared before path, whose initializer calls dir.file(). Both are ready by the time
  // the constructor body writes the image.
  TempDir dir;
  std::string path = dir.file("rom.bin");
};

TEST_F(CliTest, UnpackPrintsTheLogAndWritesBesideTheImage) {
  const Result r = run({"unpack", path});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "ROM Loaded\n[1/2] $030000.bin\n[2/2] $030010.bin\nDone!\nUnpacked by rxk\n");
  EXPECT_EQ(test::readFile(dir.path() / "GFX" / "1)$030000.bin"), test::text("ABCABCAB"));
  // A block of size 0 still gets its file.
  EXPECT_TRUE(fs::exists(dir.path() / "GFX" / "2)$030010.bin"));

  const Result elsewhere = run({"unpack", path, "-o", dir.file("out")});
  EXPECT_EQ(elsewhere.code, 0) << elsewhere.err;
  EXPECT_TRUE(fs::exists(dir.path() / "out" / "1)$030000.bin"));
}

TEST_F(CliTest, FailuresNameTheFileAndExitOne) {
  const Result missing = run({"unpack", dir.file("none.bin")});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, "rxk-cli: " + dir.file("none.bin") + ": File not found\n");
  EXPECT_EQ(missing.out, "");

  RomBuilder shortRom;
  shortRom.resize(100);
  shortRom.writeTo(dir.path() / "short.bin");
  const Result cut = run({"unpack", dir.file("short.bin")});
  EXPECT_EQ(cut.code, 1);
  // The load message comes out before the pointer table is read, so it stays on standard output
  // even though the run fails.
  EXPECT_EQ(cut.out, "ROM Loaded\n");
  EXPECT_EQ(cut.err, "rxk-cli: " + dir.file("short.bin") +
                         ": Read beyond end of file (the pointer table at 0x02D536 lies past the "
                         "end of the image, 100 bytes)\n");

  // An image 512 bytes longer than a multiple of 32 KiB whose table fails,
  // read as it is: a copier header may sit in front of it.
  RomBuilder headed;
  // Pointer 0xFFFFF0 less 0xC00000 is offset 0x3FFFF0, far past the end, so the entry cannot be
  // read. The size is 6 * 32768 + 512 bytes, which leaves the remainder of 512 that brings out the
  // hint.
  headed.setSlot(0, 0xFFFFF0).resize(0x30000 + 512);
  headed.writeTo(dir.path() / "headed.smc");
  const Result header =
      run({"unpack", dir.file("headed.smc"), "-o", dir.file("headed"), "--copier-header", "no"});
  EXPECT_EQ(header.code, 1);
  EXPECT_TRUE(header.err.ends_with(
      "; the image is 512 bytes more than a multiple of 32 KiB: it may carry a 512-byte copier "
      "header (--copier-header auto reads through it)\n"))
      << header.err;

  // An ordinary file takes the name of the default output directory, so the directory cannot be
  // created. This relies on the runs above leaving no GFX directory behind.
  test::writeFile(dir.path() / "GFX", {});
  const Result blocked = run({"unpack", path});
  EXPECT_EQ(blocked.code, 1);
  // rfind with position 0 is a prefix test. The reason after the path is left open.
  EXPECT_EQ(blocked.err.rfind("rxk-cli: " + dir.file("GFX") + ": ", 0), 0u) << blocked.err;
}

TEST_F(CliTest, DecodeTakesEveryOffsetForm) {
  // Decimal 196608 equals 0x30000, so all four spellings must reach the same block.
  for (const std::string offset : {"196608", "0x30000", "$30000", "0X30000"}) {
    const Result r = run({"decode", path, offset});
    EXPECT_EQ(r.code, 0) << offset << r.err;
    EXPECT_EQ(r.out, "ABCABCAB") << offset;
  }
  const Result toFile = run({"decode", path, "0x30000", "-o", dir.file("block.bin")});
  EXPECT_EQ(toFile.code, 0) << toFile.err;
  EXPECT_EQ(test::readFile(dir.path() / "block.bin"), test::text("ABCABCAB"));
  EXPECT_EQ(run({"decode", path, "0x30000", "-o", "-"}).out, "ABCABCAB");

  // A leading minus is read as a number, not as an option: the run gets as far as the image and
  // exits 1, not 2.
  const Result negative = run({"decode", path, "-5"});
  EXPECT_EQ(negative.code, 1);
  EXPECT_EQ(negative.err, "rxk-cli: " + path + ": I/O error 131\n");
}

TEST_F(CliTest, ListShowsEveryEntryWithItsSizes) {
  RomBuilder rom;
  // Offsets are pointer minus 0xC00000. Entry 2 gives 0x50000, past the end of this image; entry 3
  // gives 1 - 0xC00000, a negative offset that the table prints as the 32-bit value FF400001.
  rom.addBlock(0, 0x30000, kBlockA).setSlot(1, 0xC00000 + 0x50000).setSlot(2, 0x000001);
  rom.writeTo(path);
  const Result r = run({"list", path});
  // The whole table, the failures marked in it and named on the error
  // stream, one line each; exit 1 since not every block decoded.
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(r.out,
            "    #  slot    pointer  offset     size  packed\n"
            "    1  02D536  C30000   030000       8       9\n"
            "    2  02D53A  C50000   050000  error: Read beyond end of file\n"
            "    3  02D53E  000001   FF400001  error: I/O error 131\n");
  EXPECT_EQ(r.err, "rxk-cli: " + path + ": entry 2 (pointer $C50000): Read beyond end of file\n" +
                       "rxk-cli: " + path + ": entry 3 (pointer $000001): I/O error 131\n");

  RomBuilder good;
  good.addBlock(0, 0x30000, kBlockA);
  good.writeTo(path);
  const Result fine = run({"list", path});
  EXPECT_EQ(fine.code, 0) << fine.err;
  EXPECT_EQ(fine.err, "");
}

TEST(CliUsageTest, UsageErrorsExitTwoWithAHint) {
  // The cases cover a missing or unknown command, missing arguments, malformed or overflowing
  // numbers, an offset given together with --entry, entry 0 (entries count from 1) and unknown
  // options. None of them needs rom.bin to exist, since exit 2 is due before the image matters.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"bogus"},
      {"unpack"},
      {"decode"},
      {"decode", "rom.bin", "12z"},
      {"decode", "rom.bin", "0x"},
      {"decode", "rom.bin", "99999999999999999999"},
      {"decode", "rom.bin", "5", "--entry", "1"},
      {"decode", "rom.bin", "--entry", "0"},
      {"decode", "rom.bin", "--entry", "x"},
      {"unpack", "rom.bin", "--frobnicate"},
      {"list", "--json"},
  };
  for (const auto& args : cases) {
    const Result r = run(args);
    const std::string command = args.empty() ? "" : args[0];
    EXPECT_EQ(r.code, 2) << command;
    EXPECT_EQ(r.out, "");
    // The message, then a line pointing to the help of the command concerned.
    EXPECT_EQ(r.err.rfind("rxk-cli: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    // Without a known command there is no specific help to name, so the hint falls back to the
    // general one.
    const std::string help =
        command == "bogus" || command.empty() ? "rxk-cli --help" : "rxk-cli " + command + " --help";
    EXPECT_TRUE(r.err.ends_with("\nrxk-cli: try '" + help + "' for more information\n")) << r.err;
  }
}

TEST(CliUsageTest, HelpAndVersionAnswer) {
  const Result help = run({"--help"});
  EXPECT_EQ(help.code, 0);
  // One line per command, and examples at the end.
  for (const char* command : {"unpack", "list", "decode", "pack", "insert", "repack"})
    EXPECT_NE(help.out.find("\n  " + std::string(command) + "  "), std::string::npos) << command;
  EXPECT_NE(help.out.find("\nExamples:\n  rxk-cli unpack "), std::string::npos) << help.out;
  EXPECT_TRUE(help.out.ends_with("\n")) << help.out;
  // Searching from size - 2 skips the final newline and finds the one before the last line. For
  // "a\nb\n" the search starts at 2, finds 1, and the substring from 2 is "b\n".
  const std::string lastLine = help.out.substr(help.out.rfind('\n', help.out.size() - 2) + 1);
  EXPECT_EQ(lastLine.rfind("  rxk-cli repack ", 0), 0u) << lastLine;

  // Each command's help: its arguments and options, with their defaults.
  const Result decodeHelp = run({"decode", "--help"});
  EXPECT_EQ(decodeHelp.code, 0);
  for (const char* text :
       {"Usage: rxk-cli decode ROM [OFFSET] [OPTIONS]", "OFFSET ", "(default: 0)", "-e, --entry K",
        "-o, --output FILE", "(default: standard output)", "-q, --quiet", "-v, --verbose",
        "Examples:\n  rxk-cli decode "})
    EXPECT_NE(decodeHelp.out.find(text), std::string::npos) << text << "\n" << decodeHelp.out;
  const Result unpackHelp = run({"unpack", "-h"});
  EXPECT_NE(unpackHelp.out.find("-o, --output DIR"), std::string::npos) << unpackHelp.out;
  EXPECT_NE(unpackHelp.out.find("(default: GFX beside ROM)"), std::string::npos);
  const Result packHelp = run({"pack", "--help"});
  EXPECT_NE(packHelp.out.find("--base B"), std::string::npos) << packHelp.out;
  // Help must fit a terminal 80 columns wide.
  for (const Result& r : {help, decodeHelp, unpackHelp, packHelp}) {
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  }
  EXPECT_EQ(run({"--version"}).out.rfind("rxk-cli ", 0), 0u);
}

// The built program itself, as a terminal runs it.
TEST_F(CliTest, ProgramRunsEndToEnd) {
#ifdef _WIN32
  GTEST_SKIP()
      << "uses a POSIX shell; rxk-cli.exe runs end to end in tests/windows/cli_wine_test.sh";
#else
  const std::string out = dir.file("stdout.txt");
  // The single quotes keep the shell from splitting paths at spaces. Merging the error stream into
  // the file means that a stray message would also break the comparison below.
  const std::string command =
      std::string("'") + RXK_CLI_PATH + "' unpack '" + path + "' > '" + out + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const Bytes printed = test::readFile(out);
  EXPECT_EQ(std::string(printed.begin(), printed.end()),
            "ROM Loaded\n[1/2] $030000.bin\n[2/2] $030010.bin\nDone!\nUnpacked by rxk\n");
  EXPECT_EQ(test::readFile(dir.path() / "GFX" / "1)$030000.bin"), test::text("ABCABCAB"));
  const std::string usage = std::string("'") + RXK_CLI_PATH + "' decode > /dev/null 2>&1";
  // std::system returns a wait status, not the exit code, so a nonzero code has to be extracted
  // with WEXITSTATUS. Comparing with 0 directly, as above, works because a normal exit with 0
  // gives status 0.
  EXPECT_EQ(WEXITSTATUS(std::system(usage.c_str())), 2);

  // -o /dev/stdout writes into standard output as it is: a file the shell
  // opened, or a pipe.
  const std::string cli = std::string("'") + RXK_CLI_PATH + "' decode '" + path + "' 0x30000";
  const std::string direct = dir.file("direct.bin");
  ASSERT_EQ(std::system((cli + " -o /dev/stdout > '" + direct + "'").c_str()), 0);
  EXPECT_EQ(test::readFile(direct), test::text("ABCABCAB"));
  const std::string piped = dir.file("piped.bin");
  // The shell reports the status of cat here, so the content check is what shows that the decode
  // worked.
  ASSERT_EQ(std::system((cli + " -o /dev/stdout | cat > '" + piped + "'").c_str()), 0);
  EXPECT_EQ(test::readFile(piped), test::text("ABCABCAB"));
  // The redirection truncates piped.bin first, so the bytes left by the previous run cannot
  // satisfy the check. Equality also means that nothing but the block went to the error stream.
  ASSERT_EQ(std::system((cli + " -o /dev/stderr 2> '" + piped + "'").c_str()), 0);
  EXPECT_EQ(test::readFile(piped), test::text("ABCABCAB"));
#endif
}

}  // namespace
}  // namespace rxk
