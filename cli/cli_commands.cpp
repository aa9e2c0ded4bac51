#include "cli/cli_commands.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdint>
#include <functional>
#include <iomanip>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "extract/block_decoder.h"
#include "extract/block_pack.h"
#include "extract/io_error.h"
#include "extract/pointer_table.h"
#include "extract/rom_image.h"
#include "extract/unpack.h"

namespace rxk {
namespace {

constexpr const char* kProgram = "rxk-cli";

// Parses a file offset: decimal, "0x" hexadecimal or "$" hexadecimal, with
// an optional minus sign.
std::optional<std::int64_t> parseOffset(std::string_view text) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  int radix = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    radix = 16;
    text.remove_prefix(2);
  } else if (text.starts_with("$")) {
    radix = 16;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, radix);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  const auto magnitude = static_cast<std::int64_t>(value);
  return negative ? -magnitude : magnitude;
}

std::string unquote(const std::string& line) {
  if (line.size() >= 2 && line.front() == '"' && line.back() == '"')
    return line.substr(1, line.size() - 2);
  return line;
}

// Prints each log line without its quote characters, as it comes.
class TerminalReport final : public CommandReport {
 public:
  explicit TerminalReport(std::ostream& out) : out_(out) {}
  void appendLog(const std::string& line) override { out_ << unquote(line) << std::endl; }

 private:
  std::ostream& out_;
};

// Collects the entries Load ROM stores, printing nothing.
class EntryCollector final : public CommandReport {
 public:
  void appendLog(const std::string&) override {}
  void entryAdded(const TableEntry& entry) override { entries.push_back(entry); }
  std::vector<TableEntry> entries;
};

struct Options {
  std::string rom;
  std::string output;
  std::string offset;
  std::string input;
  std::optional<unsigned> base;
  bool fast = false;
  bool stats = false;
};

int reportFailure(const IoError& error, std::ostream& err) {
  err << kProgram << ": " << error.file() << ": " << error.text() << "\n";
  return kExitFailure;
}

int runUnpack(const Options& options, std::ostream& out) {
  BlockOffsetArray offsets{};
  std::uint16_t count = 0;
  const EntryTable table{offsets, count};
  TerminalReport report(out);
  FileServices& files = systemFileServices();
  loadRom(files, options.rom, table, report);
  const std::string folder =
      options.output.empty() ? defaultOutputFolder(options.rom) : options.output;
  unpack(files, options.rom, folder, table, report);
  return kExitOk;
}

std::string hex6(std::int64_t value) {
  std::ostringstream text;
  text << std::uppercase << std::hex << std::setw(6) << std::setfill('0') << value;
  return text.str();
}

int runList(const Options& options, std::ostream& out, std::ostream& err) {
  BlockOffsetArray offsets{};
  std::uint16_t count = 0;
  EntryCollector collector;
  FileServices& files = systemFileServices();
  std::optional<IoError> loadFailure;
  try {
    loadRom(files, options.rom, EntryTable{offsets, count}, collector);
  } catch (const IoError& error) {
    if (count == 0) throw;  // the open failed: there is no table at all
    loadFailure = error;
  }
  out << "    #  slot    pointer  offset     size  packed\n";
  if (!collector.entries.empty()) {
    RomImage rom(files, options.rom);
    const auto buffer = std::make_unique<DecodeBuffer>();
    for (const TableEntry& entry : collector.entries) {
      out << std::setw(5) << entry.number << "  " << hex6(entry.slotOffset) << "  "
          << hex6(entry.pointer) << "   " << formatOffsetHex(entry.blockOffset) << "  ";
      try {
        const DecodedBlock block = decodeBlock(rom, entry.blockOffset, *buffer);
        out << std::setw(6) << block.size << "  " << std::setw(6) << block.packedLength << "\n";
      } catch (const IoError& error) {
        out << "error: " << error.text() << "\n";
      }
    }
  }
  out << std::flush;
  if (loadFailure) return reportFailure(*loadFailure, err);
  return kExitOk;
}

int runDecode(const Options& options, std::ostream& out, std::ostream& err) {
  const std::optional<std::int64_t> offset = parseOffset(options.offset);
  if (!offset) {
    err << kProgram << ": decode: '" << options.offset
        << "' is not an offset (decimal, 0x or $ hexadecimal); see 'rxk-cli decode --help'\n";
    return kExitUsage;
  }
  FileServices& files = systemFileServices();
  RomImage rom(files, options.rom);
  const auto buffer = std::make_unique<DecodeBuffer>();
  const DecodedBlock block = decodeBlock(rom, *offset, *buffer);
  const std::span<const std::uint8_t> bytes(buffer->data(), block.size);
  if (!options.output.empty() && options.output != "-") {
    files.writeFile(options.output, bytes);
    return kExitOk;
  }
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.flush();
  if (!out) {
    err << kProgram << ": standard output: write error\n";
    return kExitFailure;
  }
  return kExitOk;
}

