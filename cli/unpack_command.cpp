// rxk-cli unpack: Load ROM and Unpack, as the window runs them, with the log
// on standard output.
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "cli/cli_support.h"
#include "extract/file_services.h"
#include "extract/unpack.h"

namespace rxk::cli {
namespace {

struct UnpackOptions {
  std::string rom;
  std::string output;
};

std::string unquote(const std::string& line) {
  if (line.size() >= 2 && line.front() == '"' && line.back() == '"')
    return line.substr(1, line.size() - 2);
  return line;
}

// The system's file services, watched: once Unpack has made its folder, a
// failed read of the image is a block's.
class WatchedFiles final : public FileServices {
 public:
  std::unique_ptr<RomFile> openRom(const std::string& path) override {
    return files_.openRom(path);
  }
  void createDirectory(const std::string& path) override {
    files_.createDirectory(path);
    folderMade = true;
  }
  void writeFile(const std::string& path, std::span<const std::uint8_t> bytes) override {
    files_.writeFile(path, bytes);
  }
  bool folderMade = false;

 private:
  FileServices& files_ = systemFileServices();
};

// Prints each log line without its quote characters unless -q, keeps the
// entries Load ROM stores, and follows Unpack file by file for the progress
// line and the -v details.
class UnpackReport final : public CommandReport {
 public:
  UnpackReport(Session& session, const UnpackOptions& options, std::string folder)
      : session_(session), folder_(std::move(folder)), progress_(session, options.rom) {}

  void appendLog(const std::string& line) override {
    // While unpacking, the first lines are the files', one each, in order.
    const bool fileLine = unpacking && written < entries.size();
    if (!session_.quiet) session_.out << unquote(line) << std::endl;
    if (!fileLine) return;
    ++written;
    if (session_.verbose) printDetails();
    progress_.update(written, entries.size());
  }
  void entryAdded(const TableEntry& entry) override { entries.push_back(entry); }

  std::vector<TableEntry> entries;
  bool unpacking = false;
  std::size_t written = 0;  // files Unpack has written

 private:
  void printDetails() {
    const TableEntry& entry = entries[written - 1];
    const std::string file = folder_ + "/" + outputFileName(written, entry.blockOffset);
    std::error_code ec;
    const auto size = std::filesystem::file_size(std::filesystem::path(file), ec);
    std::ostream& out = session_.details(false);
    out << file << ": ";
    if (!ec) out << size << " bytes, ";
    out << "entry " << entry.number << " (pointer " << formatPointer(entry.pointer) << ")"
        << std::endl;
  }

  Session& session_;
  std::string folder_;
  Progress progress_;
};

int runUnpack(Session& session, const UnpackOptions& options) {
  requireFile(options.rom);
  BlockOffsetArray offsets{};
  std::uint16_t count = 0;
  const EntryTable table{offsets, count};
  const std::string folder =
      options.output.empty() ? defaultOutputFolder(options.rom) : options.output;
  UnpackReport report(session, options, folder);
  WatchedFiles files;
  loadRom(files, options.rom, table, report);
  report.unpacking = true;
  try {
    unpack(files, options.rom, folder, table, report);
  } catch (const IoError& error) {
    const bool blockFailed =
        files.folderMade && !error.namesFile() && report.written < report.entries.size();
    if (blockFailed) throw entryError(error, options.rom, report.entries[report.written]);
    throw;
  }
  return kExitOk;
}

}  // namespace

void addUnpackCommand(CommandLine& cli) {
  const auto options = std::make_shared<UnpackOptions>();
  Session& session = cli.session();
  CLI::App* command = cli.addCommand(
      "unpack", "decode every block into a file of its own",
      "Reads the image's pointer table, then decodes the block of every entry into the file "
      "K)$OFFSET.bin of the output folder, printing the log as it goes: \"ROM Loaded\", one line "
      "per file, \"Done!\". Stops at the first block that fails, naming its entry and pointer; "
      "the files written before it stay.",
      {"rxk-cli unpack game.rom            # into GFX beside game.rom",
       "rxk-cli unpack game.rom -o gfx -q"},
      [&session, options] { return runUnpack(session, *options); });
  command->add_option("ROM", options->rom, "the ROM image")->required();
  command->add_option("-o,--output", options->output, "the folder for the files")
      ->type_name("DIR")
      ->default_str("GFX beside ROM");
}

}  // namespace rxk::cli
