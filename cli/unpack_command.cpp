// rxk-cli unpack: the pointer table read and every block unpacked, as the
// window's Load ROM and Unpack do, with the log lines on standard output.
#include <memory>
#include <ostream>
#include <string>

#include "cli/cli_support.h"
#include "extract/entries/unpack.h"
#include "extract/rom/file_services.h"
#include "extract/rom/pointer_table.h"

namespace rxk::cli {
namespace {

struct UnpackOptions {
  std::string rom;
  std::string output;
  bool png = false;
};

int runUnpack(Session& session, const UnpackOptions& options) {
  requireFile(options.rom);
  FileServices& files = systemFileServices();
  const PointerTable table = readPointerTable(files, options.rom);
  // Each line as it comes, unless -q.
  auto log = [&](const std::string& line) {
    if (!session.quiet) session.out << line << std::endl;
  };
  log("ROM Loaded");
  if (table.failure) throw *table.failure;
  const std::string folder =
      options.output.empty() ? defaultOutputFolder(options.rom) : options.output;
  Progress progress(session, options.rom);
  removeStaleTemporaries(session, folder);
  unpack(files, options.rom, folder, table.blockOffsets(), [&](const UnpackEvent& event) {
    const TableEntry& entry = table.entries[event.number - 1];
    if (event.kind == UnpackEvent::Kind::kEntryFailed) {
      // A block that does not decode is the image's fault: name its entry.
      // A file that cannot be written names itself.
      if (!event.error->namesFile()) throw entryError(*event.error, options.rom, entry);
      return;
    }
    log("[" + std::to_string(event.number) + "/" + std::to_string(event.count) + "] $" +
        formatOffsetHex(event.blockOffset) + ".bin");
    if (session.verbose) {
      session.details(false) << event.path << ": " << event.size << " bytes, entry " << entry.number
                             << " (pointer " << formatPointer(entry.pointer) << ")" << std::endl;
    }
    if (options.png) writeSheetBeside(event.path);
    progress.update(event.number, event.count);
  });
  progress.finish();
  log("Done!");
  log("Unpacked by rxk");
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
  command->add_flag("--png", options->png,
                    "beside each file, its sheet K)$OFFSET.png (4bpp, 16 tiles a row, greys)");
}

}  // namespace rxk::cli
