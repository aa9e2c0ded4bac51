// rxk-cli as scripts and people rely on it: the exit status and the first
// words of every message for a table of command lines, `list --json` against
// the table the image was built with, where -o writes, -q, -v and the
// progress line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_commands.h"
#include "extract/rom/pointer_table.h"
#include "tests/cli_runner.h"
#include "tests/rom_builder.h"

namespace rxk {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::RomBuilder;
using test::TempDir;

using Result = test::CliResult;

Result run(std::vector<std::string> args, Terminals terminals = {}, const std::string& input = {}) {
  return test::runCliCommand(std::move(args), input, terminals);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

const Bytes kBlockA = {0x03, 0x08, 0x00, 0x07, 0x41, 0x42, 0x43, 0x02, 0x20};  // ABCABCAB
const Bytes kBlockZ = {0x82, 0x22, 0x00, 0x01, 0x5A, 0x00, 0xF0, 0x10};        // 34 x 'Z'

// What the images hold, entry by entry: the test's own record of the table.
struct Expected {
  int number;
  std::int64_t slot;
  std::uint32_t pointer;
  std::int32_t offset;
  int size;  // -1: the block fails
  int used;  // bytes of the block
  const char* error;
};

class CliContractTest : public ::testing::Test {
 protected:
  CliContractTest() {
    RomBuilder good;
    good.addBlock(0, 0x30000, kBlockA).setSlot(1, 0xE9E5B8).addBlock(2, 0x30010, kBlockZ);
    good.writeTo(rom);
    // Entry 2 points past the end, entry 3 below the bank base.
    RomBuilder bad;
    bad.addBlock(0, 0x30000, kBlockA)
        .setSlot(1, 0xC50000)
        .setSlot(2, 0x000001)
        .addBlock(3, 0x30010, kBlockZ);
    bad.writeTo(badRom);
    RomBuilder cut;
    cut.resize(100);
    cut.writeTo(shortRom);
    test::writeFile(blockFile, kBlockZ);
    fs::create_directory(folder);
  }
  TempDir dir;
  std::string rom = dir.file("game.rom");
  std::string badRom = dir.file("bad.rom");
  std::string shortRom = dir.file("short.rom");
  std::string blockFile = dir.file("z.blk");
  std::string folder = dir.file("folder");
  std::string missing = dir.file("missing.rom");
};

TEST_F(CliContractTest, EveryCommandLineGivesItsStatusAndMessage) {
  const std::string entry2 = ": entry 2 (pointer $C50000): Read beyond end of file";
  const std::string entry3 = ": entry 3 (pointer $000001): I/O error 131";
  const struct {
    std::vector<std::string> args;
    int code;
    std::string err;  // what the error stream starts with; "" for nothing
  } cases[] = {
      {{"list", rom}, 0, ""},
      {{"list", rom, "--json"}, 0, ""},
      {{"list", badRom}, 1, "rxk-cli: " + badRom + entry2 + "\nrxk-cli: " + badRom + entry3},
      {{"list", badRom, "--json"}, 1, "rxk-cli: " + badRom + entry2},
      // An image shorter than the table says where the table lies.
      {{"list", shortRom},
       1,
       "rxk-cli: " + shortRom + ": Read beyond end of file" +
           " (the pointer table at 0x02D536 lies past the end of the image, 100 bytes)\n"},
      {{"list", folder}, 1, "rxk-cli: " + folder + ": is a folder\n"},
      {{"list", missing}, 1, "rxk-cli: " + missing + ": File not found\n"},
      {{"unpack", rom, "-o", dir.file("out"), "-q"}, 0, ""},
      {{"unpack", badRom, "-o", dir.file("out")}, 1, "rxk-cli: " + badRom + entry2 + "\n"},
      {{"unpack", folder}, 1, "rxk-cli: " + folder + ": is a folder\n"},
      {{"unpack", shortRom, "-o", dir.file("out")},
       1,
       "rxk-cli: " + shortRom + ": Read beyond end of file" +
           " (the pointer table at 0x02D536 lies past the end of the image, 100 bytes)\n"},
      {{"decode", rom, "--entry", "2", "-o", dir.file("e2.bin")}, 0, ""},
      {{"decode", badRom, "--entry", "3"}, 1, "rxk-cli: " + badRom + entry3 + "\n"},
      {{"decode", badRom, "-e", "2"}, 1, "rxk-cli: " + badRom + entry2 + "\n"},
      {{"decode", rom, "--entry", "9"}, 1, "rxk-cli: " + rom + ": no entry 9: the table has 2"},
      {{"decode", shortRom, "--entry", "1"},
       1,
       "rxk-cli: " + shortRom + ": Read beyond end of file\n"},
      {{"decode", blockFile, "-o", dir.file("z.bin")}, 0, ""},
      {{"decode", folder, "0"}, 1, "rxk-cli: " + folder + ": is a folder\n"},
      {{"decode", rom, "0x30000", "-o", folder}, 1, "rxk-cli: " + folder + ": is a folder\n"},
      {{"decode", rom, "0x50000"}, 1, "rxk-cli: " + rom + ": Read beyond end of file\n"},
      {{"pack", folder}, 1, "rxk-cli: " + folder + ": is a folder\n"},
      {{"pack", blockFile, "-o", folder}, 1, "rxk-cli: " + folder + ": is a folder\n"},
      {{"decode", rom, "--entry", "0"}, 2, "rxk-cli: decode: --entry: "},
      {{"decode", rom, "1", "--entry", "1"}, 2, "rxk-cli: decode: "},
      {{"unpack", rom, "--bogus"}, 2, "rxk-cli: unknown option '--bogus'\n"},
      {{"unpack", rom, "--bogus=3"}, 2, "rxk-cli: unknown option '--bogus'\n"},
      {{"unpack", rom, "-x"}, 2, "rxk-cli: unknown option '-x'\n"},
      {{"--bogus"}, 2, "rxk-cli: unknown option '--bogus'\n"},
      {{"bogus", rom}, 2, "rxk-cli: unknown command 'bogus'\n"},
      {{"list", rom, "extra"}, 2, "rxk-cli: list: unexpected argument 'extra'\n"},
      {{}, 2, "rxk-cli: no command given\n"},
      {{"-q", "list", rom}, 0, ""},
  };
  for (const auto& c : cases) {
    const std::string line = [&] {
      std::string joined;
      for (const std::string& arg : c.args) joined += " " + arg;
      return joined;
    }();
    const Result r = run(c.args);
    EXPECT_EQ(r.code, c.code) << line << "\n" << r.err;
    if (c.err.empty())
      EXPECT_EQ(r.err, "") << line;
    else
      EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << line << "\n" << r.err;
    // Every message is one line starting with the program's name; a failure
    // names the file it concerns, a wrong command line ends with the hint.
    for (const std::string& message : linesOf(r.err)) {
      EXPECT_EQ(message.rfind("rxk-cli: ", 0), 0u) << line << ": " << message;
      if (c.code == 1) {
        const bool namesAFile = std::any_of(c.args.begin(), c.args.end(), [&](const auto& arg) {
          return arg.rfind(dir.path().string(), 0) == 0 && message.find(arg + ": ") == 9;
        });
        EXPECT_TRUE(namesAFile) << line << ": " << message;
      }
    }
    if (c.code == 2) {
      EXPECT_EQ(linesOf(r.err).size(), 2u) << line << "\n" << r.err;
      EXPECT_EQ(r.out, "") << line;
    }
  }
}

TEST_F(CliContractTest, ListJsonHoldsEveryEntryOfTheTable) {
  const std::vector<Expected> table = {
      {1, kTableStart, 0xC30000, 0x30000, 8, 9, nullptr},
      {2, kTableStart + 4, 0xC50000, 0x50000, -1, 0, "Read beyond end of file"},
      {3, kTableStart + 8, 0x000001, static_cast<std::int32_t>(0x000001 - kBankBase), -1, 0,
       "I/O error 131"},
      {4, kTableStart + 12, 0xC30010, 0x30010, 34, 8, nullptr},
  };
  const Result r = run({"list", badRom, "--json"});
  EXPECT_EQ(r.code, 1);
  const nlohmann::json document = nlohmann::json::parse(r.out);  // one document, nothing else
  ASSERT_TRUE(document.is_object());
  EXPECT_EQ(document.size(), 3u);
  // In this order: the image first, then its entries.
  EXPECT_LT(r.out.find("\"path\""), r.out.find("\"size\""));
  EXPECT_LT(r.out.find("\"size\""), r.out.find("\"entries\""));
  EXPECT_EQ(document["path"], badRom);
  EXPECT_EQ(document["size"], fs::file_size(badRom));
  const nlohmann::json& entries = document["entries"];
  ASSERT_EQ(entries.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Expected& want = table[i];
    const nlohmann::json& got = entries[i];
    SCOPED_TRACE("entry " + std::to_string(want.number));
    EXPECT_EQ(got["number"], want.number);
    EXPECT_EQ(got["slot"], want.slot);
    EXPECT_EQ(got["pointer"], want.pointer);
    EXPECT_EQ(got["offset"], want.offset);
    if (want.error == nullptr) {
      EXPECT_EQ(got.size(), 6u);
      EXPECT_EQ(got["size"], want.size);
      EXPECT_EQ(got["used"], want.used);
    } else {
      EXPECT_EQ(got.size(), 5u);
      EXPECT_EQ(got["error"], want.error);
    }
    for (const auto& [key, value] : got.items())
      EXPECT_TRUE(key == "error" ? value.is_string() : value.is_number_integer()) << key;
  }

  // The text table says the same, row by row.
  const std::vector<std::string> rows = linesOf(run({"list", badRom}).out);
  ASSERT_EQ(rows.size(), table.size() + 1);
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::istringstream row(rows[i + 1]);
    int number = 0;
    std::string slot, pointer, offset, size;
    row >> number >> slot >> pointer >> offset >> size;
    EXPECT_EQ(number, entries[i]["number"]);
    EXPECT_EQ(std::stoll(slot, nullptr, 16), entries[i]["slot"]);
    EXPECT_EQ(std::stoll(pointer, nullptr, 16), entries[i]["pointer"]);
    if (entries[i].contains("size")) {
      EXPECT_EQ(std::stoi(size), entries[i]["size"]);
      int used = 0;
      row >> used;
      EXPECT_EQ(used, entries[i]["used"]);
    } else {
      std::string reason;
      std::getline(row, reason);
      EXPECT_EQ(size + reason, "error: " + entries[i]["error"].get<std::string>());
    }
  }

  // No entries at all: an empty array; a good image exits 0.
  RomBuilder empty;
  empty.writeTo(dir.file("empty.rom"));
  const Result none = run({"list", dir.file("empty.rom"), "--json"});
  EXPECT_EQ(none.code, 0) << none.err;
  EXPECT_TRUE(nlohmann::json::parse(none.out)["entries"].empty());
}

TEST_F(CliContractTest, DecodeTakesAnEntryOrAWholeBlockFile) {
  const Result byEntry = run({"decode", rom, "--entry", "2"});
  EXPECT_EQ(byEntry.code, 0) << byEntry.err;
  EXPECT_EQ(byEntry.out, std::string(34, 'Z'));
  EXPECT_EQ(run({"decode", rom, "-e", "1", "-o", "-"}).out, "ABCABCAB");
  // A file holding one block, as pack writes it, from offset 0.
  const Result block = run({"decode", blockFile});
  EXPECT_EQ(block.code, 0) << block.err;
  EXPECT_EQ(block.out, std::string(34, 'Z'));
  const Result packed = run({"pack", "-"}, {}, "ABCABCAB");
  test::writeFile(dir.path() / "packed.blk", Bytes(packed.out.begin(), packed.out.end()));
  EXPECT_EQ(run({"decode", dir.file("packed.blk")}).out, "ABCABCAB");
}

TEST_F(CliContractTest, OutputGoesWhereItIsSent) {
  // Missing folders above a regular file are made; the file is whole.
  const std::string deep = dir.file("new/sub/a.bin");
  const Result made = run({"decode", rom, "0x30000", "-o", deep});
  EXPECT_EQ(made.code, 0) << made.err;
  EXPECT_EQ(test::readFile(deep), test::text("ABCABCAB"));
  EXPECT_EQ(run({"pack", blockFile, "-o", dir.file("p/q/z.blk")}).code, 0);
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "p" / "q" / "z.blk"));

  // A folder that cannot be made: the error names it, nothing is left.
  test::writeFile(dir.path() / "plain", {1});
  const Result through = run({"decode", rom, "0x30000", "-o", dir.file("plain/sub/a.bin")});
  EXPECT_EQ(through.code, 1);
  EXPECT_EQ(through.err.rfind("rxk-cli: " + dir.file("plain/sub") + ": ", 0), 0u) << through.err;
  EXPECT_EQ(test::readFile(dir.path() / "plain"), Bytes{1});

