/*
 * Packs data and decodes the result again, so that most checks compare the input with what comes
 * back rather than with fixed packed bytes. The fixture puts a 3000-byte sample into a temporary
 * folder, run carries out a command in process and returns its exit code and both output texts,
 * and decoded turns the block back into bytes. Inputs that cannot be packed must exit with 1, bad
 * command lines with 2. The last test starts the built program through a shell instead.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_commands.h"
#include "extract/codec/block_decoder.h"
#include "extract/rom/rom_image.h"
#include "tests/cli_runner.h"
#include "tests/rom_builder.h"

namespace rxk {
namespace {

using test::Bytes;
using test::TempDir;

using Result = test::CliResult;

Result run(std::vector<std::string> args, const std::string& input = {}) {
  return test::runCliCommand(std::move(args), input);
}

// What the block decoder makes of `block`; also checks that it reads all of
// it and nothing more.
Bytes decoded(const Bytes& block) {
  RomImage image(block);
  const auto buffer = std::make_unique<DecodeBuffer>();
  const DecodedBlock result = decodeBlock(image, 0, *buffer);
  // EXPECT records a failure and lets the function go on; ASSERT would not compile here, since the
  // function returns a value.
  EXPECT_EQ(result.packedLength, static_cast<std::int64_t>(block.size()));
  // Only the first result.size bytes of the buffer belong to this block.
  return Bytes(buffer->begin(), buffer->begin() + result.size);
}

// Copies by length, so zero bytes inside a block survive and the output can be compared with a
// file's bytes.
Bytes asBytes(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

class PackTest : public ::testing::Test {
 protected:
  PackTest() {
    // The first 500 bytes are 0, since i / 500 is 0 there. After them a ramp of period 7 repeats,
    // steeper every 500 bytes: byte 505 is 1 * 1 = 1, byte 2999 is 3 * 5 = 15. The size check in
    // the first test relies on these repeats.
    for (int i = 0; i < 3000; ++i) data.push_back(static_cast<std::uint8_t>(i % 7 * (i / 500)));
    test::writeFile(dir.path() / "in.bin", data);
  }
  // Must stay above in, whose initialiser calls dir.file: members are set up in the order they are
  // declared.
  TempDir dir;
  Bytes data;
  std::string in = dir.file("in.bin");
};

TEST_F(PackTest, PacksAFileIntoABlockThatDecodesToIt) {
  const Result r = run({"pack", in, "-o", dir.file("out.blk")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const Bytes block = test::readFile(dir.path() / "out.blk");
  // Less than 750 bytes: a block that merely stored its input would decode correctly too, but fail
  // here.
  EXPECT_LT(block.size(), data.size() / 4);
  EXPECT_EQ(decoded(block), data);

  // Without -o, or with '-', the block goes to standard output.
  EXPECT_EQ(asBytes(run({"pack", in}).out), block);
  EXPECT_EQ(asBytes(run({"pack", in, "-o", "-"}).out), block);
}

TEST_F(PackTest, ReadsStandardInput) {
  const std::string input(data.begin(), data.end());
  const Result r = run({"pack", "-"}, input);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(decoded(asBytes(r.out)), data);
  // Empty input is no error; it still gives a block of four bytes.
  const Result empty = run({"pack", "-"}, "");
  EXPECT_EQ(empty.code, 0) << empty.err;
  EXPECT_EQ(asBytes(empty.out), (Bytes{0x01, 0x00, 0x00, 0x00}));
}

TEST_F(PackTest, OptionsForceTheBaseAndPrintTheFigures) {
  const Result forced = run({"pack", in, "--base", "0", "-o", dir.file("b0.blk")});
  EXPECT_EQ(forced.code, 0) << forced.err;
  const Bytes block = test::readFile(dir.path() / "b0.blk");
  // The first byte of a block holds its base.
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(decoded(block), data);

  const Result stats = run({"pack", in, "--base", "5", "--stats", "-o", dir.file("b5.blk")});
  EXPECT_EQ(stats.code, 0) << stats.err;
  const std::size_t size = test::readFile(dir.path() / "b5.blk").size();
  // Builds the percentage with one decimal, as the report prints it: 300 bytes out of 3000 would
  // read 10.0.
  std::ostringstream percent;
  percent.setf(std::ios::fixed);
  percent.precision(1);
  percent << 100.0 * static_cast<double>(size) / 3000.0;
  EXPECT_EQ(stats.out, in + ": 3000 bytes packed into " + std::to_string(size) + " bytes (" +
                           percent.str() + "%), base 5\n");

  // With the block on standard output the figures go to the error stream.
  const Result toStdout = run({"pack", "-", "--stats", "--fast"}, "aaaaaaaaaa");
  EXPECT_EQ(toStdout.code, 0) << toStdout.err;
  EXPECT_EQ(decoded(asBytes(toStdout.out)), asBytes("aaaaaaaaaa"));
  // A search backwards from position 0 can match only at the start, so this checks the prefix and
  // leaves the packed size open.
  EXPECT_EQ(toStdout.err.rfind("standard input: 10 bytes packed into ", 0), 0u) << toStdout.err;
}

TEST_F(PackTest, RefusesWhatItCannotPack) {
  // One byte over the limit, then exactly at it.
  test::writeFile(dir.path() / "big.bin", Bytes(65536, 0));
  test::writeFile(dir.path() / "max.bin", Bytes(65535, 0));
  const struct {
    std::vector<std::string> args;
    std::string input;
    int code;
    std::string err;
  } cases[] = {
      {{"pack", dir.file("big.bin")},
       "",
       1,
       "rxk-cli: " + dir.file("big.bin") + ": input of 65536 bytes: a block holds at most 65535\n"},
      {{"pack", "-"},
       std::string(70000, 'x'),
       1,
       "rxk-cli: standard input: input of 70000 bytes: a block holds at most 65535\n"},
      // Read no further than 16 MiB: a longer input says only that.
      {{"pack", "-"},
       std::string((std::size_t{16} << 20) + 1, 'x'),
       1,
       "rxk-cli: standard input: input of more than 16777216 bytes: a block holds at most 65535\n"},
      {{"pack", dir.file("none.bin")},
       "",
       1,
       "rxk-cli: " + dir.file("none.bin") + ": File not found\n"},
      // A missing folder is made, but not through a file.
      {{"pack", in, "-o", in + "/sub/out.blk"}, "", 1, ""},
  };
  for (const auto& c : cases) {
    const Result r = run(c.args, c.input);
    EXPECT_EQ(r.code, c.code) << c.args[1];
    EXPECT_EQ(r.out, "") << c.args[1];
    // A row with an empty err is the one whose output path runs through a file; there only the
    // start of the message is compared, up to the folder that could not be made.
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    } else {
      EXPECT_EQ(r.err.rfind("rxk-cli: " + in + "/sub: ", 0), 0u) << r.err;
    }
  }
#if !defined(_WIN32)
  // An endless input (a device, a pipe) ends, read no further than the bound.
  const Result endless = run({"pack", "/dev/zero"});
  EXPECT_EQ(endless.code, 1);
  EXPECT_EQ(endless.err,
            "rxk-cli: /dev/zero: input of more than 16777216 bytes: a block holds at most 65535\n");
#endif
  // Missing folders above the output are made.
  EXPECT_EQ(run({"pack", in, "-o", dir.file("no/such/dir/out.blk")}).code, 0);
  EXPECT_EQ(decoded(test::readFile(dir.path() / "no/such/dir/out.blk")), data);
  // The largest input is fine.
  EXPECT_EQ(run({"pack", dir.file("max.bin"), "-o", dir.file("max.blk")}).code, 0);
  EXPECT_EQ(decoded(test::readFile(dir.path() / "max.blk")), Bytes(65535, 0));
}

TEST(PackUsageTest, BadCommandLinesExitTwo) {
  // No in.bin exists here. A run that got as far as opening it would exit with 1, as none.bin does
  // above, so a 2 shows that the arguments are refused first.
  const std::vector<std::vector<std::string>> cases = {
      {"pack"},
      {"pack", "in.bin", "--base", "128"},
      {"pack", "in.bin", "--base", "-1"},
      {"pack", "in.bin", "--base", "x"},
      {"pack", "in.bin", "--level", "9"},
  };
  for (const auto& args : cases) {
    const Result r = run(args);
    EXPECT_EQ(r.code, 2) << args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("rxk-cli: ", 0), 0u) << r.err;
  }
  EXPECT_NE(run({"pack", "--help"}).out.find("--base"), std::string::npos);
}

// The built program, with a pipe for standard input and output.
TEST_F(PackTest, ProgramPacksThroughAPipe) {
#ifdef _WIN32
  GTEST_SKIP() << "uses a POSIX shell; rxk-cli.exe packs through a pipe in "
                  "tests/windows/cli_wine_test.sh";
#else
  const std::string out = dir.file("piped.blk");
  const std::string command =
      std::string("'") + RXK_CLI_PATH + "' pack - < '" + in + "' > '" + out + "'";
  // ASSERT ends the test on failure, as there would be no complete block to decode.
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(decoded(test::readFile(out)), data);
#endif
}

}  // namespace
}  // namespace rxk
