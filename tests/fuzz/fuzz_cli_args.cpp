// The command line of rxk-cli: the input, split at newlines, is the argument
// list, run in-process with string streams inside a temporary folder that
// holds a small ROM image "r" (three good blocks and one that runs past the
// end), a short file "s", a sheet "p.png" (2bpp, 40 bytes, with its tag),
// the same image padded to 192 KiB behind a 512-byte copier header "h", and
// a folder "d".
//
// Arguments holding "/" or ".." are refused, so that every file the commands
// create stays inside the folder. Checked: rxk-cli returns 0, 1 or 2 and
// nothing escapes it; every message on the error stream is one line that
// starts with the program's name; a failure (1) prints at least one; a wrong
// command line (2) prints exactly two, the second pointing to the help;
// success prints none (only lines of figures or details, which do not start
// with the program's name, when the result itself goes to standard output).
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_commands.h"
#include "extract/tiles/tile_format.h"
#include "png/png_sheet.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/rom_builder.h"

namespace {

namespace fs = std::filesystem;
using rxk::fuzz::ScratchDir;

std::vector<std::uint8_t> smallRom() {
  rxk::test::RomBuilder rom;
  const std::vector<std::vector<std::uint8_t>> blocks = {
      {0x03, 0x08, 0x00, 0x07, 0x41, 0x42, 0x43, 0x02, 0x20},  // ABCABCAB
      {0x02, 0x05, 0x00, 0x01, 0x41, 0x00, 0x20},              // AAAAA
      {0x00, 0x00, 0x00, 0x00},                                // empty
      {0x00, 0x40, 0x00, 0xFF, 0x01},                          // runs past the end
  };
  for (std::size_t i = 0; i < blocks.size(); ++i)  // one after the other, after the table
    rom.addBlock(static_cast<int>(i), static_cast<std::int32_t>(rom.bytes().size()), blocks[i]);
  return rom.bytes();
}

// The folder's fixed contents, afresh: a command may have overwritten them.
void prepareFolder() {
  static const std::vector<std::uint8_t> rom = smallRom();
  static const std::vector<std::uint8_t> sheet = [] {
    std::vector<std::uint8_t> bytes(40);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37);
    return rxk::encodeSheetPng(bytes, rxk::TileFormat::Planar2, 2, {});
  }();
  static const bool entered = [] {
    RXK_FUZZ_CHECK(::chdir(ScratchDir::path().c_str()) == 0);
    return true;
  }();
  (void)entered;
  ScratchDir::clear();
  rxk::test::writeFile(ScratchDir::path() / "r", rom);
  rxk::test::writeFile(ScratchDir::path() / "s", {0x01, 0x02, 0x03});
  static const std::vector<std::uint8_t> headed = [] {
    std::vector<std::uint8_t> bytes(512 + 0x30000, 0);
    std::fill_n(bytes.begin(), 512, std::uint8_t{0x5A});
    std::copy(rom.begin(), rom.end(), bytes.begin() + 512);
    return bytes;
  }();
  rxk::test::writeFile(ScratchDir::path() / "h", headed);
  rxk::test::writeFile(ScratchDir::path() / "p.png", sheet);
  fs::create_directory(ScratchDir::path() / "d");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1024) return 0;
  std::vector<std::string> args{"rxk-cli"};
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (size > 0) args.push_back(current);
  if (args.size() > 16) return 0;
  for (const std::string& arg : args) {
    const std::string_view text(arg.c_str());  // as the program sees it: up to a NUL
    if (text.find('/') != std::string_view::npos || text.find("..") != std::string_view::npos)
      return 0;
  }
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);

  prepareFolder();
  std::ostringstream out;
  std::ostringstream err;
  const int status = rxk::runCli(static_cast<int>(args.size()), argv.data(), out, err);
  const std::string message = err.str();
  RXK_FUZZ_CHECK(status == rxk::kExitOk || status == rxk::kExitFailure ||
                 status == rxk::kExitUsage);
  RXK_FUZZ_CHECK(message.empty() || message.back() == '\n');
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < message.size();) {
    const std::size_t end = message.find('\n', start);
    lines.push_back(std::string_view(message).substr(start, end - start));
    start = end + 1;
  }
  std::size_t messages = 0;
  for (const std::string_view line : lines) {
    RXK_FUZZ_CHECK(!line.empty());
    if (line.starts_with("rxk-cli: ")) ++messages;
  }
  if (status == rxk::kExitOk) {
    RXK_FUZZ_CHECK(messages == 0);
  } else {
    RXK_FUZZ_CHECK(messages == lines.size() && messages >= 1);
  }
  if (status == rxk::kExitUsage) {
    RXK_FUZZ_CHECK(lines.size() == 2);
    RXK_FUZZ_CHECK(lines[1].starts_with("rxk-cli: try 'rxk-cli "));
    RXK_FUZZ_CHECK(lines[1].ends_with(" --help' for more information"));
  }
  return 0;
}