#ifndef _WIN32
  // A device is written as it is: no temporary file beside it, no rename.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"decode", rom, "0x30000", "-o", "/dev/null"},
        std::vector<std::string>{"pack", blockFile, "-o", "/dev/null"},
        std::vector<std::string>{"decode", rom, "--entry", "1", "-o", "/dev/null", "-v"}}) {
    const Result r = run(args);
    EXPECT_EQ(r.code, 0) << args[0] << ": " << r.err;
    EXPECT_EQ(r.out.find("rxk-cli: "), std::string::npos);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
  }
#endif

  // Binary data is not written to a terminal, unless -o - asks for it.
  const Terminals terminal{true, true};
  const Result refused = run({"decode", rom, "0x30000"}, terminal);
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err.rfind("rxk-cli: standard output: is a terminal; ", 0), 0u) << refused.err;
  EXPECT_NE(refused.err.find("-o"), std::string::npos);
  EXPECT_EQ(linesOf(refused.err).size(), 1u);
  EXPECT_EQ(run({"pack", blockFile}, terminal).code, 1);
  EXPECT_EQ(run({"decode", rom, "0x30000", "-o", "-"}, terminal).out, "ABCABCAB");
  // Text is: the table and the log.
  EXPECT_EQ(run({"list", rom}, terminal).code, 0);
}