// The whole of `path`, or of `in` for "-".
std::vector<std::uint8_t> readInput(const std::string& path, std::istream& in) {
  std::vector<std::uint8_t> bytes;
  constexpr std::size_t kChunk = 64 * 1024;
  if (path == "-") {
    while (in) {
      const std::size_t had = bytes.size();
      bytes.resize(had + kChunk);
      in.read(reinterpret_cast<char*>(bytes.data() + had), static_cast<std::streamsize>(kChunk));
      bytes.resize(had + static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) throw IoError::output(kReadBeyondEnd, "standard input", "read error");
    return bytes;
  }
  try {
    const std::unique_ptr<RomFile> file = systemFileServices().openRom(path);
    for (;;) {
      const std::size_t had = bytes.size();
      bytes.resize(had + kChunk);
      const std::size_t got =
          file->readAt(static_cast<std::int64_t>(had), bytes.data() + had, kChunk);
      bytes.resize(had + got);
      if (got < kChunk) return bytes;
    }
  } catch (const IoError& error) {
    throw error.file().empty() ? error.withFile(path) : error;
  }
}

int runPack(const Options& options, std::istream& in, std::ostream& out, std::ostream& err) {
  const std::string inputName = options.input == "-" ? "standard input" : options.input;
  const std::vector<std::uint8_t> data = readInput(options.input, in);
  EncodeOptions encodeOptions;
  encodeOptions.base = options.base;
  encodeOptions.fast = options.fast;
  EncodedBlock block;
  try {
    block = packBlock(data, encodeOptions);
  } catch (const EncodeError& error) {
    err << kProgram << ": " << inputName << ": " << error.text() << "\n";
    return kExitFailure;
  }
  const bool toStdout = options.output.empty() || options.output == "-";
  if (toStdout) {
    out.write(reinterpret_cast<const char*>(block.bytes.data()),
              static_cast<std::streamsize>(block.bytes.size()));
    out.flush();
    if (!out) {
      err << kProgram << ": standard output: write error\n";
      return kExitFailure;
    }
  } else {
    systemFileServices().writeFile(options.output, block.bytes);
  }
  if (options.stats) {
    // Beside a block on standard output the figures go to the error stream.
    std::ostream& report = toStdout ? err : out;
    const double percent = data.empty() ? 0.0
                                        : 100.0 * static_cast<double>(block.bytes.size()) /
                                              static_cast<double>(data.size());
    report << inputName << ": " << data.size() << " bytes packed into " << block.bytes.size()
           << " bytes (" << std::fixed << std::setprecision(1) << percent << "%), base "
           << block.base << "\n";
  }
  return kExitOk;
}

}  // namespace

int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  std::istringstream noInput;
  return runCli(argc, argv, noInput, out, err);
}

int runCli(int argc, const char* const* argv, std::istream& in, std::ostream& out,
           std::ostream& err) {
  CLI::App app{
      "rxk-cli: extracts the compressed graphics blocks of a ROM image.\n"
      "Reads the graphics pointer table, decodes each block it names and writes\n"
      "one raw file per block.",
      kProgram};
  app.set_version_flag("--version", std::string(kProgram) + " " + RXK_VERSION);
  app.require_subcommand(1);
  // The same syntax everywhere: on Windows too, "/x" is a path, not an option.
  app.allow_windows_style_options(false);
  app.fallthrough(false);

  Options options;
  std::function<int()> command;

  CLI::App* unpackCmd = app.add_subcommand(
      "unpack", "Load the pointer table, then decode every block into its own file");
  unpackCmd->add_option("ROM", options.rom, "The ROM image")->required();
  unpackCmd->add_option("-o,--output", options.output,
                        "Folder for the files (default: GFX beside the ROM image)");
  unpackCmd->callback([&] { command = [&] { return runUnpack(options, out); }; });

  CLI::App* listCmd =
      app.add_subcommand("list", "Show the entry table: slot, pointer, offset, sizes");
  listCmd->add_option("ROM", options.rom, "The ROM image")->required();
  listCmd->callback([&] { command = [&] { return runList(options, out, err); }; });

  CLI::App* decodeCmd = app.add_subcommand("decode", "Decode one block at a file offset");
  decodeCmd->add_option("ROM", options.rom, "The ROM image")->required();
  decodeCmd->add_option("OFFSET", options.offset, "File offset: decimal, 0x or $ hexadecimal")
      ->required();
  decodeCmd->add_option("-o,--output", options.output,
                        "Output file (default, or '-': standard output)");
  decodeCmd->callback([&] { command = [&] { return runDecode(options, out, err); }; });

  CLI::App* packCmd =
      app.add_subcommand("pack", "Encode a file of up to 65535 bytes into one block");
  packCmd->add_option("IN", options.input, "The file to encode, or '-' for standard input")
      ->required();
  packCmd->add_option("-o,--output", options.output,
                      "Output file (default, or '-': standard output)");
  packCmd
      ->add_option("--base", options.base,
                   "Force the base length, 0 to 127 (default: the one with the smallest block)")
      ->check(CLI::Range(0u, kMaxBaseLength));
  packCmd->add_flag("--fast", options.fast, "Encode faster; the block may be a little larger");
  packCmd->add_flag("--stats", options.stats, "Print the sizes and the base length");
  packCmd->callback([&] { command = [&] { return runPack(options, in, out, err); }; });

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return kExitOk;
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All);
    return kExitOk;
  } catch (const CLI::CallForVersion&) {
    out << kProgram << " " << RXK_VERSION << "\n";
    return kExitOk;
  } catch (const CLI::ParseError& error) {
    std::string message = error.what();
    for (char& c : message)
      if (c == '\n') c = ' ';
    err << kProgram << ": " << message << "; see 'rxk-cli --help'\n";
    return kExitUsage;
  }
  try {
    return command ? command() : kExitUsage;
  } catch (const IoError& error) {
    return reportFailure(error, err);
  }
}

}  // namespace rxk