TEST_F(CliContractTest, QuietAndVerbose) {
  const std::string out = dir.file("out");
  const Result quiet = run({"unpack", rom, "-o", out, "-q"});
  EXPECT_EQ(quiet.code, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  EXPECT_TRUE(fs::exists(fs::path(out) / "2)$030010.bin"));
  EXPECT_EQ(run({"--quiet", "unpack", rom, "-o", out}).out, "");
  // Errors still show.
  EXPECT_EQ(run({"unpack", badRom, "-o", out, "-q"}).err.rfind("rxk-cli: " + badRom, 0), 0u);

  // -v: after each file's line, the file, its size, its entry and pointer.
  const Result verbose = run({"unpack", rom, "-o", out, "-v"});
  EXPECT_EQ(verbose.code, 0) << verbose.err;
  EXPECT_EQ(verbose.out, "ROM Loaded\n[1/2] $030000.bin\n" + out +
                             "/1)$030000.bin: 8 bytes, entry 1 (pointer $C30000)\n"
                             "[2/2] $030010.bin\n" +
                             out +
                             "/2)$030010.bin: 34 bytes, entry 2 (pointer $C30010)\n"
                             "Done!\nUnpacked by rxk\n");
  EXPECT_EQ(verbose.err, "");
  // Beside binary data on standard output the details go to the error stream.
  const Result decoded = run({"decode", rom, "-e", "2", "-v"});
  EXPECT_EQ(decoded.out, std::string(34, 'Z'));
  EXPECT_EQ(decoded.err, rom + ": 34 bytes from the block of 8 bytes at $030010\n");
  const Result packed = run({"pack", blockFile, "-v", "-o", dir.file("v.blk")});
  EXPECT_EQ(packed.out.rfind(blockFile + ": 8 bytes packed into ", 0), 0u) << packed.out;
}

// The progress line: drawn on a terminal, rewritten in place and wiped at the
// end; never in a pipe, never beside log lines on the same terminal, never
// with -q.
TEST_F(CliContractTest, ProgressOnlyOnATerminal) {
  const std::string out = dir.file("out");
  const Result drawn = run({"unpack", rom, "-o", out}, Terminals{false, true});
  EXPECT_EQ(drawn.code, 0);
  EXPECT_EQ(drawn.out,
            "ROM Loaded\n[1/2] $030000.bin\n[2/2] $030010.bin\nDone!\nUnpacked by rxk\n");
  const std::string last = "rxk-cli: " + rom + ": 2/2";
  EXPECT_EQ(drawn.err.rfind("\rrxk-cli: " + rom + ": 1/2", 0), 0u) << drawn.err;
  EXPECT_NE(drawn.err.find("\r" + last), std::string::npos) << drawn.err;
  EXPECT_TRUE(drawn.err.ends_with("\r" + std::string(last.size(), ' ') + "\r")) << drawn.err;
  EXPECT_EQ(drawn.err.find('\n'), std::string::npos);

  EXPECT_EQ(run({"unpack", rom, "-o", out}, Terminals{false, false}).err, "");
  EXPECT_EQ(run({"unpack", rom, "-o", out}, Terminals{true, true}).err, "");
  EXPECT_EQ(run({"unpack", rom, "-o", out, "-q"}, Terminals{false, true}).err, "");

  // A failure wipes the line before its message.
  const Result failed = run({"unpack", badRom, "-o", out}, Terminals{false, true});
  EXPECT_EQ(failed.code, 1);
  const std::string message = "rxk-cli: " + badRom + ": entry 2 (pointer $C50000): ";
  ASSERT_NE(failed.err.find(message), std::string::npos) << failed.err;
  EXPECT_EQ(failed.err[failed.err.find(message) - 1], '\r') << failed.err;
}

}  // namespace
}  // namespace rxk
